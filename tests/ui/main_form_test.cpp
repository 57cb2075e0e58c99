/*
 * Drives the real main window through clicks, keys, wheel turns, drops and field edits, then
 * compares widget state, the tables behind the form and the saved Pelkano.ini with what is
 * expected. Every test makes its own temporary folder and a Window on it, so nothing carries over
 * between tests. The folder is declared before the Window, so the window is destroyed while its
 * folder still exists. Slots ending in _data supply rows to the slot of the same name. Tests of
 * saving close the window and read the settings afterwards; tests of a run start it and wait for
 * its end before looking at the results.
 */
#include "ui/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/settings_file.h"
#include "tests/support/temp_dir.h"
#include "ui/destination_panel.h"
#include "ui/folder_list.h"
#include "ui/grid.h"
#include "ui/progress_window.h"

namespace pelkano {

namespace {

using testing::TempDir;

// A main window on a settings folder of its own, shown offscreen, with its progress window.
struct Window {
    // The progress window is built from the form's run state, so the form has to exist first, and
    // it is handed over before show(). The picker lambda reads picked when it is called, so a test
    // can change the answer at any time, but it captures this, so a Window must stay where it was
    // built. Waiting for exposure gives later visibility and geometry checks a window that is
    // really up; without it the whole test program aborts.
    explicit Window(const std::string& dir) : form(dir) {
        progress = new TForm2(form.runState(), &form);
        form.SetProgressWindow(progress);
        form.SetPickFolder([this](const QString&) { return picked; });
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) {
            qFatal("window not exposed");
        }
    }
    // T must be the widget class that the name stands for; w() below is for checks that need no
    // more than QWidget.
    template <class T>
    T* get(const char* name) {
        return form.controls().get<T>(name);
    }
    QWidget* w(const char* name) { return form.controls()[name]; }
    // Copies the paths in list order, whatever their tick, so that a test can compare the whole
    // list at once. The cast is needed because form is const inside this const method while
    // tables() is called on a mutable form; the loop only reads.
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const FolderEntry& f : const_cast<TForm1&>(form).tables().folders()) {
            out.push_back(f.path);
        }
        return out;
    }

    TForm1 form;
    TForm2* progress = nullptr;
    // Answer of the replaced folder picker, read at the moment a test presses the button that asks
    // for a folder.
    QString picked;
};

// Sends the enter and drop events straight to the target, with no pointer or real drag involved.
// Both events only point at data, which is enough because sendEvent returns after the handler has
// finished. QVERIFY here leaves this helper alone: the test is marked as failed, but its body goes
// on.
void SendDrop(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) {
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    }
    data.setUrls(urls);
    const QPoint at(20, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The event goes to the viewport, which is the widget that gets wheel input in a Qt scroll area.
// Only the angle delta is filled in; by Qt's convention 120 is one notch, and a negative value
// turns the wheel towards the user.
void SendWheel(Grid* grid, int delta) {
    const QPointF at(20, 20);
    QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &event);
}

// A missing file reads as empty text, so a HasLine check fails normally instead of reading a file
// that is not there.
std::string ReadSettings(const TempDir& dir) {
    return dir.Exists("Pelkano.ini") ? dir.Read("Pelkano.ini") : std::string();
}

// The CR LF must follow directly, so "Init=25" is not found in a file that holds "Init=250". This
// also checks that the settings are written with CR LF line ends.
bool HasLine(const std::string& text, const std::string& line) {
    return text.find(line + "\r\n") != std::string::npos;
}

// Counts regular files at any depth and leaves directories out. The folder itself must exist,
// since the iterator throws otherwise.
int CountFiles(const std::string& dir) {
    int n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
}

}  // namespace

// Qt Test calls the private slots in the order of declaration and uses a _data slot only to fill
// the table of its namesake. A new test therefore has to be declared here to run at all.
class MainFormTest : public QObject {
    Q_OBJECT
  private slots:
    void designedPlacesAndCaptions_data();
    void designedPlacesAndCaptions();
    void layoutSwitchBothWays();
    void tallerExtendedWindowSpreadsTheHeight();
    void presetSwitchingRepairsTheFields_data();
    void presetSwitchingRepairsTheFields();
    void clickingTheTickedPresetChangesNothing();
    void numberingBoxEnablesItsFields();
    void copyModeButtons();
    void checkImageClick_data();
    void checkImageClick();
    void keysOnlySelect();
    void upDownDelete_data();
    void upDownDelete();
    void columnFollowsTheWidestFolder();
    void wheelScrollsTwoRows_data();
    void wheelScrollsTwoRows();
    void dropOntoTheList();
    void dropOntoTheDestinationField();
    void listHoldsAtMost240();
    void defaultsWithoutSettingsFile();
    void extendedModeOpensAtItsHeight();
    void closeWritesTheSettings();
    void closingDuringARunSavesTheCounterReached();
    void runEndsSilentlyWithoutFailures();
    void runWithFailuresSaysSo();
};

