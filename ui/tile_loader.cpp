// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tile_loader.h"

#include <QMetaObject>

namespace pelkano {

// Feeds paths to a pool of worker threads and keeps the images they make in a cache ordered by how
// recently each was wanted. A path goes from Want() into queue_; a worker moves it to inFlight_,
// has the source make the image, and posts it back to Store() on the UI thread. mutex_ guards
// queue_, inFlight_ and stopping_, while cache_, ages_ and the counters need no lock because the
// workers leave them alone.
TileLoader::TileLoader(std::shared_ptr<TileImageSource> source, int size, int threads,
                       QObject* parent)
    : QObject(parent), source_(std::move(source)), size_(size) {
    for (int i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
}

TileLoader::~TileLoader() {
    Stop();
}

void TileLoader::Stop() {
    // Set before the lock, so that an image being made can give up at once; Work() checks it again
    // after Make() and then posts nothing.
    cancel_.store(true);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

void TileLoader::Want(const std::vector<std::string>& paths) {
    std::deque<std::string> queue;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        Touch(*it);  // from the last, so that the first end up the most recent
    }
    wanted_ = paths.size();
    // The wanted paths were just moved to the front, so this trims only others.
    GiveBack(wanted_ + kSpare);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        for (const std::string& path : paths) {
            // A path being made is in neither queue_ nor cache_; inFlight_ keeps it from being
            // queued again until Store() files it.
            if (!cache_.contains(path) && !inFlight_.contains(path)) {
                queue.push_back(path);
            }
        }
        queue_.swap(queue);
    }
    wake_.notify_all();
}

const Thumbnail* TileLoader::Find(const std::string& path) const {
    auto found = cache_.find(path);
    return found == cache_.end() ? nullptr : &found->second.thumbnail;
}

void TileLoader::Touch(const std::string& path) {
    auto found = cache_.find(path);
    if (found != cache_.end()) {
        ages_.splice(ages_.begin(), ages_, found->second.age);
    }
}

void TileLoader::GiveBack(std::size_t keep) {
    while (cache_.size() > keep) {
        // The map entry goes first, as its key is read from the list's last node.
        cache_.erase(ages_.back());
        ages_.pop_back();
    }
}

void TileLoader::Store(const std::string& path, Thumbnail thumbnail) {
    {
        std::lock_guard lock(mutex_);
        inFlight_.erase(path);
    }
    ++made_;
    auto found = cache_.find(path);
    if (found != cache_.end()) {
        found->second.thumbnail = std::move(thumbnail);
    } else {
        ages_.push_front(path);
        cache_.emplace(path, Held{std::move(thumbnail), ages_.begin()});
    }
    GiveBack(wanted_ + kSpare);
    emit imageReady(QString::fromStdString(path));
}

void TileLoader::Work() {
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            path = std::move(queue_.front());
            queue_.pop_front();
            inFlight_.insert(path);
        }
        Thumbnail thumbnail = source_->Make(ThumbnailRequest{path, size_}, &cancel_);
        if (cancel_.load()) {
            return;
        }
        // Handed to the UI thread; dropped there when the loader has gone meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, path = std::move(path), thumbnail = std::move(thumbnail)]() mutable {
                Store(path, std::move(thumbnail));
            },
            Qt::QueuedConnection);
    }
}

}  // namespace pelkano
