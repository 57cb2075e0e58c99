// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/run_summary.h"

namespace pelkano {

namespace {

// Tallies what a run reports and keeps a limited number of its failures, with the texts that name
// failure steps, skipped folders and digest problems. OnFile sorts each file by its action into
// atomic counters, which are raised without a lock; the kept failures and the tallies per search
// folder have a mutex each. A gathered file is credited to the search folder announced last, so
// OnSearchFolderStarted has to come before the events of that folder's files.
void Count(std::atomic<uint64_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);
}

// Last for each file, so that a reader that sees it handled sees it seen.
void CountHandled(std::atomic<uint64_t>& handled) {
    // Release order publishes the relaxed increments made before it: a reader that loads 5 here
    // with acquire and then loads seen_ finds at least 5, as long as no Reset comes between.
    handled.fetch_add(1, std::memory_order_release);
}

}  // namespace

RunObserver& IgnoredRunEvents() {
    // Created on the first call, which the language makes thread-safe, and shared by all callers
    // from then on.
    static RunObserver ignored;
    return ignored;
}

std::string_view FailureStepName(FailureStep step) {
    // Without a default case, compilers can warn when a new step has no text here; a value outside
    // the enumeration falls through to "unknown". The views point to string literals, so they
    // never dangle.
    switch (step) {
        case FailureStep::kNone:
            return "none";
        case FailureStep::kNoDestination:
            return "destination";
        case FailureStep::kFolderPattern:
            return "folder pattern";
        case FailureStep::kName:
            return "name";
        case FailureStep::kMakeFolder:
            return "make folder";
        case FailureStep::kMove:
            return "move";
        case FailureStep::kCopy:
            return "copy";
        case FailureStep::kFlushCopy:
            return "flush copy (source kept)";
        case FailureStep::kDeleteSource:
            return "delete source after copy";
        case FailureStep::kSourceChanged:
            return "source changed after its copy began (source kept)";
        case FailureStep::kDelete:
            return "delete";
        case FailureStep::kTrash:
            return "trash";
        case FailureStep::kRead:
            return "read";
        case FailureStep::kOpenFolder:
            return "open folder";
        case FailureStep::kReadFolder:
            return "read folder";
        case FailureStep::kDigest:
            return "digest";
    }
    return "unknown";
}

std::string_view FolderSkipName(FolderSkip why) {
    switch (why) {
        case FolderSkip::kCannotOpen:
            return "cannot be opened";
        case FolderSkip::kNotReadToEnd:
            return "could not be read to the end";
        case FolderSkip::kLinkLoop:
            return "already on the walk's path (a link loop)";
        case FolderSkip::kDestinationFolder:
            return "a destination folder";
    }
    return "unknown";
}

std::string DigestProblemText(const DigestProblem& problem) {
    switch (problem.kind) {
        case DigestProblemKind::kNone:
            return {};
        case DigestProblemKind::kNoFileNamed:
            return "a digest condition names no file (rule line " + std::to_string(problem.number) +
                   ")";
        case DigestProblemKind::kUnreadable:
            return "cannot be read";
        case DigestProblemKind::kLaterVersion:
            return "is a digest of version " + std::to_string(problem.number) +
                   ", which this program cannot read";
        case DigestProblemKind::kNotDigest:
            return "is not a digest file";
        case DigestProblemKind::kNotWritten:
            return "could not be written (files placed are not recorded)";
        case DigestProblemKind::kCannotWrite:
            return "cannot be written";
        case DigestProblemKind::kPlacedNotRecorded:
            return "could not be read, so it was placed but not recorded";
    }
    return "unknown";
}

void RunSummary::OnSearchFolderStarted(const std::string& path) {
    std::lock_guard lock(foldersLock_);
    // A path announced twice gets a second entry; GatheredFrom adds the two up.
    gatheredBySearchFolder_.emplace_back(path, 0);
}