// Rectangles are relative to the parent widget, as geometry() reports them, so E01 at (8, 16) is
// counted from the corner of its group and not from the window.
void MainFormTest::designedPlacesAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("caption");
    QTest::newRow("GB2") << "GB2" << QRect(6, 4, 256, 160) << "抽出先フォルダ";
    QTest::newRow("E01") << "E01" << QRect(8, 16, 204, 20) << "";
    QTest::newRow("Button4") << "Button4" << QRect(216, 17, 32, 20) << "参照";
    QTest::newRow("R05") << "R05" << QRect(128, 138, 28, 17) << "5";
    QTest::newRow("E06") << "E06" << QRect(148, 42, 57, 20) << "";
    QTest::newRow("GB4") << "GB4" << QRect(6, 172, 256, 69) << "作成日付で選択";
    QTest::newRow("E12") << "E12" << QRect(120, 40, 24, 20) << "";
    QTest::newRow("E07") << "E07" << QRect(6, 268, 256, 20) << "";
    QTest::newRow("GB1") << "GB1" << QRect(268, 4, 208, 189) << "検索対象フォルダ";
    QTest::newRow("LB1") << "LB1" << QRect(8, 16, 192, 144) << "";
    QTest::newRow("BtDn") << "BtDn" << QRect(161, 162, 36, 20) << "↓下";
    QTest::newRow("GB6") << "GB6" << QRect(268, 228, 208, 32) << "";
    QTest::newRow("BtOption") << "BtOption" << QRect(272, 264, 64, 25) << "拡張設定";
    QTest::newRow("BtExec") << "BtExec" << QRect(344, 264, 64, 25) << "抽出開始";
    QTest::newRow("BtEnd") << "BtEnd" << QRect(412, 264, 64, 25) << "終了";
    QTest::newRow("SG1") << "SG1" << QRect(4, 182, 424, 106) << "";
    QTest::newRow("BtChg") << "BtChg" << QRect(68, 12, 69, 24) << "抽出先変更";
}

