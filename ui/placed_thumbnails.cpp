// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/placed_thumbnails.h"

#include <fcntl.h>

#include "platform/fs.h"
#include "thumbnails/thumbnail_cache.h"

namespace pelkano {

bool PlacedBy(const FileEvent& event, PlacedPaths& placed) {
    const bool places = event.action == FileAction::kMoved || event.action == FileAction::kCopied ||
                        event.action == FileAction::kCopiedDeleted;
    if (!places || event.destination.empty()) {
        return false;
    }
    placed = PlacedPaths{event.SourcePath(), std::string(event.destination)};
    return true;
}

PlacedThumbnails::PlacedThumbnails(std::shared_ptr<const thumbnails::ThumbnailCache> cache)
    : cache_(std::move(cache)), worker_([this] { Work(); }) {}

PlacedThumbnails::~PlacedThumbnails() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PlacedThumbnails::Store(std::vector<PlacedPaths> files) {
    if (files.empty() || cache_ == nullptr) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (PlacedPaths& file : files) {
            queue_.push_back(std::move(file));
        }
    }
    wake_.notify_all();
}

int PlacedThumbnails::stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
}

void PlacedThumbnails::Work() {
    for (;;) {
        PlacedPaths file;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            file = std::move(queue_.front());
            queue_.pop_front();
        }
        // A move keeps the file's last-write time and a copy is given the source's, so the new
        // file's time is the one the source's thumbnails were made for; a source changed since
        // its thumbnail was made finds none.
        platform::FileStat placed;
        if (platform::StatFile(AT_FDCWD, file.to.c_str(), placed)) {
            continue;
        }
        const int stored = cache_->StoreForNewPlace(file.from, placed.updatedSeconds, file.to);
        std::lock_guard lock(mutex_);
        stored_ += stored;
    }
}

}  // namespace pelkano