void RunSummary::OnFile(const FileEvent& e) {
    Count(seen_);
    switch (e.action) {
        case FileAction::kMoved:
            Count(moved_);
            CountGathered();
            break;
        case FileAction::kCopied:
            Count(copied_);
            CountGathered();
            break;
        case FileAction::kCopiedDeleted:
            // One file raises two counters here, so deleted_ covers both sources removed after
            // their copy and files deleted outright, and the counters by action can add up to more
            // than the files seen.
            Count(copied_);
            Count(deleted_);
            CountGathered();
            break;
        case FileAction::kDeleted:
            Count(deleted_);
            break;
        case FileAction::kTrashed:
            Count(trashed_);
            break;
        case FileAction::kLeft:
            Count(left_);
            // An unticked file is counted in left_ as well, so unticked_ is a part of left_ and
            // not to be added to it.
            if (e.left == LeftReason::kUnticked) {
                Count(unticked_);
            }
            return;
        case FileAction::kFailed:
            Count(failedFiles_);
            // The destination is copied into a string of its own, so the kept failure does not
            // depend on the event's text after this call.
            Keep(keptFiles_,
                 RunFailure{e.step, e.SourcePath(), std::string(e.destination), {}, e.error});
            return;
    }
    // Deleted and trashed files reach this point too, but have no placed file to verify; each
    // placed file raises exactly one of the two counters.
    if (e.action == FileAction::kMoved || e.action == FileAction::kCopied ||
        e.action == FileAction::kCopiedDeleted) {
        Count(e.verified ? verified_ : notVerified_);
    }
    CountHandled(handled_);
}

void RunSummary::OnFolderRemoved(const std::string&) {
    Count(foldersRemoved_);
}

void RunSummary::OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) {
    // Skips that IsFailure does not accept leave no trace in this summary.
    if (IsFailure(why)) {
        Count(failedFolders_);
        // Any failing reason other than kCannotOpen is kept as a failure to read the folder.
        Keep(keptOthers_, RunFailure{why == FolderSkip::kCannotOpen ? FailureStep::kOpenFolder
                                                                    : FailureStep::kReadFolder,
                                     path,
                                     {},
                                     {},
                                     error});
    }
}

void RunSummary::OnDigestProblem(const std::string& path, DigestProblem problem,
                                 std::error_code error) {
    // Counted before Keep, which may drop the entry: the counter goes on rising once the list is
    // full.
    Count(digestProblems_);
    Keep(keptOthers_, RunFailure{FailureStep::kDigest, path, {}, problem, error});
}

void RunSummary::Reset() {
    for (auto* counter :
         {&seen_, &handled_, &moved_, &copied_, &deleted_, &trashed_, &left_, &unticked_,
          &foldersRemoved_, &failedFiles_, &failedFolders_, &digestProblems_}) {
        counter->store(0);
    }
    {
        // This lock ends with its block, before foldersLock_ is taken, so the two are never held
        // together here and need no order between them.
        std::lock_guard lock(keptLock_);
        keptOthers_.clear();
        keptFiles_.clear();
    }
    std::lock_guard lock(foldersLock_);
    gatheredBySearchFolder_.clear();
}

uint64_t RunSummary::GatheredFrom(const std::string& searchFolder) const {
    std::lock_guard lock(foldersLock_);
    uint64_t n = 0;
    for (const auto& [path, gathered] : gatheredBySearchFolder_) {
        // Sums over every entry with this path: if it was announced twice, with 3 and then 2 files
        // gathered, the result is 5. An unknown path gives 0.
        n += path == searchFolder ? gathered : 0;
    }
    return n;
}

void RunSummary::CountGathered() {
    std::lock_guard lock(foldersLock_);
    // A file gathered before any search folder was announced is credited to none, though OnFile
    // still counts it as moved or copied.
    if (!gatheredBySearchFolder_.empty()) {
        ++gatheredBySearchFolder_.back().second;
    }
}

std::vector<RunFailure> RunSummary::KeptFailures() const {
    std::lock_guard lock(keptLock_);
    // Returns a copy made under the lock, so callers can go through it while the run adds more.
    // Folder and digest failures come first, then files, so the order is not that in which they
    // happened.
    std::vector<RunFailure> out = keptOthers_;
    out.insert(out.end(), keptFiles_.begin(), keptFiles_.end());
    return out;
}

void RunSummary::Keep(std::vector<RunFailure>& kept, RunFailure failure) {
    std::lock_guard lock(keptLock_);
    // The limit holds for each list by itself: with keep_ at 100, up to 100 file failures and 100
    // others are kept, and a flood of failed files cannot crowd out a folder that would not open.
    // The earliest stay; later ones are dropped. Callers must not hold keptLock_, which is taken
    // here.
    if (kept.size() < keep_) {
        kept.push_back(std::move(failure));
    }
}

}  // namespace pelkano
