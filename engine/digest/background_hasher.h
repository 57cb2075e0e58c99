// SPDX-License-Identifier: GPL-3.0-or-later
// A ContentSink that hashes on a thread of its own, so that a copy goes on writing, linking and
// on to the next file while the bytes it read are hashed. Each file finished gets a ticket; its
// digest is taken later, in any order, once it is needed.
//
// The copy reads straight into the hasher's ring of buffers (Space), so the bytes are neither
// copied for the hashing thread nor read twice. The two threads meet as seldom as they can: the
// hashing thread, once it has caught up and sleeps, is woken only when several pieces or files
// wait, or when the copy needs a digest or a free buffer; neither side spins. Where the process
// may use a single processor, a second thread cannot pay and the bytes are hashed as they are
// fed, in the caller's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/digest/content_digest.h"

namespace pelkano {

class BackgroundHasher : public platform::ContentSink {
  public:
    enum class Threading { kByProcessors, kOwnThread, kInCaller };
    // kByProcessors: a thread of its own when the process may use more than one processor.
    explicit BackgroundHasher(Threading threading = Threading::kByProcessors);
    ~BackgroundHasher() override;
    BackgroundHasher(const BackgroundHasher&) = delete;
    BackgroundHasher& operator=(const BackgroundHasher&) = delete;

    // Starts a file (again, after an attempt that failed: what was fed of it is dropped).
    void Begin() override;
    // A free buffer of the ring (waiting for one while all are being hashed).
    std::span<char> Space() override;
    // Bytes read into the last Space are taken as they are; any others are copied into the ring.
    void Feed(const void* data, std::size_t size) override;
    // Whether a file was begun and not finished or discarded since.
    bool begun() const { return begun_; }
    // Ends the file begun last; its digest is Take(ticket).
    uint64_t Finish();
    // Drops the file begun last.
    void Discard();
    // Whether the digest of ticket is hashed already.
    bool Ready(uint64_t ticket) const;
    // The digest of ticket, once hashed (waiting for it); each ticket is taken once.
    ContentDigest Take(uint64_t ticket);

    static constexpr std::size_t kPieceBytes = 256 * 1024;
    static constexpr std::size_t kPieces = 16;

  private:
    enum class Step : uint8_t { kBegin, kFeed, kFinish, kDiscard };
    struct Job {
        Step step;
        uint32_t size = 0;    // kFeed: the bytes of the oldest piece not yet hashed
        uint64_t ticket = 0;  // kFinish
    };

    char* Piece(uint64_t n) { return ring_.get() + (n % kPieces) * kPieceBytes; }
    void Queue(const Job& job);
    // Under lock: wakes the hashing thread when it sleeps with work queued (the caller waits).
    void WakeForWaiter();
    void Work();

    const bool ownThread_;
    std::unique_ptr<char[]> ring_;  // kPieces pieces, used in turn

    // Shared with the hashing thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable workQueued_;  // the hashing thread waits here
    std::condition_variable workDone_;    // the caller waits here
    std::vector<Job> jobs_;
    std::size_t queuedPieces_ = 0;
    std::size_t queuedFiles_ = 0;
    bool workerAsleep_ = false;
    bool callerWaiting_ = false;
    bool stop_ = false;
    uint64_t piecesHashed_ = 0;
    std::map<uint64_t, ContentDigest> hashed_;
    std::atomic<uint64_t> lastHashed_{0};  // the last ticket hashed, read without the lock

    ContentHasher hasher_;  // the hashing thread's (the caller's without one)

    // The caller's own.
    std::thread thread_;
    bool begun_ = false;
    uint64_t lastTicket_ = 0;
    uint64_t piecesFed_ = 0;
    uint64_t piecesFreeUpTo_ = kPieces;  // pieces below this number are known to be free
};

}  // namespace pelkano
