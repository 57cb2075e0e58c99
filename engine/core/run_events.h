// SPDX-License-Identifier: GPL-3.0-or-later
// How a run tells the outside world what it does: typed events, which each front end puts into its
// own words. The worker calls them on its own thread and never waits for a window: a window queues
// them to its UI thread; the runner prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/folder_pattern.h"

namespace pelkano {

enum class FileAction {
    kMoved,          // moved to destination
    kCopied,         // copied to destination, source kept
    kCopiedDeleted,  // copied to destination, then the source deleted
    kDeleted,        // deleted at once
    kTrashed,        // sent to the desktop's trash
    kLeft,           // not selected, or a rule said to leave it
    kFailed,         // an operation failed; the file stays where it was unless said otherwise
};

// The step of a run that failed.
enum class FailureStep {
    kNone,           // nothing failed
    kNoDestination,  // the target has no folder, or not an absolute one
    kFolderPattern,  // the target's folder pattern is refused: it receives nothing
    kName,           // no destination name could be made (too long, or not allowed there)
    kMakeFolder,     // the numbered subfolder could not be made
    kMove,
    kCopy,
    kFlushCopy,      // the copy could not be flushed to disk; the source is kept
    kDeleteSource,   // the source could not be deleted after its copy
    kSourceChanged,  // the source changed after its copy began; it is kept
    kDelete,
    kTrash,
    kRead,        // a file could not be read (recording a digest)
    kOpenFolder,  // a folder could not be opened
    kReadFolder,  // a folder could not be read to its end
    kDigest,      // a digest file cannot be used or written
};

// The step's name in the runner's English output: "move", "copy", "delete", ...
std::string_view FailureStepName(FailureStep step);

// Why the walk passed over a folder.
enum class FolderSkip {
    kCannotOpen,         // error set
    kNotReadToEnd,       // error set; what was read of it was walked
    kLinkLoop,           // already on the walk's path
    kDestinationFolder,  // a folder that receives files in this run
};

// "cannot be opened", "could not be read to the end", ...
std::string_view FolderSkipName(FolderSkip why);

// What is wrong with a digest file, as a kind and a number; the runner and the windows put it into
// words.
enum class DigestProblemKind {
    kNone,
    kNoFileNamed,   // a digest condition names no file; number: its rule line, from 1
    kUnreadable,    // the file exists but cannot be read (error set)
    kLaterVersion,  // a digest of a later version than this program reads; number: that version
    kNotDigest,     // not a digest file
    kNotWritten,    // could not be written: files placed are not recorded in it (error set)
    kCannotWrite,   // could not be written while folders were recorded into it (error set)
    kPlacedNotRecorded,  // the path is a file placed that could not be read, so it is not recorded
};

struct DigestProblem {
    DigestProblemKind kind = DigestProblemKind::kNone;
    int64_t number = 0;

    bool operator==(const DigestProblem&) const = default;
};

// The problem in the runner's English words: "is not a digest file", "cannot be read", ... ("" for
// kNone). They follow the digest file's path, or stand alone when the path is empty.
std::string DigestProblemText(const DigestProblem& problem);

// Why a file stays where it is (FileAction::kLeft).
enum class LeftReason {
    kNotSelected,     // not selected, no rule holds, or a rule said to leave it
    kNotRegularFile,  // a socket, FIFO or device: never read or moved
    kNoSuchTarget,    // the rule that holds names a target that does not exist (FileEvent::target)
    kCopiedByKilledRun,  // copy mode: a killed run copied it, and its copy is kept (continuation)
    kUnticked,           // unticked in the preview the run was started from
};

// One file's outcome. The texts are views that live only for the duration of the call.
struct FileEvent {
    FileAction action = FileAction::kLeft;
    std::string_view folder;       // full path of the folder holding the file ("" for the root)
    std::string_view name;         // the file's name
    std::string_view destination;  // where it went (moved, copied), or was meant to go (failed)
    std::error_code error;         // for kFailed
    FailureStep step = FailureStep::kNone;       // for kFailed
    LeftReason left = LeftReason::kNotSelected;  // for kLeft
    int64_t target = -1;  // for LeftReason::kNoSuchTarget: the target's index, from 0
    // For a file placed (or planned, or failed) in date folders: the file records no capture date,
    // so its last-write time named the folders.
    bool byWriteTime = false;
    // For a file copied (copy, copy then delete, a move to another file system): its copy was read
    // back from the storage and found to hold what was read from the source.
    bool verified = false;
    // For a sidecar placed with the photo file it belongs to (companions): that file's name.
    std::string_view sidecarOf{};

