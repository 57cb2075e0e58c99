// SPDX-License-Identifier: GPL-3.0-or-later
// A run: every enabled search folder walked in list order, each file decided and handed to
// placement, folders that end empty removed when asked, every step reported to an observer.
// GatherRun is the plain synchronous walk; Worker runs one on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/metadata_reader.h"
#include "engine/digest/digest_set.h"
#include "engine/journal/continuation.h"
#include "engine/placement/file_ops.h"
#include "engine/placement/placement.h"
#include "engine/rules/extension_list.h"
#include "engine/rules/rules.h"
#include "engine/run/file_facts.h"
#include "engine/run/run_events.h"
#include "engine/run/run_state.h"
#include "model/job_tables.h"
#include "model/run_options.h"

namespace pelkano {

class GatherRun {
  public:
    // The tables' folder list and targets are read during Execute and must not be restructured
    // until it returns; only the targets' counters and run-time fields are written. Everything
    // else the run needs comes from options.
    GatherRun(JobTables& tables, RunOptions options, RunState& runState, RunObserver& observer,
              std::unique_ptr<FileOps> ops);

    // The folder of the settings file, where digest paths that are not absolute start (the current
    // directory until set). Call before Execute.
    void SetSettingsDir(std::string dir) { settingsDir_ = std::move(dir); }

    // The whole run, then the closing steps (RunPhase::kIdle, OnRunFinished with the current
    // target's counter).
    void Execute();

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

  private:
    // Decides one file; true when it is gone from its folder.
    bool DecideFile(int dirFd, const platform::DirEntry& entry);
    // Simple mode: the extension list and the creation-date range select files for the current
    // target.
    bool DecideSimple();
    // Extended mode: the first rule that holds decides.
    bool DecideByRules();
    void ReportLeft(LeftReason why = LeftReason::kNotSelected, int64_t target = -1);
    // The targets that can receive files in this run.
    std::vector<int> ReceivingTargets() const;
    bool IsPassedOver(const platform::FileId& id, FolderSkip& why) const;
    bool StopRequested() const {
        return runState_.load(std::memory_order_relaxed) == RunPhase::kStopRequested;
    }

    JobTables& tables_;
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
    std::string settingsDir_;
    std::string folderPath_;
    std::vector<platform::FileId> walkPath_;
    std::vector<platform::FileId> targetFolders_;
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
    // Requests a stop, waits until the thread has ended and releases the worker.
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