void MainFormTest::designedPlacesAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QFETCH(QString, caption);
    TempDir dir;
    Window win(dir.path());
    // The Latin-1 copy of the name is a temporary that lives until the end of this statement, so
    // the pointer must not be kept.
    QWidget* w = win.w(name.toLatin1().constData());
    QCOMPARE(w->geometry(), rect);
    QCOMPARE(w->objectName(), name);
    // Only widgets derived from QAbstractButton have their caption compared, because text() is
    // taken from that class.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QCOMPARE(b->text(), caption);
    }
    QCOMPARE(win.form.size(), QSize(480, 293));
    QCOMPARE(win.form.windowTitle(), QStringLiteral("Pelkano " PELKANO_VERSION));
    QVERIFY(!(win.form.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Tab order starts at BtExec, then BtEnd, then into GB2.
    QCOMPARE(win.w("BtExec")->nextInFocusChain(), win.w("BtEnd"));
    QCOMPARE(win.w("BtEnd")->nextInFocusChain(), win.w("E01"));
    QCOMPARE(win.w("E06")->nextInFocusChain(), win.w("R01"));
}

// Extended mode adds 168 pixels of width and leaves the height alone. What stands on the right
// moves by the same amount: GB1 from 268 to 436, BtExec from 344 to 512. A second click has to
// undo this and swap the visible widgets back.
void MainFormTest::layoutSwitchBothWays() {
    TempDir dir;
    Window win(dir.path());
    win.form.BtOptionClick();
    QCOMPARE(win.form.tables().parameters[kParamExtMode], 1);
    QCOMPARE(win.form.size(), QSize(480 + 168, 293));
    QCOMPARE(win.w("GB2")->geometry(), QRect(170, 4, 256, 141));
    QCOMPARE(win.w("GB1")->pos(), QPoint(436, 4));
    QCOMPARE(win.w("BtExec")->pos(), QPoint(344 + 168, 264));
    // The widgets of the simple layout that give way to the extended ones; R08 is included because
    // only some of the presets stay visible.
    for (const char* name : {"GB4", "Label8", "E07", "R01", "R08"}) {
        QVERIFY2(!win.w(name)->isVisible(), name);
    }
    for (const char* name : {"LB2", "B11", "B15", "GB5", "BtDel2", "SG1"}) {
        QVERIFY2(win.w(name)->isVisible(), name);
    }

    win.form.BtOptionClick();
    QCOMPARE(win.form.tables().parameters[kParamExtMode], 0);
    QCOMPARE(win.form.size(), QSize(480, 293));
    QCOMPARE(win.w("GB2")->geometry(), QRect(4, 4, 256, 160));  // the designed x 6 is not restored
    QCOMPARE(win.w("GB1")->pos(), QPoint(268, 4));
    QCOMPARE(win.w("BtExec")->pos(), QPoint(344, 264));
    QVERIFY(win.w("GB4")->isVisible() && win.w("E07")->isVisible() && win.w("R08")->isVisible());
    QVERIFY(!win.w("SG1")->isVisible() && !win.w("LB2")->isVisible());
}

// Extra height in the extended layout goes to the lists and the rule grid, while the bottom
// buttons move down with the edge. With 50 pixels more, LB1 grows from 144 to 194 and BtExec moves
// from 264 to 314. The width is fixed, and the height has a lower limit.
void MainFormTest::tallerExtendedWindowSpreadsTheHeight() {
    TempDir dir;
    Window win(dir.path());
    win.form.BtOptionClick();
    win.form.resize(win.form.width(), 293 + 50);
    QCOMPARE(win.form.height(), 343);
    QCOMPARE(win.w("LB1")->height(), 144 + 50);
    QCOMPARE(win.w("GB1")->height(), 189 + 50);
    QCOMPARE(win.w("SG1")->height(), 106 + 50);
    QCOMPARE(win.w("BtExec")->y(), 314);
    QCOMPARE(win.w("BtAdd")->y(), 162 + 50);
    QCOMPARE(win.w("GB2")->height(), 141);  // stays
    QCOMPARE(win.w("GB5")->y(), 144);

    win.form.resize(win.form.width() + 40, win.form.height());
    QCOMPARE(win.form.width(), 648);  // springs back
    win.form.resize(win.form.width(), 200);
    QCOMPARE(win.form.height(), 293);  // never below the simple layout's height
    QCOMPARE(win.w("BtExec")->y(), 264);

    // 393 is 100 above the base height, which puts BtExec at 264 + 100 = 364 once the extended
    // layout is back. The simple layout is 293 high in between, so the 393 has to be remembered
    // apart from the window's current size.
    win.form.resize(win.form.width(), 393);
    win.form.BtOptionClick();  // leaving remembers the height
    QCOMPARE(win.form.size(), QSize(480, 293));
    QCOMPARE(win.w("LB1")->height(), 144);
    QCOMPARE(win.form.ReadForm().height, 393);  // and a save in the simple layout keeps it
    win.form.BtOptionClick();
    QCOMPARE(win.form.height(), 393);
    QCOMPARE(win.w("BtExec")->y(), 364);
}

// The first four columns are typed into the fields, the last four are what they show after
// switching to another preset and back. Digits outside 1 to 9, or not a number, become 6; an empty
// or negative partition becomes 0, and so does an empty counter.
void MainFormTest::presetSwitchingRepairsTheFields_data() {
    QTest::addColumn<QString>("partition");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("shownPartition");
    QTest::addColumn<QString>("shownDigits");
    QTest::addColumn<QString>("shownCounter");
    QTest::addColumn<QString>("shownHead");
    QTest::newRow("digits 0") << "3"
                              << "0"
                              << "7"
                              << "A"
                              << "3"
                              << "6"
                              << "7"
                              << "A";
    // 10 is the first value above the range; the rows with 1 and 9 show that both ends of it are
    // kept.
    QTest::newRow("digits 10") << "0"
                               << "10"
                               << "0"
                               << ""
                               << "0"
                               << "6"
                               << "0"
                               << "";
    QTest::newRow("digits text") << ""
                                 << "x"
                                 << ""
                                 << ""
                                 << "0"
                                 << "6"
                                 << "0"
                                 << "";
    QTest::newRow("negative split") << "-5"
                                    << "9"
                                    << "1"
                                    << ""
                                    << "0"
                                    << "9"
                                    << "1"
                                    << "";
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 42x" gives 42.
    QTest::newRow("counter with blank") << "12"
                                        << "1"
                                        << " 42x"
                                        << ""
                                        << "12"
                                        << "1"
                                        << "42"
                                        << "";
    // The limit counts bytes, not characters: 40 ASCII letters are cut to 30, while the row below
    // keeps only 10 characters of three bytes.
    QTest::newRow("head cut at 30 bytes") << "0"
                                          << "6"
                                          << "0" << QString(40, QLatin1Char('h')) << "0"
                                          << "6"
                                          << "0" << QString(30, QLatin1Char('h'));
    // 11 three-byte characters: 30 bytes hold 10 of them, never a part of one.
    QTest::newRow("head cut at a character") << "0"
                                             << "6"
                                             << "0"
                                             << "あいうえおかきくけこさ"
                                             << "0"
                                             << "6"
                                             << "0"
                                             << "あいうえおかきくけこ";
}

// Leaving a preset stores its fields in the tables with repairs applied, and coming back loads
// them from there. The round trip through R02 therefore shows the stored values and not the text
// that was typed.
void MainFormTest::presetSwitchingRepairsTheFields() {
    QFETCH(QString, partition);
    QFETCH(QString, digits);
    QFETCH(QString, counter);
    QFETCH(QString, head);
    TempDir dir;
    Window win(dir.path());
    win.get<QCheckBox>("CB3")->setChecked(true);
    win.get<QLineEdit>("E01")->setText("/a");
    win.get<QLineEdit>("E02")->setText(partition);
    win.get<QLineEdit>("E05")->setText(digits);
    win.get<QLineEdit>("E06")->setText(counter);
    win.get<QLineEdit>("E03")->setText(head);

    // R02 has to show the untouched second target: no folder, and CB3 unticked, which in turn
    // disables E03. This proves that the fields were really reloaded and not left as they were.
    win.get<QRadioButton>("R02")->click();
    QCOMPARE(win.form.tables().parameters[kParamTarget], 1);
    QCOMPARE(win.get<QLineEdit>("E01")->text(), QString());  // target 1's folder
    QVERIFY(!win.get<QCheckBox>("CB3")->isChecked());
    QVERIFY(!win.get<QLineEdit>("E03")->isEnabled());

    win.get<QRadioButton>("R01")->click();
    QCOMPARE(win.form.tables().parameters[kParamTarget], 0);
    QCOMPARE(win.get<QLineEdit>("E01")->text(), QStringLiteral("/a"));
    // QTEST compares with the column of that name in the current data row, so the shown columns
    // need no QFETCH.
    QTEST(win.get<QLineEdit>("E02")->text(), "shownPartition");
    QTEST(win.get<QLineEdit>("E05")->text(), "shownDigits");
    QTEST(win.get<QLineEdit>("E06")->text(), "shownCounter");
    QTEST(win.get<QLineEdit>("E03")->text(), "shownHead");
    QVERIFY(win.get<QCheckBox>("CB3")->isChecked());
}

// Clicking the preset that is already active must not run the store and repair that a real switch
// does. E05 keeps its "0" and the table keeps digits 0 until R03 is clicked; only then does target
// 0 get the repaired 6.
void MainFormTest::clickingTheTickedPresetChangesNothing() {
    TempDir dir;
    Window win(dir.path());
    win.get<QLineEdit>("E05")->setText("0");
    QTest::mouseClick(win.w("R01"), Qt::LeftButton, {}, QPoint(6, 8));
    QCOMPARE(win.get<QLineEdit>("E05")->text(), QStringLiteral("0"));
    QCOMPARE(win.form.tables().targets()[0].digits, 0);
    QTest::mouseClick(win.w("R03"), Qt::LeftButton, {}, QPoint(6, 8));
    QCOMPARE(win.form.tables().parameters[kParamTarget], 2);
    QCOMPARE(win.form.tables().targets()[0].digits, 6);
}

void MainFormTest::numberingBoxEnablesItsFields() {
    TempDir dir;
    Window win(dir.path());
    auto* cb3 = win.get<QCheckBox>("CB3");
    // setChecked() emits toggled but not clicked, while the click below emits both. The fields
    // therefore have to follow the box's state and not only the user's click.
    cb3->setChecked(true);
    QVERIFY(win.w("E03")->isEnabled() && win.w("E04")->isEnabled() && win.w("E05")->isEnabled());
    cb3->click();
    QVERIFY(!win.w("E03")->isEnabled() && !win.w("E04")->isEnabled() && !win.w("E05")->isEnabled());
    QVERIFY(win.w("E02")->isEnabled() && win.w("E06")->isEnabled());
}

void MainFormTest::copyModeButtons() {
    TempDir dir;
    Window win(dir.path());
    // The number in a button's name is not its mode: RB0 sets 1 and RB1 sets 0. RB0 comes twice so
    // that it is also reached from another button than the initial RB1.
    const std::pair<const char*, int> cases[] = {{"RB0", 1}, {"RB2", 2}, {"RB1", 0}, {"RB0", 1}};
    for (const auto& [name, mode] : cases) {
        win.get<QRadioButton>(name)->click();
        QCOMPARE(win.form.tables().parameters[kParamCopyMode], mode);
    }
}

// 15 and 16 sit on either side of the edge: the tick image takes the first 16 pixels of a row, and
// a click further right only selects.
void MainFormTest::checkImageClick_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("flips");
    QTest::newRow("x 2") << 2 << true;
    QTest::newRow("x 15") << 15 << true;
    QTest::newRow("x 16") << 16 << false;
    QTest::newRow("x 100") << 100 << false;
}

