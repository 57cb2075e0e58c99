// SPDX-License-Identifier: GPL-3.0-or-later
// Fetches, on a few threads of its own, what the walk is about to ask of the next entries of the
// folder it walks (their status, the next files to copy opened), so that on a file system where
// every request waits a round trip (a share, a FUSE mount) those waits overlap. The walk still
// decides every entry itself, in order, on its own thread; it only finds some answers waiting.
//
// Bounds: at most `window` entries from the one being decided on are fetched ahead (so at most
// `window` files are held open ahead per folder). A folder entered while another is walked stacks
// on it (the threads serve the innermost one); each folder's items are dropped when it ends, so
// what is held is the items of the folders on the way down, never the tree.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs.h"

namespace pelkano {

class ReadAhead {
  public:
    // What to fetch for an entry (a combination).
    enum Want : uint8_t {
        kNothing = 0,
        kStatus = 1,  // its dates and size (platform::StatFile)
        kOpen = 2,    // the file opened for its copy, its content asked for (platform::SourceAhead)
    };
    // With both wanted, the file is opened only when its status was fetched and passes this test
    // (called on the read-ahead threads; set before the first folder begins).
    using OpenTest = std::function<bool(const platform::FileStat&)>;
    struct Item {
        const char* name = nullptr;  // zero-terminated, relative to the folder
        uint8_t wants = kNothing;
    };
    // What was fetched for one item. A request that failed counts as not fetched: the walk then
    // asks again itself, at its decision, as it would without read-ahead.
    struct Fetched {
        bool statusFetched = false;
        platform::FileStat status;
        std::unique_ptr<platform::SourceAhead> opened;  // null when not opened ahead
    };

    // threads: how many requests may wait at once; window: how far ahead of the decision they go.
    ReadAhead(unsigned threads, std::size_t window);
    // Waits for the requests in flight and ends the threads.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Begins on a folder open as dirFd, whose entries the walk will take as items (in this order).
    // dirFd and the names must stay valid until the matching EndFolder.
    void BeginFolder(int dirFd, std::vector<Item> items);
    // What was fetched for item i of the innermost folder, moved out. Items are taken in increasing
    // order (skipping some is fine). Waits while i's request is in flight; a request not issued yet
    // is not issued any more, and comes back empty.
    Fetched Take(std::size_t i);
    // Ends the innermost folder: no more requests for it, waits for those in flight, and drops
    // (closes) what was fetched but not taken.
    void EndFolder();

    void SetOpenTest(OpenTest test) { openTest_ = std::move(test); }

    // For tests: Take first waits until every request of its window has been answered, so that a
    // test knows what was fetched before the decision it watches.
    void SetSettled(bool settled) { settled_ = settled; }

  private:
    enum class SlotState : uint8_t { kNotIssued, kInFlight, kDone };
    struct Slot {
        SlotState state = SlotState::kNotIssued;
        Fetched fetched;
    };
    struct Folder {
        int dirFd = -1;
        std::vector<Item> items;
        std::vector<Slot> answers;
        std::size_t next = 0;   // the next item to issue
        std::size_t taken = 0;  // items before this one have been taken (or passed)
        int inFlight = 0;
    };

    void Serve();
    // The innermost folder's next request, marked in flight; null when there is none to issue now.
    Folder* NextRequest(std::size_t& index);
    bool Settled(const Folder& f) const;

    const unsigned threadCount_;
    const std::size_t window_;
    bool settled_ = false;
    OpenTest openTest_;
    std::mutex mutex_;
    std::condition_variable wake_;      // a request may be issued, or the threads must end
    std::condition_variable answered_;  // a request has been answered
    bool stop_ = false;
    std::vector<std::unique_ptr<Folder>> folders_;  // the innermost last
    std::vector<std::thread> threads_;
};

}  // namespace pelkano
