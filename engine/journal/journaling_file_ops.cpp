// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/journaling_file_ops.h"

#include "engine/journal/journal_files.h"
#include "engine/journal/run_journal.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace pelkano {

// Wraps another FileOps so that changes to files and folders are written to the journal before
// they are made, with their outcome after. A method here typically gathers the file's facts, calls
// Begin for a sequence number, calls the inner object and closes the number with Done, DoneTrash
// or Failed; when Begin fails, it returns before the inner call. A copy takes two steps: StageCopy
// keeps the source path and facts that ClaimCopy then records. FolderOpened and Stamp fill small
// caches that later calls draw on. StartRunJournal installs the wrapper around a run's operations,
// and RunEnded finishes the journal.
JournalingFileOps::JournalingFileOps(std::unique_ptr<FileOps> inner,
                                     std::shared_ptr<JournalWriter> journal)
    : inner_(std::move(inner)), journal_(std::move(journal)) {}

std::string_view JournalingFileOps::FolderOf(int dirFd, const char* name) {
    if (name[0] == '/') {
        return {};
    }
    const auto found = folders_.find(dirFd);
    if (found != folders_.end()) {
        return found->second;
    }
    // Asked from the platform once per descriptor, then kept. The returned view points into the
    // map's own string: adding other descriptors does not move it, but assigning a new path to the
    // same descriptor invalidates it.
    return folders_[dirFd] = platform::PathOfDescriptor(dirFd);
}

void JournalingFileOps::FolderOpened(int dirFd, const std::string& path) {
    // The system reuses descriptor numbers after a close, so a path known for this number is
    // replaced rather than kept.
    folders_[dirFd] = path;
    // A pending stamp under this number may describe a file of the same name in the folder that
    // held the number before.
    if (stampedFd_ == dirFd) {
        stampedFd_ = -1;
    }
    inner_->FolderOpened(dirFd, path);
}

std::error_code JournalingFileOps::StampFor(int dirFd, const char* name, FileStamp& out) {
    if (dirFd == stampedFd_ && stampedName_ == name) {
        // The stamp serves one operation only, so a later operation on the same name looks at the
        // file afresh.
        stampedFd_ = -1;
        out = stamped_;
        return {};
    }
    platform::FileStat st;
    if (auto ec = platform::StatEntry(dirFd, name, st)) {
        return ec;
    }
    out = StampOf(st);
    return {};
}

// The answer is kept for the last folder met, so a series of moves into one folder asks the
// platform once. Until a check has been made the folder counts as unreliable, which makes the move
// record a stamp.
bool JournalingFileOps::MovesNeedStamp(const std::string& dest) {
    const std::size_t slash = dest.rfind('/');
    const std::string_view folder(dest.data(), slash == std::string::npos ? 0 : slash);
    if (folder != lastFolder_) {
        // Numbered subfolders of one target lie beside each other on one file system.
        const std::size_t up = folder.rfind('/');
        const std::size_t lastUp = lastFolder_.rfind('/');
        // With "/p/out/001" last and "/p/out/002" now, both last slashes are at 6 and both parents
        // are "/p/out", so the earlier answer holds. "/p/alt/002" has its slash at 6 too, but
        // another parent, and is checked.
        const bool sibling = up != std::string_view::npos && up == lastUp &&
                             folder.substr(0, up) == std::string_view(lastFolder_).substr(0, up);
        // Stored only after the comparison above, which needs the previous folder; also stored for
        // a sibling, so that the next call compares with the newest one.
        lastFolder_ = folder;
        if (!sibling || !lastFolderChecked_) {
            lastFolderReliable_ =
                platform::ChangeTimeIsReliable(lastFolder_.empty() ? "/" : lastFolder_);
            lastFolderChecked_ = true;
        }
    }
    return !lastFolderReliable_;
}

