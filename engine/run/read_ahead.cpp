// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/read_ahead.h"

#include <algorithm>

namespace pelkano {

// Answers travel from worker threads to the walk through a stack of folders under one mutex.
// BeginFolder pushes a folder with a slot per item; Serve takes requests from the top folder
// through NextRequest, asks the file system with the mutex released and fills the slot; Take hands
// the slot over and moves the window on. wake_ signals the workers, answered_ the walk. Every
// BeginFolder needs its EndFolder, innermost first. Zero threads or a zero window is raised to
// one.
ReadAhead::ReadAhead(unsigned threads, std::size_t window)
    : threadCount_(std::max(1u, threads)), window_(std::max<std::size_t>(1, window)) {}

ReadAhead::~ReadAhead() {
    {
        std::unique_lock lock(mutex_);
        stop_ = true;
        for (auto& f : folders_) {
            f->next = f->items.size();
        }
    }
    // The mutex is released by now: a worker still in a request must take it again to store its
    // answer, so joining under it would hang.
    wake_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void ReadAhead::BeginFolder(int dirFd, std::vector<Item> items) {
    auto folder = std::make_unique<Folder>();
    folder->dirFd = dirFd;
    // Sized before items is moved from below; slot i answers item i, and the vector is not resized
    // later, so references to slots stay valid.
    folder->answers.resize(items.size());
    folder->items = std::move(items);
    {
        std::lock_guard lock(mutex_);
        folders_.push_back(std::move(folder));
    }
    // The threads start with the first folder that has something to fetch, so a run that never
    // reads ahead never starts one.
    if (threads_.empty()) {
        threads_.reserve(threadCount_);
        for (unsigned i = 0; i < threadCount_; ++i) {
            threads_.emplace_back([this] { Serve(); });
        }
    }
    wake_.notify_all();
}

// Items that want nothing are skipped because they are never issued and would keep the wait in
// Take from ending.
bool ReadAhead::Settled(const Folder& f) const {
    if (f.inFlight != 0) {
        return false;
    }
    const std::size_t end = std::min(f.items.size(), f.taken + window_);
    for (std::size_t i = f.taken; i < end; ++i) {
        if (f.items[i].wants != kNothing && f.answers[i].state == SlotState::kNotIssued) {
            return false;
        }
    }
    return true;
}

ReadAhead::Fetched ReadAhead::Take(std::size_t i) {
    std::unique_lock lock(mutex_);
    Folder& f = *folders_.back();
    // An index past the end comes back empty and leaves the window where it was.
    if (i >= f.items.size()) {
        return {};
    }
    // The window now starts at i.
    f.taken = std::max(f.taken, i);
    wake_.notify_all();
    if (settled_) {
        answered_.wait(lock, [&] { return Settled(f); });
    }
    Slot& slot = f.answers[i];
    if (slot.state == SlotState::kNotIssued) {
        // Also drops unissued items before i that the walk skipped, so no request is spent on
        // them.
        f.next = std::max(f.next, i + 1);  // not asked yet: the walk asks itself
    } else {
        answered_.wait(lock, [&] { return slot.state == SlotState::kDone; });
    }
    f.taken = i + 1;
    wake_.notify_all();
    return std::move(slot.fetched);
}

void ReadAhead::EndFolder() {
    std::unique_ptr<Folder> done;
    {
        std::unique_lock lock(mutex_);
        Folder& f = *folders_.back();
        // Set before the wait, which releases the mutex: a worker could otherwise issue further
        // requests for this folder meanwhile.
        f.next = f.items.size();
        answered_.wait(lock, [&] { return f.inFlight == 0; });
        done = std::move(folders_.back());
        folders_.pop_back();
    }
    // The enclosing folder is on top again, and its remaining requests can go on.
    wake_.notify_all();
    // done's files opened ahead and never taken close here, outside the lock.
}

ReadAhead::Folder* ReadAhead::NextRequest(std::size_t& index) {
    if (folders_.empty()) {
        return nullptr;
    }
    Folder& f = *folders_.back();
    // With 100 items, a window of 32 and taken at 6, items up to index 37 may be issued.
    const std::size_t end = std::min(f.items.size(), f.taken + window_);
    while (f.next < end && f.items[f.next].wants == kNothing) {
        ++f.next;
    }
    if (f.next >= end) {
        return nullptr;
    }
    index = f.next++;
    f.answers[index].state = SlotState::kInFlight;
    ++f.inFlight;
    return &f;
}

void ReadAhead::Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Folder* f = nullptr;
        std::size_t i = 0;
        wake_.wait(lock, [&] { return stop_ || (f = NextRequest(i)) != nullptr; });
        if (f == nullptr) {
            return;  // stopping, with nothing taken on
        }
        // Other folders may be pushed while the mutex is released; f stays valid because the stack
        // holds pointers, not the folders themselves.
        const Item item = f->items[i];
        const int dirFd = f->dirFd;
        lock.unlock();

        Fetched fetched;
        if ((item.wants & kStatus) != 0) {
            fetched.statusFetched = !platform::StatFile(dirFd, item.name, fetched.status);
        }
        const bool statusWanted = (item.wants & kStatus) != 0;
        if ((item.wants & kOpen) != 0 &&
            (!statusWanted ||
             (fetched.statusFetched && (!openTest_ || openTest_(fetched.status))))) {
            auto opened = std::make_unique<platform::SourceAhead>();
            if (!opened->Open(dirFd, item.name)) {
                fetched.opened = std::move(opened);
            }
        }

        lock.lock();
        // The folder stays on the stack while any of its requests is in flight (EndFolder waits).
        f->answers[i].fetched = std::move(fetched);
        f->answers[i].state = SlotState::kDone;
        --f->inFlight;
        answered_.notify_all();
    }
}

}  // namespace pelkano
