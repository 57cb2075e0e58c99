// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/undo.h"

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/trash_restore.h"

namespace pelkano {

namespace {

using platform::FileStat;

// How far a status-change time set from the kernel's coarse clock may lie before the fine clock
// read just before the operation.
constexpr int64_t kCoarseClockSlackNs = 50'000'000;

bool IsFileLike(const FileStat& st) {
    return st.kind == FileStat::Kind::kFile || st.kind == FileStat::Kind::kLink;
}

int64_t ChangedNs(const FileStat& st) {
    return st.changedSeconds * 1000000000 + static_cast<int64_t>(st.changedNanoseconds);
}

std::error_code Busy() {
    return std::make_error_code(std::errc::device_or_resource_busy);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns the file at s.from (fromFd/fromName: the same file, named from its open folder) to s.to
// without replacing anything; across file systems a durable copy, then the file at s.from is
// removed once the copy is on disk.
std::error_code ReturnFile(const UndoStep& s, int fromFd, const char* fromName, UndoReason& why) {
    std::error_code ec = platform::MoveNoReplace(fromFd, fromName, s.to);
    if (ec == std::errc::cross_device_link) {
        // A copy under a temporary name first, so that s.to never shows an unfinished file; on
        // disk before the original goes.
        platform::StagedCopy copy;
        ec = copy.Write(AT_FDCWD, s.from.c_str(), platform::ParentFolder(s.to));
        if (!ec) {
            ec = copy.Claim(s.to);
        }
        if (!ec) {
            ec = platform::SyncFileSystem(platform::ParentFolder(s.to));
            if (ec) {
                platform::RemoveFile(AT_FDCWD, s.to.c_str());
                why = UndoReason::kCopyBackNotDurable;
                return ec;
            }
        }
        if (!ec) {
            FileStat st;
            if (platform::StatEntry(s.from, st) || !ProofHolds(st, s.proof)) {
                platform::RemoveFile(AT_FDCWD, s.to.c_str());  // a copy of a file in change
                why = UndoReason::kChangedWhileCopiedBack;
                return Busy();
            }
            ec = platform::RemoveFile(AT_FDCWD, s.from.c_str());
            if (ec) {
                why = UndoReason::kCopiedBackCopyNotRemoved;
                return ec;
            }
        }
    }
    if (ec == std::errc::file_exists) {
        why = UndoReason::kTaken;
    } else if (ec == std::errc::no_such_file_or_directory && platform::Exists(s.from)) {
        why = UndoReason::kFolderGone;
    }
    if (!ec && !s.infoFile.empty()) {
        platform::RemoveFile(AT_FDCWD, s.infoFile.c_str());
    }
    return ec;
}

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

bool StopRequested(const RunState* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed) == RunPhase::kStopRequested;
}

UndoStep LeaveStep(const std::string& where, UndoReason why, std::string other = {},
                   bool failure = true) {
    UndoStep s;
    s.action = UndoAction::kLeave;
    s.from = where;
    s.why = why;
    s.other = std::move(other);
    s.failure = failure;
    return s;
}

// A run killed while it wrote a copy leaves the copy under a temporary name in the folder it was
// placing into (where the file system has no unnamed files): such copies go before the undo, so
// that the folders the run made can go too.
void RemoveUnfinishedCopies(const RunJournal& journal) {
    std::unordered_set<std::string> folders;
    for (const JournalTarget& t : journal.targets) {
        if (!t.folder.empty()) {
            folders.insert(t.folder);
        }
    }
    for (const JournalEntry& e : journal.entries) {
        if (e.op == JournalOp::kCopy) {
            folders.insert(platform::ParentFolder(e.destination));
        } else if (e.op == JournalOp::kMakeFolder) {
            folders.insert(e.source);
        }
    }
    for (const std::string& folder : folders) {
        std::size_t removed = 0;
        platform::RemoveUnfinishedCopies(folder, removed);
    }
}

enum class Check { kHolds, kAlreadyBack, kLeave };

// Whether the copy a kRemoveCopy step removes may go (copy: its file's facts, null when it is
// gone): still the copy the run made, and its original still there, unchanged. Gone with its
// original back in place, it was removed already; otherwise left says why it stays.
template <typename LookupFn>
Check CheckCopy(const UndoStep& s, const FileStat* copy, LookupFn&& lookup, UndoStep& left) {
    FileStat source;
    if (copy == nullptr) {
        if (lookup(s.to, source)) {
            return Check::kAlreadyBack;
        }
        left = LeaveStep(s.from, UndoReason::kNotWherePlaced);
        return Check::kLeave;
    }
    if (!ProofHolds(*copy, s.proof)) {
        left = LeaveStep(s.from, UndoReason::kChanged);
        return Check::kLeave;
    }
    if (!lookup(s.to, source) || !ProofHolds(source, s.sourceProof)) {
        left = LeaveStep(s.from, UndoReason::kOriginalGone, s.to);
        return Check::kLeave;
    }
    return Check::kHolds;
}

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
                ChangedNs(st) < e.beganNs - kCoarseClockSlackNs) {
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
            case Check::kHolds:
                Emit(std::move(s));
                break;
            case Check::kAlreadyBack:
                ++plan_.alreadyBack;
                break;
            case Check::kLeave:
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
                ChangedNs(st) >= e.beganNs - kCoarseClockSlackNs) {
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

// Makes a plan's steps in their order. Each file step is checked once more against the disk as
// it is then (the plan was decided against the disk as it would be), and the operations check
// atomically what they can: a path taken meanwhile is never replaced.
class UndoExecutor {
  public:
    UndoExecutor(UndoObserver* observer, const RunState* stop, UndoResult& result)
        : observer_(observer), stop_(stop), result_(result) {}

    void Run(const UndoPlan& plan) {
        result_.alreadyBack += plan.alreadyBack;
        for (const UndoStep& s : plan.steps) {
            if (StopRequested(stop_)) {
                result_.stopped = true;
                return;
            }
            if (s.action == UndoAction::kLeave && s.refused != UndoAction::kLeave) {
                Try(s);
            } else if (s.action == UndoAction::kLeave) {
                Leave(s);
            } else if (StillHolds(s)) {
                Make(s);
            }
        }
    }

  private:
    void Report(const UndoStep& s, std::error_code ec) {
        if (observer_ != nullptr) {
            observer_->OnUndoStep(s, ec);
        }
    }

    void Leave(const UndoStep& s) {
        (s.failure ? result_.failed : result_.notes) += 1;
        Report(s, {});
    }

    bool Lookup(const std::string& path, FileStat& st) {
        const int fd = FolderFd(platform::ParentFolder(path));
        return fd >= 0 ? !platform::StatEntry(fd, NameOf(path).c_str(), st)
                       : !platform::StatEntry(path, st);
    }
    bool Exists(const std::string& path) {
        FileStat st;
        return Lookup(path, st);
    }

    // The folder at path, open, so that the steps in it need no walk of its whole path each: the
    // one of the last call is kept (consecutive steps mostly share their folder). -1 when it
    // cannot be opened. Any folder step forgets it, since it may change what the path names.
    int FolderFd(const std::string& path) {
        if (folder_ == nullptr || folderPath_ != path) {
            folder_ = std::make_unique<platform::Directory>();
            folderPath_ = path;
            if (folder_->Open(AT_FDCWD, path.c_str())) {
                folder_.reset();
            }
        }
        return folder_ != nullptr ? folder_->fd() : -1;
    }
    void ForgetFolder() {
        folder_.reset();
        folderPath_.clear();
    }

    // Tries a step the plan expects its operation to refuse, as it stands without the plan's
    // reason: the operation gives its own answer.
    void Try(const UndoStep& left) {
        UndoStep s = left;
        s.action = left.refused;
        s.refused = UndoAction::kLeave;
        s.why = UndoReason::kNone;
        s.other.clear();
        s.failure = true;
        if (s.action == UndoAction::kMakeFolder) {
            s.from.clear();
        }
        if (StillHolds(s)) {
            Make(std::move(s));
        }
    }

    // Whether the file a step acts on is still the one the plan found; when not, the step is left
    // (or counted as made already) as the plan would have decided it now.
    bool StillHolds(const UndoStep& s) {
        FileStat st;
        switch (s.action) {
            case UndoAction::kMoveBack:
            case UndoAction::kRestoreTrashed:
                if (!Lookup(s.from, st)) {
                    if (Exists(s.to)) {
                        ++result_.alreadyBack;
                    } else {
                        Leave(LeaveStep(s.to, s.action == UndoAction::kMoveBack
                                                  ? UndoReason::kNotWherePlaced
                                                  : UndoReason::kNotInTrash));
                    }
                    return false;
                }
                if (!ProofHolds(st, s.proof)) {
                    Leave(LeaveStep(s.from, UndoReason::kChanged));
                    return false;
                }
                return true;
            case UndoAction::kRemoveCopy: {
                const bool present = Lookup(s.from, st);
                UndoStep left;
                switch (CheckCopy(
                    s, present ? &st : nullptr,
                    [this](const std::string& path, FileStat& out) { return Lookup(path, out); },
                    left)) {
                    case Check::kHolds:
                        return true;
                    case Check::kAlreadyBack:
                        ++result_.alreadyBack;
                        return false;
                    case Check::kLeave:
                        Leave(left);
                        return false;
                }
                return false;
            }
            case UndoAction::kRemoveTrashInfo:
                return Exists(s.from);  // gone meanwhile: nothing is left to remove
            default:
                return true;
        }
    }

    // Makes the step and reports how it went.
    void Make(UndoStep s) {
        UndoReason why = UndoReason::kNone;
        std::error_code ec;
        switch (s.action) {
            case UndoAction::kMoveBack:
            case UndoAction::kRestoreTrashed: {
                const int fd = FolderFd(platform::ParentFolder(s.from));
                ec = fd >= 0 ? ReturnFile(s, fd, NameOf(s.from).c_str(), why)
                             : ReturnFile(s, AT_FDCWD, s.from.c_str(), why);
                break;
            }
            case UndoAction::kRemoveCopy:
            case UndoAction::kRemoveTrashInfo:
                ec = platform::RemoveFile(AT_FDCWD, s.from.c_str());
                break;
            case UndoAction::kMakeFolder:
                ForgetFolder();
                ec = platform::MakeDirectory(s.to);
                if (ec == std::errc::file_exists && platform::IsDirectory(s.to)) {
                    return;  // made meanwhile
                }
                if (ec == std::errc::no_such_file_or_directory) {
                    why = UndoReason::kFolderAboveGone;
                }
                break;
            case UndoAction::kRemoveFolder:
                ForgetFolder();
                ec = platform::RemoveDirectory(AT_FDCWD, s.from.c_str());
                if (ec == std::errc::no_such_file_or_directory) {
                    return;  // gone meanwhile
                }
                if (ec == std::errc::directory_not_empty || ec == std::errc::file_exists) {
                    ++result_.notes;
                    s.why = UndoReason::kFolderHolds;
                    Report(s, ec);
                    return;
                }
                break;
            case UndoAction::kLeave:
                return;
        }
        if (ec) {
            ++result_.failed;
        } else {
            ++result_.made[static_cast<std::size_t>(s.action)];
        }
        s.why = why;
        Report(s, ec);
    }

    UndoObserver* observer_;
    const RunState* stop_;
    UndoResult& result_;
    std::unique_ptr<platform::Directory> folder_;
    std::string folderPath_;
};

}  // namespace

// The proof for a file that a completed operation placed.
FileProof DoneProof(const JournalEntry& e) {
    FileProof p;
    if (const FileStamp* placed = e.PlacedStamp()) {
        p.stampKnown = true;
        p.stamp = *placed;
    } else {
        p.changedUntilNs = e.doneNs;
    }
    return p;
}

// The proof for a file that an operation cut short may have placed at path; false when nothing
// could prove it.
bool InterruptedProof(const JournalEntry& e, const std::string& path, FileProof& p) {
    p = FileProof{};
    if (e.stampKnown) {
        p.stampKnown = true;
        p.stamp = e.stamp;
    }
    if (platform::ChangeTimeIsReliable(platform::ParentFolder(path))) {
        p.changedFromNs = e.beganNs - kCoarseClockSlackNs;
        return true;
    }
    return p.stampKnown;
}

bool ProofHolds(const platform::FileStat& st, const FileProof& proof) {
    if (!IsFileLike(st)) {
        return false;
    }
    if (proof.stampKnown && !(StampOf(st) == proof.stamp)) {
        return false;
    }
    const int64_t changed = ChangedNs(st);
    if (proof.changedFromNs != 0 && changed < proof.changedFromNs) {
        return false;
    }
    if (proof.changedUntilNs != 0 && changed > proof.changedUntilNs) {
        return false;
    }
    return proof.stampKnown || proof.changedFromNs != 0 || proof.changedUntilNs != 0;
}

namespace {

// Where a run left its targets' counters: its end lines say; for a run that did not end, the run
// that continued it restored them to where this one had taken them and began from there.
class CountersLeft {
  public:
    explicit CountersLeft(const RunJournal& journal) : journal_(journal) {}

