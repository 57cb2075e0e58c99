// SPDX-License-Identifier: GPL-3.0-or-later
// The undo's planner: every step decided against the disk as the steps before it would leave it.
#include "engine/journal/undo.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/journal/undo_steps.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/trash_restore.h"

namespace pelkano {

namespace {

using platform::FileStat;

// What the disk would hold after the steps decided so far, when they are only planned.
class PlannedDisk {
  public:
    bool Lookup(const std::string& path, FileStat& st) const {
        const auto found = overlay_.find(path);
        if (found != overlay_.end()) {
            st = found->second.st;
            return found->second.exists;
        }
        return !platform::StatEntry(path, st);
    }
    bool IsFolder(const std::string& path) {
        const auto found = overlay_.find(path);
        if (found != overlay_.end()) {
            return found->second.exists && found->second.st.kind == FileStat::Kind::kDirectory;
        }
        const auto known = folders_.find(path);
        if (known != folders_.end()) {
            return known->second;
        }
        FileStat st;
        const bool folder = !platform::StatEntry(path, st) && st.kind == FileStat::Kind::kDirectory;
        folders_.emplace(path, folder);
        return folder;
    }
    void SetAbsent(const std::string& path) { overlay_[path] = Entry{false, {}}; }
    void SetPresent(const std::string& path, const FileStat& st) {
        overlay_[path] = Entry{true, st};
    }
    bool IsEmptyFolder(const std::string& path) {
        if (!IsFolder(path)) {
            return false;
        }
        const std::string prefix = path == "/" ? "/" : path + "/";
        std::vector<std::string> names;
        platform::ListNames(path, names);  // a folder only the plan made is empty on disk
        for (const std::string& name : names) {
            if (platform::IsStagingName(name)) {
                continue;  // an unfinished copy, removed before the folder
            }
            const auto found = overlay_.find(prefix + name);
            if (found == overlay_.end() || found->second.exists) {
                return false;
            }
        }
        for (auto it = overlay_.lower_bound(prefix);
             it != overlay_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            if (it->second.exists && it->first.find('/', prefix.size()) == std::string::npos) {
                return false;
            }
        }
        return true;
    }

  private:
    struct Entry {
        bool exists;
        FileStat st;
    };
    std::map<std::string, Entry> overlay_;
    std::unordered_map<std::string, bool> folders_;  // disk answers, for paths not in overlay_
};

// Decides the undo's steps from the run's last operation back to its first, against the disk as
// the steps decided before would leave it, and changes nothing. Every check a step needs is made
// here, so that the plan shows what the undo will do and leave, and why.
class UndoPlanner {
  public:
    UndoPlanner(const RunJournal& journal, UndoPlan& plan, const RunState* stop)
        : journal_(journal), plan_(plan), stop_(stop) {}

    // False when stop asked it to end before it was done.
    bool Run() {
        const std::vector<int64_t> pair = PairDeletesWithCopies(journal_);
        std::vector<bool> copyHandled(journal_.entries.size(), false);
        // Names that completed operations claimed: an operation cut short on the same name cannot
        // have claimed it too. Only such operations ask.
        const bool cutShort =
            std::any_of(journal_.entries.begin(), journal_.entries.end(),
                        [](const JournalEntry& e) { return e.outcome == OpOutcome::kUnknown; });
        for (std::size_t i = 0; cutShort && i < journal_.entries.size(); ++i) {
            const JournalEntry& e = journal_.entries[i];
            if (e.outcome == OpOutcome::kDone && !e.destination.empty()) {
                claimed_.insert(e.destination);
            }
        }
        for (std::size_t i = journal_.entries.size(); i-- > 0;) {
            if (StopRequested(stop_)) {
                return false;
            }
            const JournalEntry& e = journal_.entries[i];
            if (e.outcome == OpOutcome::kFailed) {
                continue;
            }
            const bool done = e.outcome == OpOutcome::kDone;
            switch (e.op) {
                case JournalOp::kDelete:
                    if (!done && Exists(e.source)) {
                        break;  // it never happened
                    }
                    if (pair[i] >= 0) {
                        const auto c = static_cast<std::size_t>(pair[i]);
                        copyHandled[c] = true;
                        const JournalEntry& copy = journal_.entries[c];
                        MoveBack(copy.destination, copy.source, DoneProof(copy));
                    } else {
                        Leave(e.source, UndoReason::kDeletedAtOnce);
                    }
                    break;
                case JournalOp::kCopy:
                    if (!copyHandled[i]) {
                        Copy(e, done);
                    }
                    break;
                case JournalOp::kMove:
                    if (done) {
                        MoveBack(e.destination, e.source, DoneProof(e));
                    } else {
                        InterruptedMove(e);
                    }
                    break;
                case JournalOp::kTrash:
                    Trash(e, done);
                    break;
                case JournalOp::kMakeFolder:
                    if (done || disk_.IsFolder(e.source)) {
                        RemoveFolder(e.source);
                    }
                    break;
                case JournalOp::kRemoveFolder:
                    if (done || !Exists(e.source)) {
                        MakeFolder(e.source);
                    }
                    break;
            }
        }
        return true;
    }

