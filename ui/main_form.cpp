/*
 * Builds the main window from its design table, carries values between the controls, tables_ and
 * the settings file, and starts and ends runs. The constructor creates the controls, then the
 * panes that work on them, and then loads and shows the settings. A run begins with the fields
 * being read and stored in the shown target, after which a worker does the search; its reports
 * come back through bridge_ and updates_ and finish in RunEnded. Closing must stop the worker and
 * drain its updates before the fields are read and saved. A separate path switches between the
 * simple and extended layouts, whose widths and heights differ.
 */
#include "ui/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "engine/file_ops.h"
#include "model/settings_file.h"
#include "ui/destination_panel.h"
#include "ui/extended_panes.h"
#include "ui/folder_list.h"
#include "ui/grid.h"
#include "ui/main_form_design.h"
#include "ui/progress_window.h"

#ifndef PELKANO_VERSION
// Lets the window title's literal compile when the build defines no version.
#define PELKANO_VERSION "0"
#endif

namespace pelkano {

namespace {

// CustomizeWindowHint drops the default title bar hints, so just the ones listed apply and there
// is no maximize button.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// The progress window opens this far right of and below the main window's corner.
constexpr int kProgressOffset = 100;

// The copy-mode buttons by CopyMode: RB1 move, RB0 copy, RB2 copy then delete.
constexpr const char* kCopyModeButtons[] = {"RB1", "RB0", "RB2"};

// QString converts to and from std::string as UTF-8, so the text survives the way from field to
// table and back.
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

void SetText(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

}  // namespace

// The order of the steps matters: the panes receive controls_, so the controls must be built
// before them, and the grids need their columns before ShowForm sets the saved widths. The
// bridge's handlers test progress_ because the window can run without a progress window.
TForm1::TForm1(std::string settingsDir, QWidget* parent)
    : QWidget(parent, kWindowFlags),
      settingsDir_(std::move(settingsDir)),
      bridge_(updates_, RunBridge::Handlers{
                            [this](const QString& text) {
                                if (progress_ != nullptr) {
                                    progress_->ShowSearchFolder(text);
                                }
                            },
                            [this](const QString& text) {
                                if (progress_ != nullptr) {
                                    progress_->ShowFolder(text);
                                }
                            },
                            [this](int32_t counter) { RunEnded(counter); },
                        }) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Pelkano " PELKANO_VERSION));
    setFont(WindowFont());
    resize(kMainClientWidth, kMainClientHeight);

    // The controls as designed; the extended layout's panes start hidden.
    controls_ = BuildControls(this, MainFormDesign());
    ApplyTabOrder(this, MainFormDesign(), controls_);
    for (const char* name : ExtendedOnlyControls()) {
        controls_[name]->hide();
    }
    // CB3 stands on GB3's top edge as its title and hides the frame line behind it.
    controls_["CB3"]->setAutoFillBackground(true);

    auto pick = [this](const QString& title) { return PickFolder(title); };
    destination_ = std::make_unique<DestinationPanel>(tables_, controls_, pick);
    folderList_ =
        std::make_unique<FolderListPane>(tables_, checkImages_, controls_, destination_->E01, pick,
                                         [this](const QStringList& lines) { ShowRefused(lines); });

    panes_ = std::make_unique<ExtendedPanes>(tables_, checkImages_, controls_, *destination_, this,
                                             settingsDir_);
    connect(this, &TForm1::runningChanged, panes_.get(), &ExtendedPanes::SetRunning);

