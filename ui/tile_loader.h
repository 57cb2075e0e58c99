// SPDX-License-Identifier: GPL-3.0-or-later
// TileLoader: makes the preview's tile images on a few worker threads, those the view wants first,
// and keeps the latest made for the tiles shown and a margin around them. What the view no longer
// wants waits no longer: each Want replaces the queue, the shown tiles at its head, and an image
// far from the shown ones is given back. Closing (Stop, or the loader's end) asks the image being
// made to give up and waits only for those being made.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/tile_images.h"

namespace pelkano {

class TileLoader : public QObject {
    Q_OBJECT
  public:
    // Images beyond those wanted that are kept, the least recently wanted given back first.
    static constexpr std::size_t kSpare = 64;

    TileLoader(std::shared_ptr<TileImageSource> source, int size, int threads,
               QObject* parent = nullptr);
    ~TileLoader() override;

    // UI thread. The files whose images are wanted, in the order they are to be made (the shown
    // tiles first); replaces what was wanted before. Those made already are kept as the most
    // recent.
    void Want(const std::vector<std::string>& paths);
    // UI thread. The image made for path, or null while there is none.
    const Thumbnail* Find(const std::string& path) const;
    // UI thread. Stops the work: nothing more is made, and images being made are asked to give
    // up; returns once the workers have ended.
    void Stop();

    // How many images are held, and how many have come from the workers (tests).
    std::size_t held() const { return cache_.size(); }
    std::size_t made() const { return made_; }

  signals:
    // An image was made for path and can be found.
    void imageReady(const QString& path);

  private:
    void Work();
    void Store(const std::string& path, Thumbnail thumbnail);
    void Touch(const std::string& path);
    void GiveBack(std::size_t keep);

    std::shared_ptr<TileImageSource> source_;
    const int size_;
    std::atomic_bool cancel_{false};
    std::vector<std::thread> workers_;

    // Shared with the workers under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::unordered_set<std::string> inFlight_;
    bool stopping_ = false;

    // UI thread only: the images held, the most recently wanted at the front.
    struct Held {
        Thumbnail thumbnail;
        std::list<std::string>::iterator age;
    };
    std::unordered_map<std::string, Held> cache_;
    std::list<std::string> ages_;
    std::size_t wanted_ = 0;
    std::size_t made_ = 0;
};

}  // namespace pelkano