  private:
    bool Lookup(const std::string& path, FileStat& st) const { return disk_.Lookup(path, st); }
    bool Exists(const std::string& path) const {
        FileStat st;
        return Lookup(path, st);
    }

    void Leave(const std::string& where, UndoReason why, std::string other = {},
               bool failure = true) {
        plan_.steps.push_back(LeaveStep(where, why, std::move(other), failure));
    }

    // Adds the step to the plan and to the disk as the plan leaves it.
    void Emit(UndoStep s) {
        switch (s.action) {
            case UndoAction::kMoveBack:
            case UndoAction::kRestoreTrashed: {
                FileStat st;
                disk_.Lookup(s.from, st);
                disk_.SetAbsent(s.from);
                disk_.SetPresent(s.to, st);
                break;
            }
            case UndoAction::kRemoveCopy:
            case UndoAction::kRemoveFolder:
            case UndoAction::kRemoveTrashInfo:
                disk_.SetAbsent(s.from);
                break;
            case UndoAction::kMakeFolder: {
                FileStat st;
                st.kind = FileStat::Kind::kDirectory;
                disk_.SetPresent(s.to, st);
                break;
            }
            case UndoAction::kLeave:
                break;
        }
        plan_.steps.push_back(std::move(s));
    }

    // Whether the file at path is one that e, cut short, placed there.
    bool ProvenPlaced(const JournalEntry& e, const std::string& path, FileProof& proof) {
        FileStat st;
        return claimed_.count(path) == 0 && Lookup(path, st) && InterruptedProof(e, path, proof) &&
               ProofHolds(st, proof);
    }

    // Leaves step s, whose operation the plan expects to refuse it (see UndoStep::refused).
    void Refused(const UndoStep& s, const std::string& where, UndoReason why,
                 std::string other = {}, bool failure = true) {
        UndoStep left = s;
        left.action = UndoAction::kLeave;
        left.refused = s.action;
        left.from = where;
        left.why = why;
        left.other = std::move(other);
        left.failure = failure;
        plan_.steps.push_back(std::move(left));
    }

    // Plans s, a file going back from s.from to s.to, when it can; otherwise leaves it, or counts
    // it as back already.
    void Return(UndoStep s, UndoReason missing) {
        FileStat st;
        if (!Lookup(s.from, st)) {
            if (Exists(s.to)) {
                ++plan_.alreadyBack;  // an earlier undo that was cut short made this step
            } else {
                Leave(s.to, missing);
            }
            return;
        }
        if (!ProofHolds(st, s.proof)) {
            Leave(s.from, UndoReason::kChanged);
        } else if (Lookup(s.to, st)) {
            Refused(s, s.from, UndoReason::kTaken, s.to);
        } else if (!disk_.IsFolder(platform::ParentFolder(s.to))) {
            Refused(s, s.from, UndoReason::kFolderGone);
        } else {
            Emit(std::move(s));
        }
    }

    void MoveBack(const std::string& from, const std::string& to, const FileProof& proof) {
        UndoStep s;
        s.action = UndoAction::kMoveBack;
        s.from = from;
        s.to = to;
        s.proof = proof;
        Return(std::move(s), UndoReason::kNotWherePlaced);
    }

    void InterruptedMove(const JournalEntry& e) {
        if (Exists(e.source)) {
            return;  // it never happened
        }
        FileProof proof;
        if (ProvenPlaced(e, e.destination, proof)) {
            MoveBack(e.destination, e.source, proof);
        } else if (claimed_.count(e.destination) == 0 && Exists(e.destination)) {
            Leave(e.destination, UndoReason::kInterruptedMoveUnproven, e.source);
        } else {
            Leave(e.source, UndoReason::kInterruptedMoveMissing, e.destination);
        }
    }