void MainFormTest::checkImageClick() {
    QFETCH(int, x);
    QFETCH(bool, flips);
    TempDir dir;
    Window win(dir.path());
    for (const char* p : {"/a", "/b", "/c"}) {
        win.form.folderList().AddFolder(p, 1);
    }
    Grid* lb1 = win.get<Grid>("LB1");
    // Rows are 14 pixels high, so y 21 is the middle of the second row.
    const QPoint row1(x, 14 + 7);
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, row1);
    QCOMPARE(lb1->row(), 1);
    QCOMPARE(win.form.tables().folders()[1].enabled, flips ? 0 : 1);
    QCOMPARE(win.form.tables().folders()[0].enabled, 1);
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, row1);
    QCOMPARE(win.form.tables().folders()[1].enabled, 1);  // a second click flips it back
    // A press with another button, or below the last row, flips nothing.
    QTest::mouseClick(lb1->viewport(), Qt::RightButton, {}, QPoint(5, 7));
    // Three rows end at y 42, so y 70 hits the empty area below them.
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, QPoint(5, 14 * 5));
    QCOMPARE(win.form.tables().folders()[0].enabled, 1);
    QCOMPARE(win.form.tables().folders()[2].enabled, 1);
}

// Moving the selection by keys must leave the ticks alone, unlike a click on the image. After the
// keys return to row 0, the move down swaps /a with /b and the tick travels with its folder. One
// stray flip on the way would give other flags at the end.
void MainFormTest::keysOnlySelect() {
    TempDir dir;
    Window win(dir.path());
    for (const char* p : {"/a", "/b", "/c"}) {
        win.form.folderList().AddFolder(p, 1);
    }
    Grid* lb1 = win.get<Grid>("LB1");
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, QPoint(5, 7));  // unticks /a
    lb1->setFocus();
    QTest::keyClick(lb1, Qt::Key_Down);
    QTest::keyClick(lb1, Qt::Key_Down);
    QCOMPARE(lb1->row(), 2);
    QTest::keyClick(lb1, Qt::Key_Home);
    QCOMPARE(lb1->row(), 0);
    win.form.folderList().BtDnClick();
    const std::vector<int8_t> flags = {win.form.tables().folders()[0].enabled,
                                       win.form.tables().folders()[1].enabled,
                                       win.form.tables().folders()[2].enabled};
    QCOMPARE(flags, (std::vector<int8_t>{1, 0, 1}));  // /b, /a (unticked), /c
}

