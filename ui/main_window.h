// SPDX-License-Identifier: GPL-3.0-or-later
// MainWindow, the main window: where a job is set up, run and kept. Its parts live in their own
// classes (the destination fields, the search folder list, the extended layout's destination list
// and rule grid); this class builds the controls from the design, exchanges their values with the
// job tables through FormValues, switches between the simple and the extended layout, starts runs
// and saves everything when it closes.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/run/gather_run.h"
#include "engine/session/job_session.h"
#include "model/form_values.h"
#include "model/job_tables.h"
#include "model/settings_file.h"
#include "platform/whole_file.h"
#include "ui/check_images.h"
#include "ui/form_layout.h"
#include "ui/preview_window.h"
#include "ui/run_bridge.h"

class QCheckBox;
class QFontMetrics;
class QFileDialog;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QSocketNotifier;

namespace pelkano {

// The rule grid's column widths for a font: the designed widths, each widened just enough for the
// longest action name and condition kind the grid shows.
std::array<int, 3> FittedRuleColumns(const QFontMetrics& metrics);

class CardWatch;
class DestinationPanel;
class ExtendedPanes;
class FolderListPane;
class Grid;
class JournalWriter;
class PlanRecorder;
class ProgressWindow;
class LastRunUndo;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    using PickFolderFn = std::function<QString(const QString& title)>;
    // Shows a warning that does not wait for an answer; name tells one message from another.
    using ShowMessageFn = std::function<void(const QString& name, const QString& text)>;

