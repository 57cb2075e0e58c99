// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing a run from its journal, from its last operation back to its first.
//
// PlanUndo decides every step against the disk as it is now and changes nothing (what
// --undo --dry-run prints and what the window asks about). ExecuteUndo makes that same plan and
// then its steps, each file checked once more just before its step is made.
//
// Undo never overwrites, and never moves or removes a file it cannot prove is the one the run
// placed (see FileProof); a path it would return a file to must be free. Everything it leaves is
// reported with the reason.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/run_state.h"
#include "engine/journal/journal.h"
#include "model/job_tables.h"
#include "platform/fs.h"
#include "platform/journal_file.h"

namespace pelkano {

enum class UndoAction {
    kMoveBack,         // a moved (or copied then deleted) file goes back from `from` to `to`
    kRemoveCopy,       // a copy at `from` is removed; its original is still at `to`
    kRestoreTrashed,   // a trashed file goes back from its trash entry `from` to `to`
    kMakeFolder,       // a folder the run removed is made again (`to`)
    kRemoveFolder,     // a folder the run made, empty again, is removed (`from`)
    kLeave,            // the run's change stays: `why` says why (`from` is where the file is)
    kRemoveTrashInfo,  // a trash info file `from` left by a run cut short before its file went
};
inline constexpr std::size_t kUndoActionCount = 7;

// What shows that a file is still the one a run handled: its size and last-write time, or its
// status-change time lying in a window (see engine/journal.h).
struct FileProof {
    bool stampKnown = false;
    FileStamp stamp;
    int64_t changedFromNs = 0;   // the status-change time is no earlier (0: not checked)
    int64_t changedUntilNs = 0;  // ... and no later (0: not checked)
};
// True when st is a file (or link) that proof identifies. A proof that checks nothing holds for
// nothing.
bool ProofHolds(const platform::FileStat& st, const FileProof& proof);

// The proof for the file that a completed operation placed (its size and last-write time where
// recorded, else its status-change time no later than the operation's end).
FileProof DoneProof(const JournalEntry& e);
// The proof for a file that an operation cut short may have placed at path: the recorded facts,
// and a status-change time no earlier than the operation's start where that time is reliable.
// False when nothing could prove it.
bool InterruptedProof(const JournalEntry& e, const std::string& path, FileProof& p);

// Why a change of the run stays, or what went wrong with a step. The runner and the window each
// put it into their own words; `other` in UndoStep is the second path some reasons name.
enum class UndoReason {
    kNone,
    kDeletedAtOnce,             // deleted at once: it cannot come back
    kChanged,                   // changed since the run
    kTaken,                     // its original path (other, when known) is taken
    kFolderGone,                // the folder it came from is gone
    kFolderHolds,               // a folder the run made holds other files now (a note)
    kNotWherePlaced,            // no longer where the run put it
    kNotInTrash,                // no longer in the trash
    kInterruptedMoveUnproven,   // the run ended while moving other here; this may be another file
    kInterruptedMoveMissing,    // the run ended while moving it to other, and it is not there
    kUnfinishedCopy,            // an unfinished copy of other
    kOriginalGone,              // its original other is gone or changed, so the copy stays
    kTrashEntryLost,            // trashed as the run ended; its trash entry cannot be found
    kTrashUnnamed,              // trashed, but the trash did not say where
    kFolderNameTaken,           // a folder the run removed: something else has its name now
    kFolderAboveGone,           // the folder above it is gone
    kCopyBackNotDurable,        // the copy back could not be put on disk; the file stays
    kChangedWhileCopiedBack,    // changed while it was copied back
    kCopiedBackCopyNotRemoved,  // copied back, but the copy could not be removed
};

struct UndoStep {
    UndoAction action = UndoAction::kLeave;
    std::string from;
    std::string to;
    FileProof proof;                     // file steps: the file at `from`
    FileProof sourceProof;               // kRemoveCopy: the original at `to`
    std::string infoFile;                // kRestoreTrashed: the trash's info file, removed after
    UndoReason why = UndoReason::kNone;  // kLeave, and a step that failed or is a note
    std::string other;
    bool failure = true;  // kLeave: counts as not reversed (false for a note, such as a folder
                          // the run made that now holds other files)
    // kLeave: the step left because the plan expects its operation to refuse it (a path taken, a
    // folder missing or not empty), kLeave for none. Only the operation can tell for sure, at
    // once and without replacing anything: the undo tries it all the same and reports its answer.
    UndoAction refused = UndoAction::kLeave;
};

// Why a target's counter stays.
enum class CounterKeep {
    kNone,
    kTargetGone,     // the target no longer exists
    kNotEnded,       // the run ended before it saved its counters, and this one moved since
                     // (no run that continued it restored it)
    kFolderChanged,  // the target's folder changed since the run
    kMovedSince,     // a later run moved it (the run ended at `after`)
};

// A target's counter: back to its value before the run, unless something moved it since.
struct CounterStep {
    int index = 0;
    int32_t now = 0;
    int32_t before = 0;
    int32_t after = 0;  // where the run left it, when known
    bool restore = false;
    CounterKeep keep = CounterKeep::kNone;  // when it stays, why
};

// The counters of the run's targets against tables as they are now (the run's settings file as
// loaded, or the window's tables). Targets whose counter is as before the run are left out. A run
// that did not end left a counter where the run that continued it restored it (read from that
// run's journal header, kept beside this one): undone newest first, a chain of killed runs and
// the run that continued them gives every counter back as it was before the first.
std::vector<CounterStep> PlanCounters(const RunJournal& journal, const JobTables& tables);
// Sets the counters that steps restore.
void RestoreCounters(const std::vector<CounterStep>& steps, JobTables& tables);

struct UndoPlan {
    std::string runId;
    std::vector<UndoStep> steps;  // in the order they would be made
    std::vector<CounterStep> counters;
    uint64_t alreadyBack = 0;  // steps an earlier undo that was cut short made already

