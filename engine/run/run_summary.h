// SPDX-License-Identifier: GPL-3.0-or-later
// How a run is summed up, and what counts as a failure. The runner's summary line and exit status,
// the window's failure message and the tests all read one RunSummary, fed by the run's observer
// calls, so that all of them apply the same rule.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/run_events.h"

namespace pelkano {

// One failure as it is reported to the user.
struct RunFailure {
    FailureStep step = FailureStep::kNone;
    std::string path;         // the file, the folder, or the digest file
    std::string destination;  // where a file was to go, or empty
    DigestProblem digest;     // what is wrong with a digest file (kNone for other failures)
    std::error_code error;
};

// Counts what a run did with its files and keeps its first failures. Its observer calls may come
// from the worker thread while another thread reads the counts.
class RunSummary : public RunObserver {
  public:
    // keep: how many failures KeptFailures returns at most.
    explicit RunSummary(std::size_t keep = 0) : keep_(keep) {}

    // The failure rule. A file operation that failed is a failure; so is a folder that could not be
    // opened (a search folder that is missing too: the run could not do what it was asked) or not
    // read to its end, and a digest file that cannot be used or written. A folder passed over as a
    // destination or a link loop is not.
    static bool IsFailure(const FileEvent& event) { return event.action == FileAction::kFailed; }
    static bool IsFailure(FolderSkip why) {
        return why == FolderSkip::kCannotOpen || why == FolderSkip::kNotReadToEnd;
    }

    // The walk of a search folder begins: the files gathered from here on count for it.
    void OnSearchFolderStarted(const std::string& path) override;
    void OnFile(const FileEvent& event) override;
    void OnFolderRemoved(const std::string& path) override;
    void OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) override;
    void OnDigestProblem(const std::string& path, DigestProblem problem,
                         std::error_code error) override;

    // Forgets everything, for the next run. Not while a run feeds this summary.
    void Reset();

    uint64_t seen() const { return seen_.load(); }
    uint64_t moved() const { return moved_.load(); }
    uint64_t copied() const { return copied_.load(); }    // copy-then-delete counts here and ...
    uint64_t deleted() const { return deleted_.load(); }  // ... here
    uint64_t trashed() const { return trashed_.load(); }
    uint64_t left() const { return left_.load(); }
    // Of those left, the files unticked in the preview the run was started from.
    uint64_t unticked() const { return unticked_.load(); }
    uint64_t foldersRemoved() const { return foldersRemoved_.load(); }
    // Files moved or copied whose copy was read back from the storage and found the same, and
    // those placed without that proof (verification off, or moved within a file system).
    uint64_t verified() const { return verified_.load(); }
    uint64_t notVerified() const { return notVerified_.load(); }
    uint64_t failedFiles() const { return failedFiles_.load(); }
    uint64_t failedFolders() const { return failedFolders_.load(); }
    uint64_t digestProblems() const { return digestProblems_.load(); }
    // Every failure: files, folders and digest files.
    uint64_t failures() const { return failedFiles() + failedFolders() + digestProblems(); }
    bool AnyFailure() const { return failures() != 0; }
    // Files moved, copied, deleted or trashed. A count of its own, not seen() less the others:
    // those are read one at a time while the worker moves them, and the difference could wrap. A
    // file is counted as seen before it is counted as handled, so handled() read first is never
    // above seen() read after it.
    uint64_t handled() const { return handled_.load(std::memory_order_acquire); }
    // Files moved or copied (copy-then-delete included) while the walk was in the search folder
    // path, named as OnSearchFolderStarted named it; 0 for a folder not walked.
    uint64_t GatheredFrom(const std::string& searchFolder) const;

    // The first failures of folders and digest files, then the first failures of files, in the
    // order they came, at most keep of each: a missing search folder is named however many files
    // failed before it.
    std::vector<RunFailure> KeptFailures() const;

  private:
    void Keep(std::vector<RunFailure>& kept, RunFailure failure);
    void CountGathered();

    std::size_t keep_;
    std::atomic<uint64_t> seen_{0};
    std::atomic<uint64_t> handled_{0};
    std::atomic<uint64_t> moved_{0};
    std::atomic<uint64_t> copied_{0};
    std::atomic<uint64_t> deleted_{0};
    std::atomic<uint64_t> trashed_{0};
    std::atomic<uint64_t> left_{0};
    std::atomic<uint64_t> unticked_{0};
    std::atomic<uint64_t> foldersRemoved_{0};
    std::atomic<uint64_t> verified_{0};
    std::atomic<uint64_t> notVerified_{0};
    std::atomic<uint64_t> failedFiles_{0};
    std::atomic<uint64_t> failedFolders_{0};
    std::atomic<uint64_t> digestProblems_{0};
    mutable std::mutex keptLock_;
    std::vector<RunFailure> keptOthers_;
    std::vector<RunFailure> keptFiles_;
    mutable std::mutex foldersLock_;
    // The search folders in the order walked, each with the files gathered in its walk.
    std::vector<std::pair<std::string, uint64_t>> gatheredBySearchFolder_;
};

}  // namespace pelkano