// The selection follows a moved folder. After a delete it stays at the same index, or moves to the
// new last row if that index is gone. Moves past either end change nothing.
void MainFormTest::upDownDelete_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("up from B") << 1 << "BtUp"
                               << "B A C" << 0;
    QTest::newRow("down from B") << 1 << "BtDn"
                                 << "A C B" << 2;
    QTest::newRow("up on the first row") << 0 << "BtUp"
                                         << "A B C" << 0;
    QTest::newRow("down on the last row") << 2 << "BtDn"
                                          << "A B C" << 2;
    QTest::newRow("delete the last row") << 2 << "BtDel"
                                         << "A B" << 1;
    QTest::newRow("delete the middle row") << 1 << "BtDel"
                                           << "A C" << 1;
}

void MainFormTest::upDownDelete() {
    QFETCH(int, selected);
    QFETCH(QString, button);
    QFETCH(QString, order);
    QFETCH(int, selectedAfter);
    TempDir dir;
    Window win(dir.path());
    for (const char* p : {"A", "B", "C"}) {
        win.form.folderList().AddFolder(p, 1);
    }
    Grid* lb1 = win.get<Grid>("LB1");
    lb1->setRow(selected);
    win.get<QPushButton>(button.toLatin1().constData())->click();
    QString got;
    for (const std::string& p : win.Paths()) {
        got += (got.isEmpty() ? "" : " ") + QString::fromStdString(p);
    }
    QCOMPARE(got, order);
    QCOMPARE(lb1->row(), selectedAfter);
    // This holds because the rows here leave at least one folder; an empty list still shows one
    // grid row, as columnFollowsTheWidestFolder checks.
    QCOMPARE(lb1->rowCount(), static_cast<int>(win.Paths().size()));
}

// Adding a folder can only widen the column, which starts at the client width. Deleting sets it
// anew from the widest remaining text with no lower limit, so it can end up narrower than the
// client area, and at 0 for an empty list.
void MainFormTest::columnFollowsTheWidestFolder() {
    TempDir dir;
    Window win(dir.path());
    Grid* lb1 = win.get<Grid>("LB1");
    // The client width that stays when the vertical scroll bar shows.
    const int client = 192 - 4 - lb1->verticalScrollBar()->sizeHint().width();
    QCOMPARE(lb1->columnWidth(0), client);
    const std::string wide = "/" + std::string(60, 'w');
    win.form.folderList().AddFolder("/short", 1);
    QCOMPARE(lb1->columnWidth(0), client);
    win.form.folderList().AddFolder(wide, 1);
    const int wideWidth = win.form.tables().folders()[1].textWidth;
    // Text width depends on the font in use, so the premise that this path is wider than the list
    // is checked before anything is built on it.
    QVERIFY(wideWidth > client);
    QCOMPARE(lb1->columnWidth(0), wideWidth);
    lb1->setRow(1);
    // Deleting the last row moves the selection to row 0, so the next delete takes /short without
    // another setRow().
    win.form.folderList().BtDelClick();
    QCOMPARE(lb1->columnWidth(0), win.form.tables().folders()[0].textWidth);  // may be narrower
    win.form.folderList().BtDelClick();
    QCOMPARE(lb1->columnWidth(0), 0);
    QCOMPARE(lb1->rowCount(), 1);
    win.form.folderList().BtDelClick();  // an empty list: nothing
    QCOMPARE(lb1->rowCount(), 1);
}

// One wheel event moves the top row by two, whatever the size of its delta. The end is tested
// before the step: with 20 rows and 10 visible, top 10 stays put, but top 9 still moves to 11 and
// leaves one empty row. Upwards the step stops at the first row that is not fixed, so LB1 goes
// from 1 to 0 and SG1 from 2 to 1.
void MainFormTest::wheelScrollsTwoRows_data() {
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("topAfter");
    QTest::newRow("towards the user") << "LB1" << 20 << 8 << -120 << 10;
    QTest::newRow("at the end") << "LB1" << 20 << 10 << -120 << 10;
    QTest::newRow("one empty row below") << "LB1" << 20 << 9 << -120 << 11;
    QTest::newRow("away from the user") << "LB1" << 20 << 1 << 120 << 0;
    QTest::newRow("a big delta is one step") << "LB1" << 20 << 4 << 360 << 2;
    QTest::newRow("the rule grid keeps its header") << "SG1" << 30 << 2 << 120 << 1;
    QTest::newRow("the destination list") << "LB2" << 25 << 0 << -120 << 2;
}

