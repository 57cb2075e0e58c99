// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/extended_panes.h"

#include <QPainter>
#include <QPushButton>

#include "model/rule_editing.h"
#include "ui/condition_editor.h"
#include "ui/destination_panel.h"
#include "ui/grid.h"
#include "ui/rule_texts.h"

namespace pelkano {

namespace {

// Draws a cell's text left-aligned from the top-left of the cell shrunk by 4 pixels left and right
// and 1 at the top and bottom (moved right by shift), in one piece, ampersands as they are. It is
// clipped at the sides only: the font's descent reaches one pixel into the cell's bottom margin.
void DrawCellText(QPainter& painter, const QRect& cell, int shift, const QString& text) {
    // A cell 100 wide and 18 high at (0, 0) gives an area from x 4 to 95 and y 1 to 16 with shift
    // 0. The drawing rectangle below runs from y 1 to 17, one pixel lower than the area, so the
    // descent is not cut.
    const QRect area = cell.adjusted(4 + shift, 1, -4, -1);
    painter.setClipRect(QRect(area.left(), cell.top(), area.width(), cell.height()));
    painter.drawText(QRect(area.left(), area.top(), area.width(), cell.bottom() - area.top() + 1),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace

// Wires the two grids and the buttons to the methods below. The tables, images and destination
// panel are held by reference, so they must outlive this object.
ExtendedPanes::ExtendedPanes(JobTables& tables, const CheckImages& images, const Controls& controls,
                             DestinationPanel& destination, QWidget* window,
                             std::string settingsDir, QObject* parent)
    : QObject(parent),
      tables_(tables),
      images_(images),
      destination_(destination),
      window_(window),
      settingsDir_(std::move(settingsDir)) {
    destinationList = controls.get<Grid>("destinationList");
    ruleGrid = controls.get<Grid>("ruleGrid");
    // The grids hold no text of their own: each cell is read from the tables when it is painted.
    // That is why the methods below end with a viewport update, or with a reload that does one.
    destinationList->setDrawCellHandler(
        [this](QPainter& p, int, int row, const QRect& cell, Grid::CellState) {
            DrawDestinationCell(p, row, cell);
        });
    connect(destinationList, &Grid::clicked, this, [this] { ShowSelectedDestination(); });
    connect(destinationList, &Grid::keySelected, this, [this] { ShowSelectedDestination(); });
    ruleGrid->setDrawCellHandler([this](QPainter& p, int col, int row, const QRect& cell,
                                        Grid::CellState) { DrawRuleCell(p, col, row, cell); });
    // The slot for clicked gets no position, so the press is stored first and ClickRule reads it
    // from gridClickPoint_.
    connect(ruleGrid, &Grid::mouseDown, this, [this](int x, int y) { RememberRulePress(x, y); });
    connect(ruleGrid, &Grid::clicked, this, [this] { ClickRule(); });
    connect(ruleGrid, &Grid::doubleClicked, this, [this] { OpenConditionEditor(false); });

    // Each name serves to look up the button and stands beside the method its click runs. All of
    // these are also collected for SetRunning.
    const std::pair<const char*, void (ExtendedPanes::*)()> buttons[] = {
        {"addDestination", &ExtendedPanes::AddDestination},
        {"changeDestination", &ExtendedPanes::ChangeDestination},
        {"destinationUp", &ExtendedPanes::MoveDestinationUp},
        {"destinationDown", &ExtendedPanes::MoveDestinationDown},
        {"deleteDestination", &ExtendedPanes::DeleteDestination},
        {"changeRuleDestination", &ExtendedPanes::ChangeRuleAction},
        {"ruleUp", &ExtendedPanes::MoveRuleUp},
        {"ruleDown", &ExtendedPanes::MoveRuleDown},
        {"deleteRule", &ExtendedPanes::DeleteRule},
    };
    for (const auto& [name, handler] : buttons) {
        auto* button = controls.get<QPushButton>(name);
        // The lambda keeps its own copy of the member pointer, because the buttons array is gone
        // by the time a click arrives.
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { (this->*handler)(); });
        editButtons_.push_back(button);
    }
    // This button stays out of the array because its handler takes an argument, but it joins
    // editButtons_ so that a run disables it too.
    auto* newRule = controls.get<QPushButton>("newRule");
    connect(newRule, &QPushButton::clicked, this, [this] { OpenConditionEditor(true); });
    editButtons_.push_back(newRule);

    destinationList->setRow(0);
    Reload();
}

void ExtendedPanes::Reload() {
    ReloadDestinations();
    ReloadRules();
}

// The row count comes from the same function that DrawDestinationCell checks against, so call this
// after anything that adds or removes a target.
void ExtendedPanes::ReloadDestinations() {
    destinationList->setRowCount(DestinationRowCount(tables_));
    destinationList->viewport()->update();
}

void ExtendedPanes::ReloadRules() {
    ruleGrid->setRowCount(RuleGridRowCount(tables_));
    ruleGrid->viewport()->update();
}

void ExtendedPanes::EnterExtendedLayout() {
    // What was typed in the simple layout goes into the target it was typed for first.
    const int target = TargetOfRow(tables_, destinationList->row());
    // Example: the fields show target 0 and the selected row is target 3. The fields are read into
    // target 0 before ShowTarget(3) replaces them; the other order would lose the typed text. A
    // negative target (a row that is no target) or the target already shown leaves the fields
    // alone.
    const int shown = destination_.shownTarget();
    if (target >= 0 && target != shown) {
        StoreTargetFields(tables_, shown, destination_.Read());
        destination_.ShowTarget(target);
    }
}

void ExtendedPanes::LeaveExtendedLayout() {
    const int shown = destination_.shownTarget();
    // When the fields already show the Target parameter's target, they stay as they are and
    // nothing is stored here.
    if (shown != tables_.parameters[kParamTarget]) {
        StoreTargetFields(tables_, shown, destination_.Read());
        destination_.ShowTarget(tables_.parameters[kParamTarget]);
    }
}

// The flag is needed besides the disabled buttons: ruleGrid stays enabled for selecting, so
// ClickRule and OpenConditionEditor have to check running_ themselves.
void ExtendedPanes::SetRunning(bool running) {
    running_ = running;
    for (QPushButton* button : editButtons_) {
        button->setEnabled(!running);
    }
    destinationList->setEnabled(!running);
}

// Destination list
// ------------------------------------------------------------------------------------------

void ExtendedPanes::DrawDestinationCell(QPainter& painter, int row, const QRect& cell) {
    // The grid can briefly have more rows than the table, as between a deletion and the reload
    // that follows it.
    if (row < 0 || row >= DestinationRowCount(tables_)) {
        return;
    }
    DrawCellText(painter, cell, 0, ShownDestinationRow(tables_, row));
}

// A row that is no target leaves the fields unchanged. Unlike the layout switch, this stores
// nothing first: edits reach a target here through AddDestination or ChangeDestination.
void ExtendedPanes::ShowSelectedDestination() {
    const int target = TargetOfRow(tables_, destinationList->row());
    if (target >= 0) {
        destination_.ShowTarget(target);
    }
}

void ExtendedPanes::AddDestination() {
    // The pelkano:: prefix picks the free function from the model; without it the name would find
    // this method. The same holds for the other prefixed calls below.
    pelkano::AddDestination(tables_, destination_.Read());
    ReloadDestinations();
}

void ExtendedPanes::ChangeDestination() {
    pelkano::ChangeDestination(tables_, destinationList->row(), destination_.Read());
    destinationList->viewport()->update();
}

void ExtendedPanes::MoveDestinationUp() {
    // The model returns the row where the entry now stands. An unchanged row means there is no new
    // selection to follow; otherwise the selection moves along and the fields are loaded again, so
    // that the shown target's index matches its new place.
    const int row = pelkano::MoveDestinationUp(tables_, destinationList->row());
    if (row != destinationList->row()) {
        destinationList->setRow(row);
        ShowSelectedDestination();
    }
    destinationList->viewport()->update();
}

void ExtendedPanes::MoveDestinationDown() {
    const int row = pelkano::MoveDestinationDown(tables_, destinationList->row());
    if (row != destinationList->row()) {
        destinationList->setRow(row);
        ShowSelectedDestination();
    }
    destinationList->viewport()->update();
}

void ExtendedPanes::DeleteDestination() {
    // The index must be taken before the deletion, since afterwards the same row may stand for
    // another target.
    const int deleted = TargetOfRow(tables_, destinationList->row());
    const std::size_t before = tables_.targets().size();
    const int row = pelkano::DeleteDestination(tables_, destinationList->row());
    // The size tells whether an entry was really removed. If not, the row count, the selection and
    // the shown index all still hold.
    if (tables_.targets().size() == before) {
        destinationList->viewport()->update();  // one of the first eight, or a fixed row
        return;
    }
    ReloadDestinations();
    destinationList->setRow(row);
    // The fields showed the deleted target: they show the one now selected. A target behind it
    // has moved up one place.
    const int shown = destination_.shownTarget();
    // Example with target 9 deleted: shown 9 loads the newly selected target, shown 11 becomes 10,
    // and shown 3 stays. Without the renumbering, a later store on a layout switch would write the
    // fields into the wrong target.
    if (shown == deleted) {
        ShowSelectedDestination();
    } else if (shown > deleted) {
        destination_.SetShownTarget(shown - 1);
    }
}

// Rule grid
// ---------------------------------------------------------------------------------------------------

void ExtendedPanes::DrawRuleCell(QPainter& painter, int col, int row, const QRect& cell) {
    const RuleCell content = RuleGridCell(tables_, row, col);
    if (!content.drawn) {
        return;
    }
    // Without a check image the text starts 4 pixels into the cell; with one it starts
    // CheckImages::kTextShift further right.
    int shift = 0;
    if (content.check) {
        images_.Draw(painter, cell.left() + CheckImages::kOffsetX,
                     cell.top() + CheckImages::kOffsetY, content.ticked ? 1 : 0);
        shift = CheckImages::kTextShift;
    }
    DrawCellText(painter, cell, shift, ShownRuleCell(tables_, row, col));
}

void ExtendedPanes::RememberRulePress(int x, int y) {
    gridClickPoint_ = QPoint(x, y);
}

// Works on the point RememberRulePress stored, so the press must have been reported before the
// click. A point outside the cells changes nothing.
void ExtendedPanes::ClickRule() {
    int col = -1;
    int row = -1;
    if (!ruleGrid->MouseToCell(gridClickPoint_, col, row)) {
        return;
    }
    // During a run a click only selects: the run reads whether each rule is on.
    const int pressX = running_ ? kCheckZoneWidth : gridClickPoint_.x();
    const int selected = pelkano::ClickRuleGrid(tables_, row, col, pressX);
    if (selected >= 0) {
        ruleGrid->setRow(selected);
        ruleGrid->viewport()->update();
    }
}

void ExtendedPanes::OpenConditionEditor(bool newRule) {
    if (running_) {
        return;
    }
    const bool empty = tables_.rules().empty();
    const int line = (empty || newRule) ? -1 : ruleGrid->row() - 1;
    PositionBlock& pos = tables_.positions;
    // The grid is reloaded only when the editor returns true, as the number of rows may then have
    // changed.
    if (ConditionEditor::Edit(window_, tables_, line, settingsDir_, pos[kAPosX], pos[kAPosY])) {
        ReloadRules();
    }
}

void ExtendedPanes::ChangeRuleAction() {
    // Uses both selections: the rule row to change and the destination row that supplies the new
    // action.
    pelkano::ChangeRuleAction(tables_, ruleGrid->row(), destinationList->row());
    ruleGrid->viewport()->update();
}

void ExtendedPanes::MoveRuleUp() {
    // The returned row is selected even if unchanged. No fields depend on the selected rule, so
    // nothing else has to follow it.
    ruleGrid->setRow(pelkano::MoveRuleUp(tables_, ruleGrid->row()));
    ruleGrid->viewport()->update();
}

void ExtendedPanes::MoveRuleDown() {
    ruleGrid->setRow(pelkano::MoveRuleDown(tables_, ruleGrid->row()));
    ruleGrid->viewport()->update();
}

void ExtendedPanes::DeleteRule() {
    const int row = DeleteRuleLines(tables_, ruleGrid->row());
    // The row count is renewed before the selection is set, so that setRow works on the shortened
    // grid.
    ReloadRules();
    ruleGrid->setRow(row);
}

}  // namespace pelkano
