// Counts what a run did with its files, for the summary a run ends with.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/run_events.h"

namespace pelkano {

// Tallies what became of each file of a run in separate atomic counters, so that one thread can
// add while another reads. Add raises seen once and then what the file's action selects. A
// copy-then-delete raises two counters, so the outcomes together can exceed seen. Add leaves
// foldersRemoved and foldersFailed alone: whoever owns the counts raises those.
struct RunCounts {
    std::atomic<uint64_t> seen{0};
    std::atomic<uint64_t> moved{0};
    std::atomic<uint64_t> copied{0};
    std::atomic<uint64_t> deleted{0};
    std::atomic<uint64_t> trashed{0};
    std::atomic<uint64_t> left{0};
    std::atomic<uint64_t> failed{0};
    std::atomic<uint64_t> foldersRemoved{0};
    std::atomic<uint64_t> foldersFailed{0};

    // Adds one file's outcome. Copy-then-delete counts as copied and deleted.
    void Add(const FileEvent& e) {
        // Relaxed additions lose no count, but they promise a reader nothing about the order in
        // which two counters change.
        seen.fetch_add(1, std::memory_order_relaxed);
        switch (e.action) {
            case FileAction::kMoved:
                moved.fetch_add(1, std::memory_order_relaxed);
                break;
            case FileAction::kCopied:
                copied.fetch_add(1, std::memory_order_relaxed);
                break;
            // Ten such files give seen 10, copied 10 and deleted 10.
            case FileAction::kCopiedDeleted:
                copied.fetch_add(1, std::memory_order_relaxed);
                deleted.fetch_add(1, std::memory_order_relaxed);
                break;
            case FileAction::kDeleted:
                deleted.fetch_add(1, std::memory_order_relaxed);
                break;
            case FileAction::kTrashed:
                trashed.fetch_add(1, std::memory_order_relaxed);
                break;
            case FileAction::kLeft:
                left.fetch_add(1, std::memory_order_relaxed);
                break;
            case FileAction::kFailed:
                failed.fetch_add(1, std::memory_order_relaxed);
                break;
        }
    }
    // Files moved, copied, deleted or trashed.
    uint64_t handled() const { return seen.load() - left.load() - failed.load(); }
    // A folder failure is enough, even with failed at 0.
    bool AnyFailure() const { return failed.load() != 0 || foldersFailed.load() != 0; }
};

}  // namespace pelkano