void MainFormTest::wheelScrollsTwoRows() {
    QFETCH(QString, grid);
    QFETCH(int, rows);
    QFETCH(int, top);
    QFETCH(int, delta);
    QFETCH(int, topAfter);
    TempDir dir;
    Window win(dir.path());
    // SG1 and LB2 are visible only in the extended layout, so it is switched on for all rows of
    // the table.
    win.form.BtOptionClick();
    Grid* g = win.get<Grid>(grid.toLatin1().constData());
    // LB1 is filled through the folder table it displays; for the other two grids a bare row count
    // is enough to scroll.
    if (grid == "LB1") {
        for (int i = 0; i < rows; ++i) {
            win.form.folderList().AddFolder("/f" + std::to_string(i), 1);
        }
        // The expected tops for LB1 are worked out for ten visible rows, so a change of layout
        // fails here, where the cause is plain.
        QCOMPARE(g->visibleRowCount(), 10);
    } else {
        g->setRowCount(rows);
    }
    // Selecting comes before setTopRow(), so that any scrolling it causes cannot disturb the
    // starting position.
    g->setRow(g->fixedRows());
    g->setTopRow(top);
    SendWheel(g, delta);
    QCOMPARE(g->topRow(), topAfter);
    QCOMPARE(g->row(), g->fixedRows());  // the selection stays
}

// Of the five dropped paths only existing folders count: the file and the missing path are passed
// over. The root folder is accepted. A folder already in the list is not added twice but gets
// ticked, and it keeps its place at the front.
void MainFormTest::dropOntoTheList() {
    TempDir dir;
    dir.MakeDirs("photos");
    dir.Write("file.jpg", "x");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "listed", 0);
    // AddFolder took the path before it existed, but a drop ignores missing folders, so it has to
    // be created by now.
    dir.MakeDirs("listed");
    SendDrop(win.get<Grid>("LB1")->viewport(),
             {dir / "photos", dir / "file.jpg", "/", dir / "listed", dir / "missing"});
    QCOMPARE(win.Paths(), (std::vector<std::string>{dir / "listed", dir / "photos", "/"}));
    for (const FolderEntry& f : win.form.tables().folders()) {
        QCOMPARE(f.enabled, 1);  // the listed one became ticked
    }
    QCOMPARE(win.get<Grid>("LB1")->rowCount(), 3);
}

// Only the first dropped path matters: a file in first place makes the field ignore the whole
// drop, even with a folder behind it.
void MainFormTest::dropOntoTheDestinationField() {
    TempDir dir;
    dir.MakeDirs("one");
    dir.MakeDirs("two");
    dir.Write("file.jpg", "x");
    Window win(dir.path());
    auto* e01 = win.get<QLineEdit>("E01");
    SendDrop(e01, {dir / "one", dir / "two"});
    QCOMPARE(e01->text().toStdString(), dir / "one");
    SendDrop(e01, {dir / "file.jpg", dir / "two"});
    QCOMPARE(e01->text().toStdString(), dir / "one");
    QCOMPARE(win.form.tables().targets()[0].folder, std::string());  // stored only later
}

// One folder plus 239 more fill the list to its limit of 240. A new folder is then refused and
// named in a message, while one already listed can still be ticked because it needs no free place.
// The message box must not block, since the test goes on right after the drop.
void MainFormTest::listHoldsAtMost240() {
    TempDir dir;
    dir.MakeDirs("first");
    dir.MakeDirs("extra");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "first", 0);
    for (int i = 1; i < 240; ++i) {
        win.form.folderList().AddFolder("/f" + std::to_string(i), 1);
    }
    SendDrop(win.get<Grid>("LB1")->viewport(), {dir / "extra", dir / "first"});
    QCOMPARE(win.form.tables().FolderCount(), 240);
    QCOMPARE(win.form.tables().folders()[0].enabled, 1);
    auto* box = win.form.findChild<QMessageBox*>("RefusedFolders");
    QVERIFY(box != nullptr);
    QVERIFY(box->informativeText().contains(QString::fromStdString(dir / "extra")));
    QVERIFY(!box->informativeText().contains(QString::fromStdString(dir / "first")));
    box->close();

    // The picker takes the same road; a path holding a line break is refused, never cut.
    win.form.folderList().BtDelClick();
    win.picked = QStringLiteral("/a\nb");
    win.get<QPushButton>("BtAdd")->click();
    // The delete above left 239 entries, so there is room and the refusal is due to the path
    // alone. The settings hold one folder per line, and a line break would split the entry.
    QCOMPARE(win.form.tables().FolderCount(), 239);
    win.picked = QString::fromStdString(dir / "extra");
    win.get<QPushButton>("BtAdd")->click();
    QCOMPARE(win.Paths().back(), dir / "extra");
}

// E05 shows 0 here although 1 to 9 is the valid range: the repair to 6 comes when the fields are
// stored, not when they are loaded.
void MainFormTest::defaultsWithoutSettingsFile() {
    TempDir dir;
    Window win(dir.path());
    QCOMPARE(win.form.pos(), QPoint(192, 108));
    QCOMPARE(win.get<QLineEdit>("E07")->text(), QStringLiteral("jpg;jpeg;jpe;png;gif;bmp"));
    for (const char* name : {"E08", "E09", "E10", "E11", "E12", "E13", "E02", "E05", "E06"}) {
        QCOMPARE(win.get<QLineEdit>(name)->text(), QStringLiteral("0"));
    }
    for (const char* name : {"E01", "E03", "E04"}) {
        QVERIFY(win.get<QLineEdit>(name)->text().isEmpty());
    }
    QVERIFY(win.get<QRadioButton>("R01")->isChecked());
    QVERIFY(win.get<QRadioButton>("RB1")->isChecked());
    for (const char* name : {"CB1", "CB2", "CB3", "CB4", "CB5"}) {
        QVERIFY2(!win.get<QCheckBox>(name)->isChecked(), name);
    }
    QCOMPARE(win.get<Grid>("SG1")->columnWidth(2), 242);
    QVERIFY(win.w("GB4")->isVisible());
    QCOMPARE(win.form.settingsDir(), dir.path());
}