    void Copy(const JournalEntry& e, bool done) {
        FileProof proof = DoneProof(e);
        FileStat st;
        if (!done) {
            if (claimed_.count(e.destination) != 0 || !Lookup(e.destination, st) ||
                ChangedNs(st) < e.beganNs - platform::kCoarseClockLagNs) {
                return;  // the copy never got its name
            }
            if (!ProvenPlaced(e, e.destination, proof)) {
                Leave(e.destination, UndoReason::kUnfinishedCopy, e.source);
                return;
            }
        }
        FileProof original;
        original.stampKnown = e.stampKnown;
        original.stamp = e.stamp;
        UndoStep s;
        s.action = UndoAction::kRemoveCopy;
        s.from = e.destination;
        s.to = e.source;
        s.proof = proof;
        s.sourceProof = original;
        UndoStep left;
        const bool present = Lookup(e.destination, st);
        switch (CheckCopy(
            s, present ? &st : nullptr,
            [this](const std::string& path, FileStat& out) { return Lookup(path, out); }, left)) {
            case CopyCheck::kHolds:
                Emit(std::move(s));
                break;
            case CopyCheck::kAlreadyBack:
                ++plan_.alreadyBack;
                break;
            case CopyCheck::kLeave:
                plan_.steps.push_back(std::move(left));
                break;
        }
    }

    void Trash(const JournalEntry& e, bool done) {
        std::string entry = e.trashEntry;
        FileProof proof = DoneProof(e);
        if (!done) {
            if (Exists(e.source)) {
                RemoveOrphanInfo(e);  // still where it was: never trashed
                return;
            }
            // The trash may have moved the file in before it wrote the info file's text.
            std::vector<std::string> candidates = platform::FindTrashEntries(e.source);
            for (const std::string& info : platform::FindTrashInfoFiles(e.source)) {
                candidates.push_back(platform::TrashEntryOfInfo(info));
            }
            entry.clear();
            for (const std::string& candidate : candidates) {
                if (ProvenPlaced(e, candidate, proof)) {
                    entry = candidate;
                    break;
                }
            }
            if (entry.empty()) {
                Leave(e.source, UndoReason::kTrashEntryLost);
                return;
            }
        }
        if (entry.empty()) {
            Leave(e.source, UndoReason::kTrashUnnamed);
            return;
        }
        UndoStep s;
        s.action = UndoAction::kRestoreTrashed;
        s.from = entry;
        s.to = e.source;
        s.proof = proof;
        s.infoFile = platform::TrashInfoPath(entry);
        Return(std::move(s), UndoReason::kNotInTrash);
    }

    // The trash writes a file's info before it moves the file in: a run cut short between the two
    // leaves an info file that names a file the trash does not hold.
    void RemoveOrphanInfo(const JournalEntry& e) {
        for (const std::string& info : platform::FindTrashInfoFiles(e.source)) {
            const std::string entry = platform::TrashEntryOfInfo(info);
            FileStat st;
            if (!Exists(entry) && Lookup(info, st) && st.kind == FileStat::Kind::kFile &&
                ChangedNs(st) >= e.beganNs - platform::kCoarseClockLagNs) {
                UndoStep s;
                s.action = UndoAction::kRemoveTrashInfo;
                s.from = info;
                Emit(std::move(s));
            }
        }
    }

    void RemoveFolder(const std::string& path) {
        if (!disk_.IsFolder(path)) {
            return;
        }
        UndoStep s;
        s.action = UndoAction::kRemoveFolder;
        s.from = path;
        if (!disk_.IsEmptyFolder(path)) {
            Refused(s, path, UndoReason::kFolderHolds, {}, false);
            return;
        }
        Emit(std::move(s));
    }

    void MakeFolder(const std::string& path) {
        if (disk_.IsFolder(path)) {
            return;
        }
        UndoStep s;
        s.action = UndoAction::kMakeFolder;
        s.to = path;
        if (Exists(path)) {
            Refused(s, path, UndoReason::kFolderNameTaken);
        } else if (!disk_.IsFolder(platform::ParentFolder(path))) {
            Refused(s, path, UndoReason::kFolderAboveGone);
        } else {
            Emit(std::move(s));
        }
    }

    const RunJournal& journal_;
    UndoPlan& plan_;
    const RunState* stop_;
    PlannedDisk disk_;
    std::unordered_set<std::string_view> claimed_;
};

}  // namespace

bool PlanSteps(const RunJournal& journal, UndoPlan& plan, const RunState* stop) {
    return UndoPlanner(journal, plan, stop).Run();
}

uint64_t UndoPlan::Count(UndoAction action) const {
    uint64_t n = 0;
    for (const UndoStep& s : steps) {
        n += s.action == action ? 1 : 0;
    }
    return n;
}

uint64_t UndoPlan::LeftCount() const {
    uint64_t n = 0;
    for (const UndoStep& s : steps) {
        n += s.action == UndoAction::kLeave && s.failure ? 1 : 0;
    }
    return n;
}

UndoPlan PlanUndo(const RunJournal& journal, const JobTables* tables) {
    UndoPlan plan;
    plan.runId = journal.id;
    PlanSteps(journal, plan, nullptr);
    if (tables != nullptr) {
        plan.counters = PlanCounters(journal, *tables);
    }
    return plan;
}

}  // namespace pelkano
