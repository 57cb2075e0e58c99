// A ContentHasher that hashes on a thread of its own, so that a copy goes on writing, linking and
// on to the next file while the bytes it read are hashed. Feed keeps its own copy of the bytes
// (two pieces at most wait to be hashed), so the caller may reuse its buffer at once. Each file
// finished gets a ticket; its digest is taken later, in any order, once it is needed.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/digest/content_digest.h"

namespace pelkano {

class BackgroundHasher : public platform::ContentSink {
  public:
    BackgroundHasher() = default;
    ~BackgroundHasher() override;
    BackgroundHasher(const BackgroundHasher&) = delete;
    BackgroundHasher& operator=(const BackgroundHasher&) = delete;

    // Starts a file (again, after an attempt that failed: what was fed of it is dropped).
    void Begin() override;
    void Feed(const void* data, std::size_t size) override;
    // Whether a file was begun and not finished or discarded since.
    bool begun() const { return begun_; }
    // Ends the file begun last; its digest is Take(ticket).
    uint64_t Finish();
    // Drops the file begun last.
    void Discard();
    // Whether the digest of ticket is hashed already.
    bool Ready(uint64_t ticket);
    // The digest of ticket, once hashed (waiting for it); each ticket is taken once.
    ContentDigest Take(uint64_t ticket);

  private:
    enum class Step { kBegin, kFeed, kFinish, kDiscard };
    struct Job {
        Step step;
        std::size_t piece = 0;  // kFeed
        uint64_t ticket = 0;    // kFinish
    };

    void Queue(const Job& job);
    void Work();

    // Shared with the hashing thread, under mutex_. A piece is busy from its Feed until it is
    // hashed. hasher_ is the hashing thread's alone.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::atomic<std::size_t> jobCount_{0};  // jobs_.size(), read without the lock while spinning
    std::array<std::vector<uint8_t>, 2> pieces_;
    std::array<std::size_t, 2> pieceSizes_{};
    std::array<bool, 2> pieceBusy_{};
    std::map<uint64_t, ContentDigest> hashed_;
    std::atomic<uint64_t> lastHashed_{0};  // the last ticket hashed, read while spinning
    bool stop_ = false;
    ContentHasher hasher_;

    // The caller's own.
    std::thread thread_;
    bool begun_ = false;
    uint64_t lastTicket_ = 0;
};

}  // namespace pelkano
