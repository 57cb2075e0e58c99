// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's way into the windows. The worker hands each display update to an UpdateQueue and
// goes on at once; the UI thread applies the updates in the order they were handed over. What
// happens to each file is counted here too, so that the window can tell the user when operations
// failed.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/run_events.h"
#include "engine/run/run_summary.h"
#include "ui/placed_thumbnails.h"

namespace pelkano {

class UpdateQueue {
  public:
    // receiver lives on the UI thread; pending updates are applied from its event loop.
    explicit UpdateQueue(QObject* receiver) : receiver_(receiver) {}
    // Any thread. Never waits for the update to be applied.
    void Post(std::function<void()> update);
    // UI thread: applies every update handed over so far, in order.
    void Drain();

  private:
    QObject* receiver_;
    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool wakePosted_ = false;
};

// What the window shows after a run with failures: how many failed and the first few the summary
// kept, each with its step, path and reason. Empty when nothing failed.
QString FailureMessage(const RunSummary& summary);

// What is wrong with a digest file, in the windows' language ("" for kNone).
QString DigestProblemReason(const DigestProblem& problem);

// The search folder a run walks, as the window shows it: "抽出中 <path>" in the windows' language.
QString SearchFolderText(const std::string& path);

class RunBridge : public RunObserver {
  public:
    // How many failures are kept for the message.
    static constexpr std::size_t kKeptFailures = 5;

    struct Handlers {
        std::function<void(const QString&)> showSearchFolder;  // searchFolderLine
        std::function<void(const QString&)> showFolder;        // folderLine
        std::function<void(int32_t counter)> finished;         // the end-of-run steps
    };
    RunBridge(UpdateQueue& queue, Handlers handlers)
        : queue_(queue), handlers_(std::move(handlers)) {}

    // UI thread, before a run starts: forgets the previous run's counts and failures.
    void Reset() {
        summary_.Reset();
        continuation_.reset();
        placed_.clear();
    }
    // UI thread, once the run has finished: the files it moved or copied; forgotten then.
    std::vector<PlacedPaths> TakePlaced() { return std::move(placed_); }
    // UI thread, once the run has finished: what continuing killed runs did, or "" when the run
    // continued none; forgotten then.
    QString TakeContinuationMessage();
    // UI thread, once the run has finished: the failure message, or "" when nothing failed; the
    // run's counts and failures are forgotten then.
    QString TakeFailureMessage();
    const RunSummary& summary() const { return summary_; }

    // Worker thread.
    void OnSearchFolderStarted(const std::string& path) override;
    void OnFolderEntered(const std::string& name) override;
    void OnRunFinished(int32_t counter) override;
    void OnFile(const FileEvent& event) override;
    void OnFolderRemoved(const std::string& path) override { summary_.OnFolderRemoved(path); }
    void OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) override {
        summary_.OnFolderSkipped(path, why, error);
    }
    void OnDigestProblem(const std::string& path, DigestProblem problem,
                         std::error_code error) override {
        summary_.OnDigestProblem(path, problem, error);
    }
    // Before the walk; read on the UI thread only once the worker has ended.
    void OnContinuationDone(const ContinuationSummary& summary) override {
        continuation_ = summary;
    }

  private:
    UpdateQueue& queue_;
    Handlers handlers_;
    RunSummary summary_{kKeptFailures};
    std::optional<ContinuationSummary> continuation_;
    std::vector<PlacedPaths> placed_;  // read on the UI thread only once the worker has ended
};

// What continuing killed runs did, in the windows' language.
QString ContinuationMessage(const ContinuationSummary& summary);

// The step of a run that failed, as the failure message names it, in the windows' language.
QString FailureStepText(FailureStep step);

}  // namespace pelkano
