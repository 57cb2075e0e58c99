// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/preview_window.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/form_layout.h"

namespace pelkano {

namespace {

// The order of the check boxes: the changes first, then what fails and what stays.
constexpr PlanAction kFilterOrder[] = {
    PlanAction::kMove,  PlanAction::kCopy,         PlanAction::kCopyDelete, PlanAction::kDelete,
    PlanAction::kTrash, PlanAction::kRemoveFolder, PlanAction::kFail,       PlanAction::kLeave,
};

constexpr int kPathColumnWidth = 340;

}  // namespace

PreviewWindow::PreviewWindow(std::vector<PlanRow> rows, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(tr("試行"));
    setFont(WindowFont());
    setSizeGripEnabled(true);

    model_ = new PlanModel(std::move(rows), this);
    model_->SetShown(PlanAction::kLeave, false);

    summaryLine = new QLabel(
        tr("抽出で行う操作の一覧です。試行では、ファイルもフォルダも設定も変わっていません。"),
        this);
    summaryLine->setWordWrap(true);

    auto* filterRow = new QHBoxLayout;
    for (PlanAction action : kFilterOrder) {
        const uint64_t count = model_->Count(action);
        auto* box =
            new QCheckBox(QStringLiteral("%1 (%2)").arg(PlanActionText(action)).arg(count), this);
        box->setObjectName(QStringLiteral("filter%1").arg(static_cast<int>(action)));
        box->setChecked(model_->IsShown(action));
        box->setEnabled(count > 0);
        connect(box, &QCheckBox::toggled, this,
                [this, action](bool on) { model_->SetShown(action, on); });
        filters_[static_cast<std::size_t>(action)] = box;
        filterRow->addWidget(box);
    }
    filterRow->addStretch(1);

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
    int actionWidth = table->fontMetrics().horizontalAdvance(
        model_->headerData(PlanModel::kActionColumn, Qt::Horizontal).toString());
    for (std::size_t i = 0; i < kPlanActionCount; ++i) {
        actionWidth = std::max(actionWidth, table->fontMetrics().horizontalAdvance(
                                                PlanActionText(static_cast<PlanAction>(i))));
    }
    table->setColumnWidth(PlanModel::kActionColumn, actionWidth + 24);
    table->setColumnWidth(PlanModel::kSourceColumn, kPathColumnWidth);
    table->setColumnWidth(PlanModel::kDestinationColumn, kPathColumnWidth);

    runButton = new QPushButton(tr("実行"), this);
    runButton->setObjectName(QStringLiteral("runButton"));
    runButton->setToolTip(tr("この設定で抽出を始めます (抽出開始と同じ)"));
    closeButton = new QPushButton(tr("閉じる"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    connect(runButton, &QPushButton::clicked, this, [this] {
        accept();
        emit runRequested();
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(runButton);
    buttonRow->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summaryLine);
    layout->addLayout(filterRow);
    layout->addWidget(table, 1);
    layout->addLayout(buttonRow);
    resize(actionWidth + 24 + 2 * kPathColumnWidth + 60, 480);
}

}  // namespace pelkano
