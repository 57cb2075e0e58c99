// SPDX-License-Identifier: GPL-3.0-or-later
// A run: every enabled search folder (or those of RunOptions::searchFolders) walked in list order,
// each file decided and handed to placement, folders that end empty removed when asked, every step
// reported to an observer. GatherRun is the plain synchronous walk; Worker runs one on its own
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/content/metadata_reader.h"
#include "engine/core/file_facts.h"
#include "engine/core/run_events.h"
#include "engine/core/run_state.h"
#include "engine/digest/digest_set.h"
#include "engine/journal/continuation.h"
#include "engine/placement/file_ops.h"
#include "engine/placement/placement.h"
#include "engine/rules/extension_list.h"
#include "engine/rules/rules.h"
#include "engine/run/companion_groups.h"
#include "engine/run/folder_listing.h"
#include "engine/run/read_ahead.h"
#include "model/job_tables.h"
#include "model/run_options.h"

namespace pelkano {

// Where the walk reads ahead (see ReadAhead). By default only in folders on file systems whose
// every request travels far (platform::RequestsTravelFar): there the waits overlap, while on a
// local disk the answers come sooner than a hand-over between threads, so the walk asks itself.
enum class ReadAheadUse { kWhereFar, kAlways, kNever };
struct ReadAheadSettings {
    ReadAheadUse use = ReadAheadUse::kWhereFar;
    unsigned threads = 8;     // requests that may wait at once
    std::size_t window = 32;  // entries fetched ahead of the decision, at most
    bool settled = false;     // for tests: see ReadAhead::SetSettled
};

class GatherRun {
  public:
    // The tables' folder list is read, under its lock, as the walk goes (the window may change it
    // meanwhile); nothing else of the tables is read or written. Everything else the run needs
    // comes from options, and the run works on its own copy of the targets (see targets()).
    GatherRun(const JobTables& tables, RunOptions options, RunState& runState,
              RunObserver& observer, std::unique_ptr<FileOps> ops);

    // The folder of the settings file, where digest paths that are not absolute start (the current
    // directory until set). Call before Execute.
    void SetSettingsDir(std::string dir) { settingsDir_ = std::move(dir); }

    // The whole run, then the closing steps (RunPhase::kIdle, OnRunFinished with the current
    // target's counter).
    void Execute();

    // The run's targets: as options gave them until Execute, the counters reached after it.
    const std::vector<Target>& targets() const { return options_.targets; }

    // What a folder's walk left behind it.
    enum class FolderOutcome {
        kEmptied,     // walked to its end with nothing left in it: it may be removed
        kNotEmptied,  // entries remain, or the walk stopped before its end
        kPassedOver,  // not walked: a destination of this run, or already on the walk's path
        kCannotOpen,  // could not be opened (reported)
    };

    // Walks one folder: the full path of a search folder (parentFd AT_FDCWD) or a subfolder's bare
    // name relative to parentFd. The entries are listed when the folder is entered and taken in
    // name order (CompareNames), each subfolder walked where it falls in that order between its
    // neighbouring files; an entry made in the folder during its walk is not met. A stop requested
    // before it is entered leaves it kNotEmptied.
    FolderOutcome ScanFolder(int parentFd, const std::string& name, bool searchFolder);

    // Killed runs this run continues before its walk (see Continuation). Call before Execute.
    void SetContinuation(std::unique_ptr<Continuation> continuation) {
        continuation_ = std::move(continuation);
    }

    // When copies are flushed and their sources deleted (see BatchLimits); tests make batches
    // small.
    void SetBatchLimits(BatchLimits limits) { placement_.SetBatchLimits(limits); }

    // Where and how far the walk reads ahead. The decisions, the names given and the events are
    // the same either way. Call before Execute.
    void SetReadAhead(const ReadAheadSettings& settings) { readAheadSettings_ = settings; }

  private:
    // What is to be done with one file.
    struct Decision {
        enum class Kind : uint8_t { kLeft, kDelete, kTrash, kPlace, kPassedOver };
        Kind kind = Kind::kLeft;
        LeftReason why = LeftReason::kNotSelected;
        int64_t target = -1;  // kPlace: the target; kLeft: as LeftReason::kNoSuchTarget says
    };

