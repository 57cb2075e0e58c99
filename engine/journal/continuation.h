// SPDX-License-Identifier: GPL-3.0-or-later
// The continuation of killed runs: a run that starts while the newest run of its settings file
// ended without its end line (killed, crashed) first finishes what that run left half done, so
// that a job killed at any moment and started again ends as if it had never been killed.
//
// - A copy the killed run completed for a move across file systems or a copy then delete, still
//   where it placed it and as it placed it (size and last-write time), whose source is still
//   there unchanged: the copy is flushed and the source deleted; the file is not copied again.
//   The new run's journal records the copy as its own and the deletion, so that undoing it puts
//   the file back.
// - In copy mode, such a copy whose source is unchanged: the source is not copied again (the
//   walk counts it as left).
// - The counters the killed run took (the highest number it used + 1, per target) are restored
//   before anything is placed, unless the settings' counter is higher already. The new run's
//   journal records each one restored, so that undoing the killed run after it gives it back.
// - An operation without its outcome line: the disk decides whether it happened, as the undo
//   does.
// - A source that a run of the chain deleted is that run's: no earlier run's copy of it is taken
//   over again, so that undone newest first each run gives back exactly what it did.
// What the user changed since wins: a changed copy mode, a target's changed folder, a copy that
// changed or is gone, a source that changed: that operation is left alone and reported, and the
// walk then does with the file what it does today. A source whose copy cannot be verified is
// never deleted. A run that continues killed runs and is killed in turn is continued with them.
// A run killed after its journal's end but before its settings file was saved (the file is older
// than the journal's end line) is continued as well: its counters were never saved.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/run_events.h"
#include "engine/journal/journal.h"
#include "engine/placement/file_ops.h"
#include "engine/placement/source_proof.h"
#include "model/job_tables.h"

namespace pelkano {

class Continuation {
  public:
    // What the walk does with a source the continuation took care of.
    enum class PassOver {
        kNotCopiedAgain,  // reported as left
        kTakenOver,       // its copy was taken over: passed over without a word
    };

    // When the newest journal of the settings file at settingsPath in folder belongs to a run
    // that ended without its end line (or ended, but never saved its settings), reads it and the
    // killed runs it continued in turn, decides what each of their operations needs against the
    // disk (one look at each completed copy, one at each source in copy mode and at each operation
    // cut short), and restores the counters they took in tables. Null when there is nothing to
    // continue; then nothing of the newest journal was read but its header and its last bytes.
    // copyMode: the new run's. tablesReadNs: when tables were read from the settings file (a
    // window keeps its tables, and the counters of its own runs, from its start on): a run that
    // ended after that is its caller's own and needs no continuation.
    static std::unique_ptr<Continuation> Prepare(const std::string& folder,
                                                 const std::string& settingsPath, CopyMode copyMode,
                                                 JobTables& tables,
                                                 int64_t tablesReadNs = INT64_MAX);

    // The ids of the runs continued, newest first.
    const std::vector<std::string>& runs() const { return summary_.runs; }
    // What the new run's journal records of them: their ids and the counters restored.
    const ContinuedRuns& continued() const { return continued_; }
    const ContinuationSummary& summary() const { return summary_; }

    // Before the walk: records each copy taken over, flushes them, deletes their sources (each
    // proven just before, see engine/placement/source_proof.h: one that changed stays and is
    // reported left; one gone, as a deletion that failed), and reports each operation and then
    // the sum to observer. With a dry-run layer it only plans.
    void Execute(FileOps& ops, RunObserver& observer);

    // Whether the walk passes over the file at path (its folder, "/", its name); null when not.
    const PassOver* Find(const std::string& path) const;
    bool passesOver() const { return !passOver_.empty(); }

    // A member of a group of companions that a killed run placed: the name it had in its folder,
    // the target it went to, and its destination up to the group's new stem ("[n]" included), to
    // which each member's own tail after the group's stem is appended.
    struct GroupMember {
        std::string name;
        int target = -1;
        int32_t counter = 0;
        std::string stemPath;
    };
    // The members that killed runs placed of the group in folder whose stem is stem (its files
    // named stem, or stem followed by "."; ASCII letters compared without case), in name order.
    std::vector<GroupMember> PlacedOfGroup(std::string_view folder, std::string_view stem) const;
    // Whether killed runs placed anything whose group the walk may meet.
    bool placedAny() const { return !placed_.empty(); }

  private:
    struct Item {
        std::string source;
        std::string destination;
        std::string run;
        platform::FileStat sourceStamp;  // the source as the killed run copied it
        platform::FileStat placedStamp;  // the copy as it placed it
        ContinueReason why = ContinueReason::kNone;
    };

    struct Reading;

    // Decides what each operation of journal needs, the decisions of later runs of the chain
    // standing. Its steps: the targets whose folder changed since, the counters the run's end
    // lines give and those its operations took, each copy and, once its copy is found where the
    // run placed it, that copy's source.
    void Decide(const RunJournal& journal, JobTables& tables, int32_t copyMode);
    std::vector<bool> ChangedTargets(const RunJournal& journal, const JobTables& tables);
    void TakeEndCounters(const Reading& r);
    void Used(const Reading& r, const JournalEntry& e);
    bool Settled(const Reading& r, std::size_t i);
    void Leave(const Reading& r, const JournalEntry& e, ContinueReason why);
    void DecideCopy(const Reading& r, std::size_t i);
    void DecidePlacedCopy(const Reading& r, const JournalEntry& e,
                          const platform::FileStat& placed);

    // Execute's steps: the copies taken over are recorded, their folders flushed, their sources
    // proven and deleted; then the rest is reported.
    std::vector<bool> RecordTakeOvers(FileOps& ops, RunObserver& observer);
    void CompleteTakeOvers(FileOps& ops, RunObserver& observer, const std::vector<bool>& recorded);
    void CompleteTakeOver(FileOps& ops, RunObserver& observer, const Item& item,
                          const SourceProof& proof, int dirFd);
    void ReportTheRest(RunObserver& observer);
    static void Report(RunObserver& observer, const Item& item, ContinuedAction action,
                       ContinueReason why);
    static void ReportFailed(RunObserver& observer, const Item& item, FailureStep step,
                             std::error_code ec);

    ContinuationSummary summary_;
    ContinuedRuns continued_;
    std::vector<Item> takeOver_;   // copies whose sources are to be deleted
    std::vector<Item> notCopied_;  // copy mode: sources not copied again
    std::vector<Item> left_;       // operations left alone
    std::unordered_map<std::string, PassOver> passOver_;
    // Each placement of the chain whose target stands as it was, by its source's path with ASCII
    // letters lowered (the newest run's first): its destination and target.
    struct Placement {
        std::string source;
        std::string destination;
        int target;
        int32_t counter;
    };
    std::map<std::string, Placement> placed_;
    std::unordered_map<std::string, bool> decided_;  // sources decided (a later journal first)
    std::vector<int64_t> highest_;                   // by target: the highest counter used, or -1
    std::vector<bool> folderChanged_;
};

}  // namespace pelkano
