// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/preview_window.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/form_layout.h"
#include "ui/tile_view.h"

namespace pelkano {

namespace {

// The order of the check boxes: the changes first, then what fails and what stays.
constexpr PlanAction kFilterOrder[] = {
    PlanAction::kMove,  PlanAction::kCopy,         PlanAction::kCopyDelete, PlanAction::kDelete,
    PlanAction::kTrash, PlanAction::kRemoveFolder, PlanAction::kFail,       PlanAction::kLeave,
};

// Sets both path columns and, doubled, the window's first width.
constexpr int kPathColumnWidth = 340;
// How long the ticks stay still before the names are planned again.
constexpr int kReplanDelayMs = 200;

// Whether any file of the plan is a picture or a video, which the grid shows.
bool AnyPicture(const std::vector<PlanRow>& rows) {
    // Folder removals don't count, whatever their names look like. An empty plan gives false, so
    // the window opens on the table.
    return std::any_of(rows.begin(), rows.end(), [](const PlanRow& row) {
        return row.action != PlanAction::kRemoveFolder &&
               (IsPictureName(row.source) || IsVideoName(row.source));
    });
}

}  // namespace

PreviewWindow::PreviewWindow(std::vector<PlanRow> rows, QWidget* parent, PreviewSetup setup)
    : QDialog(parent), replan_(std::move(setup.replan)) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(tr("試行"));
    setFont(WindowFont());
    setSizeGripEnabled(true);

    const bool pictures = AnyPicture(rows);
    model_ = new PlanModel(std::move(rows), this);
    // Has to come before the check boxes are made, since they read their first state from the
    // model; the box for kLeave therefore starts unticked.
    model_->SetShown(PlanAction::kLeave, false);

    summaryLine = new QLabel(
        tr("抽出で行う操作の一覧です。試行では、ファイルもフォルダも設定も変わっていません。"
           "チェックを外したファイルは、実行で残します。"),
        this);
    summaryLine->setWordWrap(true);