    for (const char* name : kCopyModeButtons) {
        auto* button = controls_.get<QRadioButton>(name);
        // toggled fires for the button being switched off as well as for the one being switched
        // on; the test passes on just the new choice.
        connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
            if (checked) {
                RB1Click(button);
            }
        });
    }
    connect(controls_.get<QPushButton>("BtOption"), &QPushButton::clicked, this,
            [this] { BtOptionClick(); });
    connect(controls_.get<QPushButton>("BtExec"), &QPushButton::clicked, this,
            [this] { BtExecClick(); });
    connect(controls_.get<QPushButton>("BtEnd"), &QPushButton::clicked, this,
            [this] { BtEndClick(); });

    // Grid geometry: every row as high as a one-line label (Label1's designed height) plus 2; the
    // single columns of LB1 and LB2 as wide as their grids' client areas.
    const int rowHeight = FindDesign("Label1")->height + 2;
    for (const char* name : {"LB1", "LB2", "SG1"}) {
        controls_.get<Grid>(name)->setDefaultRowHeight(rowHeight);
    }
    for (const char* name : {"LB1", "LB2"}) {
        // The width that stays when the vertical scroll bar shows, so that a long list does not
        // grow a horizontal bar as well.
        Grid* grid = controls_.get<Grid>(name);
        grid->setColumnWidth(0, grid->width() - 2 * grid->frameWidth() -
                                    grid->verticalScrollBar()->sizeHint().width());
    }
    Grid* SG1 = controls_.get<Grid>("SG1");
    SG1->setColumnCount(static_cast<int>(kDesignedRuleColumns.size()));
    // One fixed heading row, and one row below it as the smallest grid that still has a selectable
    // row.
    SG1->setFixedRows(1);
    SG1->setRowCount(2);
    SG1->setGridLineWidth(1);
    SG1->setColumnsResizable(true);
    for (int c = 0; c < SG1->columnCount(); ++c) {
        SG1->setColumnWidth(c, kDesignedRuleColumns[static_cast<std::size_t>(c)]);
    }

    // Window geometry, before anything can resize the window.
    fixedWidth_ = width();
    minimumHeight_ = height();
    // The height the controls are currently laid out for; FormResize measures growth from here.
    lastHeight_ = height();
    ApplyConstraints(false);

    FormValues form;  // E07 starts with the default extension list
    LoadSettings(settingsDir_, tables_, form);
    // Comes after loading because ShowForm takes the copy mode and the target from tables_, not
    // from form.
    ShowForm(form);
    folderList_->Reload();
    panes_->Reload();
    if (tables_.parameters[kParamExtMode] != 0) {
        // The window is built in the simple layout, so one switch brings back a saved extended
        // layout together with its height.
        BtOptionClick();
    }
    controls_["BtExec"]->setFocus();
}

// The run uses this window's runState_ and bridge_, so the worker has to stop before the members
// are destroyed. This also covers a window that is destroyed without being closed.
TForm1::~TForm1() {
    runState_.store(-1);
    worker_.StopWorker();
}

// Only reads the controls and tables_; storing the result is up to the caller. The copy mode and
// the current target are not part of it, since they live in tables_.parameters.
FormValues TForm1::ReadForm() const {
    FormValues f;
    f.destination = destination_->Read();
    f.extensionList = Text(controls_.get<QLineEdit>("E07"));
    const char* from[] = {"E08", "E09", "E10"};
    const char* until[] = {"E11", "E12", "E13"};
    // The arrays run in parallel: index 0 pairs E08 with E11, index 1 E09 with E12, index 2 E10
    // with E13. ShowForm uses the same pairing.
    for (std::size_t i = 0; i < 3; ++i) {
        f.dateFrom[i] = Text(controls_.get<QLineEdit>(from[i]));
        f.dateUntil[i] = Text(controls_.get<QLineEdit>(until[i]));
    }
    f.dateFromOn = controls_.get<QCheckBox>("CB4")->isChecked();
    f.dateUntilOn = controls_.get<QCheckBox>("CB5")->isChecked();
    f.delFolder = controls_.get<QCheckBox>("CB2")->isChecked();
    f.saveLog = controls_.get<QCheckBox>("CB1")->isChecked();
    // pos() includes the window frame, as move() does in ShowForm, so the saved place does not
    // drift by the frame's size.
    f.left = pos().x();
    f.top = pos().y();
    // AHeight is the extended layout's height: while the simple layout shows, the height it had
    // when it was left stays (the simple layout's own height would shrink it at every save).
    f.height = controls_["GB4"]->isHidden() ? height() : tables_.positions[kAHeight];
    const Grid* SG1 = controls_.get<Grid>("SG1");
    for (int c = 0; c < 3; ++c) {
        f.ruleColumns[static_cast<std::size_t>(c)] = SG1->columnWidth(c);
    }
    return f;
}

void TForm1::ShowForm(const FormValues& f) {
    move(f.left, f.top);
    Grid* SG1 = controls_.get<Grid>("SG1");
    for (int c = 0; c < 3; ++c) {
        SG1->setColumnWidth(c, f.ruleColumns[static_cast<std::size_t>(c)]);
    }
    controls_.get<QCheckBox>("CB4")->setChecked(f.dateFromOn);
    controls_.get<QCheckBox>("CB5")->setChecked(f.dateUntilOn);
    const char* from[] = {"E08", "E09", "E10"};
    const char* until[] = {"E11", "E12", "E13"};
    for (std::size_t i = 0; i < 3; ++i) {
        SetText(controls_.get<QLineEdit>(from[i]), f.dateFrom[i]);
        SetText(controls_.get<QLineEdit>(until[i]), f.dateUntil[i]);
    }
    destination_->MarkPreset(tables_.parameters[kParamTarget]);
    const int mode = tables_.parameters[kParamCopyMode];
    // A mode outside 0 to 2 leaves the buttons as they are. Checking a button that was off runs
    // RB1Click through toggled.
    if (mode >= 0 && mode < 3) {
        controls_.get<QRadioButton>(kCopyModeButtons[mode])->setChecked(true);
    }
    controls_.get<QCheckBox>("CB2")->setChecked(f.delFolder);
    controls_.get<QCheckBox>("CB1")->setChecked(f.saveLog);
    destination_->Show(f.destination);
    destination_->SetShownTarget(tables_.parameters[kParamTarget]);
    SetText(controls_.get<QLineEdit>("E07"), f.extensionList);
}