// Starts from a prepared settings file and checks that the window opens directly in the extended
// layout at the saved height and place. A folder line is the tick digit followed directly by the
// path, so "0/p" is /p, unticked.
void MainFormTest::extendedModeOpensAtItsHeight() {
    TempDir dir;
    dir.Write(
        "Pelkano.ini",
        "[Parameter]\r\nTarget=3\r\nCopyMode=2\r\nExtMode=1\r\nswDate1=1\r\nDate0=131334401\r\n"
        "Date1=131337247\r\n[Position]\r\nPosX=50\r\nPosY=60\r\nAHeight=400\r\n"
        "Colum2=100\r\n[Strings]\r\nX\r\npng\r\n[Folders]\r\n0/p\r\n1/q\r\n"
        "[Target 0]\r\n[Target 1]\r\n[Target 2]\r\n[Target 3]\r\nInit=77\r\nOrder=4\r\n"
        "Folder=/out\r\nNumbering=1\r\n");
    Window win(dir.path());
    QCOMPARE(win.form.size(), QSize(648, 400));
    QCOMPARE(win.form.pos(), QPoint(50, 60));
    QVERIFY(win.w("SG1")->isVisible() && !win.w("GB4")->isVisible());
    QCOMPARE(win.w("GB2")->geometry(), QRect(170, 4, 256, 141));
    // The saved height of 400 is 107 above the base height of 293, and the bottom buttons move
    // down by that much.
    QCOMPARE(win.w("BtExec")->pos(), QPoint(344 + 168, 264 + 107));
    QVERIFY(win.get<QRadioButton>("R04")->isChecked());
    QVERIFY(win.get<QRadioButton>("RB2")->isChecked());
    QVERIFY(win.get<QCheckBox>("CB5")->isChecked());
    // The three fields are the parts of one packed number: 131337247 is 2004 * 65536 + 12 * 256 +
    // 31.
    QCOMPARE(win.get<QLineEdit>("E11")->text(), QStringLiteral("2004"));
    QCOMPARE(win.get<QLineEdit>("E12")->text(), QStringLiteral("12"));
    QCOMPARE(win.get<QLineEdit>("E13")->text(), QStringLiteral("31"));
    QCOMPARE(win.get<QLineEdit>("E01")->text(), QStringLiteral("/out"));
    QCOMPARE(win.get<QLineEdit>("E06")->text(), QStringLiteral("77"));
    QCOMPARE(win.get<QLineEdit>("E05")->text(), QStringLiteral("4"));
    QCOMPARE(win.get<QLineEdit>("E07")->text(), QStringLiteral("png"));
    // The Colum keys count from 1, grid columns from 0, so Colum2 sets column 1.
    QCOMPARE(win.get<Grid>("SG1")->columnWidth(1), 100);
    QCOMPARE(win.get<Grid>("LB1")->rowCount(), 2);
    QCOMPARE(win.form.tables().folders()[0].enabled, 0);
    // The file stores only tick and path, so the text width has to be measured while loading.
    QVERIFY(win.form.tables().folders()[1].textWidth > 24);
}

// Edits as a user would, closes with BtEnd and then reads the file. The inner block destroys the
// first window before the file is read and before a second window opens on the same folder.
void MainFormTest::closeWritesTheSettings() {
    TempDir dir;
    {
        Window win(dir.path());
        win.form.folderList().AddFolder("/photos", 1);
        win.form.folderList().AddFolder("/old", 1);
        // y 20 falls in the second row and x 5 on its tick image, so /old is saved as "0/old".
        QTest::mouseClick(win.get<Grid>("LB1")->viewport(), Qt::LeftButton, {}, QPoint(5, 20));
        win.get<QLineEdit>("E01")->setText("/dest");
        win.get<QCheckBox>("CB3")->setChecked(true);
        win.get<QLineEdit>("E03")->setText("IMG");
        // Saving repairs the fields just as a preset switch does, which is why the file is
        // expected to hold Order=6.
        win.get<QLineEdit>("E05")->setText("0");
        win.get<QLineEdit>("E06")->setText("250");
        win.get<QLineEdit>("E07")->setText("jpg");
        win.get<QCheckBox>("CB2")->setChecked(true);
        win.get<QRadioButton>("RB0")->click();
        win.form.BtOptionClick();
        win.get<QPushButton>("BtEnd")->click();
        QVERIFY(!win.form.isVisible());
    }
    const std::string ini = ReadSettings(dir);
    for (const char* line : {"[Parameter]", "Target=0", "CopyMode=1", "DelFolder=1", "ExtMode=1",
                             "AHeight=293", "Colum1=88", "IMG", "jpg", "1/photos", "0/old",
                             "Init=250", "Order=6", "Numbering=1", "Head=IMG", "Folder=/dest"}) {
        QVERIFY2(HasLine(ini, line), line);
    }
    // The next start finds it all again, in the saved layout.
    Window again(dir.path());
    QVERIFY(again.w("SG1")->isVisible());
    QCOMPARE(again.get<QLineEdit>("E06")->text(), QStringLiteral("250"));
    QCOMPARE(again.Paths(), (std::vector<std::string>{"/photos", "/old"}));
}

