// SPDX-License-Identifier: GPL-3.0-or-later
// The panes of the extended layout: the destination list destinationList with its buttons
// addDestination-deleteDestination, and the rule grid ruleGrid with the button bar ruleButtons
// (newRule, changeRuleDestination, ruleUp, ruleDown, deleteRule) and the condition editor it opens.
// The editing rules live in model/rule_editing.h; this class maps the widgets to them.
//
// While a run is in progress everything here that changes the targets or the rule table is
// disabled (addDestination-deleteDestination, the ruleButtons buttons, the editor, the check images
// of ruleGrid), and so is destinationList, whose rows load a target whose counter the run is
// advancing. ruleGrid still selects rows.
#pragma once

#include <QObject>
#include <QPoint>
#include <string>
#include <vector>

#include "model/job_tables.h"
#include "ui/check_images.h"
#include "ui/form_layout.h"

class QPainter;
class QPushButton;
class QRect;
class QWidget;

namespace pelkano {

class DestinationPanel;
class Grid;

class ExtendedPanes : public QObject {
    Q_OBJECT
  public:
    // window: the main window, owner of the condition editor. settingsDir: where the editor's
    // digest file chooser starts.
    ExtendedPanes(JobTables& tables, const CheckImages& images, const Controls& controls,
                  DestinationPanel& destination, QWidget* window, std::string settingsDir,
                  QObject* parent = nullptr);

    // After the tables were filled without the window (settings file): the rows of both grids.
    void Reload();

    // The layout switch. Entering: when destinationList's selected row is a target, the fields show
    // it again, as they did when the layout was left. Leaving: the fields go into the target they
    // show, and then show Target, the one the simple layout works on.
    void EnterExtendedLayout();
    void LeaveExtendedLayout();

    // A run started (true) or ended (false).
    void SetRunning(bool running);

    // Destination list.
    void DrawDestinationCell(QPainter& painter, int row, const QRect& cell);
    void ShowSelectedDestination();
    void AddDestination();
    void ChangeDestination();
    void MoveDestinationUp();
    void MoveDestinationDown();
    void DeleteDestination();

    // Rule grid.
    void DrawRuleCell(QPainter& painter, int col, int row, const QRect& cell);
    void RememberRulePress(int x, int y);
    void ClickRule();
    // newRule: the button newRule was pressed (the editor opens empty); false for a double click on
    // ruleGrid (the editor opens on the selected line's rule, or empty when there are no rules).
    void OpenConditionEditor(bool newRule);
    void ChangeRuleAction();
    void MoveRuleUp();
    void MoveRuleDown();
    void DeleteRule();

    Grid* destinationList = nullptr;
    Grid* ruleGrid = nullptr;

  private:
    void ReloadDestinations();
    void ReloadRules();

    JobTables& tables_;
    const CheckImages& images_;
    DestinationPanel& destination_;
    QWidget* window_;
    std::string settingsDir_;
    // addDestination-deleteDestination and the ruleButtons buttons: the controls a run disables.
    std::vector<QPushButton*> editButtons_;
    bool running_ = false;
    // Where the last mouse press on ruleGrid was, in ruleGrid's viewport pixels.
    QPoint gridClickPoint_{0, 0};
};

}  // namespace pelkano