// If the path appears between this look and the inner call, the refusal is recorded as a failed
// operation, so an undo does not take the folder for one the run made.
std::error_code JournalingFileOps::MakeDirectory(const std::string& path) {
    if (platform::Exists(path)) {
        return inner_->MakeDirectory(path);  // refused as taken; nothing to record
    }
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kMakeFolder, path, {}, nullptr, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->MakeDirectory(path);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

std::error_code JournalingFileOps::Move(int dirFd, const char* name, const std::string& dest) {
    // A rename keeps size and last-write time and sets the status-change time: where that time is
    // reliable, the outcome line's clock proves the file later, and no look at it is needed.
    FileStamp stamp;
    const bool stamped = MovesNeedStamp(dest);
    // The facts must be fetched before the rename, since afterwards the file is no longer found
    // under this name.
    if (stamped) {
        if (auto ec = StampFor(dirFd, name, stamp)) {
            return ec;
        }
    }
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kMove, FolderOf(dirFd, name), name, dest,
                                  stamped ? &stamp : nullptr, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->Move(dirFd, name, dest);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

std::error_code JournalingFileOps::StageCopy(int dirFd, const char* name, const std::string& folder,
                                             platform::ContentSink* sink,
                                             platform::SourceAhead* ahead) {
    if (auto ec = inner_->StageCopy(dirFd, name, folder, sink, ahead)) {
        return ec;
    }
    // The copy looked at its source as it opened it: no second look is needed.
    platform::FileStat source;
    if (inner_->StagedSourceStat(source)) {
        stagedStamp_ = FileStamp{source.size, source.updatedSeconds, source.updatedNanoseconds};
        // The copy's own look replaces the pending stamp. Left in place, it would give a later
        // deletion of this source facts from before the copy.
        if (stampedFd_ == dirFd && stampedName_ == name) {
            stampedFd_ = -1;
        }
    } else if (auto ec = StampFor(dirFd, name, stagedStamp_)) {
        // The inner object already holds a staged copy here, and since the caller is told that
        // staging failed, it has to be dropped before returning.
        inner_->DiscardCopy();
        return ec;
    }
    stagedSource_ = platform::JoinPath(FolderOf(dirFd, name), name);
    return {};
}

// Depends on a StageCopy that succeeded before it: the source path and facts come from the members
// that call filled, as only the destination is passed here.
std::error_code JournalingFileOps::ClaimCopy(const std::string& dest) {
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kCopy, stagedSource_, dest, &stagedStamp_, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->ClaimCopy(dest);
    if (ec) {
        journal_->Failed(seq, ec);
        return ec;
    }
    // The copy's own facts: a file system with coarse times keeps another last-write time.
    platform::FileStat claimed;
    platform::FileStat placed;
    if (inner_->ClaimedCopyStat(claimed)) {
        const FileStamp placedStamp{claimed.size, claimed.updatedSeconds,
                                    claimed.updatedNanoseconds};
        journal_->Done(seq, &placedStamp);
    } else if (platform::StatEntry(dest, placed)) {
        journal_->Done(seq);
    } else {
        const FileStamp placedStamp = StampOf(placed);
        journal_->Done(seq, &placedStamp);
    }
    // The hash has to follow the Done line, because the journal's reader refuses a hash for an
    // operation not yet known as done.
    if (CopyHash hash; inner_->VerifiedCopy(hash)) {
        journal_->Verified(seq, hash.Hex());
    }
    return ec;
}

void JournalingFileOps::DiscardCopy() {
    inner_->DiscardCopy();
}

std::error_code JournalingFileOps::RemoveUnfinishedCopies(const std::string& folder,
                                                          std::size_t& removed) {
    return inner_->RemoveUnfinishedCopies(folder, removed);
}

std::vector<std::string> JournalingFileOps::Subfolders(const std::string& folder) {
    return inner_->Subfolders(folder);
}

std::error_code JournalingFileOps::Flush(const std::string& path) {
    // The records of the copies in this batch reach the disk before any of their sources is
    // deleted; when they cannot, the batch fails as a copy that cannot be flushed does.
    if (auto ec = journal_->Sync()) {
        return ec;
    }
    return inner_->Flush(path);
}

std::error_code JournalingFileOps::Delete(int dirFd, const char* name) {
    FileStamp stamp;
    if (auto ec = StampFor(dirFd, name, stamp)) {
        return ec;
    }
    uint64_t seq = 0;
    if (auto ec =
            journal_->Begin(JournalOp::kDelete, FolderOf(dirFd, name), name, {}, &stamp, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->Delete(dirFd, name);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

std::error_code JournalingFileOps::Trash(int dirFd, const char* name, std::string_view folder,
                                         std::string* trashEntry) {
    FileStamp stamp;
    if (auto ec = StampFor(dirFd, name, stamp)) {
        return ec;
    }
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kTrash, folder, name, {}, &stamp, seq)) {
        return ec;
    }
    // A local string receives the entry's name, so the journal gets it even when the caller passes
    // null for trashEntry.
    std::string entry;
    const std::error_code ec = inner_->Trash(dirFd, name, folder, &entry);
    ec ? journal_->Failed(seq, ec) : journal_->DoneTrash(seq, entry);
    if (!ec && trashEntry != nullptr) {
        *trashEntry = entry;
    }
    return ec;
}

std::error_code JournalingFileOps::RemoveDirectory(int dirFd, const char* name) {
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kRemoveFolder, FolderOf(dirFd, name), name, {},
                                  nullptr, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->RemoveDirectory(dirFd, name);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

std::error_code JournalingFileOps::Stamp(int dirFd, const char* name, platform::FileStat& out) {
    const std::error_code ec = inner_->Stamp(dirFd, name, out);
    // Remembered only on success, and only for one file: the next successful Stamp replaces it.
    if (!ec) {
        stampedFd_ = dirFd;
        stampedName_ = name;
        stamped_ = FileStamp{out.size, out.updatedSeconds, out.updatedNanoseconds};
    }
    return ec;
}

void JournalingFileOps::Placing(int target, int32_t counter) {
    // Must come before the Move or ClaimCopy it applies to, since their Begin calls use the
    // placement set here.
    journal_->Placing(target, counter);
    inner_->Placing(target, counter);
}

std::error_code JournalingFileOps::TakeOverCopy(const std::string& source,
                                                const std::string& destination,
                                                const platform::FileStat& sourceStamp,
                                                const platform::FileStat& placedStamp) {
    // Recorded as a copy of this run, so that the deletion of its source that follows pairs with
    // it: undoing this run puts the file back where it came from.
    journal_->Placing(-1, 0);
    const FileStamp from{sourceStamp.size, sourceStamp.updatedSeconds,
                         sourceStamp.updatedNanoseconds};
    const FileStamp placed{placedStamp.size, placedStamp.updatedSeconds,
                           placedStamp.updatedNanoseconds};
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kCopy, source, destination, &from, seq)) {
        return ec;
    }
    // Both sets of facts come from the caller, so the outcome can follow at once without a look at
    // either file.
    journal_->Done(seq, &placed);
    return inner_->TakeOverCopy(source, destination, sourceStamp, placedStamp);
}

std::error_code StartRunJournal(const std::string& folder, const std::string& settingsDir,
                                const JobTables& tables, CopyMode copyMode,
                                std::unique_ptr<FileOps>& ops,
                                std::shared_ptr<JournalWriter>& journal,
                                const ContinuedRuns& continued) {
    const int64_t now = platform::NowNanoseconds();
    PruneJournals(folder, now);
    std::unique_ptr<JournalWriter> writer;
    // On failure ops and journal are left as they were, so the caller does not end up with
    // operations that lack a journal.
    if (auto ec = JournalWriter::Create(folder, JournalSettingsPath(settingsDir), tables, copyMode,
                                        now, writer, continued)) {
        return ec;
    }
    journal = std::move(writer);
    // The former ops moves into the wrapper, which owns it from here on. The writer is shared, so
    // the caller can still ask for its status through journal.
    ops = std::make_unique<JournalingFileOps>(std::move(ops), journal);
    return {};
}

void JournalingFileOps::RunEnded(const std::vector<Target>& targets) {
    // The inner object ends first, because Finish closes the journal. A failure of Finish is not
    // returned here; the writer's status() keeps it.
    inner_->RunEnded(targets);
    journal_->Finish(targets, platform::NowNanoseconds());
}

}  // namespace pelkano
