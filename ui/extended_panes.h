// The panes of the extended layout: the destination list LB2 with its buttons B11-B15, and the rule
// grid SG1 with the button bar GB5 (BtNew, BtChg, BtUp2, BtDn2, BtDel2) and the condition editor it
// opens. The editing rules live in model/rule_editing.h; this class maps the widgets to them.
//
// While a run is in progress everything here that changes the targets or the rule table is
// disabled (B11-B15, the GB5 buttons, the editor, the check images of SG1), and so is LB2, whose
// rows load a target whose counter the run is advancing. SG1 still selects rows.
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

    // The layout switch. Entering: when LB2's selected row is a target, the fields show it again,
    // as they did when the layout was left. Leaving: the fields go into the target they show, and
    // then show Target, the one the simple layout works on.
    void EnterExtendedLayout();
    void LeaveExtendedLayout();

    // A run started (true) or ended (false).
    void SetRunning(bool running);

    // Destination list.
    void LB2DrawCell(QPainter& painter, int row, const QRect& cell);
    void LB2Click();
    void B11Click();
    void B12Click();
    void B13Click();
    void B14Click();
    void B15Click();

    // Rule grid.
    void SG1DrawCell(QPainter& painter, int col, int row, const QRect& cell);
    void SG1MouseDown(int x, int y);
    void SG1Click();
    // newRule: the sender is BtNew (the editor opens empty); false for a double click on SG1 (the
    // editor opens on the selected line's rule, or empty when there are no rules).
    void SG1DblClick(bool newRule);
    void BtChgClick();
    void BtUp2Click();
    void BtDn2Click();
    void BtDel2Click();

    Grid* LB2 = nullptr;
    Grid* SG1 = nullptr;

  private:
    void ReloadDestinations();
    void ReloadRules();

    JobTables& tables_;
    const CheckImages& images_;
    DestinationPanel& destination_;
    QWidget* window_;
    std::string settingsDir_;
    // B11-B15 and the GB5 buttons: the controls a run disables.
    std::vector<QPushButton*> editButtons_;
    bool running_ = false;
    // Where the last mouse press on SG1 was, in SG1's viewport pixels.
    QPoint gridClickPoint_{0, 0};
};

}  // namespace pelkano
