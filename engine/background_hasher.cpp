#include "engine/background_hasher.h"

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

void BackgroundHasher::WaitIdle(std::unique_lock<std::mutex>& lock) {
    if (waiting_ != 0) {
        lock.unlock();
        SpinBriefly([&] { return waiting_.load(std::memory_order_acquire) == 0; });
        lock.lock();
    }
    changed_.wait(lock, [&] { return waiting_ == 0; });
}

void BackgroundHasher::Begin() {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    hasher_.Begin();
    begun_ = true;
}

void BackgroundHasher::Feed(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Work(); });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ < pieces_.size(); });
    // The free piece follows the waiting ones; the thread reads none of it until it is queued.
    const std::size_t slot = (firstWaiting_ + waiting_) % pieces_.size();
    lock.unlock();
    std::vector<uint8_t>& piece = pieces_[slot];
    if (piece.size() < size) {
        piece.resize(size);
    }
    std::memcpy(piece.data(), data, size);
    pieceSizes_[slot] = size;
    lock.lock();
    waiting_.fetch_add(1, std::memory_order_release);
    lock.unlock();
    changed_.notify_all();
}

ContentDigest BackgroundHasher::Finish() {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    begun_ = false;
    return hasher_.Finish();
}

void BackgroundHasher::Discard() {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    begun_ = false;
    hasher_.Discard();
}

void BackgroundHasher::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stop_ && waiting_ == 0) {
            lock.unlock();
            SpinBriefly([&] { return waiting_.load(std::memory_order_acquire) != 0; });
            lock.lock();
        }
        changed_.wait(lock, [&] { return stop_ || waiting_ > 0; });
        if (waiting_ == 0) {
            return;  // stopped with nothing left to hash
        }
        const std::size_t slot = firstWaiting_;
        lock.unlock();
        hasher_.Feed(pieces_[slot].data(), pieceSizes_[slot]);
        lock.lock();
        firstWaiting_ = (firstWaiting_ + 1) % pieces_.size();
        waiting_.fetch_sub(1, std::memory_order_release);
        changed_.notify_all();
    }
}

}  // namespace pelkano
