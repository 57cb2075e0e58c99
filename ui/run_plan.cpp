// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/run_plan.h"

#include <QCoreApplication>
#include <unordered_map>

#include "engine/run/run_summary.h"
#include "model/error_text.h"
#include "ui/language.h"
#include "ui/run_bridge.h"

namespace pelkano {

namespace {

// Turns the events of a dry run into plan rows and presents such rows to a view as a table with
// ticks. PlanRecorder appends rows as events arrive; PlanModel takes a finished vector and keeps
// its order and length from then on. A view row reaches its plan row through visible_, while ticks
// and cell texts go by plan index, so hiding rows never disturbs them. Once an action in rows_
// changes, Recount and Refilter have to run again, because counts_ and visible_ are both derived
// from it.
constexpr char kContext[] = "pelkano::PlanModel";

// clang-format off
constexpr const char* kActionNames[kPlanActionCount] = {
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "移動"),
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "複製"),
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "複製後削除"),
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "削除"),
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "ごみ箱へ"),
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "フォルダ削除"),
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "残す"),
    QT_TRANSLATE_NOOP("pelkano::PlanModel", "失敗"),
};
// The macro only marks the literal for extraction and leaves it as it is. The lookup happens when
// the text is asked for, under kContext, which must therefore equal the context named in these
// macros.
constexpr const char* kUnticked = QT_TRANSLATE_NOOP("pelkano::PlanModel", "残す (チェックなし)");
// clang-format on

PlanAction ActionOf(FileAction action) {
    // There is no default, so a compiler can warn when FileAction gains a value. kFailed, and a
    // value outside the enum, end at the return below as a failure.
    switch (action) {
        case FileAction::kMoved:
            return PlanAction::kMove;
        case FileAction::kCopied:
            return PlanAction::kCopy;
        case FileAction::kCopiedDeleted:
            return PlanAction::kCopyDelete;
        case FileAction::kDeleted:
            return PlanAction::kDelete;
        case FileAction::kTrashed:
            return PlanAction::kTrash;
        case FileAction::kLeft:
            return PlanAction::kLeave;
        case FileAction::kFailed:
            break;
    }
    return PlanAction::kFail;
}

// The length is passed, so a NUL inside the text does not cut it. Bytes that are not valid UTF-8
// become replacement characters, so the result is for display and cannot serve as a path or key.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

bool IsTickable(const PlanRow& row) {
    switch (row.action) {
        case PlanAction::kLeave:
        case PlanAction::kRemoveFolder:
            return false;
        case PlanAction::kFail:
            // A file that failed can still be unticked. These two steps mean that a folder could
            // not be listed, so there is no single file to leave.
            return row.step != FailureStep::kOpenFolder && row.step != FailureStep::kReadFolder;
        default:
            return !row.continued;
    }
}

QString PlanActionText(PlanAction action) {
    // The value of the action is the index, so kActionNames must keep the order of PlanAction:
    // kRemoveFolder is 5 and finds the sixth name.
    return QCoreApplication::translate(kContext, kActionNames[static_cast<std::size_t>(action)]);
}

void PlanRecorder::OnFile(const FileEvent& event) {
    PlanRow row;
    row.action = ActionOf(event.action);
    row.source = event.SourcePath();
    row.destination = std::string(event.destination);
    row.byWriteTime = event.byWriteTime;
    row.sidecarOf = std::string(event.sidecarOf);
    // Rows that did not fail keep kNone and an empty error code.
    if (row.action == PlanAction::kFail) {
        row.step = event.step;
        row.error = event.error;
    }
    rows_.push_back(std::move(row));
}

void PlanRecorder::OnContinued(const ContinuedFile& file) {
    if (file.action != ContinuedAction::kSourceDeleted) {
        return;  // a copy kept shows as a file left; one left alone is planned by the walk
    }
    PlanRow row;
    row.action = PlanAction::kCopyDelete;
    row.source = std::string(file.source);
    row.destination = std::string(file.destination);
    // This flag makes IsTickable refuse the row, which sets it apart from a copy then delete
    // decided by the walk.
    row.continued = true;
    rows_.push_back(std::move(row));
}