    bool Find(const JournalTarget& t, int32_t& after) {
        if (t.afterKnown) {
            after = t.after;
            return true;
        }
        if (journal_.ended) {
            return false;
        }
        if (!looked_) {
            looked_ = true;
            if (!FindContinuer(journal_, continuer_)) {
                continuer_.targets.clear();
            }
        }
        for (const JournalTarget& next : continuer_.targets) {
            if (next.index == t.index && next.restored) {
                after = next.before;
                return true;
            }
        }
        return false;
    }

  private:
    const RunJournal& journal_;
    bool looked_ = false;
    RunJournal continuer_;
};

}  // namespace

std::vector<CounterStep> PlanCounters(const RunJournal& journal, const JobTables& tables) {
    CountersLeft left(journal);
    std::vector<CounterStep> out;
    for (const JournalTarget& t : journal.targets) {
        CounterStep c;
        c.index = t.index;
        c.before = t.before;
        c.after = t.afterKnown ? t.after : t.before;
        if (t.index < 0 || t.index >= static_cast<int>(tables.targets().size())) {
            if (t.afterKnown && t.after != t.before) {
                c.keep = CounterKeep::kTargetGone;
                out.push_back(c);
            }
            continue;
        }
        const Target& now = tables.targets()[static_cast<std::size_t>(t.index)];
        c.now = now.counter;
        if (now.counter == t.before) {
            continue;
        }
        if (!left.Find(t, c.after)) {
            c.keep = CounterKeep::kNotEnded;
        } else if (now.folder != t.folder) {
            c.keep = CounterKeep::kFolderChanged;
        } else if (now.counter != c.after) {
            c.keep = CounterKeep::kMovedSince;
        } else {
            c.restore = true;
        }
        out.push_back(c);
    }
    return out;
}

void RestoreCounters(const std::vector<CounterStep>& steps, JobTables& tables) {
    for (const CounterStep& c : steps) {
        if (c.restore && c.index >= 0 && c.index < static_cast<int>(tables.targets().size())) {
            tables.targets()[static_cast<std::size_t>(c.index)].counter = c.before;
        }
    }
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
    UndoPlanner(journal, plan, nullptr).Run();
    if (tables != nullptr) {
        plan.counters = PlanCounters(journal, *tables);
    }
    return plan;
}

UndoResult ExecutePlan(const UndoPlan& plan, UndoObserver* observer, const RunState* stop) {
    UndoResult result;
    UndoExecutor(observer, stop, result).Run(plan);
    return result;
}

UndoResult ExecuteUndo(const RunJournal& journal, UndoObserver* observer, const RunState* stop) {
    if (!journal.ended) {
        RemoveUnfinishedCopies(journal);
    }
    UndoPlan plan;
    plan.runId = journal.id;
    if (!UndoPlanner(journal, plan, stop).Run()) {
        UndoResult result;
        result.stopped = true;
        return result;
    }
    return ExecutePlan(plan, observer, stop);
}

namespace {

std::string MarkLine(RecordKind kind, int64_t nowNs) {
    JournalRecord r;
    r.kind = kind;
    r.clock = nowNs;
    std::string line;
    AppendRecord(line, r);
    return line;
}

}  // namespace

std::error_code UndoMark::Lock(const std::string& path, RunJournal& journal, std::string& error) {
    if (auto ec = file_.OpenExisting(path)) {
        error = ec == std::errc::operation_would_block ? "its run or another undo is still going"
                                                       : ec.message();
        return ec;
    }
    return ReadJournal(path, journal, error);
}

std::error_code UndoMark::Begin(const RunJournal& journal, int64_t nowNs) {
    if (auto ec = file_.CutTo(journal.validLength)) {
        return ec;
    }
    return file_.Append(MarkLine(RecordKind::kUndo, nowNs));
}

std::error_code UndoMark::Finish(int64_t nowNs) {
    const std::error_code ec = file_.Append(MarkLine(RecordKind::kUndone, nowNs));
    const std::error_code closed = file_.Close();
    return ec ? ec : closed;
}

RunToUndo FindRunToUndo(const std::string& folder, const std::string& settingsPath, bool lock,
                        std::unique_ptr<UndoMark>& mark, RunJournal& journal, std::string& error) {
    const std::vector<std::string> runs = RunsOf(folder, settingsPath);
    for (const std::string& path : runs) {
        auto candidate = std::make_unique<UndoMark>();
        journal = RunJournal();
        const std::error_code ec =
            lock ? candidate->Lock(path, journal, error) : ReadJournal(path, journal, error);
        if (ec) {
            journal.path = path;
            return RunToUndo::kCannotOpen;
        }
        if (!journal.undone) {
            mark = std::move(candidate);
            return RunToUndo::kFound;
        }
    }
    return runs.empty() ? RunToUndo::kNone : RunToUndo::kAllUndone;
}

}  // namespace pelkano
