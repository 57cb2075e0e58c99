// SPDX-License-Identifier: GPL-3.0-or-later
// PreviewWindow "試行": what a run would do, planned by a dry run that changes nothing. A grid of
// the files' pictures grouped by the folders they go to (TileView), or a table of action, source
// and destination, one click ("表で表示") or Ctrl+T from each other; a check box for each action,
// with its count, that shows or hides its files in both; and the buttons "実行" (Ctrl+Return:
// run what is ticked now) and "閉じる". A plan with no pictures or videos opens on the table.
//
// Every file the run would change has a tick, all ticked at first. The run started here leaves
// the unticked ones; the new names shown are planned again (by the replanner, on a thread of
// its own) after the ticks change, so that they read as that run will give them.
#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/core/run_state.h"
#include "ui/run_plan.h"
#include "ui/tile_images.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;

namespace pelkano {

class TileView;

struct PreviewSetup {
    // The targets' folders, below which the grid names the folders files go to.
    std::vector<std::string> destinations;
    // Where the tiles' pictures come from (null: the thumbnail maker with the user's cache).
    std::shared_ptr<TileImageSource> images;
    // Plans the run again when the ticks change (null: the names stay as first planned).
    Replanner replan;
    // The run keeps companions together: those placed together show as one tile, ticked as one.
    bool companions = false;
};

class PreviewWindow : public QDialog {
    Q_OBJECT
  public:
    // Rows of the leave action start hidden: they change nothing.
    explicit PreviewWindow(std::vector<PlanRow> rows, QWidget* parent = nullptr,
                           PreviewSetup setup = {});
    ~PreviewWindow() override;

    PlanModel& model() { return *model_; }
    QCheckBox* filter(PlanAction action) const {
        return filters_[static_cast<std::size_t>(action)];
    }
    // The files the run started here leaves: the source paths of the unticked rows.
    std::unordered_set<std::string> Unticked() const { return model_->Unticked(); }
    // Whether the names shown wait for a new plan after the ticks changed.
    bool replanning() const;
    // Shows the table (true) or the grid.
    void ShowTable(bool table);

    QLabel* summaryLine = nullptr;
    TileView* grid = nullptr;
    QTableView* table = nullptr;
    QPushButton* viewToggle = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* closeButton = nullptr;

  signals:
    // "実行": the window closes and the run of what is ticked (see Unticked) should start.
    void runRequested();

  public slots:
    void done(int result) override;

  private:
    void BuildTable();
    void UpdateFilterTexts();
    void StartReplan();
    void StopReplan();
    void ApplyReplan(int generation, std::vector<PlanRow> rows);

    PlanModel* model_ = nullptr;
    QStackedWidget* views_ = nullptr;
    std::array<QCheckBox*, kPlanActionCount> filters_{};
    Replanner replan_;
    QTimer* replanTimer_ = nullptr;
    std::thread replanThread_;
    RunState replanState_{RunPhase::kIdle};
    int generation_ = 0;  // of the newest replan started
    bool replanBusy_ = false;
};

}  // namespace pelkano