void PlanRecorder::OnFolderRemoved(const std::string& path) {
    PlanRow row;
    row.action = PlanAction::kRemoveFolder;
    row.source = path;
    rows_.push_back(std::move(row));
}

void PlanRecorder::OnFolderSkipped(const std::string& path, FolderSkip why, std::error_code error) {
    if (!RunSummary::IsFailure(why)) {
        return;  // a destination folder or a loop: nothing is planned there, and nothing fails
    }
    PlanRow row;
    row.action = PlanAction::kFail;
    row.source = path;
    // IsTickable recognises a folder's failure by these two steps alone, so a further step for
    // folders would have to be added there too.
    row.step = why == FolderSkip::kCannotOpen ? FailureStep::kOpenFolder : FailureStep::kReadFolder;
    row.error = error;
    rows_.push_back(std::move(row));
}

// unticked_ takes its size from rows_, which works because rows_ is declared first in the class
// and is already filled here. Swapping the two members would size it from an empty vector.
PlanModel::PlanModel(std::vector<PlanRow> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)), unticked_(rows_.size(), 0) {
    // The array starts out all false, so without this line Refilter would show no row.
    shown_.fill(true);
    Recount();
    Refilter();
}

// Counts by planned action over the whole plan. Neither the filter nor a tick matters: an unticked
// move still counts as kMove.
void PlanModel::Recount() {
    counts_.fill(0);
    for (const PlanRow& row : rows_) {
        ++counts_[static_cast<std::size_t>(row.action)];
    }
}

bool PlanModel::SetTicked(const std::vector<uint32_t>& planIndexes, bool ticked) {
    bool changed = false;
    for (const uint32_t i : planIndexes) {
        // Indexes past the end, untickable rows and rows already in the wanted state are passed
        // over, so an index given twice takes effect once.
        if (i < rows_.size() && IsTickable(rows_[i]) && IsTicked(i) != ticked) {
            unticked_[i] = ticked ? 0 : 1;
            changed = true;
        }
    }
    if (changed) {
        // With every row filtered out the last row would be -1, which gives no valid index. One
        // signal spans the whole action column instead of one for each changed row.
        if (rowCount() > 0) {
            emit dataChanged(index(0, kActionColumn), index(rowCount() - 1, kActionColumn));
        }
        emit ticksChanged();
    }
    return changed;
}

std::unordered_set<std::string> PlanModel::Unticked() const {
    std::unordered_set<std::string> out;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (unticked_[i] != 0) {
            // Rows that share a source path merge into one entry.
            out.insert(rows_[i].source);
        }
    }
    return out;
}

void PlanModel::ApplyPlan(std::vector<PlanRow> rows) {
    // A source met twice (a search folder inside another) is matched occurrence by occurrence.
    std::unordered_map<std::string, std::vector<std::size_t>> bySource;
    // Filled from the back so that the earliest occurrence ends up last and pop_back hands them
    // out in plan order. A source at rows 2 and 7 is stored as 7, 2: its first old row takes 2,
    // its second takes 7.
    for (std::size_t i = rows.size(); i-- > 0;) {
        bySource[rows[i].source].push_back(i);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        PlanRow& row = rows_[i];
        auto found = bySource.find(row.source);
        if (found == bySource.end() || found->second.empty()) {
            // Only a folder removal changes when the new plan lacks it; other unmatched rows keep
            // their old contents.
            if (row.action == PlanAction::kRemoveFolder) {
                row.action = PlanAction::kLeave;
            }
            continue;
        }
        const PlanRow& now = rows[found->second.back()];
        // Taken out before the tick is looked at, so an unticked row uses up its occurrence too
        // and a later row with the same source does not get the wrong one.
        found->second.pop_back();
        if (unticked_[i] == 0) {
            row.action = now.action;
            row.destination = now.destination;
            row.step = now.step;
            row.error = now.error;
            row.byWriteTime = now.byWriteTime;
            row.sidecarOf = now.sidecarOf;
        }
    }
    // New actions can move rows to another count and in or out of the filter. Rows are neither
    // added nor reordered, so plan indexes and ticks stay valid.
    Recount();
    beginResetModel();
    Refilter();
    endResetModel();
    emit planChanged();
}

