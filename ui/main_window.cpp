// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <algorithm>

#include "engine/journal/continuation.h"
#include "engine/journal/journal.h"
#include "engine/placement/file_ops.h"
#include "engine/watch/card_watch.h"
#include "model/error_text.h"
#include "model/rule_editing.h"
#include "model/settings_file.h"
#include "platform/clock.h"
#include "thumbnails/thumbnail_cache.h"
#include "ui/destination_panel.h"
#include "ui/extended_panes.h"
#include "ui/folder_list.h"
#include "ui/grid.h"
#include "ui/language.h"
#include "ui/main_window_design.h"
#include "ui/preview_window.h"
#include "ui/progress_window.h"
#include "ui/run_plan.h"
#include "ui/undo_last_run.h"

#ifndef PELKANO_VERSION
#define PELKANO_VERSION "0"
#endif

namespace pelkano {

namespace {

constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// The progress window opens this far right of and below the main window's corner.
constexpr int kProgressOffset = 100;

// The copy-mode buttons, indexed by the CopyMode each one chooses.
constexpr const char* kCopyModeButtons[] = {"moveMode", "copyMode", "copyDeleteMode"};

std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

void SetText(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

}  // namespace

std::array<int, 3> FittedRuleColumns(const QFontMetrics& metrics) {
    std::array<int, 3> widths = kDesignedRuleColumns;
    auto width = [&metrics](std::string_view text) {
        return metrics.horizontalAdvance(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    // A cell's text keeps 4 pixels free on either side; the action column's text stands right of
    // the rule's check image. Two-digit destinations stand for the others.
    int action = 0;
    for (int32_t code : {int32_t{kActionDelete}, int32_t{kActionTrash}, int32_t{kActionIgnore},
                         int32_t{kActionFirstTarget + 98}}) {
        action = std::max(action, width(ActionLabel(code)));
    }
    widths[0] = std::max(widths[0], 8 + CheckImages::kTextShift + action);
    int kind = 0;
    for (int32_t k = 0; k < kConditionKindCount; ++k) {
        kind = std::max(kind, width(KindLabel(k)));
    }
    widths[1] = std::max(widths[1], 8 + kind);
    return widths;
}

MainWindow::MainWindow(std::string settingsDir, QWidget* parent)
    : QWidget(parent, kWindowFlags),
      settingsDir_(std::move(settingsDir)),
      bridge_(updates_, ProgressHandlers([this](int32_t counter) { RunEnded(counter); })),
      previewBridge_(updates_, ProgressHandlers([this](int32_t) { PreviewEnded(); })),
      placedThumbnails_(
          std::make_shared<thumbnails::ThumbnailCache>(thumbnails::ThumbnailCache::DefaultRoot())) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Pelkano " PELKANO_VERSION));
    setFont(WindowFont());
    resize(kMainClientWidth, kMainClientHeight);

    BuildControlsAndPanes();
    ConnectButtons();
    OfferPreviewAndUndo();
    ExplainCompanions();
    const std::array<int, 3> ruleColumns = SetUpGrids();
    // Window geometry, before anything can resize the window.
    fixedWidth_ = width();
    minimumHeight_ = height();
    lastHeight_ = height();
    ApplyConstraints(false);
    LoadIntoForm(ruleColumns);
}

void MainWindow::BuildControlsAndPanes() {
    // The controls as designed; the extended layout's panes start hidden.
    controls_ =
        BuildControls(this, MainWindowDesign(), kMainWindowContext, MainWindowEnglishPlaces());
    ApplyTabOrder(this, MainWindowDesign(), controls_);
    for (const char* name : ExtendedOnlyControls()) {
        controls_[name]->hide();
    }
    // numbering stands on numberingBox's top edge as its title and hides the frame line behind it.
    controls_["numbering"]->setAutoFillBackground(true);

    auto pick = [this](const QString& title) { return PickFolder(title); };
    destination_ = std::make_unique<DestinationPanel>(tables_, controls_, pick);
    folderList_ = std::make_unique<FolderListPane>(
        tables_, checkImages_, controls_, destination_->destinationFolder, pick,
        [this](const QStringList& lines) { ShowRefused(lines); });

    panes_ = std::make_unique<ExtendedPanes>(tables_, checkImages_, controls_, *destination_, this,
                                             settingsDir_);
    connect(this, &MainWindow::runningChanged, panes_.get(), &ExtendedPanes::SetRunning);
}

void MainWindow::ConnectButtons() {
    for (int mode = kCopyModeMove; mode <= kCopyModeCopyDelete; ++mode) {
        auto* button = controls_.get<QRadioButton>(kCopyModeButtons[mode]);
        connect(button, &QRadioButton::toggled, this, [this, mode](bool checked) {
            if (checked) {
                ChooseCopyMode(mode);
            }
        });
    }
    connect(controls_.get<QPushButton>("layoutSwitch"), &QPushButton::clicked, this,
            [this] { ToggleLayout(); });
    connect(controls_.get<QPushButton>("start"), &QPushButton::clicked, this,
            [this] { StartRun(); });
    connect(controls_.get<QPushButton>("quit"), &QPushButton::clicked, this, [this] { Quit(); });
    connect(controls_.get<QCheckBox>("runOnCardInsert"), &QCheckBox::toggled, this,
            [this](bool on) {
                if (!WatchForCards(on) && on) {
                    controls_.get<QCheckBox>("runOnCardInsert")->setChecked(false);
                }
            });
    controls_.get<QCheckBox>("verifyCopies")
        ->setToolTip(tr("複製したファイルをメモリではなくディスクから読み戻し、元から読んだ内容と"
                        "照合します。合わない複製は消して失敗とし、元のファイルは残します"));
}

void MainWindow::ExplainCompanions() {
    controls_.get<QCheckBox>("keepCompanions")
        ->setToolTip(tr("同じ名前の RAW と JPEG、Live Photo の写真と動画、サイドカー (xmp など) を"
                        "一枚の写真として同じ番号・同じフォルダへ抽出します"));
}

void MainWindow::OfferPreviewAndUndo() {
    // A right click on the start button, or Ctrl+P, offers the preview; Ctrl+Z undoes the last
    // run (a text field that has the focus keeps Ctrl+Z for its own text).
    auto* start = controls_.get<QPushButton>("start");
    start->setToolTip(
        tr("右クリックまたは Ctrl+P で「試行...」: "
           "何も変えずに、抽出で行う操作を一覧で確かめます"));
    start->setContextMenuPolicy(Qt::CustomContextMenu);
    startMenu_ = new QMenu(this);
    startMenu_->setObjectName(QStringLiteral("StartMenu"));
    QAction* preview = startMenu_->addAction(tr("試行..."), this, [this] { PreviewRun(); });
    preview->setObjectName(QStringLiteral("PreviewAction"));
    preview->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    auto* previewKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    previewKey->setObjectName(QStringLiteral("PreviewShortcut"));
    connect(previewKey, &QShortcut::activated, this, [this] { PreviewRun(); });
    connect(start, &QPushButton::customContextMenuRequested, this, [this, start](QPoint at) {
        if (!running_) {
            startMenu_->popup(start->mapToGlobal(at));
        }
    });
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    undo->setObjectName(QStringLiteral("UndoShortcut"));
    connect(undo, &QShortcut::activated, this, [this] { UndoLastRun(); });
}

std::array<int, 3> MainWindow::SetUpGrids() {
    // Grid geometry: every row as high as a one-line label (footLabel's designed height) plus 2;
    // the single columns of searchFolders and destinationList as wide as their grids' client areas.
    const int rowHeight = FindDesign("footLabel")->height + 2;
    for (const char* name : {"searchFolders", "destinationList", "ruleGrid"}) {
        controls_.get<Grid>(name)->setDefaultRowHeight(rowHeight);
    }
    for (const char* name : {"searchFolders", "destinationList"}) {
        // The width that stays when the vertical scroll bar shows, so that a long list does not
        // grow a horizontal bar as well.
        Grid* grid = controls_.get<Grid>(name);
        grid->setColumnWidth(0, grid->width() - 2 * grid->frameWidth() -
                                    grid->verticalScrollBar()->sizeHint().width());
    }
    Grid* ruleGrid = controls_.get<Grid>("ruleGrid");
    ruleGrid->setColumnCount(static_cast<int>(kDesignedRuleColumns.size()));
    ruleGrid->setFixedRows(1);
    ruleGrid->setRowCount(2);
    ruleGrid->setGridLineWidth(1);
    ruleGrid->setColumnsResizable(true);
    const std::array<int, 3> ruleColumns = FittedRuleColumns(QFontMetrics(ruleGrid->font()));
    for (int c = 0; c < ruleGrid->columnCount(); ++c) {
        ruleGrid->setColumnWidth(c, ruleColumns[static_cast<std::size_t>(c)]);
    }
    return ruleColumns;
}

void MainWindow::LoadIntoForm(const std::array<int, 3>& ruleColumns) {
    FormValues form;                 // extensions starts with the default extension list
    form.ruleColumns = ruleColumns;  // widths saved in the settings replace these
    settingsLoadedNs_ = platform::NowNanoseconds();
    loadStatus_ = LoadSettings(settingsDir_, tables_, form, &loadError_);
    ShowForm(form);
    folderList_->Reload();
    panes_->Reload();
    if (tables_.parameters[kParamExtMode] != 0) {
        ToggleLayout();
    }
    controls_["start"]->setFocus();
}

MainWindow::~MainWindow() {
    runState_.store(RunPhase::kStopRequested);
    worker_.StopWorker();
}

void MainWindow::SetProgressWindow(ProgressWindow* progress) {
    progress_ = progress;
    if (progress_ != nullptr) {
        connect(progress_, &ProgressWindow::stopRequested, this, [this] { stopPressed_ = true; });
    }
}

void MainWindow::ShowStartProblems() {
    // Without a folder the start has said already that nothing can be saved.
    if (loadStatus_ != LoadStatus::kUnreadable || settingsDir_.empty()) {
        return;
    }
    const QString reason = loadError_ == std::errc::file_too_large
                               ? tr("ファイルが大きすぎます (設定ファイルは %1 MiB まで)")
                                     .arg(kSettingsFileLimit >> 20)
                               : Translate(kErrorReasonContext, ErrorReason(loadError_));
    ShowMessage(QStringLiteral("SettingsUnreadable"),
                tr("設定ファイルを読み込めませんでした。\n%1\n(%2)\n\n"
                   "このファイルは上書きしません。終了しても設定は保存されません。")
                    .arg(QString::fromStdString(SettingsPath(settingsDir_)), reason));
}

void MainWindow::ShowMessage(const QString& name, const QString& text) {
    if (showMessage_) {
        showMessage_(name, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

FormValues MainWindow::ReadForm() const {
    FormValues f;
    f.destination = destination_->Read();
    f.extensionList = Text(controls_.get<QLineEdit>("extensions"));
    const char* from[] = {"dateFromYear", "dateFromMonth", "dateFromDay"};
    const char* until[] = {"dateUntilYear", "dateUntilMonth", "dateUntilDay"};
    for (std::size_t i = 0; i < 3; ++i) {
        f.dateFrom[i] = Text(controls_.get<QLineEdit>(from[i]));
        f.dateUntil[i] = Text(controls_.get<QLineEdit>(until[i]));
    }
    f.dateFromOn = controls_.get<QCheckBox>("dateFromOn")->isChecked();
    f.dateUntilOn = controls_.get<QCheckBox>("dateUntilOn")->isChecked();
    f.delFolder = controls_.get<QCheckBox>("deleteEmptyFolders")->isChecked();
    f.saveLog = controls_.get<QCheckBox>("saveLog")->isChecked();
    f.runOnCardInsert = controls_.get<QCheckBox>("runOnCardInsert")->isChecked();
    f.verifyCopies = controls_.get<QCheckBox>("verifyCopies")->isChecked();
    f.companions = controls_.get<QCheckBox>("keepCompanions")->isChecked();
    f.sidecarExtensions = sidecarExtensions_;
    f.left = pos().x();
    f.top = pos().y();
    // AHeight is the extended layout's height: while the simple layout shows, the height it had
    // when it was left stays (the simple layout's own height would shrink it at every save).
    f.height = controls_["dateBox"]->isHidden() ? height() : tables_.positions[kAHeight];
    const Grid* ruleGrid = controls_.get<Grid>("ruleGrid");
    for (int c = 0; c < 3; ++c) {
        f.ruleColumns[static_cast<std::size_t>(c)] = ruleGrid->columnWidth(c);
    }
    return f;
}

void MainWindow::ShowForm(const FormValues& f) {
    move(f.left, f.top);
    Grid* ruleGrid = controls_.get<Grid>("ruleGrid");
    for (int c = 0; c < 3; ++c) {
        ruleGrid->setColumnWidth(c, f.ruleColumns[static_cast<std::size_t>(c)]);
    }
    controls_.get<QCheckBox>("dateFromOn")->setChecked(f.dateFromOn);
    controls_.get<QCheckBox>("dateUntilOn")->setChecked(f.dateUntilOn);
    const char* from[] = {"dateFromYear", "dateFromMonth", "dateFromDay"};
    const char* until[] = {"dateUntilYear", "dateUntilMonth", "dateUntilDay"};
    for (std::size_t i = 0; i < 3; ++i) {
        SetText(controls_.get<QLineEdit>(from[i]), f.dateFrom[i]);
        SetText(controls_.get<QLineEdit>(until[i]), f.dateUntil[i]);
    }
    destination_->MarkPreset(tables_.parameters[kParamTarget]);
    const int mode = tables_.parameters[kParamCopyMode];
    if (mode >= 0 && mode < 3) {
        controls_.get<QRadioButton>(kCopyModeButtons[mode])->setChecked(true);
    }
    controls_.get<QCheckBox>("deleteEmptyFolders")->setChecked(f.delFolder);
    controls_.get<QCheckBox>("saveLog")->setChecked(f.saveLog);
    controls_.get<QCheckBox>("runOnCardInsert")->setChecked(f.runOnCardInsert);
    controls_.get<QCheckBox>("verifyCopies")->setChecked(f.verifyCopies);
    controls_.get<QCheckBox>("keepCompanions")->setChecked(f.companions);
    sidecarExtensions_ = f.sidecarExtensions;
    destination_->Show(f.destination);
    destination_->SetShownTarget(tables_.parameters[kParamTarget]);
    SetText(controls_.get<QLineEdit>("extensions"), f.extensionList);
}

void MainWindow::ChooseCopyMode(int mode) {
    if (mode >= kCopyModeMove && mode <= kCopyModeCopyDelete) {
        tables_.parameters[kParamCopyMode] = mode;
    }
}

void MainWindow::ApplyConstraints(bool sizeable) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(fixedWidth_, minimumHeight_);
    setMaximumSize(fixedWidth_, sizeable ? QWIDGETSIZE_MAX : minimumHeight_);
}

void MainWindow::MoveBy(std::initializer_list<const char*> names, int dx, int dy) {
    for (const char* name : names) {
        QWidget* w = controls_[name];
        w->move(w->x() + dx, w->y() + dy);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitToHeight();
}

void MainWindow::FitToHeight() {
    if (fixedWidth_ == 0) {
        return;  // still being built
    }
    if (width() != fixedWidth_ || height() < minimumHeight_) {
        resize(fixedWidth_, std::max(height(), minimumHeight_));
    }
    const int d = height() - lastHeight_;
    if (d != 0) {
        for (const char* name : {"ruleGrid", "searchFolderBox", "searchFolders"}) {
            QWidget* w = controls_[name];
            w->resize(w->width(), w->height() + d);
        }
        MoveBy({"addFolder", "removeFolder", "folderUp", "folderDown", "saveLog",
                "deleteEmptyFolders", "copyModeBox", "layoutSwitch", "start", "quit",
                "runOnCardInsert", "keepCompanions", "verifyCopies"},
               0, d);
    }
    lastHeight_ = height();
}

void MainWindow::ToggleLayout() {
    QWidget* destinationBox = controls_["destinationBox"];
    QWidget* dateBox = controls_["dateBox"];
    int d = controls_["ruleGrid"]->width() - dateBox->width();
    update();
    const bool entering = !dateBox->isHidden();
    if (!entering) {
        panes_->LeaveExtendedLayout();
    }
    tables_.parameters[kParamExtMode] = entering ? 1 : 0;
    dateBox->setVisible(!entering);
    const int step = controls_["preset1"]->height() + 2;
    if (entering) {
        destinationBox->setGeometry(controls_["ruleButtons"]->x(), destinationBox->y(),
                                    destinationBox->width(), destinationBox->height() - step);
        ApplyConstraints(true);
        resize(width(), tables_.positions[kAHeight]);
    } else {
        destinationBox->setGeometry(controls_["destinationList"]->x(), destinationBox->y(),
                                    destinationBox->width(), destinationBox->height() + step);
        tables_.positions[kAHeight] = height();
        ApplyConstraints(false);
        resize(width(), minimumHeight_);
        d = -d;
    }
    FitToHeight();
    fixedWidth_ += d;
    ApplyConstraints(entering);
    resize(fixedWidth_, height());
    FitToHeight();
    for (const char* name : SimpleOnlyControls()) {
        controls_[name]->setVisible(!entering);
    }
    for (const char* name : ExtendedOnlyControls()) {
        controls_[name]->setVisible(entering);
    }
    MoveBy({"searchFolderBox", "saveLog", "deleteEmptyFolders", "copyModeBox", "layoutSwitch",
            "start", "quit"},
           d, 0);
    if (entering) {
        panes_->EnterExtendedLayout();
    }
    repaint();
}

RunOptions MainWindow::PrepareTables(JobTables& tables) {
    FormValues form = ReadForm();
    // The fields go into the target they show; the run-start repairs then apply to Target's own
    // values.
    StoreShownTarget(tables, destination_->shownTarget(), form.destination);
    return PrepareRun(tables, form, true);
}

JobSessionSetup MainWindow::SessionSetup(bool dryRun) const {
    JobSessionSetup setup;
    setup.settingsDir = settingsDir_;
    setup.journalFolder = JournalFolder();
    setup.dryRun = dryRun;
    setup.tablesReadNs = settingsLoadedNs_;
    return setup;
}

std::unique_ptr<JobSession> MainWindow::MakeSession(bool dryRun, RunObserver& observer) {
    return std::make_unique<JobSession>(SessionSetup(dryRun), runState_, observer);
}

RunBridge::Handlers MainWindow::ProgressHandlers(std::function<void(int32_t)> finished) {
    return RunBridge::Handlers{
        [this](const QString& text) {
            if (progress_ != nullptr) {
                progress_->ShowSearchFolder(text);
            }
        },
        [this](const QString& text) {
            if (progress_ != nullptr) {
                progress_->ShowFolder(text);
            }
        },
        std::move(finished),
    };
}

bool MainWindow::LockThisJob(const QString& busyText) {
    // Where the lock file cannot be made (a folder that cannot be written), the work goes on
    // without it, as the runner's does.
    if (LockJob(settingsDir_, runLock_) != std::errc::resource_unavailable_try_again) {
        return true;
    }
    ShowMessage(QStringLiteral("AnotherRun"),
                busyText.arg(QString::fromStdString(SettingsPath(settingsDir_))));
    return false;
}

bool MainWindow::PatternAccepted() {
    if (destination_->patternProblem() == FolderPatternProblem::kNone) {
        return true;
    }
    ShowMessage(QStringLiteral("PatternRefused"),
                tr("日付フォルダの指定が使えないため、何もしませんでした。\n%1")
                    .arg(controls_.get<QLabel>("patternExample")->text()));
    controls_["folderPattern"]->setFocus(Qt::OtherFocusReason);
    return false;
}

void MainWindow::StartRun(std::unordered_set<std::string> unticked) {
    if (running_ || !PatternAccepted()) {
        return;
    }
    if (!LockThisJob(tr("この設定の抽出は、別のウィンドウか pelkano-run で実行中です。"
                        "\n%1\n\n終わってから、もう一度抽出開始を押してください。"))) {
        return;
    }
    BeginRun({}, std::move(unticked));
}

bool MainWindow::WatchForCards(bool on) {
    delete cardNotifier_;
    cardNotifier_ = nullptr;
    cardWatch_.reset();
    if (!on) {
        return true;
    }
    auto watch = std::make_unique<CardWatch>();
    if (watch->Start(EnabledSearchFolders(tables_))) {
        return false;
    }
    cardWatch_ = std::move(watch);
    // The kernel marks the mount table changed as an exceptional condition (POLLPRI).
    cardNotifier_ = new QSocketNotifier(cardWatch_->fd(), QSocketNotifier::Exception, this);
    connect(cardNotifier_, &QSocketNotifier::activated, this, [this] { CardsMounted(); });
    return true;
}

void MainWindow::CardsMounted() {
    if (cardWatch_ == nullptr) {
        return;
    }
    // The mounts are read whatever follows, so that a card is offered once per mounting.
    std::vector<Card> cards = cardWatch_->TakeNewCards(EnabledSearchFolders(tables_));
    ++cardWakesHandled_;
    if (cards.empty() || running_ || closing_) {
        return;
    }
    // Another run of the job (another window, pelkano-run) is going: it is not disturbed, and
    // nothing is said, as the card's files stay where they are.
    if (LockJob(settingsDir_, runLock_) == std::errc::resource_unavailable_try_again) {
        return;
    }
    if (runLock_.held()) {
        cards = cardWatch_->ClaimCards(runLock_, std::move(cards));
        if (cards.empty()) {
            runLock_.Unlock();
            return;
        }
    }
    // Only the folders on the cards just mounted: a card that stayed mounted was gathered.
    BeginRun(SearchFoldersOf(cards));
}

void MainWindow::BeginRun(const std::vector<std::string>& searchFolders,
                          std::unordered_set<std::string> unticked) {
    const int shown = destination_->shownTarget();
    RunOptions options = PrepareTables(tables_);
    options.searchFolders = searchFolders;
    options.unticked = std::move(unticked);
    // Every run keeps a journal, so that it can be undone; without one nothing is done. A killed
    // run of this job is finished first, its counters restored in the tables.
    session_ = MakeSession(false, bridge_);
    const std::error_code ec = session_->Begin(tables_, std::move(options));
    destination_->ShowTarget(shown);
    if (ec) {
        session_.reset();
        runLock_.Unlock();
        ShowMessage(QStringLiteral("NoJournal"),
                    tr("元に戻すための記録を作れないため、抽出しませんでした。\n%1\n(%2)")
                        .arg(QString::fromStdString(JournalFolder()),
                             Translate(kErrorReasonContext,
                                       ErrorReason({ec.value(), std::generic_category()}))));
        return;
    }
    if (progress_ != nullptr) {
        progress_->move(pos() + QPoint(kProgressOffset, kProgressOffset));
        progress_->show();
    }
    SetRunning(true);
    bridge_.Reset();
    worker_.Start([session = session_.get()] { session->Execute(); });
}

void MainWindow::RunEnded(int32_t counter) {
    // The run is over: its counters are final, and go into the window's tables.
    worker_.Wait();
    if (session_ != nullptr) {
        session_->End(tables_);
        lastRunKept_ = session_->kept();
        session_.reset();
    }
    placedThumbnails_.Store(bridge_.TakePlaced());
    // counter is Target's; the fields may show another target (the extended layout's destination
    // list), whose counter the run may have advanced too.
    const int shown = destination_->shownTarget();
    if (shown != tables_.parameters[kParamTarget] && shown >= 0 &&
        shown < static_cast<int>(tables_.targets().size())) {
        counter = tables_.targets()[static_cast<std::size_t>(shown)].counter;
    }
    controls_.get<QLineEdit>("counter")->setText(QString::number(counter));
    runLock_.Unlock();
    SetRunning(false);
    if (progress_ != nullptr) {
        progress_->ShowSearchFolder(tr("抽出完了"));
        progress_->hide();
    }
    const QString continued = bridge_.TakeContinuationMessage();
    const QString failures = bridge_.TakeFailureMessage();
    if ((failures.isEmpty() && continued.isEmpty()) || closing_) {
        return;
    }
    const QString text = continued.isEmpty()  ? failures
                         : failures.isEmpty() ? continued
                                              : continued + QStringLiteral("\n\n") + failures;
    auto* box =
        new QMessageBox(failures.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                        windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("RunFailures"));
    if (lastRunKept_) {
        QPushButton* undo = box->addButton(tr("元に戻す"), QMessageBox::ActionRole);
        undo->setObjectName(QStringLiteral("UndoButton"));
        connect(undo, &QPushButton::clicked, this, [this] { UndoLastRun(); });
    }
    OpenBox(box);
}

void MainWindow::OpenBox(QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::PreviewRun() {
    if (running_ || !PatternAccepted()) {
        return;
    }
    // The plan is made on a copy of the tables, so the window's counters and fields stay as they
    // are; a dry run takes no lock and keeps no journal.
    previewTables_ = std::make_unique<JobTables>(tables_);
    RunOptions options = PrepareTables(*previewTables_);
    previewSetup_ = std::make_unique<PreviewSetup>(PreviewSetupOf(*previewTables_, options));
    plan_ = std::make_unique<PlanRecorder>(previewBridge_);
    // What continuing a killed run would do is planned too, on the copy of the tables.
    session_ = MakeSession(true, *plan_);
    session_->Begin(*previewTables_, std::move(options));  // keeps no journal: cannot fail
    stopPressed_ = false;
    if (progress_ != nullptr) {
        progress_->move(pos() + QPoint(kProgressOffset, kProgressOffset));
        progress_->show();
    }
    SetRunning(true);
    previewBridge_.Reset();
    worker_.Start([session = session_.get()] { session->Execute(); });
}

void MainWindow::PreviewEnded() {
    const bool stopped = stopPressed_;
    worker_.Wait();
    session_.reset();
    previewTables_.reset();
    std::vector<PlanRow> rows = plan_->TakeRows();
    plan_.reset();
    const std::unique_ptr<PreviewSetup> setup = std::move(previewSetup_);
    previewBridge_.Reset();
    SetRunning(false);
    if (progress_ != nullptr) {
        progress_->hide();
    }
    if (stopped || closing_) {
        return;  // 中断: no plan, which would be only part of one
    }
    auto* preview = new PreviewWindow(std::move(rows), this, std::move(*setup));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    connect(preview, &PreviewWindow::runRequested, this,
            [this, preview] { StartRun(preview->Unticked()); });
    preview->open();
}

PreviewSetup MainWindow::PreviewSetupOf(const JobTables& tables, const RunOptions& options) const {
    PreviewSetup setup;
    setup.companions = options.companions;
    for (const Target& target : tables.targets()) {
        setup.destinations.push_back(target.folder);
    }
    const JobSessionSetup session = SessionSetup(true);
    // Each plan starts from the tables as the first one did, on a copy of its own.
    auto base = std::make_shared<const JobTables>(tables);
    setup.replan = [session, base, options](const std::unordered_set<std::string>& unticked,
                                            RunState& state) {
        JobTables copy(*base);
        RunOptions again = options;
        again.unticked = unticked;
        PlanRecorder plan;
        JobSession run(session, state, plan);
        run.Begin(copy, std::move(again));  // keeps no journal: cannot fail
        run.Execute();
        return plan.TakeRows();
    };
    return setup;
}

void MainWindow::UndoLastRun() {
    if (running_) {
        return;
    }
    // The counters an undo puts back belong to this job: no run of it may go meanwhile.
    if (!LockThisJob(tr("この設定の抽出は、別のウィンドウか pelkano-run で実行中です。"
                        "\n%1\n\n終わってから、もう一度元に戻してください。"))) {
        return;
    }
    undo_ = std::make_unique<LastRunUndo>([this](const std::string& folder) {
        updates_.Post([this, folder] {
            if (progress_ != nullptr) {
                progress_->ShowFolder(QString::fromStdString(folder));
            }
        });
    });
    const RunToUndo found = undo_->Find(JournalFolder(), settingsDir_);
    if (found != RunToUndo::kFound) {
        undo_.reset();
        runLock_.Unlock();
        ShowMessage(QStringLiteral("NothingToUndo"),
                    found == RunToUndo::kCannotOpen
                        ? tr("直前の抽出の記録を読み込めないため、元に戻せません。")
                    : found == RunToUndo::kAllUndone
                        ? tr("この設定の抽出は、すべて元に戻してあります。")
                        : tr("この設定で元に戻せる抽出はありません。"));
        return;
    }
    SetRunning(true);  // nothing else starts while the question is open
    QMessageBox* box = MakeUndoQuestion(this, windowTitle(), undo_->Question());
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (box->clickedButton() == box->findChild<QPushButton*>(QStringLiteral("UndoButton")) &&
            !closing_) {
            StartUndo();
        } else {
            undo_.reset();
            runLock_.Unlock();
            SetRunning(false);
        }
    });
    OpenBox(box);
}

void MainWindow::StartUndo() {
    if (auto ec = undo_->Begin()) {
        undo_.reset();
        runLock_.Unlock();
        SetRunning(false);
        ShowMessage(QStringLiteral("UndoNotStarted"),
                    tr("記録に書き込めないため、元に戻せませんでした。\n(%1)")
                        .arg(Translate(kErrorReasonContext, ErrorReason(ec))));
        return;
    }
    if (progress_ != nullptr) {
        progress_->move(pos() + QPoint(kProgressOffset, kProgressOffset));
        progress_->ShowSearchFolder(tr("元に戻しています"));
        progress_->ShowFolder(QString());
        progress_->show();
    }
    worker_.Start([this, session = undo_.get()] {
        session->Execute(runState_);
        runState_.store(RunPhase::kIdle);
        updates_.Post([this] { UndoEnded(); });
    });
}

void MainWindow::UndoEnded() {
    worker_.Wait();
    // The fields go into the target they show first, so that a counter typed since the run
    // counts as moved.
    const int shown = destination_->shownTarget();
    StoreTargetFields(tables_, shown, destination_->Read());
    const QString report = undo_->Finish(tables_);
    destination_->ShowTarget(shown);
    const bool clean = undo_->result().failed == 0 && !undo_->result().stopped;
    undo_.reset();
    runLock_.Unlock();
    SetRunning(false);
    if (progress_ != nullptr) {
        progress_->hide();
    }
    if (closing_) {
        return;
    }
    auto* box = new QMessageBox(clean ? QMessageBox::Information : QMessageBox::Warning,
                                windowTitle(), report, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("UndoReport"));
    OpenBox(box);
}

void MainWindow::SetRunning(bool running) {
    running_ = running;
    // Qt hands the focus of a control being disabled to the next one in the tab chain: for the
    // start button that is the quit button, and the next Space would end the program. So the
    // focus waits on the window itself while the controls change, and goes back to where it was
    // when that control is still usable.
    QWidget* focused = focusWidget();
    setFocus(Qt::OtherFocusReason);
    // What a run reads stays put while it runs: the current target and its preset, the copy
    // mode, the layout (ExtMode). The folder list stays usable; its edits are locked.
    controls_["start"]->setEnabled(!running);
    controls_["layoutSwitch"]->setEnabled(!running);
    controls_["copyModeBox"]->setEnabled(!running);
    destination_->SetPresetsEnabled(!running);
    emit runningChanged(running);
    if (focused != nullptr && focused != this && focused->isEnabled() &&
        focused->isVisibleTo(this)) {
        focused->setFocus(Qt::OtherFocusReason);
    } else if (!running) {
        // A run that took the focus off its control ends with the focus on the start button.
        controls_["start"]->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::WaitForRun() {
    worker_.Wait();
    updates_.Drain();
}

void MainWindow::Quit() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    SaveOnClose();
    QWidget::closeEvent(event);
}

void MainWindow::SaveOnClose() {
    if (closed_) {
        return;
    }
    closing_ = true;
    WatchForCards(false);
    runState_.store(RunPhase::kStopRequested);
    worker_.StopWorker();
    updates_.Drain();  // counter then shows the counter the run reached
    FormValues form = ReadForm();
    StoreShownTarget(tables_, destination_->shownTarget(), form.destination);
    CollectSettings(tables_, form, true);
    closed_ = true;
    if (!savesOnClose()) {
        return;  // the file that could not be read stays as it is
    }
    if (auto ec = SaveSettings(settingsDir_, tables_, form)) {
        QMessageBox::warning(
            this, windowTitle(),
            tr("設定ファイルを保存できませんでした。\n%1/%2\n(%3)")
                .arg(QString::fromStdString(settingsDir_),
                     QString::fromUtf8(kSettingsFileName.data(), kSettingsFileName.size()),
                     Translate(kErrorReasonContext, ErrorReason(ec))));
    }
}

QString MainWindow::PickFolder(const QString& title) {
    if (pickFolder_) {
        return pickFolder_(title);
    }
    auto dialog = MakeFolderDialog(title);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().first();
}

std::unique_ptr<QFileDialog> MainWindow::MakeFolderDialog(const QString& title) {
    auto dialog = std::make_unique<QFileDialog>(this, title);
    dialog->setObjectName(QStringLiteral("folderDialog"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

void MainWindow::ShowRefused(const QStringList& lines) {
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                tr("次のフォルダは追加できませんでした。"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("RefusedFolders"));
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace pelkano