    uint64_t Count(UndoAction action) const;
    // kLeave steps that count as not reversed.
    uint64_t LeftCount() const;
};

// Decides the undo of journal and changes nothing. tables (may be null) holds the counters as they
// are now.
UndoPlan PlanUndo(const RunJournal& journal, const JobTables* tables);

// Hears about each step as it is made.
class UndoObserver {
  public:
    virtual ~UndoObserver() = default;
    // error is empty when the step was made (a kLeave step is reported as decided, step.why
    // holding its reason); otherwise step.why says what went wrong, when the undo knows more than
    // error does.
    virtual void OnUndoStep(const UndoStep& step, std::error_code error) = 0;
};

struct UndoResult {
    std::array<uint64_t, kUndoActionCount> made{};  // steps made, by UndoAction
    uint64_t failed = 0;  // steps that failed, and changes left (kLeave counted as failure)
    uint64_t notes = 0;   // kLeave steps that are no failure, and folders left holding files
    uint64_t alreadyBack = 0;
    bool stopped = false;
};

// Makes the steps of plan in order and reports each to observer (may be null): kLeave steps as
// decided (those with a refused step are tried, and reported as that step), the others as made or
// failed. A file that is no longer the one the plan found is left (or counted as back already)
// instead; a path taken meanwhile is never replaced. stop (may be null) at
// RunPhase::kStopRequested ends it before the next step.
UndoResult ExecutePlan(const UndoPlan& plan, UndoObserver* observer, const RunState* stop);

// Undoes journal: unfinished copies of a run cut short go first, then PlanUndo's plan is made by
// ExecutePlan. stop ends it before the next step; running it again later goes on from there.
UndoResult ExecuteUndo(const RunJournal& journal, UndoObserver* observer, const RunState* stop);

// Marks the start and the end of an undo in the journal, so that a run is never undone twice and
// an undo cut short can be made again. The journal's exclusive lock is held from Lock to Finish.
class UndoMark {
  public:
    // Takes the journal's lock and reads it; EWOULDBLOCK when its run or another undo still holds
    // it.
    std::error_code Lock(const std::string& path, RunJournal& journal, std::string& error);
    // Records that the undo starts (a torn tail left by a killed run is cut off first).
    std::error_code Begin(const RunJournal& journal, int64_t nowNs);
    // Records that the run is undone and lets the journal go.
    std::error_code Finish(int64_t nowNs);

  private:
    platform::JournalFile file_;
};

enum class RunToUndo {
    kFound,
    kNone,        // no run of the settings file is kept
    kAllUndone,   // every run of it kept was undone already
    kCannotOpen,  // the newest run not undone cannot be read, or its run or an undo still holds it
};

// Finds the newest run of the settings file at settingsPath kept in folder that was not undone
// yet (one whose undo was cut short counts as not undone) and reads it into journal. With lock
// set its journal is locked for the undo in mark; otherwise it is only read. kCannotOpen leaves
// the journal's path in journal.path and the reason in error.
RunToUndo FindRunToUndo(const std::string& folder, const std::string& settingsPath, bool lock,
                        std::unique_ptr<UndoMark>& mark, RunJournal& journal, std::string& error);

}  // namespace pelkano