// Closing must stop a run and save the next free number. The 2000 files are there to keep the run
// busy when close() comes. How many get placed is not fixed, so the test counts them; the counter
// started at 5 and rises by one for each placed file.
void MainFormTest::closingDuringARunSavesTheCounterReached() {
    TempDir dir;
    for (int f = 0; f < 20; ++f) {
        for (int i = 0; i < 100; ++i) {
            dir.Write("src/d" + std::to_string(f) + "/p" + std::to_string(i) + ".jpg", "x");
        }
    }
    dir.MakeDirs("dst");
    {
        Window win(dir.path());
        win.form.folderList().AddFolder(dir / "src", 1);
        win.get<QLineEdit>("E01")->setText(QString::fromStdString(dir / "dst"));
        win.get<QCheckBox>("CB3")->setChecked(true);
        win.get<QLineEdit>("E06")->setText("5");
        win.get<QRadioButton>("RB0")->click();  // copy
        win.get<QPushButton>("BtExec")->click();
        // The click returns while the run is still going: BtExec stays disabled until the run
        // ends.
        QVERIFY(!win.w("BtExec")->isEnabled());
        QVERIFY(win.progress->isVisible());
        QCOMPARE(win.progress->pos(), win.form.pos() + QPoint(100, 100));
        win.form.close();
        // close() comes back only after the run has stopped. This makes the count below final and
        // lets the field already show the counter reached.
        QCOMPARE(win.form.runState().load(), 0);
        const int placed = CountFiles(dir / "dst");
        QCOMPARE(win.get<QLineEdit>("E06")->text(), QString::number(5 + placed));
    }
    // Counted again after the window is gone, so a file placed after closing would show up as a
    // mismatch with the saved number.
    const int placed = CountFiles(dir / "dst");
    QVERIFY2(HasLine(ReadSettings(dir), "Init=" + std::to_string(5 + placed)),
             ReadSettings(dir).c_str());
}

// A run in the default mode, which moves files. The extension is matched without regard to case,
// so a.jpg and b.JPG are taken and c.txt stays. They get the numbers 0 and 1, which leaves the
// counter at 2.
void MainFormTest::runEndsSilentlyWithoutFailures() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.Write("src/sub/b.JPG", "b");
    dir.Write("src/c.txt", "c");
    dir.MakeDirs("dst");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("E01")->setText(QString::fromStdString(dir / "dst"));
    win.get<QCheckBox>("CB3")->setChecked(true);
    win.get<QLineEdit>("E05")->setText("0");  // repaired to 6 at the start
    // CB2 has folders removed once the run has emptied them; it is what makes src/sub disappear.
    win.get<QCheckBox>("CB2")->setChecked(true);
    win.form.BtExecClick();
    QCOMPARE(win.get<QLineEdit>("E05")->text(), QStringLiteral("6"));
    // Results may be read only after this wait, since BtExecClick() just starts the run.
    win.form.WaitForRun();
    QCOMPARE(win.get<QLineEdit>("E06")->text(), QStringLiteral("2"));
    QVERIFY(win.w("BtExec")->isEnabled() && win.w("R02")->isEnabled());
    QVERIFY(!win.progress->isVisible());
    QCOMPARE(win.progress->Label6->text(), QStringLiteral("抽出完了"));
    QVERIFY(win.form.findChild<QMessageBox*>("RunFailures") == nullptr);
    QCOMPARE(CountFiles(dir / "dst"), 2);
    // Which of the two files comes first depends on the order in which the folder is read, so
    // number 0 may carry either extension.
    QVERIFY(dir.Exists("dst/000000.jpg") || dir.Exists("dst/000000.JPG"));
    QVERIFY(!dir.Exists("src/sub"));  // emptied and removed
}

// The destination does not exist, so all seven files fail. The message gives the total, lists five
// paths and sums up the remaining 7 - 5 = 2. A source folder that is missing is no file failure,
// so it adds nothing to the count and is not named.
void MainFormTest::runWithFailuresSaysSo() {
    TempDir dir;
    for (int i = 0; i < 7; ++i) {
        dir.Write("src/p" + std::to_string(i) + ".jpg", "x");
    }
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    win.form.folderList().AddFolder(dir / "not-there", 1);  // passed over without a word
    win.get<QLineEdit>("E01")->setText(QString::fromStdString(dir / "no/such/dst"));
    win.form.BtExecClick();
    win.form.WaitForRun();
    auto* box = win.form.findChild<QMessageBox*>("RunFailures");
    QVERIFY(box != nullptr);
    const QString text = box->text();
    QVERIFY2(text.contains(QStringLiteral("7 件のファイル操作に失敗しました")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("ほか 2 件")));
    QVERIFY(!text.contains(QStringLiteral("not-there")));
    QCOMPARE(text.count(QString::fromStdString(dir / "src/p")), 5);
    QVERIFY(dir.Exists("src/p0.jpg"));  // nothing lost
}

}  // namespace pelkano

// Supplies main() with a QApplication, which widgets need before they can be created. The include
// after it pulls in what moc generates for the test class, because a Q_OBJECT class in a source
// file has no header for moc to work from.
QTEST_MAIN(pelkano::MainFormTest)
#include "main_form_test.moc"
