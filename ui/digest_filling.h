// SPDX-License-Identifier: GPL-3.0-or-later
// DigestFilling: takes the files under a folder into a digest file from the window, as
// "pelkano-run --record-digest" does from the command line. The recording runs on a worker thread;
// meanwhile the progress window, modal over every window, shows the folder being read, and its
// "中断" stops the recording at the next file (what was recorded by then stays recorded).
#pragma once

#include <QEventLoop>
#include <QString>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/run_state.h"
#include "engine/digest/digest_recording.h"
#include "engine/run/run_summary.h"
#include "ui/run_bridge.h"

class QWidget;

namespace pelkano {

class ProgressWindow;

class DigestFilling : private DigestRecordingObserver {
  public:
    // digestPath: the digest file (created when it does not exist); folder: the folder to record.
    // owner: the window the progress window stands over.
    DigestFilling(std::string digestPath, std::string folder, QWidget* owner);
    // Stops a recording still going and waits for it.
    ~DigestFilling() override;
    DigestFilling(const DigestFilling&) = delete;
    DigestFilling& operator=(const DigestFilling&) = delete;

    // Shows the progress window, records, and returns once the recording has ended and the window
    // is hidden again; the UI thread's events are processed meanwhile. Returns what failed, in the
    // words of the end-of-run message (a digest file that cannot be used or written, files or
    // folders that could not be read), or "" when nothing failed. Once only.
    QString Run();

    // The progress window; it exists from construction on.
    ProgressWindow& progress() { return *progress_; }

  private:
    // Worker thread.
    void Record();
    void OnFolder(const std::string& text) override;
    void OnFileRecorded(const std::string& path, bool added) override;
    void OnFileFailed(const std::string& path, std::error_code error) override;
    void OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) override;
    void OnWriteFailed(const std::string& path, std::error_code error) override;

    std::string digestPath_;
    std::string folder_;
    RunState state_{RunPhase::kIdle};
    RunSummary summary_{RunBridge::kKeptFailures};
    std::unique_ptr<ProgressWindow> progress_;
    std::unique_ptr<UpdateQueue> updates_;
    QEventLoop loop_;
    bool finished_ = false;
    std::thread worker_;
};

}  // namespace pelkano
