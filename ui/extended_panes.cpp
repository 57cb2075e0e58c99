#include "ui/extended_panes.h"

#include <QPainter>
#include <QPushButton>

#include "model/rule_editing.h"
#include "ui/condition_editor.h"
#include "ui/destination_panel.h"
#include "ui/grid.h"

namespace pelkano {

namespace {

// Draws a cell's text left-aligned from the top-left of the cell shrunk by 4 pixels left and right
// and 1 at the top and bottom (moved right by shift), in one piece, ampersands as they are. It is
// clipped at the sides only: the font's descent reaches one pixel into the cell's bottom margin.
void DrawCellText(QPainter& painter, const QRect& cell, int shift, const std::string& text) {
    const QRect area = cell.adjusted(4 + shift, 1, -4, -1);
    painter.setClipRect(QRect(area.left(), cell.top(), area.width(), cell.height()));
    painter.drawText(QRect(area.left(), area.top(), area.width(), cell.bottom() - area.top() + 1),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(text));
}

}  // namespace

ExtendedPanes::ExtendedPanes(JobTables& tables, const CheckImages& images, const Controls& controls,
                             DestinationPanel& destination, QWidget* window,
                             std::string settingsDir, QObject* parent)
    : QObject(parent),
      tables_(tables),
      images_(images),
      destination_(destination),
      window_(window),
      settingsDir_(std::move(settingsDir)) {
    LB2 = controls.get<Grid>("LB2");
    SG1 = controls.get<Grid>("SG1");
    LB2->setDrawCellHandler([this](QPainter& p, int, int row, const QRect& cell, Grid::CellState) {
        LB2DrawCell(p, row, cell);
    });
    connect(LB2, &Grid::clicked, this, [this] { LB2Click(); });
    connect(LB2, &Grid::keySelected, this, [this] { LB2Click(); });
    SG1->setDrawCellHandler([this](QPainter& p, int col, int row, const QRect& cell,
                                   Grid::CellState) { SG1DrawCell(p, col, row, cell); });
    connect(SG1, &Grid::mouseDown, this, [this](int x, int y) { SG1MouseDown(x, y); });
    connect(SG1, &Grid::clicked, this, [this] { SG1Click(); });
    connect(SG1, &Grid::doubleClicked, this, [this] { SG1DblClick(false); });

    const std::pair<const char*, void (ExtendedPanes::*)()> buttons[] = {
        {"B11", &ExtendedPanes::B11Click},       {"B12", &ExtendedPanes::B12Click},
        {"B13", &ExtendedPanes::B13Click},       {"B14", &ExtendedPanes::B14Click},
        {"B15", &ExtendedPanes::B15Click},       {"BtChg", &ExtendedPanes::BtChgClick},
        {"BtUp2", &ExtendedPanes::BtUp2Click},   {"BtDn2", &ExtendedPanes::BtDn2Click},
        {"BtDel2", &ExtendedPanes::BtDel2Click},
    };
    for (const auto& [name, handler] : buttons) {
        auto* button = controls.get<QPushButton>(name);
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        editButtons_.push_back(button);
    }
    auto* BtNew = controls.get<QPushButton>("BtNew");
    connect(BtNew, &QPushButton::clicked, this, [this] { SG1DblClick(true); });
    editButtons_.push_back(BtNew);

    LB2->setRow(0);
    Reload();
}

void ExtendedPanes::Reload() {
    ReloadDestinations();
    ReloadRules();
}

void ExtendedPanes::ReloadDestinations() {
    LB2->setRowCount(DestinationRowCount(tables_));
    LB2->viewport()->update();
}

void ExtendedPanes::ReloadRules() {
    SG1->setRowCount(RuleGridRowCount(tables_));
    SG1->viewport()->update();
}

void ExtendedPanes::EnterExtendedLayout() {
    // What was typed in the simple layout goes into the target it was typed for first.
    const int target = TargetOfRow(tables_, LB2->row());
    const int shown = destination_.shownTarget();
    if (target >= 0 && target != shown) {
        StoreTargetFields(tables_, shown, destination_.Read());
        destination_.ShowTarget(target);
    }
}

void ExtendedPanes::LeaveExtendedLayout() {
    const int shown = destination_.shownTarget();
    if (shown != tables_.parameters[kParamTarget]) {
        StoreTargetFields(tables_, shown, destination_.Read());
        destination_.ShowTarget(tables_.parameters[kParamTarget]);
    }
}

void ExtendedPanes::SetRunning(bool running) {
    running_ = running;
    for (QPushButton* button : editButtons_) {
        button->setEnabled(!running);
    }
    LB2->setEnabled(!running);
}

// Destination list
// ------------------------------------------------------------------------------------------

void ExtendedPanes::LB2DrawCell(QPainter& painter, int row, const QRect& cell) {
    if (row < 0 || row >= DestinationRowCount(tables_)) {
        return;
    }
    DrawCellText(painter, cell, 0, DestinationRowText(tables_, row));
}

void ExtendedPanes::LB2Click() {
    const int target = TargetOfRow(tables_, LB2->row());
    if (target >= 0) {
        destination_.ShowTarget(target);
    }
}

void ExtendedPanes::B11Click() {
    AddDestination(tables_, destination_.Read());
    ReloadDestinations();
}

void ExtendedPanes::B12Click() {
    ChangeDestination(tables_, LB2->row(), destination_.Read());
    LB2->viewport()->update();
}

void ExtendedPanes::B13Click() {
    const int row = MoveDestinationUp(tables_, LB2->row());
    if (row != LB2->row()) {
        LB2->setRow(row);
        LB2Click();
    }
    LB2->viewport()->update();
}

void ExtendedPanes::B14Click() {
    const int row = MoveDestinationDown(tables_, LB2->row());
    if (row != LB2->row()) {
        LB2->setRow(row);
        LB2Click();
    }
    LB2->viewport()->update();
}

void ExtendedPanes::B15Click() {
    const int deleted = TargetOfRow(tables_, LB2->row());
    const std::size_t before = tables_.targets().size();
    const int row = DeleteDestination(tables_, LB2->row());
    if (tables_.targets().size() == before) {
        LB2->viewport()->update();  // one of the first eight, or a fixed row
        return;
    }
    ReloadDestinations();
    LB2->setRow(row);
    // The fields showed the deleted target: they show the one now selected. A target behind it
    // has moved up one place.
    const int shown = destination_.shownTarget();
    if (shown == deleted) {
        LB2Click();
    } else if (shown > deleted) {
        destination_.SetShownTarget(shown - 1);
    }
}

// Rule grid
// ---------------------------------------------------------------------------------------------------

void ExtendedPanes::SG1DrawCell(QPainter& painter, int col, int row, const QRect& cell) {
    const RuleCell content = RuleGridCell(tables_, row, col);
    if (!content.drawn) {
        return;
    }
    int shift = 0;
    if (content.check) {
        images_.Draw(painter, cell.left() + CheckImages::kOffsetX,
                     cell.top() + CheckImages::kOffsetY, content.ticked ? 1 : 0);
        shift = CheckImages::kTextShift;
    }
    DrawCellText(painter, cell, shift, content.text);
}

void ExtendedPanes::SG1MouseDown(int x, int y) {
    gridClickPoint_ = QPoint(x, y);
}

void ExtendedPanes::SG1Click() {
    int col = -1;
    int row = -1;
    if (!SG1->MouseToCell(gridClickPoint_, col, row)) {
        return;
    }
    // During a run a click only selects: the run reads whether each rule is on.
    const int pressX = running_ ? kCheckZoneWidth : gridClickPoint_.x();
    const int selected = ClickRuleGrid(tables_, row, col, pressX);
    if (selected >= 0) {
        SG1->setRow(selected);
        SG1->viewport()->update();
    }
}

void ExtendedPanes::SG1DblClick(bool newRule) {
    if (running_) {
        return;
    }
    const bool empty = tables_.rules().empty();
    const int line = (empty || newRule) ? -1 : SG1->row() - 1;
    PositionBlock& pos = tables_.positions;
    if (TForm4::Edit(window_, tables_, line, settingsDir_, pos[kAPosX], pos[kAPosY])) {
        ReloadRules();
    }
}

void ExtendedPanes::BtChgClick() {
    ChangeRuleAction(tables_, SG1->row(), LB2->row());
    SG1->viewport()->update();
}

void ExtendedPanes::BtUp2Click() {
    SG1->setRow(MoveRuleUp(tables_, SG1->row()));
    SG1->viewport()->update();
}

void ExtendedPanes::BtDn2Click() {
    SG1->setRow(MoveRuleDown(tables_, SG1->row()));
    SG1->viewport()->update();
}

void ExtendedPanes::BtDel2Click() {
    const int row = DeleteRuleLines(tables_, SG1->row());
    ReloadRules();
    SG1->setRow(row);
}

}  // namespace pelkano
