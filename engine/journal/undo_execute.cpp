// SPDX-License-Identifier: GPL-3.0-or-later
// The undo's executor: a plan's steps made in their order, each file checked once more first.
#include "engine/journal/undo.h"

#include <fcntl.h>
#include <memory>
#include <unordered_set>

#include "engine/journal/undo_steps.h"
#include "engine/placement/source_proof.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace pelkano {

namespace {

using platform::FileStat;

std::error_code Busy() {
    return std::make_error_code(std::errc::device_or_resource_busy);
}

// Copies the file at s.from (fromFd/fromName: the same file, named from its open folder) back to
// s.to, under a temporary name first so that s.to never shows an unfinished file, and removes it
// from s.from once the proof before a source's deletion holds (see source_proof.h) and it is still
// the file the run placed. why is set whenever the copy back was made: kNone only when all went.
std::error_code CopyBack(const UndoStep& s, int fromFd, const char* fromName, UndoReason& why) {
    FileStat before;
    if (auto ec = platform::StatEntry(fromFd, fromName, before)) {
        return ec;
    }
    platform::StagedCopy copy;
    std::error_code ec = copy.Write(fromFd, fromName, platform::ParentFolder(s.to));
    if (!ec) {
        ec = copy.Claim(s.to);
    }
    if (ec) {
        return ec;
    }
    const SourceProof proof = ProveSource(
        before,
        {.flushCopy = [&s] { return platform::SyncFileSystem(platform::ParentFolder(s.to)); },
         .lookAtSource =
             [&](FileStat& now) { return platform::StatEntry(fromFd, fromName, now); }});
    if (proof.verdict == SourceVerdict::kGone) {
        why = UndoReason::kCopiedBackCopyNotRemoved;  // the copy back is all that is left of it
        return proof.error;
    }
    if (!proof.deleteAllowed() || !ProofHolds(proof.now, s.proof)) {
        platform::RemoveFile(AT_FDCWD, s.to.c_str());  // not on disk, or a copy of a file in change
        why = proof.verdict == SourceVerdict::kFlushFailed ? UndoReason::kCopyBackNotDurable
                                                           : UndoReason::kChangedWhileCopiedBack;
        return proof.error ? proof.error : Busy();
    }
    ec = platform::RemoveFile(fromFd, fromName);
    if (ec) {
        why = UndoReason::kCopiedBackCopyNotRemoved;
    }
    return ec;
}

// Returns the file at s.from (fromFd/fromName: the same file, named from its open folder) to s.to
// without replacing anything; across file systems as CopyBack does.
std::error_code ReturnFile(const UndoStep& s, int fromFd, const char* fromName, UndoReason& why) {
    std::error_code ec = platform::MoveNoReplace(fromFd, fromName, s.to);
    if (ec == std::errc::cross_device_link) {
        ec = CopyBack(s, fromFd, fromName, why);
        if (why != UndoReason::kNone) {
            return ec;  // the copy back was made: why says what became of it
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
        return fd >= 0 ? !platform::StatEntry(fd, platform::NameOf(path).c_str(), st)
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
                    case CopyCheck::kHolds:
                        return true;
                    case CopyCheck::kAlreadyBack:
                        ++result_.alreadyBack;
                        return false;
                    case CopyCheck::kLeave:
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
                ec = fd >= 0 ? ReturnFile(s, fd, platform::NameOf(s.from).c_str(), why)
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
    if (!PlanSteps(journal, plan, stop)) {
        UndoResult result;
        result.stopped = true;
        return result;
    }
    return ExecutePlan(plan, observer, stop);
}

}  // namespace pelkano
