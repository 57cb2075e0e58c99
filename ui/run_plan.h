// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of a run: what a dry run decided for every file and folder, kept row by row, and a
// table model over it that shows the actions chosen. A plan of a hundred thousand files is one
// vector of rows and an index of those shown; the view asks only for the rows it draws.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/run_events.h"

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
};

// The action's name as the plan shows it, in the windows' language.
QString PlanActionText(PlanAction action);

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
// failed and why.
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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    void Refilter();
    QString CellText(const PlanRow& row, int column) const;

    std::vector<PlanRow> rows_;
    std::vector<uint32_t> visible_;  // indexes into rows_, in plan order
    std::array<uint64_t, kPlanActionCount> counts_{};
    std::array<bool, kPlanActionCount> shown_{};
};

}  // namespace pelkano
