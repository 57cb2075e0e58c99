// SPDX-License-Identifier: GPL-3.0-or-later
// PreviewWindow "試行": what a run would do, planned by a dry run that changes nothing. A table of
// action, source and destination; a check box for each action, with its count, that shows or
// hides its rows; and the buttons "実行" (run it now, as 抽出開始 would) and "閉じる".
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "ui/run_plan.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace pelkano {

class PreviewWindow : public QDialog {
    Q_OBJECT
  public:
    // Rows of the leave action start hidden: they change nothing.
    explicit PreviewWindow(std::vector<PlanRow> rows, QWidget* parent = nullptr);

    PlanModel& model() { return *model_; }
    QCheckBox* filter(PlanAction action) const {
        return filters_[static_cast<std::size_t>(action)];
    }

    QLabel* summaryLine = nullptr;
    QTableView* table = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* closeButton = nullptr;

  signals:
    // "実行": the window closes and the run should start.
    void runRequested();

  private:
    PlanModel* model_ = nullptr;
    std::array<QCheckBox*, kPlanActionCount> filters_{};
};

}  // namespace pelkano
