// SPDX-License-Identifier: GPL-3.0-or-later
// After a run: the thumbnails the desktop's cache holds for the files it moved or copied are
// stored for their new places too, so that the folders gathered open in a file manager with their
// thumbnails already there. On a thread of its own, so that neither the run's end nor the window
// waits for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/run_events.h"

namespace pelkano {

namespace thumbnails {
class ThumbnailCache;
}

// A file a run placed: where it was, and where it is now.
struct PlacedPaths {
    std::string from;
    std::string to;
};

// The file an event placed (moved, copied, or copied then deleted), if it placed one.
bool PlacedBy(const FileEvent& event, PlacedPaths& placed);

class PlacedThumbnails {
  public:
    explicit PlacedThumbnails(std::shared_ptr<const thumbnails::ThumbnailCache> cache);
    // Files not yet done are left: the thumbnails are made again when they are next wanted.
    ~PlacedThumbnails();
    PlacedThumbnails(const PlacedThumbnails&) = delete;
    PlacedThumbnails& operator=(const PlacedThumbnails&) = delete;

    // Any thread; returns at once.
    void Store(std::vector<PlacedPaths> files);
    // How many thumbnails have been stored so far (tests).
    int stored() const;

  private:
    void Work();

    std::shared_ptr<const thumbnails::ThumbnailCache> cache_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PlacedPaths> queue_;
    int stored_ = 0;
    bool stopping_ = false;
    std::thread worker_;  // last: it starts once everything it uses is there
};

}  // namespace pelkano
