// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/digest/background_hasher.h"

#include <algorithm>
#include <cstring>

#include "platform/process.h"

namespace pelkano {

namespace {

// A sleeping hashing thread is woken once this many pieces or files wait: waking a thread costs
// more than hashing a small file, so it is paid once for several.
constexpr std::size_t kWakePieces = 8;
// Counts kFinish jobs, so empty files, which queue no piece, still add up to a wake-up.
constexpr std::size_t kWakeFiles = 8;

}  // namespace

BackgroundHasher::BackgroundHasher(Threading threading)
    : ownThread_(threading == Threading::kOwnThread ||
                 (threading == Threading::kByProcessors && platform::UsableProcessors() > 1)) {}

// Stops the thread without draining the queue: Work looks at stop_ between batches, so it finishes
// the batch it holds and drops the jobs queued after it.
BackgroundHasher::~BackgroundHasher() {
    if (thread_.joinable()) {
        {
            // Set under the lock, so that the thread cannot test stop_, find it false and fall
            // asleep after the notification has gone by.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workQueued_.notify_all();
        thread_.join();
    }
}

// Starts the thread with the first job, so a hasher that is never fed costs none. A thread that is
// awake needs no notification, since it looks at jobs_ again under the lock before it waits; one
// asleep below both limits stays asleep until a waiting caller runs WakeForWaiter.
void BackgroundHasher::Queue(const Job& job) {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Work(); });
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
        queuedPieces_ += job.step == Step::kFeed ? 1 : 0;
        queuedFiles_ += job.step == Step::kFinish ? 1 : 0;
        if (workerAsleep_ && (queuedPieces_ >= kWakePieces || queuedFiles_ >= kWakeFiles)) {
            // Cleared here and not left to the thread, so that jobs queued before it gets to run
            // do not notify it again.
            workerAsleep_ = false;
            wake = true;
        }
    }
    if (wake) {
        workQueued_.notify_one();
    }
}

void BackgroundHasher::WakeForWaiter() {
    if (workerAsleep_ && !jobs_.empty()) {
        workerAsleep_ = false;
        workQueued_.notify_one();
    }
}

void BackgroundHasher::Begin() {
    if (ownThread_) {
        Queue({Step::kBegin});
    } else {
        hasher_.Begin();
    }
    begun_ = true;
}

std::span<char> BackgroundHasher::Space() {
    if (!ring_) {
        ring_ = std::make_unique_for_overwrite<char[]>(kPieces * kPieceBytes);
    }
    if (!ownThread_) {
        return {ring_.get(), kPieceBytes};
    }
    // The lock is taken only when the last known limit is used up: piecesHashed_ just grows, so an
    // old limit can only be too low. If 20 pieces were hashed at the last look, pieces up to
    // number 35 are given out without locking.
    if (piecesFed_ >= piecesFreeUpTo_) {
        std::unique_lock lock(mutex_);
        // Piece n lies where piece n - kPieces lay: piece 16 reuses the buffer of piece 0 and must
        // wait until piecesHashed_ is at least 1.
        while (piecesFed_ >= piecesHashed_ + kPieces) {
            callerWaiting_ = true;
            WakeForWaiter();
            workDone_.wait(lock);
        }
        callerWaiting_ = false;
        piecesFreeUpTo_ = piecesHashed_ + kPieces;
    }
    return {Piece(piecesFed_), kPieceBytes};
}

void BackgroundHasher::Feed(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (!ownThread_) {
        hasher_.Feed(data, size);
        return;
    }
    // The address alone does not prove the piece is free: with 16 pieces fed, Piece(16) is also
    // the address of piece 0, which may still be waiting to be hashed. The last test rules that
    // out.
    if (ring_ && data == Piece(piecesFed_) && size <= kPieceBytes && piecesFed_ < piecesFreeUpTo_) {
        Queue({Step::kFeed, static_cast<uint32_t>(size)});
        ++piecesFed_;
        return;
    }
    // Bytes of the caller's own: copied into the ring, since the caller may reuse them at once.
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const std::span<char> space = Space();
        const std::size_t n = std::min(size, space.size());
        std::memcpy(space.data(), bytes, n);
        Queue({Step::kFeed, static_cast<uint32_t>(n)});
        ++piecesFed_;
        bytes += n;
        size -= n;
    }
}

uint64_t BackgroundHasher::Finish() {
    begun_ = false;
    // Tickets start at 1, so that lastHashed_, which starts at 0, makes none of them ready.
    const uint64_t ticket = ++lastTicket_;
    if (ownThread_) {
        Queue({Step::kFinish, 0, ticket});
    } else {
        hashed_.emplace(ticket, hasher_.Finish());
        lastHashed_.store(ticket, std::memory_order_release);
    }
    return ticket;
}

void BackgroundHasher::Discard() {
    if (!begun_) {
        return;
    }
    begun_ = false;
    if (ownThread_) {
        // Pieces of the file already queued are hashed all the same, which keeps piecesHashed_ in
        // step with piecesFed_.
        Queue({Step::kDiscard});
    } else {
        hasher_.Discard();
    }
}

bool BackgroundHasher::Ready(uint64_t ticket) const {
    // One number answers for every ticket because files are hashed in the order their tickets were
    // given out.
    return lastHashed_.load(std::memory_order_acquire) >= ticket;
}

// Needs a ticket from Finish that was not taken before; for any other the wait has no end.
ContentDigest BackgroundHasher::Take(uint64_t ticket) {
    std::unique_lock lock(mutex_);
    while (!hashed_.contains(ticket)) {
        callerWaiting_ = true;
        WakeForWaiter();
        workDone_.wait(lock);
    }
    callerWaiting_ = false;
    const auto found = hashed_.find(ticket);
    const ContentDigest digest = found->second;
    hashed_.erase(found);
    return digest;
}

void BackgroundHasher::Work() {
    std::vector<Job> batch;
    // Jobs carry no piece number: the thread counts kFeed jobs as the caller counts piecesFed_,
    // and the two agree because the queue keeps its order.
    uint64_t piecesTaken = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!stop_ && jobs_.empty()) {
            workerAsleep_ = true;
            workQueued_.wait(lock);
        }
        workerAsleep_ = false;
        if (stop_) {
            return;
        }
        // Takes the whole queue under one lock and leaves jobs_ the emptied vector of the last
        // batch, whose capacity is reused.
        batch.swap(jobs_);
        queuedPieces_ = 0;
        queuedFiles_ = 0;
        lock.unlock();
        for (const Job& job : batch) {
            ContentDigest digest;
            switch (job.step) {
                case Step::kBegin:
                    hasher_.Begin();
                    continue;
                case Step::kDiscard:
                    hasher_.Discard();
                    continue;
                case Step::kFeed:
                    hasher_.Feed(Piece(piecesTaken++), job.size);
                    break;
                case Step::kFinish:
                    digest = hasher_.Finish();
                    break;
            }
            bool notify = false;
            {
                // Published after each job and not once a batch, so that a caller waiting for a
                // buffer can go on after the first piece.
                std::lock_guard published(mutex_);
                if (job.step == Step::kFeed) {
                    ++piecesHashed_;
                } else {
                    hashed_.emplace(job.ticket, digest);
                    lastHashed_.store(job.ticket, std::memory_order_release);
                }
                notify = callerWaiting_;
            }
            if (notify) {
                workDone_.notify_one();
            }
        }
        batch.clear();
        lock.lock();
    }
}

}  // namespace pelkano
