// SPDX-License-Identifier: GPL-3.0-or-later
// The file operations a run makes, behind one interface: RealFileOps changes the disk,
// DryRunFileOps only plans and answers as the disk would after the planned changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/placement/copy_check.h"
#include "model/job_tables.h"
#include "platform/file_stream.h"
#include "platform/fs.h"
#include "platform/trash.h"

namespace pelkano {

class FileOps {
  public:
    virtual ~FileOps() = default;
    virtual std::error_code MakeDirectory(const std::string& path) = 0;
    // Moves dirFd/name to dest without replacing anything there (EEXIST when taken; EXDEV when dest
    // lies on another file system, so that the caller copies instead).
    virtual std::error_code Move(int dirFd, const char* name, const std::string& dest) = 0;
    // A copy in two steps, so that it never shows under a final name unfinished: StageCopy writes
    // the whole copy of dirFd/name into folder, ClaimCopy then gives it the path dest in that
    // folder without replacing anything (EEXIST when taken: the copy stays staged for another
    // name). DiscardCopy removes a staged copy that was never claimed; staging a new one does too.
    // A claimed copy is not yet flushed: call Flush before deleting the source. sink, when given,
    // is fed the content as it is copied (layers that copy nothing leave it untouched). ahead, when
    // given, is the source opened earlier by the walk's read-ahead (see StagedCopy::Write): it is
    // used only while the name still leads to it unchanged, and is closed either way.
    virtual std::error_code StageCopy(int dirFd, const char* name, const std::string& folder,
                                      platform::ContentSink* sink = nullptr,
                                      platform::SourceAhead* ahead = nullptr) = 0;
    virtual std::error_code ClaimCopy(const std::string& dest) = 0;
    virtual void DiscardCopy() = 0;
    // The size and last-write time of the source that StageCopy last copied, as it was opened, and
    // those of the copy that ClaimCopy last named; false where the layer does not know them (the
    // caller then looks itself).
    virtual bool StagedSourceStat(platform::FileStat&) { return false; }
    // The hash of what the last StageCopy read from its source, when its copy was read back from
    // the storage and found the same; false when it was not checked (layers that copy nothing,
    // verification off). A copy that read back otherwise fails StageCopy and is removed.
    virtual bool VerifiedCopy(CopyHash&) { return false; }
    virtual bool ClaimedCopyStat(platform::FileStat&) { return false; }
    // Removes the unfinished copies that killed runs left in folder; removed receives the count.
    virtual std::error_code RemoveUnfinishedCopies(const std::string& folder,
                                                   std::size_t& removed) = 0;
    // The names of the folders in folder (none when it cannot be read).
    virtual std::vector<std::string> Subfolders(const std::string& folder);
    // Whether something stands at path (as far as this layer knows: a dry run counts what it
    // planned). A name free here may still be taken before it is claimed.
    virtual bool Taken(const std::string& path);
    // Flushes everything written on the file system that holds path.
    virtual std::error_code Flush(const std::string& path) = 0;
    virtual std::error_code Delete(int dirFd, const char* name) = 0;
    // Sends dirFd/name to the trash of its own file system; folder is the full path of dirFd.
    // trashEntry (may be null) receives the file's path in the trash.
    virtual std::error_code Trash(int dirFd, const char* name, std::string_view folder,
                                  std::string* trashEntry) = 0;
    virtual std::error_code RemoveDirectory(int dirFd, const char* name) = 0;
    // Size and last-write time of dirFd/name, taken before a copy whose source is to be deleted and
    // again before the deletion: a source that changed in between is kept. Layers that change
    // nothing on disk report an empty stamp.
    virtual std::error_code Stamp(int, const char*, platform::FileStat& out) {
        out = {};
        return {};
    }
    // True for layers that change nothing on disk.
    virtual bool dryRun() const { return false; }
    // The walk opened the folder path as dirFd: names given with dirFd lie in it until another
    // folder is opened under the same descriptor.
    virtual void FolderOpened(int, const std::string&) {}
    // The file about to be moved or copied is placed in target number target with its counter at
    // counter: the moves and claims that follow, until the next call, are that placement's.
    virtual void Placing(int /*target*/, int32_t /*counter*/) {}
    // A copy that an earlier, killed run completed (source to destination, their facts as that
    // run recorded them) is taken on by this run, which is about to flush it and delete its
    // source: layers that keep a record of the run note it as a copy of this run. Nothing may be
    // deleted when this fails.
    virtual std::error_code TakeOverCopy(const std::string& /*source*/,
                                         const std::string& /*destination*/,
                                         const platform::FileStat& /*sourceStamp*/,
                                         const platform::FileStat& /*placedStamp*/) {
        return {};
    }
    // The run has made its last operation; targets hold its final counters.
    virtual void RunEnded(const std::vector<Target>& /*targets*/) {}
};

class RealFileOps : public FileOps {
  public:
    // verifyCopies: every copy is read back from its storage and compared with what was read.
    explicit RealFileOps(bool verifyCopies = false) : verifyCopies_(verifyCopies) {}
    std::error_code MakeDirectory(const std::string& path) override;
    std::error_code Move(int dirFd, const char* name, const std::string& dest) override;
    std::error_code StageCopy(int dirFd, const char* name, const std::string& folder,
                              platform::ContentSink* sink, platform::SourceAhead* ahead) override;
    std::error_code ClaimCopy(const std::string& dest) override;
    void DiscardCopy() override;
    bool StagedSourceStat(platform::FileStat& out) override;
    bool ClaimedCopyStat(platform::FileStat& out) override;
    std::error_code RemoveUnfinishedCopies(const std::string& folder,
                                           std::size_t& removed) override;
    std::error_code Flush(const std::string& path) override;
    std::error_code Delete(int dirFd, const char* name) override;
    std::error_code Trash(int dirFd, const char* name, std::string_view folder,
                          std::string* trashEntry) override;
    std::error_code RemoveDirectory(int dirFd, const char* name) override;
    std::error_code Stamp(int dirFd, const char* name, platform::FileStat& out) override;
    bool VerifiedCopy(CopyHash& out) override {
        out = verifiedHash_;
        return verified_;
    }