void PlanModel::SetShown(PlanAction action, bool shown) {
    const auto i = static_cast<std::size_t>(action);
    // Leaving early spares the view a reset, which would drop its selection.
    if (shown_[i] == shown) {
        return;
    }
    beginResetModel();
    shown_[i] = shown;
    Refilter();
    endResetModel();
    emit planChanged();
}

void PlanModel::Refilter() {
    visible_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (shown_[static_cast<std::size_t>(rows_[i].action)]) {
            visible_.push_back(static_cast<uint32_t>(i));
        }
    }
}

// Does no range check: row must lie from 0 to rowCount() - 1. data, flags and setData test the
// index before they call it.
const PlanRow& PlanModel::RowAt(int row) const {
    return rows_[visible_[static_cast<std::size_t>(row)]];
}

int PlanModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int PlanModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QString UntickedActionText() {
    return QCoreApplication::translate(kContext, kUnticked);
}

// The tick changes only the text. The row's action stays as planned, so ticking it again brings
// the old text back.
QString PlanModel::ActionTextOf(uint32_t planIndex) const {
    return IsTicked(planIndex) ? PlanActionText(rows_[planIndex].action) : UntickedActionText();
}

QString PlanModel::CellText(uint32_t planIndex, int column) const {
    const PlanRow& row = rows_[planIndex];
    switch (column) {
        case kActionColumn:
            return ActionTextOf(planIndex);
        case kSourceColumn:
            return FromUtf8(row.source);
        case kDestinationColumn: {
            QString text = FromUtf8(row.destination);
            if (row.action != PlanAction::kFail) {
                return row.byWriteTime ? text + tr(" (撮影日時なし: 更新日で)") : text;
            }
            QString why = FailureStepText(row.step);
            if (row.error) {
                why +=
                    QStringLiteral(": ") + Translate(kErrorReasonContext, ErrorReason(row.error));
            }
            // A failure with a destination reads "destination (step: reason)"; without one, only
            // the step and reason appear.
            return text.isEmpty() ? why : text + QStringLiteral(" (") + why + QStringLiteral(")");
        }
        default:
            return {};
    }
}

QVariant PlanModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() != kActionColumn)) {
        return CellText(PlanIndexAt(index.row()), index.column());
    }
    // A row that cannot be ticked returns no value for this role, so the view draws no box for it.
    if (role == Qt::CheckStateRole && index.column() == kActionColumn &&
        IsTickable(RowAt(index.row()))) {
        return IsTicked(PlanIndexAt(index.row())) ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

Qt::ItemFlags PlanModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == kActionColumn && index.row() < rowCount() &&
        IsTickable(RowAt(index.row()))) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool PlanModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != kActionColumn ||
        index.row() >= rowCount()) {
        return false;
    }
    // Anything but Qt::Checked, a partial check included, counts as unticked.
    const bool ticked = value.toInt() == Qt::Checked;
    // SetTicked refuses untickable rows and sends the signals. The result is false when the tick
    // already had this value.
    return SetTicked({PlanIndexAt(index.row())}, ticked);
}

QVariant PlanModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case kActionColumn:
            return tr("操作");
        case kSourceColumn:
            return tr("元の場所");
        case kDestinationColumn:
            return tr("行き先");
        default:
            return {};
    }
}

}  // namespace pelkano
