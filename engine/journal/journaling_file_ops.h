// SPDX-License-Identifier: GPL-3.0-or-later
// The run's file operations with each one recorded in its journal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/journal/journal_writer.h"
#include "engine/placement/file_ops.h"
#include "model/job_tables.h"

namespace pelkano {

// Starts the journal of a run of the settings file in settingsDir, in folder: journals too old go
// first (PruneJournals), then a new one records every target's counter, and ops is wrapped to
// record each operation in it. Nothing may be done when this fails.
// continued: the killed runs the run continues.
std::error_code StartRunJournal(const std::string& folder, const std::string& settingsDir,
                                const JobTables& tables, CopyMode copyMode,
                                std::unique_ptr<FileOps>& ops,
                                std::shared_ptr<JournalWriter>& journal,
                                const ContinuedRuns& continued = {});

// The run's file operations, each recorded in the journal before and after it is made. An
// operation whose record cannot be written is not made.
class JournalingFileOps : public FileOps {
  public:
    JournalingFileOps(std::unique_ptr<FileOps> inner, std::shared_ptr<JournalWriter> journal);

    std::error_code MakeDirectory(const std::string& path) override;
    std::error_code Move(int dirFd, const char* name, const std::string& dest) override;
    // A staged copy is no change a journal keeps (a killed run's staged copies are removed by the
    // next run); claiming it is the copy's operation.
    std::error_code StageCopy(int dirFd, const char* name, const std::string& folder,
                              platform::ContentSink* sink, platform::SourceAhead* ahead) override;
    std::error_code ClaimCopy(const std::string& dest) override;
    void DiscardCopy() override;
    bool StagedSourceStat(platform::FileStat& out) override {
        return inner_->StagedSourceStat(out);
    }
    bool ClaimedCopyStat(platform::FileStat& out) override { return inner_->ClaimedCopyStat(out); }
    bool VerifiedCopy(CopyHash& out) override { return inner_->VerifiedCopy(out); }
    std::error_code RemoveUnfinishedCopies(const std::string& folder,
                                           std::size_t& removed) override;
    std::vector<std::string> Subfolders(const std::string& folder) override;
    bool Taken(const std::string& path) override { return inner_->Taken(path); }
    std::error_code Flush(const std::string& path) override;
    std::error_code Delete(int dirFd, const char* name) override;
    std::error_code Trash(int dirFd, const char* name, std::string_view folder,
                          std::string* trashEntry) override;
    std::error_code RemoveDirectory(int dirFd, const char* name) override;
    std::error_code Stamp(int dirFd, const char* name, platform::FileStat& out) override;
    bool dryRun() const override { return inner_->dryRun(); }
    void FolderOpened(int dirFd, const std::string& path) override;
    void Placing(int target, int32_t counter) override;
    std::error_code TakeOverCopy(const std::string& source, const std::string& destination,
                                 const platform::FileStat& sourceStamp,
                                 const platform::FileStat& placedStamp) override;
    void RunEnded(const std::vector<Target>& targets) override;

  private:
    // The folder dirFd names hold in ("" for an absolute name).
    std::string_view FolderOf(int dirFd, const char* name);
    // The facts of dirFd/name: those Stamp just fetched for it, or a fresh look.
    std::error_code StampFor(int dirFd, const char* name, FileStamp& out);
    // Whether moves into dest's folder must record the file's size and last-write time.
    bool MovesNeedStamp(const std::string& dest);

    std::unique_ptr<FileOps> inner_;
    std::shared_ptr<JournalWriter> journal_;
    std::unordered_map<int, std::string> folders_;
    // The source of the staged copy and its facts.
    std::string stagedSource_;
    FileStamp stagedStamp_;
    // The last Stamp answer (placement asks for it just before a copy or a deletion).
    int stampedFd_ = -1;
    std::string stampedName_;
    FileStamp stamped_;
    // Whether the last destination folder met keeps reliable status-change times.
    std::string lastFolder_;
    bool lastFolderChecked_ = false;
    bool lastFolderReliable_ = false;
};

}  // namespace pelkano