  private:
    bool verifyCopies_;
    bool verified_ = false;
    CopyHash verifiedHash_;
    platform::StagedCopy staged_;
    platform::Trash trash_;
};

// Changes nothing, and answers as the disk would after the operations planned so far. A
// destination counts as taken when something exists there on disk or an earlier operation of the
// same run planned it; in a folder whose file system finds names without regard to case (FAT,
// exFAT), a planned name also takes the names that differ from it only in case. A folder can be
// made, and a name claimed, only inside a folder that exists or is planned (ENOENT, or ENOTDIR
// when a file stands on the way), as the real calls would say. A folder is removed only when
// every entry in it is planned to leave; one that cannot be read is not. Every other operation
// succeeds.
class DryRunFileOps : public FileOps {
  public:
    std::error_code MakeDirectory(const std::string& path) override;
    std::error_code Move(int dirFd, const char* name, const std::string& dest) override;
    std::error_code StageCopy(int dirFd, const char* name, const std::string& folder,
                              platform::ContentSink* sink, platform::SourceAhead* ahead) override;
    std::error_code ClaimCopy(const std::string& dest) override;
    void DiscardCopy() override {}
    std::error_code RemoveUnfinishedCopies(const std::string& folder,
                                           std::size_t& removed) override;
    std::error_code Flush(const std::string& path) override;
    std::error_code Delete(int dirFd, const char* name) override;
    std::error_code Trash(int dirFd, const char* name, std::string_view folder,
                          std::string* trashEntry) override;
    std::error_code RemoveDirectory(int dirFd, const char* name) override;
    bool dryRun() const override { return true; }
    bool Taken(const std::string& path) override;
    void FolderOpened(int dirFd, const std::string& path) override { folders_[dirFd] = path; }

  private:
    enum class FolderState { kFolder, kMissing, kNotAFolder };
    std::error_code Claim(const std::string& dest);
    // The key under which a planned destination is kept (lowered where the folder ignores case).
    std::string PlannedKey(const std::string& dest);
    // Whether path is a folder, on disk or by the plan.
    FolderState StateOf(const std::string& path);
    // Why nothing can be made inside folder (none when it is a folder).
    std::error_code CannotHold(const std::string& folder);
    std::string PathOf(int dirFd, const char* name) const;
    void Departs(int dirFd, const char* name) { departed_.insert(PathOf(dirFd, name)); }

    std::unordered_set<std::string> planned_;
    std::unordered_map<std::string, bool> ignoresCase_;  // per destination folder
    std::unordered_map<std::string, FolderState> folderStates_;
    std::unordered_map<int, std::string> folders_;  // the walk's open folders
    std::unordered_set<std::string> departed_;      // planned to leave their folders
};

}  // namespace pelkano