    auto* filterRow = new QHBoxLayout;
    for (PlanAction action : kFilterOrder) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("filter%1").arg(static_cast<int>(action)));
        // Set before the signal is connected, so that building the box doesn't call back into the
        // model.
        box->setChecked(model_->IsShown(action));
        connect(box, &QCheckBox::toggled, this,
                [this, action](bool on) { model_->SetShown(action, on); });
        filters_[static_cast<std::size_t>(action)] = box;
        filterRow->addWidget(box);
    }
    UpdateFilterTexts();
    filterRow->addStretch(1);
    viewToggle = new QPushButton(tr("表で表示"), this);
    viewToggle->setObjectName(QStringLiteral("viewToggle"));
    viewToggle->setCheckable(true);
    viewToggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    viewToggle->setToolTip(tr("縮小画像の一覧と表を切り替えます (Ctrl+T)"));
    // In a dialog, an auto-default button takes over the Enter key when focused. Turning that off
    // here and on runButton keeps closeButton the default, so a plain Enter doesn't start a run.
    viewToggle->setAutoDefault(false);
    connect(viewToggle, &QPushButton::toggled, this, [this](bool on) { ShowTable(on); });
    filterRow->addWidget(viewToggle);

    std::shared_ptr<TileImageSource> images = std::move(setup.images);
    if (images == nullptr) {
        images = DesktopThumbnails();
    }
    grid = new TileView(*model_, std::move(images), std::move(setup.destinations), setup.companions,
                        this);
    BuildTable();
    views_ = new QStackedWidget(this);
    views_->addWidget(grid);
    views_->addWidget(table);

    runButton = new QPushButton(tr("実行"), this);
    runButton->setObjectName(QStringLiteral("runButton"));
    runButton->setToolTip(tr("チェックしたファイルで抽出を始めます (Ctrl+Return)"));
    runButton->setAutoDefault(false);
    closeButton = new QPushButton(tr("閉じる"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    // accept() goes first: it passes through done(), which stops the replanning and the grid's
    // loading before any listener of runRequested starts its work.
    connect(runButton, &QPushButton::clicked, this, [this] {
        accept();
        emit runRequested();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Return and the keypad's Enter are different keys to Qt, so both get a shortcut.
    for (const QKeySequence& key :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* run = new QShortcut(key, this);
        connect(run, &QShortcut::activated, runButton, &QPushButton::click);
    }
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(runButton);
    buttonRow->addWidget(closeButton);

    replanTimer_ = new QTimer(this);
    replanTimer_->setSingleShot(true);
    replanTimer_->setInterval(kReplanDelayMs);
    connect(replanTimer_, &QTimer::timeout, this, [this] { StartReplan(); });
    // start() on a running timer begins the wait anew, so a burst of ticks leads to one replan:
    // ticks at 0 and 150 ms start it at 350 ms. Without a replan function the timer never starts,
    // which keeps StartReplan from calling an empty one.
    connect(model_, &PlanModel::ticksChanged, this, [this] {
        if (replan_) {
            replanTimer_->start();
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summaryLine);
    layout->addLayout(filterRow);
    layout->addWidget(views_, 1);
    layout->addLayout(buttonRow);
    resize(table->columnWidth(PlanModel::kActionColumn) + 2 * kPathColumnWidth + 60, 560);
    // Called directly because the button is already unchecked: setChecked(false) would emit no
    // signal, and the grid would get neither its selection nor the focus.
    ShowTable(!pictures);
    viewToggle->setChecked(!pictures);
}

// The worker uses this object's members, and destroying a std::thread that is still joinable ends
// the program, so it is joined here even if done() was not called.
PreviewWindow::~PreviewWindow() {
    StopReplan();
}

void PreviewWindow::BuildTable() {
    table = new QTableView(this);
    table->setObjectName(QStringLiteral("planTable"));
    table->setModel(model_);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setSortingEnabled(false);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every row equally high and every column sized from fixed widths, so that the view never
    // measures the rows: a plan of any length opens and scrolls at once.
    QHeaderView* rowsHeader = table->verticalHeader();
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowsHeader->setDefaultSectionSize(table->fontMetrics().height() + 6);
    QHeaderView* columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    // The column must fit its heading, the text of an unticked row and the text of whichever
    // action is longest, in the current language.
    int actionWidth =
        std::max(table->fontMetrics().horizontalAdvance(
                     model_->headerData(PlanModel::kActionColumn, Qt::Horizontal).toString()),
                 table->fontMetrics().horizontalAdvance(UntickedActionText()));
    for (std::size_t i = 0; i < kPlanActionCount; ++i) {
        actionWidth = std::max(actionWidth, table->fontMetrics().horizontalAdvance(
                                                PlanActionText(static_cast<PlanAction>(i))));
    }
    // Room for the tick before the action.
    table->setColumnWidth(PlanModel::kActionColumn, actionWidth + 48);
    table->setColumnWidth(PlanModel::kSourceColumn, kPathColumnWidth);
    table->setColumnWidth(PlanModel::kDestinationColumn, kPathColumnWidth);
}

void PreviewWindow::ShowTable(bool on) {
    QWidget* shown = on ? static_cast<QWidget*>(table) : grid;
    views_->setCurrentWidget(shown);
    if (!on) {
        if (grid->Selected().empty()) {
            grid->SelectFirst();
        }
    }
    shown->setFocus(Qt::OtherFocusReason);
}

void PreviewWindow::UpdateFilterTexts() {
    for (PlanAction action : kFilterOrder) {
        QCheckBox* box = filters_[static_cast<std::size_t>(action)];
        const uint64_t count = model_->Count(action);
        box->setText(QStringLiteral("%1 (%2)").arg(PlanActionText(action)).arg(count));
        // An action with no rows can't be toggled; the counts are refreshed after a replan, so a
        // box may become usable again.
        box->setEnabled(count > 0);
    }
}

// True from the first tick until the new plan is applied, including the timer's delay, when no
// thread is running yet.
bool PreviewWindow::replanning() const {
    return replanTimer_->isActive() || replanBusy_;
}

// Stopping the old worker first means at most one runs at a time. The generation is read after
// StopReplan has raised it, and the unticked files are taken from the model here, on the UI
// thread, so the worker doesn't touch the model.
void PreviewWindow::StartReplan() {
    StopReplan();
    replanBusy_ = true;
    const int generation = generation_;
    replanThread_ = std::thread([this, generation, unticked = model_->Unticked()] {
        std::vector<PlanRow> rows = replan_(unticked, replanState_);
        // Handed to the UI thread; a newer plan, or the window's close, makes it stale.
        QMetaObject::invokeMethod(
            this,
            [this, generation, rows = std::move(rows)]() mutable {
                ApplyReplan(generation, std::move(rows));
            },
            Qt::QueuedConnection);
    });
}

// Joining blocks the UI thread until the replan function notices the stop request and returns. A
// finished worker is still joinable and is joined here too. The phase goes back to idle only after
// the join; earlier, the old worker could miss the request.
void PreviewWindow::StopReplan() {
    ++generation_;
    if (replanThread_.joinable()) {
        replanState_.store(RunPhase::kStopRequested);
        replanThread_.join();
    }
    replanState_.store(RunPhase::kIdle);
    replanBusy_ = false;
}

void PreviewWindow::ApplyReplan(int generation, std::vector<PlanRow> rows) {
    // A worker may have queued its result just before it was joined. StopReplan has raised the
    // number since, so that result is dropped instead of overwriting a newer plan.
    if (generation != generation_) {
        return;
    }
    replanBusy_ = false;
    model_->ApplyPlan(std::move(rows));
    UpdateFilterTexts();
}

// accept() and reject() both end here. The timer is stopped first, so that a pending tick can't
// start a new worker after the dialog has closed.
void PreviewWindow::done(int result) {
    replanTimer_->stop();
    StopReplan();
    grid->StopLoading();
    QDialog::done(result);
}

}  // namespace pelkano
