// A ContentHasher that hashes on a thread of its own, so that a copy goes on writing, setting the
// copy's times and linking it while the bytes it read are hashed. Feed keeps its own copy of the
// bytes (two pieces at most wait to be hashed), so the caller may reuse its buffer at once.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/content_digest.h"

namespace pelkano {

class BackgroundHasher : public platform::ContentSink {
  public:
    BackgroundHasher() = default;
    ~BackgroundHasher() override;
    BackgroundHasher(const BackgroundHasher&) = delete;
    BackgroundHasher& operator=(const BackgroundHasher&) = delete;

    void Begin() override;
    void Feed(const void* data, std::size_t size) override;
    // Whether Begin was called since the last Finish or Discard.
    bool begun() const { return begun_; }
    // Waits for what was fed to be hashed.
    ContentDigest Finish();
    void Discard();

  private:
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    void Work();

    // Shared with the hashing thread, under mutex_: the pieces waiting (in the order fed) and
    // whether one is being hashed. hasher_ belongs to the hashing thread while a piece waits or is
    // being hashed, and to the caller otherwise.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<std::vector<uint8_t>, 2> pieces_;
    std::array<std::size_t, 2> pieceSizes_{};
    // Pieces fed and not hashed yet, oldest at firstWaiting_. Changed under mutex_ only; a waiting
    // side may read it without the lock while it spins.
    std::atomic<std::size_t> waiting_{0};
    std::size_t firstWaiting_ = 0;
    bool stop_ = false;
    ContentHasher hasher_;

    // The caller's own.
    std::thread thread_;
    bool begun_ = false;
};

}  // namespace pelkano