    // Decides one file, with what was fetched for it ahead; true when it is gone from its folder.
    // A sidecar (companions kept) is not tried on digest conditions nor recorded in digests.
    bool DecideFile(int dirFd, const platform::DirEntry& entry, ReadAhead::Fetched& fetched,
                    bool sidecar = false);
    // Decides and carries out a group of companions (listing indices, in name order); gone
    // receives, by listing index, whether each member left its folder.
    void DecideGroup(int dirFd, const FolderListing& listing, const CompanionGroups& groups,
                     std::span<const uint32_t> members, ReadAhead* ahead, std::size_t& nextTake,
                     std::vector<uint8_t>& gone);
    // Carries out the decisions of a group: the members extracted into one target are placed
    // together; continued: what killed runs placed of the group.
    void PlaceGroupMembers(const CompanionGroups& groups, std::span<const uint32_t> members,
                           const std::vector<Continuation::GroupMember>& continued,
                           std::vector<uint8_t>& gone);
    // The photo a killed run placed that a sidecar follows: owner (its whole-name file) when
    // given, else the first photo file placed; null when none.
    static const Continuation::GroupMember* PlacedPhoto(
        const std::vector<Continuation::GroupMember>& continued, const CompanionGroups& groups,
        std::string_view owner);
    // Whether the file was unticked in the preview (RunOptions::unticked).
    bool IsUnticked(const FileFacts& facts) const;
    // Whether a killed run took care of the file already (then said, where it is to be).
    bool PassedOver(FileFacts& facts);
    // Begins reading ahead in the folder just listed, when that pays there; null when the walk
    // asks for itself.
    ReadAhead* StartReadAhead(const platform::Directory& dir, const FolderListing& listing);
    // What the decision of a file with this name will ask of the file system, to fetch ahead.
    uint8_t AheadWants(std::string_view name, bool copies) const;
    // The decision of the extension list and dates (simple mode) or the rules; a sidecar is never
    // tried on a digest condition.
    Decision Choose(FileFacts& facts, bool sidecar);
    // Simple mode: the extension list and the creation-date range select files for the current
    // target.
    Decision ChooseSimple(FileFacts& facts);
    // Simple mode: whether a file created on the day created() gives lies in the creation-date
    // range; created is not called when the range has no ends. Safe on any thread.
    template <typename Created>
    bool CreatedInRange(Created created) const {
        if (!options_.createdFrom && !options_.createdBefore) {
            return true;
        }
        const PackedDate day = created();
        return !(options_.createdFrom && day < *options_.createdFrom) &&
               !(options_.createdBefore && day >= *options_.createdBefore);
    }
    // Extended mode: the first rule that holds decides.
    Decision ChooseByRules(FileFacts& facts, bool sidecar);
    // Carries out a decision on the file alone; true when it is gone from its folder. A sidecar
    // placed is not recorded in digests.
    bool Carry(const Decision& decision, FileFacts& facts, bool sidecar = false);
    void ReportLeft(FileFacts& facts, LeftReason why = LeftReason::kNotSelected,
                    int64_t target = -1);
    // The targets that can receive files in this run.
    std::vector<int> ReceivingTargets() const;
    bool IsPassedOver(const platform::FileId& id, FolderSkip& why) const;
    bool StopRequested() const {
        return runState_.load(std::memory_order_relaxed) == RunPhase::kStopRequested;
    }

    const JobTables& tables_;
    RunOptions options_;
    ExtensionList extensions_;
    RunState& runState_;
    RunObserver& observer_;
    std::unique_ptr<FileOps> ops_;
    Placement placement_;
    FileFacts facts_;
    MetadataReader metadataReader_;  // facts_ reads content through it
    std::unique_ptr<RuleHints> ruleHints_;
    std::unique_ptr<DigestSet> digests_;
    std::unique_ptr<Continuation> continuation_;
    std::string passOverPath_;
    // A group's members while it is decided.
    std::vector<FileFacts> groupFacts_;
    std::vector<ReadAhead::Fetched> groupFetched_;
    // The photo file each member of the group being decided follows (a sidecar that follows
    // one), by position in the group; empty when none.
    struct GroupFollow {
        std::string_view photo;
    };
    std::vector<GroupFollow> groupFollows_;
    std::vector<Decision> groupDecisions_;
    std::vector<Placement::Companion> companions_;
    std::string settingsDir_;
    std::string folderPath_;
    std::vector<platform::FileId> walkPath_;
    std::vector<platform::FileId> targetFolders_;
    ReadAheadSettings readAheadSettings_;
    std::unique_ptr<ReadAhead> readAhead_;        // made for the first folder read ahead
    std::unordered_map<dev_t, bool> farDevices_;  // RequestsTravelFar, per file system met
};

// Owns at most one running GatherRun on its own thread.
class Worker {
  public:
    explicit Worker(RunState& runState) : runState_(runState) {}
    ~Worker() { StopWorker(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Stops and releases an earlier worker, then starts search on a new thread. RunState is
    // RunPhase::kRunning from here on.
    void Start(std::unique_ptr<GatherRun> search);
    // The same for another task that checks RunState itself (an undo); it ends idle on its own.
    void Start(std::function<void()> task);
    // Requests a stop, waits until the thread has ended and releases the worker. Returns with no
    // worker and RunState kIdle, whether the worker ended at the request or on its own before it:
    // a request left standing would stop the next run on this state before it began.
    void StopWorker();
    // Waits for the running worker to end on its own, then releases it.
    void Wait();
    bool HasWorker() const { return thread_.joinable(); }

  private:
    RunState& runState_;
    std::unique_ptr<GatherRun> search_;
    std::thread thread_;
};

}  // namespace pelkano
