// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of a run: what a dry run decided for every file and folder, kept row by row, and a
// table model over it that shows the actions chosen. A plan of a hundred thousand files is one
// vector of rows and an index of those shown; the view asks only for the rows it draws.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/core/run_events.h"
#include "engine/core/run_state.h"

namespace pelkano {

enum class PlanAction : uint8_t {
    kMove,
    kCopy,
    kCopyDelete,
    kDelete,
    kTrash,
    kRemoveFolder,
    kLeave,
    kFail,
};
inline constexpr std::size_t kPlanActionCount = 8;

struct PlanRow {
    PlanAction action = PlanAction::kLeave;
    std::string source;       // the file, or the folder
    std::string destination;  // where it goes (kMove, kCopy, kCopyDelete) or was meant to (kFail)
    FailureStep step = FailureStep::kNone;  // kFail
    std::error_code error;                  // kFail
    bool byWriteTime = false;  // in date folders by its last-write day: it records no capture date
    bool continued = false;    // a killed run's copy completed before the walk, not by the walk
    std::string sidecarOf{};   // a sidecar placed with its photo (companions): that file's name
};

// Whether the run started from the preview leaves a row's file when it is unticked: a file the
// walk decides (not a folder, not a killed run's copy) that the plan does not leave anyway.
bool IsTickable(const PlanRow& row);

// Plans the run again with the files unticked given, on a worker thread, as a dry run would; state
// stops it (RunPhase::kStopRequested) with part of a plan, which is then of no use.
using Replanner = std::function<std::vector<PlanRow>(
    const std::unordered_set<std::string>& unticked, RunState& state)>;

// The action's name as the plan shows it, in the windows' language.
QString PlanActionText(PlanAction action);
// The action of an unticked file as the plan shows it.
QString UntickedActionText();

// Collects the rows of a dry run. The worker adds them; the UI thread takes them once the run has
// finished. The run's progress (folders entered, the end) goes on to progress.
class PlanRecorder : public RunObserver {
  public:
    explicit PlanRecorder(RunObserver& progress = IgnoredRunEvents()) : progress_(progress) {}

    void OnSearchFolderStarted(const std::string& path) override {
        progress_.OnSearchFolderStarted(path);
    }
    void OnFolderEntered(const std::string& name) override { progress_.OnFolderEntered(name); }
    void OnRunFinished(int32_t counter) override { progress_.OnRunFinished(counter); }
    void OnFile(const FileEvent& event) override;
    void OnFolderRemoved(const std::string& path) override;
    void OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) override;
    // A killed run's copy whose source the run would delete now is a copy then delete of the plan.
    void OnContinued(const ContinuedFile& file) override;

    std::vector<PlanRow> TakeRows() { return std::move(rows_); }

  private:
    RunObserver& progress_;
    std::vector<PlanRow> rows_;
};

// Three columns: action, source, destination. For a failure the destination column also says what
// failed and why. Every tickable row has a tick, in the action column, all ticked at first; the
// action of an unticked row reads as left.
class PlanModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { kActionColumn, kSourceColumn, kDestinationColumn, kColumnCount };

    explicit PlanModel(std::vector<PlanRow> rows, QObject* parent = nullptr);

    // How many rows of the plan have action, shown or not.
    uint64_t Count(PlanAction action) const { return counts_[static_cast<std::size_t>(action)]; }
    // Shows or hides the rows of action; all are shown at first.
    void SetShown(PlanAction action, bool shown);
    bool IsShown(PlanAction action) const { return shown_[static_cast<std::size_t>(action)]; }
    // The plan row behind a row of the model.
    const PlanRow& RowAt(int row) const;
    // The index into the plan of a row of the model.
    uint32_t PlanIndexAt(int row) const { return visible_[static_cast<std::size_t>(row)]; }
    // Every row of the plan, shown or not, and whether one is shown.
    const std::vector<PlanRow>& planRows() const { return rows_; }
    bool IsShownRow(const PlanRow& row) const { return IsShown(row.action); }

    // Ticks, by index into the plan. Untickable rows are always ticked.
    bool IsTicked(uint32_t planIndex) const { return unticked_[planIndex] == 0; }
    // Ticks or unticks the tickable rows of planIndexes; true when any tick changed.
    bool SetTicked(const std::vector<uint32_t>& planIndexes, bool ticked);
    // The source paths of the unticked rows, as RunOptions::unticked takes them.
    std::unordered_set<std::string> Unticked() const;
    // Takes the destinations, actions and failures of a new plan of the same run (made with the
    // unticked rows given): each row's file is found by its source path. Unticked rows keep what
    // they showed; a folder removal the new plan no longer makes is left.
    void ApplyPlan(std::vector<PlanRow> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The action of the plan row planIndex as the preview shows it, its tick counted.
    QString ActionTextOf(uint32_t planIndex) const;

  signals:
    // Ticks changed, by the user or by code.
    void ticksChanged();
    // The rows shown, or what they show, changed (a filter, a new plan).
    void planChanged();

  private:
    void Recount();
    void Refilter();
    QString CellText(uint32_t planIndex, int column) const;

    std::vector<PlanRow> rows_;
    std::vector<uint8_t> unticked_;  // by index into rows_
    std::vector<uint32_t> visible_;  // indexes into rows_, in plan order
    std::array<uint64_t, kPlanActionCount> counts_{};
    std::array<bool, kPlanActionCount> shown_{};
};

}  // namespace pelkano