    std::string SourcePath() const {
        std::string path(folder);
        path.push_back('/');
        path.append(name);
        return path;
    }
};

// What a run that continues killed runs did with one operation they left (see
// engine/journal/continuation.h).
enum class ContinuedAction {
    kSourceDeleted,   // the killed run's copy was complete: flushed, and its source deleted now
    kNotCopiedAgain,  // copy mode: the killed run's copy is there, the source is not copied again
    kLeft,            // left as it is (why says why); the walk then does with the file what it does
};
enum class ContinueReason {
    kNone,
    kCopyModeChanged,  // the settings' copy mode is no longer the killed run's
    kFolderChanged,    // the destination's folder in the settings changed since
    kCopyChanged,      // the copy is no longer as the killed run placed it (changed, or gone)
    kSourceChanged,    // the source changed since it was copied
    kCopyUnproven,     // the run ended as the copy got its name: the file there is not proven
};
struct ContinuedFile {
    ContinuedAction action = ContinuedAction::kLeft;
    ContinueReason why = ContinueReason::kNone;
    std::string_view source;
    std::string_view destination;  // the killed run's copy
    std::string_view run;          // the killed run's id
};
// What the continuation did, once it is done (before the walk starts).
struct ContinuationSummary {
    std::vector<std::string> runs;  // the ids of the killed runs continued, newest first
    uint64_t copiesCompleted = 0;   // kSourceDeleted and kNotCopiedAgain
    uint64_t left = 0;              // kLeft
    struct Counter {
        int target = 0;
        int32_t from = 0;
        int32_t to = 0;
    };
    std::vector<Counter> counters;    // counters restored to where the killed runs had taken them
    std::vector<int> foldersChanged;  // targets whose folder changed: their counters stay
    bool copyModeChanged = false;
};

// What a run does, as it does it. Every event has a do-nothing default, so an observer overrides
// only what it shows or counts. Observing never changes a decision.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // The walk of a search folder begins; path is its full path.
    virtual void OnSearchFolderStarted(const std::string& /*path*/) {}
    // A folder is entered: the full path for a search folder, the bare name for a subfolder.
    virtual void OnFolderEntered(const std::string& /*name*/) {}
    virtual void OnFile(const FileEvent& /*event*/) {}
    // A subfolder that the run removed because it ended empty.
    virtual void OnFolderRemoved(const std::string& /*path*/) {}
    // A folder passed over: a folder that receives files in this run, a folder already on the
    // walk's path, or one that could not be opened or read to its end (error set).
    virtual void OnFolderSkipped(const std::string& /*path*/, FolderSkip /*why*/,
                                 std::error_code /*error*/) {}
    // Unfinished copies that runs killed earlier had left in a destination folder, removed now.
    virtual void OnUnfinishedCopiesRemoved(const std::string& /*folder*/, std::size_t /*count*/) {}
    // A target whose folder pattern is refused (see CheckFolderPattern), said once per run when the
    // first file meant for it arrives; target counts from 0. Each such file then fails with
    // FailureStep::kFolderPattern and stays where it is.
    virtual void OnFolderPatternRefused(int /*target*/, const std::string& /*pattern*/,
                                        FolderPatternProblem /*problem*/) {}
    // A digest file the run cannot use (it cannot be read, or is not a digest file: its condition
    // fails for every file) or could not write to. Said once per file and problem; path is empty
    // when a digest condition names no file.
    virtual void OnDigestProblem(const std::string& /*path*/, DigestProblem /*problem*/,
                                 std::error_code /*error*/) {}
    // The run has ended; counter is the current target's next number.
    virtual void OnRunFinished(int32_t /*counter*/) {}
    // The run continues killed runs: each operation of theirs it finished or left, then the sum
    // (before the walk). A deletion that fails is an OnFile failure as well.
    virtual void OnContinued(const ContinuedFile& /*file*/) {}
    virtual void OnContinuationDone(const ContinuationSummary& /*summary*/) {}
};

// An observer that ignores every event, for callers that watch nothing.
RunObserver& IgnoredRunEvents();

}  // namespace pelkano