    // Builds the window and loads settingsDir/Pelkano.ini into it; opens in the extended layout
    // when the settings say so. The settings are saved there again when the window closes.
    explicit MainWindow(std::string settingsDir, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The progress window that runs show (built after this window, as the program starts).
    void SetProgressWindow(ProgressWindow* progress);
    // Replaces the folder picker (tests).
    void SetPickFolder(PickFolderFn pick) { pickFolder_ = std::move(pick); }
    // Replaces the message box of the messages below (tests).
    void SetShowMessage(ShowMessageFn show) { showMessage_ = std::move(show); }
    // Once the window shows: when the settings file exists but could not be read (no permission,
    // a folder of that name, an I/O error, more than 64 MiB), says so with its path and the
    // reason. Such a file is never saved over: the close then saves nothing.
    void ShowStartProblems();
    bool savesOnClose() const { return loadStatus_ != LoadStatus::kUnreadable; }
    // The folder picker, prepared and not shown: Qt's own dialog, which speaks the program's
    // language (the desktop's native one would follow the desktop's).
    std::unique_ptr<QFileDialog> MakeFolderDialog(const QString& title);

    // Handlers.
    void ChooseCopyMode(int mode);
    void ToggleLayout();
    void FitToHeight();
    // unticked: the files a run started from the preview leaves (RunOptions::unticked).
    void StartRun(std::unordered_set<std::string> unticked = {});
    // "試行..." (a right click on the start button): plans the run as StartRun would make it,
    // changing nothing, and shows the plan in a PreviewWindow.
    void PreviewRun();
    // Ctrl+Z, and "元に戻す" in the end-of-run message: asks whether to undo the newest run of
    // this settings file not undone yet, then undoes it and reports what could not be reversed.
    void UndoLastRun();
    void Quit();
    // The "run when a card is inserted" box: while on, a file system mounted that holds an
    // enabled search folder starts the run as StartRun would (see CardsMounted). Returns false,
    // leaving the watch off, when the mount table cannot be watched.
    bool WatchForCards(bool on);
    // After a change of the mount table: when new mounts hold an enabled search folder, no run or
    // preview is going and no other run holds the job's lock, starts the run on the search folders
    // they hold with the progress window. A card another watcher of the job (pelkano-run --watch)
    // gathered is not run again.
    void CardsMounted();
    bool watchingForCards() const { return cardWatch_ != nullptr; }
    // How many times the watch has read the mount table after a change: once it has moved past a
    // mount, the window has decided on it (tests wait on it rather than for a while).
    int cardWakesHandled() const { return cardWakesHandled_; }

    // The controls' values as plain data, and back.
    FormValues ReadForm() const;
    void ShowForm(const FormValues& form);

    JobTables& tables() { return tables_; }
    const Controls& controls() const { return controls_; }
    FolderListPane& folderList() { return *folderList_; }
    DestinationPanel& destination() { return *destination_; }
    ExtendedPanes& panes() { return *panes_; }
    const CheckImages& checkImages() const { return checkImages_; }
    RunState& runState() { return runState_; }
    const std::string& settingsDir() const { return settingsDir_; }
    bool running() const { return running_; }
    // The start button's menu (its right click).
    QMenu* startMenu() const { return startMenu_; }
    int fixedWidth() const { return fixedWidth_; }
    int minimumHeight() const { return minimumHeight_; }

    // Waits for a run to end on its own and applies its updates (tests, screenshots).
    void WaitForRun();

  signals:
    // A run started (true) or ended (false). Controls that change what a run reads are disabled
    // meanwhile.
    void runningChanged(bool running);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // The constructor's steps: the designed controls and their panes; the buttons' handlers; the
    // preview's and the undo's doors; the grids' geometry (returning the rule grid's column
    // widths); the settings file loaded into the form.
    void BuildControlsAndPanes();
    void ConnectButtons();
    void OfferPreviewAndUndo();
    void ExplainCompanions();
    std::array<int, 3> SetUpGrids();
    void LoadIntoForm(const std::array<int, 3>& ruleColumns);

    void SaveOnClose();
    // The run-start steps on tables: the destination fields go into the target they show, then
    // PrepareRun.
    RunOptions PrepareTables(JobTables& tables);
    // A session of this job's run (dryRun: a preview's) reporting to observer, and its setup.
    std::unique_ptr<JobSession> MakeSession(bool dryRun, RunObserver& observer);
    JobSessionSetup SessionSetup(bool dryRun) const;
    // The run StartRun starts, once the job's lock is held; searchFolders as in
    // RunOptions::searchFolders (empty: every enabled one).
    void BeginRun(const std::vector<std::string>& searchFolders = {},
                  std::unordered_set<std::string> unticked = {});
    // What the preview needs besides its rows: the destinations, and the plan made again with
    // files unticked from the tables and options the preview was planned on.
    PreviewSetup PreviewSetupOf(const JobTables& tables, const RunOptions& options) const;
    void RunEnded(int32_t counter);
    void PreviewEnded();
    void StartUndo();
    void UndoEnded();
    void OpenBox(QMessageBox* box);
    // Takes this job's lock for a run or an undo; when another window or pelkano-run holds it,
    // shows busyText (%1: the settings file) and returns false.
    bool LockThisJob(const QString& busyText);
    // A run's lines go to the progress window (when there is one); finished ends it.
    RunBridge::Handlers ProgressHandlers(std::function<void(int32_t)> finished);
    void SetRunning(bool running);
    void ApplyConstraints(bool sizeable);
    void MoveBy(std::initializer_list<const char*> names, int dx, int dy);
    QString PickFolder(const QString& title);
    void ShowMessage(const QString& name, const QString& text);
    void ShowRefused(const QStringList& lines);
    // False, after saying why, when the date folder pattern typed is refused: then nothing runs.
    bool PatternAccepted();

    std::string settingsDir_;
    JobTables tables_;
    RunState runState_;
    Controls controls_;
    CheckImages checkImages_;
    std::unique_ptr<DestinationPanel> destination_;
    std::unique_ptr<FolderListPane> folderList_;
    std::unique_ptr<ExtendedPanes> panes_;
    ProgressWindow* progress_ = nullptr;
    PickFolderFn pickFolder_;
    ShowMessageFn showMessage_;
    LoadStatus loadStatus_ = LoadStatus::kMissing;
    std::error_code loadError_;
    // Held from a run's start to its end, so that no other window or runner runs this job at the
    // same time.
    platform::FileLock runLock_;
    QMenu* startMenu_ = nullptr;
    // The running run or preview (its journal with it), and whether the last run kept a journal.
    std::unique_ptr<JobSession> session_;
    bool lastRunKept_ = false;
    // When the settings file was read: runs that ended later are this window's own.
    int64_t settingsLoadedNs_ = 0;
    bool stopPressed_ = false;  // 中断 during the current preview
    // A preview's own tables (a copy: the plan moves no counters of the window's), and its plan.
    std::unique_ptr<JobTables> previewTables_;
    std::unique_ptr<PlanRecorder> plan_;
    std::unique_ptr<PreviewSetup> previewSetup_;
    std::unique_ptr<LastRunUndo> undo_;
    std::unique_ptr<CardWatch> cardWatch_;
    QSocketNotifier* cardNotifier_ = nullptr;
    int cardWakesHandled_ = 0;

    // Window geometry, in client-area pixels.
    int fixedWidth_ = 0;
    int minimumHeight_ = 0;
    int lastHeight_ = 0;
    // The sidecar extensions the settings file holds: no control shows them, and a save keeps them.
    std::string sidecarExtensions_{kDefaultSidecarExtensions};

    bool running_ = false;
    bool closing_ = false;
    bool closed_ = false;
    UpdateQueue updates_{this};
    RunBridge bridge_;
    RunBridge previewBridge_;
    // Stores the cached thumbnails of the files a run placed for their new places.
    PlacedThumbnails placedThumbnails_;
    // Last, so that it is stopped before anything the worker reads goes away.
    Worker worker_{runState_};
};

}  // namespace pelkano
