// SPDX-License-Identifier: GPL-3.0-or-later
// Records what a run reports, for tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/run_events.h"

namespace pelkano::testing {

// Stores the callbacks of a run in public vectors that a test reads afterwards. Reports that fit
// in one line of text go through Add, while OnFile and OnDigestProblem build structs. Each
// callback appends under mutex_, so reports may come from several threads, and each list keeps the
// order of arrival. The lists and Of are read without the lock, so use them once the run has
// stopped reporting.
class Recorder : public RunObserver {
  public:
    struct File {
        FileAction action;
        std::string source;
        std::string destination;
        std::string what;  // the failed step's name, or why the file was left
        std::error_code error;
        FailureStep step;
        bool byWriteTime;
        bool verified;
        std::string sidecarOf;
    };
    struct DigestReport {
        std::string path;
        DigestProblem problem;
        std::error_code error;
    };

    void OnSearchFolderStarted(const std::string& path) override { Add(updates, "search:" + path); }
    void OnFolderEntered(const std::string& name) override { Add(updates, "folder:" + name); }
    void OnRunFinished(int32_t counter) override {
        Add(updates, "finished:" + std::to_string(counter));
    }
    void OnFile(const FileEvent& e) override {
        std::lock_guard lock(mutex_);
        // The entry holds strings of its own, so it stays usable after the event is gone. For a
        // failed file the fourth field names the step; for other actions it comes from e.left and
        // is empty for kNotSelected.
        files.push_back(File{
            e.action, e.SourcePath(), std::string(e.destination),
            e.action == FileAction::kFailed ? std::string(FailureStepName(e.step)) : LeftText(e),
            e.error, e.step, e.byWriteTime, e.verified, std::string(e.sidecarOf)});
        // Runs with mutex_ held and the file already in files. The callback must not report to
        // this recorder from the same thread, as std::mutex is not recursive, and reports from
        // other threads wait until it returns.
        if (onFile) {
            onFile(e);
        }
    }
    void OnFolderRemoved(const std::string& path) override { Add(removed, path); }
    void OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) override {
        // A zero error code adds nothing, so the text is "path: name" or "path: name (message)".
        Add(skipped, path + ": " + std::string(FolderSkipName(why)) +
                         (error ? " (" + error.message() + ")" : ""));
    }
    void OnDigestProblem(const std::string& path, DigestProblem problem,
                         std::error_code error) override {
        std::lock_guard lock(mutex_);
        digestProblems.push_back(DigestReport{path, problem, error});
    }
    void OnUnfinishedCopiesRemoved(const std::string& folder, std::size_t count) override {
        Add(cleaned, folder + ": " + std::to_string(count));
    }
    void OnFolderPatternRefused(int target, const std::string& pattern,
                                FolderPatternProblem problem) override {
        // For target 1, pattern "a/b" and a problem whose value is 2 this stores "1 a/b 2".
        Add(refusedPatterns, std::to_string(target) + " " + pattern + " " +
                                 std::to_string(static_cast<int>(problem)));
    }

    std::vector<File> Of(FileAction action) const {
        std::vector<File> out;
        for (const File& f : files) {
            if (f.action == action) {
                out.push_back(f);
            }
        }
        return out;
    }

    std::vector<std::string> updates;
    std::vector<File> files;
    std::vector<std::string> removed;
    std::vector<std::string> skipped;
    std::vector<DigestReport> digestProblems;
    std::vector<std::string> cleaned;          // "folder: count" of unfinished copies removed
    std::vector<std::string> refusedPatterns;  // "target pattern problem-number"
    std::function<void(const FileEvent&)> onFile;

  private:
    static std::string LeftText(const FileEvent& e) {
        switch (e.left) {
            case LeftReason::kNotSelected:
                return {};
            case LeftReason::kNotRegularFile:
                return "not a regular file";
            case LeftReason::kNoSuchTarget:
                return "no target " + std::to_string(e.target);
            case LeftReason::kCopiedByKilledRun:
                return "copied by a killed run";
            case LeftReason::kUnticked:
                return "unticked";
        }
        // Reached by a value that no case names. With no default in the switch, compilers can warn
        // when a new reason is left out.
        return {};
    }
    void Add(std::vector<std::string>& list, std::string text) {
        std::lock_guard lock(mutex_);
        list.push_back(std::move(text));
    }
    std::mutex mutex_;
};

}  // namespace pelkano::testing
