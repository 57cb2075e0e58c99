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
#include <string>
#include <vector>

#include "engine/run_events.h"
#include "engine/run_summary.h"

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

// One operation that failed, as the user is told about it.
struct RunFailure {
    std::string what;  // the step that failed: "move", "copy", "delete", ... or a folder's
    std::string path;  // the file or folder
    std::string destination;
    std::string reason;
};

// What the window shows after a run with failures: how many failed and the first few with their
// reasons. Empty when nothing failed.
QString FailureMessage(uint64_t failedFiles, uint64_t failedFolders,
                       const std::vector<RunFailure>& first);

class RunBridge : public RunListener, public RunObserver {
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
    void Reset();
    // UI thread, once the run has finished: the failure message, or "" when nothing failed.
    QString TakeFailureMessage();
    const RunCounts& counts() const { return counts_; }

    // Worker thread.
    void ShowSearchFolder(const std::string& text) override;
    void ShowFolder(const std::string& text) override;
    void RunFinished(int32_t counter) override;
    void OnFile(const FileEvent& event) override;
    void OnFolderRemoved(const std::string& path) override;
    void OnFolderSkipped(const std::string& path, const std::string& why,
                         std::error_code error) override;

  private:
    void Keep(RunFailure failure);

    UpdateQueue& queue_;
    Handlers handlers_;
    RunCounts counts_;
    std::mutex failuresLock_;
    std::vector<RunFailure> failures_;
};

}  // namespace pelkano