// The button's tab position in the design table doubles as the copy mode, so renumbering the tabs
// of these buttons would change what gets stored. A value outside the range leaves the mode
// unchanged.
void TForm1::RB1Click(QRadioButton* sender) {
    const std::string name = sender->objectName().toStdString();
    const int mode = DesignedTab(name.c_str());
    if (mode >= kCopyModeMove && mode <= kCopyModeCopyDelete) {
        tables_.parameters[kParamCopyMode] = mode;
    }
}

// Equal minimum and maximum widths pin the width; the height can grow only when sizeable is true.
// The old limits are lifted first so that they cannot conflict with the new ones when fixedWidth_
// has just changed.
void TForm1::ApplyConstraints(bool sizeable) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setMinimumSize(fixedWidth_, minimumHeight_);
    setMaximumSize(fixedWidth_, sizeable ? QWIDGETSIZE_MAX : minimumHeight_);
}

void TForm1::MoveBy(std::initializer_list<const char*> names, int dx, int dy) {
    for (const char* name : names) {
        QWidget* w = controls_[name];
        w->move(w->x() + dx, w->y() + dy);
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// Passes a change of height on to the controls: going from 400 to 450 makes SG1, GB1 and LB1 50
// pixels higher and moves the controls below them down by 50. A second call at the same height
// does nothing.
void TForm1::FormResize() {
    if (fixedWidth_ == 0) {
        return;  // still being built
    }
    if (width() != fixedWidth_ || height() < minimumHeight_) {
        // On a visible window this resize comes back here through resizeEvent. The inner call then
        // moves the controls and updates lastHeight_, so the outer one finds a difference of 0.
        resize(fixedWidth_, std::max(height(), minimumHeight_));
    }
    const int d = height() - lastHeight_;
    if (d != 0) {
        for (const char* name : {"SG1", "GB1", "LB1"}) {
            QWidget* w = controls_[name];
            w->resize(w->width(), w->height() + d);
        }
        MoveBy(
            {"BtAdd", "BtDel", "BtUp", "BtDn", "CB1", "CB2", "GB6", "BtOption", "BtExec", "BtEnd"},
            0, d);
    }
    lastHeight_ = height();
}

// Switches to the other layout. The panes are told of leaving before the layout changes, and of
// entering once everything is in place.
void TForm1::BtOptionClick() {
    QWidget* GB2 = controls_["GB2"];
    QWidget* GB4 = controls_["GB4"];
    // The difference in window width between the layouts. If SG1 is 400 wide and GB4 250, entering
    // adds 150 and leaving, where d is negated, takes 150 away.
    int d = controls_["SG1"]->width() - GB4->width();
    update();
    // GB4 belongs to the simple layout, so it not being hidden means the extended one is being
    // entered. isVisible would not do: it is false until the window itself is shown, and the
    // constructor already calls this method.
    const bool entering = !GB4->isHidden();
    if (!entering) {
        panes_->LeaveExtendedLayout();
    }
    tables_.parameters[kParamExtMode] = entering ? 1 : 0;
    GB4->setVisible(!entering);
    const int step = controls_["R01"]->height() + 2;
    if (entering) {
        GB2->setGeometry(controls_["GB5"]->x(), GB2->y(), GB2->width(), GB2->height() - step);
        // The height must be freed before the resize, or the simple layout's maximum would cut off
        // the saved height.
        ApplyConstraints(true);
        resize(width(), tables_.positions[kAHeight]);
    } else {
        GB2->setGeometry(controls_["LB2"]->x(), GB2->y(), GB2->width(), GB2->height() + step);
        // Saved before the window shrinks to its minimum; ReadForm returns this value while the
        // simple layout shows.
        tables_.positions[kAHeight] = height();
        ApplyConstraints(false);
        resize(width(), minimumHeight_);
        d = -d;
    }
    // Called directly because Qt holds back resize events while a window is hidden, as it is
    // during construction. The height is settled here while fixedWidth_ still has its old value.
    FormResize();
    // Changed ahead of the resize, since FormResize would otherwise set the window back to the old
    // width.
    fixedWidth_ += d;
    ApplyConstraints(entering);
    resize(fixedWidth_, height());
    FormResize();
    for (const char* name : SimpleOnlyControls()) {
        controls_[name]->setVisible(!entering);
    }
    for (const char* name : ExtendedOnlyControls()) {
        controls_[name]->setVisible(entering);
    }
    // Only the horizontal shift is left to do; FormResize has already moved these controls for the
    // new height.
    MoveBy({"GB1", "CB1", "CB2", "GB6", "BtOption", "BtExec", "BtEnd"}, d, 0);
    if (entering) {
        panes_->EnterExtendedLayout();
    }
    repaint();
}

void TForm1::BtExecClick() {
    if (running_) {
        return;
    }
    FormValues form = ReadForm();
    // The fields go into the target they show; the run-start repairs then apply to Target's own
    // values.
    const int shown = destination_->shownTarget();
    StoreShownTarget(tables_, shown, form.destination);
    RunGlobals globals = PrepareRun(tables_, form, true);
    // Fills the fields again from the tables, so they show what PrepareRun has made of the
    // target's values.
    destination_->ShowTarget(shown);
    if (progress_ != nullptr) {
        progress_->move(pos() + QPoint(kProgressOffset, kProgressOffset));
        progress_->show();
    }
    // The controls are locked and the bridge is reset before the worker starts, because the run
    // reports through that bridge from then on.
    SetRunning(true);
    bridge_.Reset();
    worker_.Start(std::make_unique<FSearch>(tables_, std::move(globals), runState_, bridge_,
                                            &bridge_, std::make_unique<RealFileOps>()));
}

void TForm1::RunEnded(int32_t counter) {
    // counter is Target's; the fields may show another target (the extended layout's destination
    // list), whose counter the run may have advanced too. The run is over: its counters are final.
    const int shown = destination_->shownTarget();
    if (shown != tables_.parameters[kParamTarget] && shown >= 0 &&
        shown < static_cast<int>(tables_.targets().size())) {
        counter = tables_.targets()[static_cast<std::size_t>(shown)].counter;
    }
    controls_.get<QLineEdit>("E06")->setText(QString::number(counter));
    SetRunning(false);
    if (progress_ != nullptr) {
        progress_->ShowSearchFolder(QStringLiteral("抽出完了"));
        progress_->hide();
    }
    const QString failures = bridge_.TakeFailureMessage();
    // FormClose can deliver this call while it drains the updates; no box is opened on a window
    // that is closing.
    if (failures.isEmpty() || closing_) {
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(), failures, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("RunFailures"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the handler is not held up until the user answers, and the box
    // deletes itself when closed.
    box->open();
}

void TForm1::SetRunning(bool running) {
    running_ = running;
    // What a run reads stays put while it runs: the current target and its preset, the copy
    // mode, the layout (ExtMode). The folder list stays usable; its edits are locked.
    controls_["BtExec"]->setEnabled(!running);
    controls_["BtOption"]->setEnabled(!running);
    controls_["GB6"]->setEnabled(!running);
    destination_->SetPresetsEnabled(!running);
    // The panes are connected to this signal and follow the run's state through it.
    emit runningChanged(running);
}

// Draining has to come after the wait: updates posted by the worker after an earlier drain would
// stay undelivered.
void TForm1::WaitForRun() {
    worker_.Wait();
    updates_.Drain();
}

void TForm1::BtEndClick() {
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The settings are saved before the event goes on. A failed save shows a warning but does not
    // keep the window open.
    FormClose();
    QWidget::closeEvent(event);
}

// Does its work once; a further close event returns at the guard, so nothing is stored or saved
// twice.
void TForm1::FormClose() {
    if (closed_) {
        return;
    }
    // Set before the drain, because RunEnded checks it while the remaining updates are delivered.
    closing_ = true;
    runState_.store(-1);
    worker_.StopWorker();
    updates_.Drain();  // E06 then shows the counter the run reached
    FormValues form = ReadForm();
    StoreShownTarget(tables_, destination_->shownTarget(), form.destination);
    CollectSettings(tables_, form, true);
    // Set before saving because the warning below runs its own event loop, in which another close
    // could arrive.
    closed_ = true;
    if (auto ec = SaveSettings(settingsDir_, tables_, form)) {
        QMessageBox::warning(
            this, windowTitle(),
            QStringLiteral("設定ファイルを保存できませんでした。\n%1/%2\n(%3)")
                .arg(QString::fromStdString(settingsDir_),
                     QString::fromUtf8(kSettingsFileName.data(), kSettingsFileName.size()),
                     QString::fromStdString(ec.message())));
    }
}

// A picker set in pickFolder_ takes the place of the dialog. The dialog returns an empty string
// when the user cancels.
QString TForm1::PickFolder(const QString& title) {
    if (pickFolder_) {
        return pickFolder_(title);
    }
    return QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
}

// Lists the refused folders one per line in a box that does not block the caller and deletes
// itself when closed.
void TForm1::ShowRefused(const QStringList& lines) {
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("次のフォルダは追加できませんでした。"),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("RefusedFolders"));
    box->setInformativeText(lines.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace pelkano
