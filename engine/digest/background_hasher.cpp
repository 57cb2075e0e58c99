#include "engine/digest/background_hasher.h"

#include <chrono>
#include <cstring>

namespace pelkano {

namespace {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits a little for ready() before the caller sleeps on the condition variable: a copy feeds a
// small file's bytes every few dozen microseconds, and waking a sleeping thread on the other
// processor (on a virtual machine above all) costs more than hashing them.
template <typename Ready>
void SpinBriefly(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    do {
        for (int i = 0; i < 64; ++i) {
            if (ready()) {
                return;
            }
            CpuRelax();
        }
    } while (std::chrono::steady_clock::now() < until);
}

}  // namespace

BackgroundHasher::~BackgroundHasher() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

void BackgroundHasher::Queue(const Job& job) {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Work(); });
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(job);
        jobCount_.store(jobs_.size(), std::memory_order_release);
    }
    changed_.notify_all();
}

void BackgroundHasher::Begin() {
    Queue({Step::kBegin});
    begun_ = true;
}

void BackgroundHasher::Feed(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    std::unique_lock lock(mutex_);
    if (pieceBusy_[0] && pieceBusy_[1]) {
        lock.unlock();
        SpinBriefly([&] { return jobCount_.load(std::memory_order_acquire) < 2; });
        lock.lock();
    }
    changed_.wait(lock, [&] { return !pieceBusy_[0] || !pieceBusy_[1]; });
    const std::size_t piece = pieceBusy_[0] ? 1 : 0;
    pieceBusy_[piece] = true;  // the hashing thread reads none of it until it is queued
    lock.unlock();
    std::vector<uint8_t>& bytes = pieces_[piece];
    if (bytes.size() < size) {
        bytes.resize(size);
    }
    std::memcpy(bytes.data(), data, size);
    pieceSizes_[piece] = size;
    Queue({Step::kFeed, piece});
}

uint64_t BackgroundHasher::Finish() {
    begun_ = false;
    Queue({Step::kFinish, 0, ++lastTicket_});
    return lastTicket_;
}

void BackgroundHasher::Discard() {
    if (begun_) {
        begun_ = false;
        Queue({Step::kDiscard});
    }
}

bool BackgroundHasher::Ready(uint64_t ticket) {
    return lastHashed_.load(std::memory_order_acquire) >= ticket;
}

ContentDigest BackgroundHasher::Take(uint64_t ticket) {
    if (!Ready(ticket)) {
        SpinBriefly([&] { return Ready(ticket); });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return hashed_.contains(ticket); });
    const auto found = hashed_.find(ticket);
    ContentDigest digest = found->second;
    hashed_.erase(found);
    return digest;
}

void BackgroundHasher::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stop_ && jobs_.empty()) {
            lock.unlock();
            SpinBriefly([&] { return jobCount_.load(std::memory_order_acquire) != 0; });
            lock.lock();
        }
        changed_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // stopped with nothing left to do
        }
        const Job job = jobs_.front();
        lock.unlock();
        ContentDigest digest;
        switch (job.step) {
            case Step::kBegin:
                hasher_.Begin();
                break;
            case Step::kFeed:
                hasher_.Feed(pieces_[job.piece].data(), pieceSizes_[job.piece]);
                break;
            case Step::kFinish:
                digest = hasher_.Finish();
                break;
            case Step::kDiscard:
                hasher_.Discard();
                break;
        }
        lock.lock();
        jobs_.pop_front();
        jobCount_.store(jobs_.size(), std::memory_order_release);
        if (job.step == Step::kFeed) {
            pieceBusy_[job.piece] = false;
        } else if (job.step == Step::kFinish) {
            hashed_.emplace(job.ticket, digest);
            lastHashed_.store(job.ticket, std::memory_order_release);
        }
        changed_.notify_all();
    }
}

}  // namespace pelkano
