// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/digest/digest_recording.h"
#include "engine/watch/card_watch.h"
#include "model/settings_file.h"
#include "platform/whole_file.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_dir.h"
#include "ui/check_images.h"
#include "ui/destination_panel.h"
#include "ui/folder_list.h"
#include "ui/grid.h"
#include "ui/language.h"
#include "ui/main_window_design.h"
#include "ui/preview_window.h"
#include "ui/progress_window.h"
#include "ui/startup.h"

namespace pelkano {

namespace {

using testing::TempDir;

// A main window on a settings folder of its own, shown offscreen, with its progress window.
struct Window : testing::MainWindowFixture {
    // The picker is handed to the base class before `picked` is constructed. The lambda holds only
    // `this` and reads `picked` when a folder is asked for, so it must not be called while the
    // window is still being built.
    explicit Window(const std::string& dir)
        : MainWindowFixture(dir, [this](MainWindow& window) {
              window.SetPickFolder([this](const QString&) { return picked; });
          }) {}
    // Copies the listed paths in list order. The const_cast is only there to reach tables() from a
    // const method; nothing is written through it.
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const FolderEntry& f : const_cast<MainWindow&>(form).tables().folders()) {
            out.push_back(f.path);
        }
        return out;
    }

    // What the next folder pick answers in place of a dialog. Set it before pressing a button that
    // asks for a folder; until then it is a null string.
    QString picked;
};

// Plays a file manager's drop as two events, since a widget has to accept the enter before a drop
// may follow. sendEvent delivers at once, so the mime data can live on the stack. The QVERIFY
// leaves only this helper: a refused enter marks the test failed, but the caller goes on.
void SendDrop(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) {
        // Dropped files travel as file: URLs, so a path is turned into one here and the window has
        // to turn it back.
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    }
    data.setUrls(urls);
    // The point lies inside both kinds of target: the first 14 pixel row of a list, and a 20 pixel
    // high edit field.
    const QPoint at(20, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Sends one wheel event with an angle delta only, the pixel delta being left null. 120 is one
// notch away from the user and -120 one notch towards the user. It goes to the viewport because
// that is the widget of a scroll area that receives mouse events.
void SendWheel(Grid* grid, int delta) {
    const QPointF at(20, 20);
    QWheelEvent event(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &event);
}

// A missing file gives an empty string, so looking up a line in it simply finds nothing instead of
// throwing.
std::string ReadSettings(const TempDir& dir) {
    return dir.Exists("Pelkano.ini") ? dir.Read("Pelkano.ini") : std::string();
}

// A pattern of 4 204 bytes whose first 4 095 would make a pattern of their own.
const std::string& LongPattern() {
    // Built on the first call and kept until the program ends, so a c_str() taken from it, as in
    // the table of refused patterns, stays valid.
    static const std::string pattern = [] {
        std::string p;
        // 420 pieces of 10 bytes are 4 200, and the 4 bytes of {DD} make 4 204. The only
        // placeholder stands at the very end, so a pattern cut short would still look like a plain
        // folder path, and a silent cut would show.
        for (int i = 0; i < 420; ++i) {
            p += "abcdefghi/";
        }
        return p + "{DD}";
    }();
    return pattern;
}

// The text is tied to the end of a line by the CR LF but not to its start: "IMG" is also found at
// the end of "Head=IMG". Give the whole line where that matters.
bool HasLine(const std::string& text, const std::string& line) {
    return text.find(line + "\r\n") != std::string::npos;
}

// Counts regular files at every depth and leaves folders out, so it does not matter whether a run
// put its copies into subfolders. The folder must exist, as the iterator throws otherwise.
int CountFiles(const std::string& dir) {
    int n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        n += entry.is_regular_file() ? 1 : 0;
    }
    return n;
}

}  // namespace

// QTest calls the private slots in the order declared here. A slot ending in _data is no test of
// its own: it fills the table for the slot of the same name, which then runs once per row. Each
// window a test builds stands on a temporary folder of that test, so settings saved by one test
// cannot reach another.
class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void designedPlacesAndCaptions_data();
    void designedPlacesAndCaptions();
    void aControlAskedForWronglyFailsLoudly();
    void layoutSwitchBothWays();
    void tallerExtendedWindowSpreadsTheHeight();
    void presetSwitchingRepairsTheFields_data();
    void presetSwitchingRepairsTheFields();
    void clickingTheTickedPresetChangesNothing();
    void numberingBoxEnablesItsFields();
    void copyModeButtons();
    void buttonsKeepTheirMeaningWhenTheTabChainChanges();
    void qtDialogsSpeakJapanese();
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
    void ruleColumnsFitTheFontUnlessSaved();
    void gridsShowTheFocus();
    void closeWritesTheSettings();
    void closingDuringARunSavesTheCounterReached();
    void runEndsSilentlyWithoutFailures();
    void focusStaysOffQuitDuringAndAfterARun();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void runWithFailuresSaysSo();
    void unreadableSettingsAreToldAndNeverSavedOver_data();
    void unreadableSettingsAreToldAndNeverSavedOver();
    void aRunOfAJobAlreadyRunningIsRefused();
    void aDigestNamedRelativelyLiesBesideTheSettings();
    void theDateFolderPatternShowsTodaysFoldersAndReplacesTheSplit();
    void aRefusedDateFolderPatternRunsNothingAndIsNeverStored();
    void aPatternTooLongIsShownAsItIsAndSavedAsItWasWritten();
    void nameExampleShowsWhatAPhotoTakenThenIsCalled();
    void nameExampleFollowsTheNumberingFields();
    void previewHasAShortcutTheStartButtonNames();
    void runOnCardInsertBoxStandsBelowTheDesignInBothLayouts();
    void verifyCopiesBoxIsInTheBottomRowOfBothLayoutsAndSaved();
    void keepCompanionsBoxSharesTheCardRowAndIsStored();
    void aCardMountedUnderASearchFolderStartsTheRunWhileTicked();
    void aCardMountedWhileAnotherStaysStartsARunOfItsOwnFoldersOnly();
};

// The rectangles are relative to the parent widget, as QWidget::geometry() gives them:
// destinationFolder at 8,16 lies inside destinationBox at 6,4. The caption is compared only where
// the control is a QAbstractButton; for other controls the column is just carried along.
void MainWindowTest::designedPlacesAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("caption");
    QTest::newRow("destinationBox")
        << "destinationBox" << QRect(6, 4, 256, 196) << "抽出先フォルダ";
    QTest::newRow("destinationFolder") << "destinationFolder" << QRect(8, 16, 204, 20) << "";
    QTest::newRow("browseDestination") << "browseDestination" << QRect(216, 17, 32, 20) << "参照";
    QTest::newRow("preset5") << "preset5" << QRect(128, 174, 28, 17) << "5";
    QTest::newRow("counter") << "counter" << QRect(148, 38, 57, 20) << "";
    QTest::newRow("dateBox") << "dateBox" << QRect(6, 208, 256, 69) << "作成日付で選択";
    QTest::newRow("dateUntilMonth") << "dateUntilMonth" << QRect(120, 40, 24, 20) << "";
    QTest::newRow("extensions") << "extensions" << QRect(6, 304, 256, 20) << "";
    QTest::newRow("searchFolderBox")
        << "searchFolderBox" << QRect(268, 4, 208, 225) << "検索対象フォルダ";
    QTest::newRow("searchFolders") << "searchFolders" << QRect(8, 16, 192, 180) << "";
    QTest::newRow("folderDown") << "folderDown" << QRect(161, 198, 36, 20) << "↓下";
    QTest::newRow("copyModeBox") << "copyModeBox" << QRect(268, 264, 208, 32) << "";
    QTest::newRow("layoutSwitch") << "layoutSwitch" << QRect(272, 300, 64, 25) << "拡張設定";
    QTest::newRow("start") << "start" << QRect(344, 300, 64, 25) << "抽出開始";
    QTest::newRow("quit") << "quit" << QRect(412, 300, 64, 25) << "終了";
    // A hidden widget keeps its geometry, so a control of the extended layout can be checked here
    // too. Its lower edge, 218 + 106 = 324, is the base of the height check in the card box test.
    QTest::newRow("ruleGrid") << "ruleGrid" << QRect(4, 218, 424, 106) << "";
    QTest::newRow("folderPattern") << "folderPattern" << QRect(96, 40, 150, 20) << "";
    QTest::newRow("partitionCount") << "partitionCount" << QRect(96, 76, 41, 20) << "";
    QTest::newRow("changeRuleDestination")
        << "changeRuleDestination" << QRect(68, 12, 69, 24) << "抽出先変更";
    QTest::newRow("runOnCardInsert")
        << "runOnCardInsert" << QRect(12, 330, 160, 17) << "カード挿入時に自動で抽出";
    // 18 pixels below the card box at 330; the test of this box relies on the same distance.
    QTest::newRow("verifyCopies") << "verifyCopies" << QRect(12, 348, 200, 17)
                                  << "複製を読み戻して検証";
}

// The window's controls are looked up by name: a misspelt name or a wrong kind throws at once.
void MainWindowTest::aControlAskedForWronglyFailsLoudly() {
    TempDir dir;
    Window win(dir.path());
    const Controls& controls = win.form.controls();
    // The right name with the exact kind is the plain case, against which the two refusals below
    // stand.
    QVERIFY(controls.get<QLineEdit>("destinationFolder") != nullptr);
    // Asking for a base class is allowed: a push button is a QWidget as well, so a caller that
    // needs only geometry or focus need not know the exact kind.
    QVERIFY(controls.get<QWidget>("start") != nullptr);
    // The name exists but belongs to a line edit. It throws the same exception as the unknown name
    // on the next line, so a caller does not get a null pointer to trip over later.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, controls.get<QCheckBox>("destinationFolder"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, controls.get<QLineEdit>("destinationFolderr"));
}

// Runs once per row with a fresh window. The checks after the caption concern the whole window and
// are the same for every row.
void MainWindowTest::designedPlacesAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QFETCH(QString, caption);
    TempDir dir;
    Window win(dir.path());
    // The temporary byte array lives until the end of this statement, which is enough for the
    // lookup; the pointer must not be kept any longer.
    QWidget* w = win.w(name.toLatin1().constData());
    QCOMPARE(w->geometry(), rect);
    QCOMPARE(w->objectName(), name);
    // Only buttons have a text() to compare through this cast; for other controls it yields null
    // and the caption is skipped.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QCOMPARE(b->text(), caption);
    }
    QCOMPARE(win.form.size(), QSize(480, kMainClientHeight));
    // The two literals are joined by the preprocessor's adjacent string rule, so PELKANO_VERSION
    // has to be a string literal and not a variable.
    QCOMPARE(win.form.windowTitle(), QStringLiteral("Pelkano " PELKANO_VERSION));
    QVERIFY(!(win.form.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Tab order starts at start, then quit, then into destinationBox.
    QCOMPARE(win.w("start")->nextInFocusChain(), win.w("quit"));
    QCOMPARE(win.w("quit")->nextInFocusChain(), win.w("destinationFolder"));
    // The pattern field sits between the browse button's row (y 17) and the split count's row (y
    // 76), and the tab chain follows the rows downwards. The date folder test depends on this step
    // when it presses Tab.
    QCOMPARE(win.w("browseDestination")->nextInFocusChain(), win.w("folderPattern"));
    QCOMPARE(win.w("folderPattern")->nextInFocusChain(), win.w("partitionCount"));
    QCOMPARE(win.w("counter")->nextInFocusChain(), win.w("preset1"));
}

// Switches to the extended layout and back, checking places, sizes and visibility each time. The
// stored mode has to change together with the picture, because it decides which layout the next
// start opens.
void MainWindowTest::layoutSwitchBothWays() {
    TempDir dir;
    Window win(dir.path());
    win.form.ToggleLayout();
    QCOMPARE(win.form.tables().parameters[kParamExtMode], 1);
    // The extended layout is 168 pixels wider and no higher. Controls on the right move by the
    // same 168: searchFolderBox goes from 268 to 436 and start from 344 to 512.
    QCOMPARE(win.form.size(), QSize(480 + 168, kMainClientHeight));
    // The box is lower here, 177 instead of 196, while its preset buttons are hidden. preset5, at
    // y 174 with a height of 17, would reach down to 191 and be cut.
    QCOMPARE(win.w("destinationBox")->geometry(), QRect(170, 4, 256, 177));
    QCOMPARE(win.w("searchFolderBox")->pos(), QPoint(436, 4));
    QCOMPARE(win.w("start")->pos(), QPoint(344 + 168, 300));
    for (const char* name : {"dateBox", "extensionsLabel", "extensions", "preset1", "preset8"}) {
        QVERIFY2(!win.w(name)->isVisible(), name);
    }
    // These six exist in both layouts but are shown only in the extended one; the end of the test
    // checks two of them for being hidden again.
    for (const char* name : {"destinationList", "addDestination", "deleteDestination",
                             "ruleButtons", "deleteRule", "ruleGrid"}) {
        QVERIFY2(win.w(name)->isVisible(), name);
    }

    win.form.ToggleLayout();
    QCOMPARE(win.form.tables().parameters[kParamExtMode], 0);
    QCOMPARE(win.form.size(), QSize(480, kMainClientHeight));
    QCOMPARE(win.w("destinationBox")->geometry(),
             QRect(4, 4, 256, 196));  // the designed x 6 is not restored
    QCOMPARE(win.w("searchFolderBox")->pos(), QPoint(268, 4));
    QCOMPARE(win.w("start")->pos(), QPoint(344, 300));
    QVERIFY(win.w("dateBox")->isVisible() && win.w("extensions")->isVisible() &&
            win.w("preset8")->isVisible());
    QVERIFY(!win.w("ruleGrid")->isVisible() && !win.w("destinationList")->isVisible());
}

// Only the extended layout can grow, and only downwards. The extra height goes to the folder list
// with its box and to the rule grid, the bottom row moves down with it, and the destination box
// and the rule buttons stay where they are.
void MainWindowTest::tallerExtendedWindowSpreadsTheHeight() {
    TempDir dir;
    Window win(dir.path());
    win.form.ToggleLayout();
    // 50 extra pixels, traced through the checks below: the list goes from 180 to 230, its box
    // from 225 to 275, the rule grid from 106 to 156, and start moves from 300 to 350.
    win.form.resize(win.form.width(), kMainClientHeight + 50);
    QCOMPARE(win.form.height(), kMainClientHeight + 50);
    QCOMPARE(win.w("searchFolders")->height(), 180 + 50);
    QCOMPARE(win.w("searchFolderBox")->height(), 225 + 50);
    QCOMPARE(win.w("ruleGrid")->height(), 106 + 50);
    QCOMPARE(win.w("start")->y(), 350);
    QCOMPARE(win.w("addFolder")->y(), 198 + 50);
    QCOMPARE(win.w("destinationBox")->height(), 177);  // stays
    QCOMPARE(win.w("ruleButtons")->y(), 180);

    // The width belongs to the layout: 648 is 480 + 168. The correction has to be in place right
    // after resize(), as no events are processed before the check.
    win.form.resize(win.form.width() + 40, win.form.height());
    QCOMPARE(win.form.width(), 648);  // springs back
    win.form.resize(win.form.width(), 200);
    QCOMPARE(win.form.height(), kMainClientHeight);  // never below the simple layout's height
    QCOMPARE(win.w("start")->y(), 300);

    // Any height above the minimum will do. It has to differ from the simple layout's height, or
    // the checks below could not tell a remembered height from a default one.
    win.form.resize(win.form.width(), 393);
    win.form.ToggleLayout();  // leaving remembers the height
    QCOMPARE(win.form.size(), QSize(480, kMainClientHeight));
    QCOMPARE(win.w("searchFolders")->height(), 180);
    QCOMPARE(win.form.ReadForm().height, 393);  // and a save in the simple layout keeps it
    win.form.ToggleLayout();
    QCOMPARE(win.form.height(), 393);
    // The bottom row moves by exactly the height above the minimum, so the remembered height is
    // applied to the controls as well and not only to the window.
    QCOMPARE(win.w("start")->y(), 300 + 393 - kMainClientHeight);
}

// The first four columns are typed into preset 1, the last four are what the same fields show
// after leaving it and coming back.
void MainWindowTest::presetSwitchingRepairsTheFields_data() {
    QTest::addColumn<QString>("partition");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("shownPartition");
    QTest::addColumn<QString>("shownDigits");
    QTest::addColumn<QString>("shownCounter");
    QTest::addColumn<QString>("shownHead");
    // Digits must be 1 to 9; anything outside becomes 6. Here 0 lies just below the range, and the
    // next row takes 10, just above it.
    QTest::newRow("digits 0") << "3"
                              << "0"
                              << "7"
                              << "A"
                              << "3"
                              << "6"
                              << "7"
                              << "A";
    QTest::newRow("digits 10") << "0"
                               << "10"
                               << "0"
                               << ""
                               << "0"
                               << "6"
                               << "0"
                               << "";
    // A text that is no number, or an empty field, reads as 0. That is a fine split and counter,
    // but outside the range of the digits, which therefore become 6.
    QTest::newRow("digits text") << ""
                                 << "x"
                                 << ""
                                 << ""
                                 << "0"
                                 << "6"
                                 << "0"
                                 << "";
    // A negative split becomes 0, which means no split. The 9 is the highest digit count allowed
    // and stays.
    QTest::newRow("negative split") << "-5"
                                    << "9"
                                    << "1"
                                    << ""
                                    << "0"
                                    << "9"
                                    << "1"
                                    << "";
    // A number is read past leading blanks and up to the first character that is no digit, so "
    // 42x" gives 42. The 1 is the lowest digit count allowed and stays.
    QTest::newRow("counter with blank") << "12"
                                        << "1"
                                        << " 42x"
                                        << ""
                                        << "12"
                                        << "1"
                                        << "42"
                                        << "";
    // The limit is counted in bytes. With one byte per letter, 40 letters lose 10; the next row
    // shows what the same limit does to characters of three bytes.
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

// Leaving a preset stores its fields, repaired, in its target, and returning shows what was
// stored. So one trip to preset 2 and back shows every repair at once.
void MainWindowTest::presetSwitchingRepairsTheFields() {
    QFETCH(QString, partition);
    QFETCH(QString, digits);
    QFETCH(QString, counter);
    QFETCH(QString, head);
    TempDir dir;
    Window win(dir.path());
    // Ticked so that preset 1 differs from the untouched preset 2. The checks after each switch
    // can then tell whose state is on show.
    win.get<QCheckBox>("numbering")->setChecked(true);
    win.get<QLineEdit>("destinationFolder")->setText("/a");
    win.get<QLineEdit>("partitionCount")->setText(partition);
    win.get<QLineEdit>("digits")->setText(digits);
    win.get<QLineEdit>("counter")->setText(counter);
    win.get<QLineEdit>("nameHead")->setText(head);

    // The click stores the fields into target 0 before target 1 is loaded. In the other order,
    // preset 1 would lose what was typed.
    win.get<QRadioButton>("preset2")->click();
    QCOMPARE(win.form.tables().parameters[kParamTarget], 1);
    QCOMPARE(win.get<QLineEdit>("destinationFolder")->text(), QString());  // target 1's folder
    // Target 1 still has its defaults, so numbering is off and the name fields that hang on it are
    // disabled by the switch alone, without a click on the box.
    QVERIFY(!win.get<QCheckBox>("numbering")->isChecked());
    QVERIFY(!win.get<QLineEdit>("nameHead")->isEnabled());

    win.get<QRadioButton>("preset1")->click();
    QCOMPARE(win.form.tables().parameters[kParamTarget], 0);
    QCOMPARE(win.get<QLineEdit>("destinationFolder")->text(), QStringLiteral("/a"));
    // QTEST compares with the named column of the current data row, so these four need no QFETCH.
    QTEST(win.get<QLineEdit>("partitionCount")->text(), "shownPartition");
    QTEST(win.get<QLineEdit>("digits")->text(), "shownDigits");
    QTEST(win.get<QLineEdit>("counter")->text(), "shownCounter");
    QTEST(win.get<QLineEdit>("nameHead")->text(), "shownHead");
    QVERIFY(win.get<QCheckBox>("numbering")->isChecked());
}

// Storing and repairing belong to a change of preset. A click on the preset already ticked is no
// change, so a half typed field is left as it is.
void MainWindowTest::clickingTheTickedPresetChangesNothing() {
    TempDir dir;
    Window win(dir.path());
    win.get<QLineEdit>("digits")->setText("0");
    // The point lies well inside the 28 by 17 pixel button, so the click takes the same road as a
    // user's instead of setting the state directly.
    QTest::mouseClick(win.w("preset1"), Qt::LeftButton, {}, QPoint(6, 8));
    QCOMPARE(win.get<QLineEdit>("digits")->text(), QStringLiteral("0"));
    QCOMPARE(win.form.tables().targets()[0].digits, 0);
    // The same bad value, now with a real change of preset: leaving preset 1 stores its "0" as 6.
    QTest::mouseClick(win.w("preset3"), Qt::LeftButton, {}, QPoint(6, 8));
    QCOMPARE(win.form.tables().parameters[kParamTarget], 2);
    QCOMPARE(win.form.tables().targets()[0].digits, 6);
}

// Numbering governs head, foot and digits. The split count and the counter stay usable without it,
// since a run moves the counter on even when files keep their names.
void MainWindowTest::numberingBoxEnablesItsFields() {
    TempDir dir;
    Window win(dir.path());
    auto* cb3 = win.get<QCheckBox>("numbering");
    // Set from code here and clicked below: both have to reach the fields, because loading a
    // preset sets the box from code.
    cb3->setChecked(true);
    QVERIFY(win.w("nameHead")->isEnabled() && win.w("nameFoot")->isEnabled() &&
            win.w("digits")->isEnabled());
    cb3->click();
    QVERIFY(!win.w("nameHead")->isEnabled() && !win.w("nameFoot")->isEnabled() &&
            !win.w("digits")->isEnabled());
    QVERIFY(win.w("partitionCount")->isEnabled() && win.w("counter")->isEnabled());
}

// Pins the stored numbers: 0 moves, 1 copies, 2 copies and deletes. They go into the settings file
// as CopyMode, so changing one would give old files another meaning.
void MainWindowTest::copyModeButtons() {
    TempDir dir;
    Window win(dir.path());
    const std::pair<const char*, int> cases[] = {
        {"copyMode", 1}, {"copyDeleteMode", 2}, {"moveMode", 0}, {"copyMode", 1}};
    // moveMode is ticked at the start, so the list begins with another mode. copyMode comes twice
    // to show it can be chosen again after moveMode.
    for (const auto& [name, mode] : cases) {
        win.get<QRadioButton>(name)->click();
        QCOMPARE(win.form.tables().parameters[kParamCopyMode], mode);
    }
}

// What a button chooses must come from the button itself and not from its position in the tab
// chain. The chain is reversed, and each button still has to store its own value.
void MainWindowTest::buttonsKeepTheirMeaningWhenTheTabChainChanges() {
    TempDir dir;
    Window win(dir.path());
    // The preset and copy-mode buttons chained in reverse: what each one chooses stays.
    const char* const reversed[] = {"preset8",        "preset7",  "preset6", "preset5",
                                    "preset4",        "preset3",  "preset2", "preset1",
                                    "copyDeleteMode", "copyMode", "moveMode"};
    // Each call puts the second widget right after the first, so going through the pairs in order
    // links the whole list. Calls in another order would tear apart links already made.
    for (std::size_t i = 1; i < std::size(reversed); ++i) {
        QWidget::setTabOrder(win.w(reversed[i - 1]), win.w(reversed[i]));
    }
    // Makes sure the chain really changed; without this the rest could pass on the unchanged
    // order.
    QCOMPARE(win.w("preset8")->nextInFocusChain(), win.w("preset7"));
    // From 8 down to 1, because preset1 is ticked at the start. Each click is then a real change,
    // also the last one.
    for (int preset = 8; preset >= 1; --preset) {
        const std::string name = "preset" + std::to_string(preset);
        QTest::mouseClick(win.w(name.c_str()), Qt::LeftButton, {}, QPoint(6, 8));
        QCOMPARE(win.form.tables().parameters[kParamTarget], preset - 1);
    }
    const std::pair<const char*, int> modes[] = {{"copyDeleteMode", kCopyModeCopyDelete},
                                                 {"moveMode", kCopyModeMove},
                                                 {"copyMode", kCopyModeCopy}};
    for (const auto& [name, mode] : modes) {
        win.get<QRadioButton>(name)->click();
        QCOMPARE(win.form.tables().parameters[kParamCopyMode], mode);
    }
}

void MainWindowTest::qtDialogsSpeakJapanese() {
    // Installed before any window or dialog is built, so that they look their texts up in Japanese
    // from the start.
    QVERIFY(InstallTranslations(Language::kJapanese));
    TempDir dir;
    Window win(dir.path());
    // The folder picker is Qt's own dialog, so Qt's Japanese texts reach it.
    auto picker = win.form.MakeFolderDialog(QStringLiteral("抽出対象フォルダの設定"));
    // The search for buttons below works only on Qt's own dialog, whose buttons are child widgets.
    // A native dialog has none to find and does not use Qt's translations.
    QVERIFY(picker->testOption(QFileDialog::DontUseNativeDialog));
    QStringList buttons;
    for (const QPushButton* button : picker->findChildren<QPushButton*>()) {
        buttons << button->text();
    }
    QVERIFY2(buttons.contains(QStringLiteral("キャンセル")), qPrintable(buttons.join(u',')));
    QMessageBox box(QMessageBox::Warning, QString(), QString(),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // A standard button gets its text from Qt and not from this program, so a Japanese label
    // proves that Qt's own catalogue is loaded.
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));
    // Qt hands this menu over to the caller, who has to delete it; the unique_ptr does so also
    // when a check fails.
    std::unique_ptr<QMenu> menu(win.get<QLineEdit>("extensions")->createStandardContextMenu());
    QStringList items;
    for (const QAction* action : menu->actions()) {
        items << action->text();
    }
    // The filter looks for a part of the text, because a menu entry may carry a mnemonic and a
    // shortcut after its name.
    QVERIFY2(items.filter(QStringLiteral("貼り付け")).size() == 1, qPrintable(items.join(u',')));
}

// The check image takes up x 0 to 15 of a row: 15 is the last pixel that flips the tick, 16 the
// first that only selects.
void MainWindowTest::checkImageClick_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("flips");
    QTest::newRow("x 2") << 2 << true;
    QTest::newRow("x 15") << 15 << true;
    QTest::newRow("x 16") << 16 << false;
    QTest::newRow("x 100") << 100 << false;
}

// A click selects the row wherever it lands and flips the tick only on the check image. The rows
// added here start ticked.
void MainWindowTest::checkImageClick() {
    QFETCH(int, x);
    QFETCH(bool, flips);
    TempDir dir;
    Window win(dir.path());
    for (const char* p : {"/a", "/b", "/c"}) {
        win.form.folderList().AddFolder(p, 1);
    }
    Grid* lb1 = win.get<Grid>("searchFolders");
    // Rows are 14 pixels high, so y 21 is the middle of row 1.
    const QPoint row1(x, 14 + 7);
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, row1);
    QCOMPARE(lb1->row(), 1);
    // Ticks are stored as 0 and 1 per folder, so a flip in the image turns the 1 into 0, while a
    // click beside it leaves 1.
    QCOMPARE(win.form.tables().folders()[1].enabled, flips ? 0 : 1);
    QCOMPARE(win.form.tables().folders()[0].enabled, 1);
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, row1);
    QCOMPARE(win.form.tables().folders()[1].enabled, 1);  // a second click flips it back
    // A press with another button, or below the last row, flips nothing.
    QTest::mouseClick(lb1->viewport(), Qt::RightButton, {}, QPoint(5, 7));
    // Three rows end at y 42, so y 70 is below the last one although x is within the check image.
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, QPoint(5, 14 * 5));
    QCOMPARE(win.form.tables().folders()[0].enabled, 1);
    QCOMPARE(win.form.tables().folders()[2].enabled, 1);
}

// Moving through the list with keys changes the selection and leaves the ticks alone. Moving a
// folder then takes its tick along.
void MainWindowTest::keysOnlySelect() {
    TempDir dir;
    Window win(dir.path());
    for (const char* p : {"/a", "/b", "/c"}) {
        win.form.folderList().AddFolder(p, 1);
    }
    Grid* lb1 = win.get<Grid>("searchFolders");
    QTest::mouseClick(lb1->viewport(), Qt::LeftButton, {}, QPoint(5, 7));  // unticks /a
    // Key events need the focus on the grid; the click went to the viewport, and the test does not
    // rely on that click having moved the focus.
    lb1->setFocus();
    QTest::keyClick(lb1, Qt::Key_Down);
    QTest::keyClick(lb1, Qt::Key_Down);
    QCOMPARE(lb1->row(), 2);
    QTest::keyClick(lb1, Qt::Key_Home);
    QCOMPARE(lb1->row(), 0);
    // Row 0 is selected, so /a changes places with /b and takes its cleared tick to row 1. Had a
    // key flipped a tick on its way, the flags would not be 1, 0, 1.
    win.form.folderList().MoveFolderDown();
    const std::vector<int8_t> flags = {win.form.tables().folders()[0].enabled,
                                       win.form.tables().folders()[1].enabled,
                                       win.form.tables().folders()[2].enabled};
    QCOMPARE(flags, (std::vector<int8_t>{1, 0, 1}));  // /b, /a (unticked), /c
}

// A moved folder stays selected, so pressing the button again moves it further. At either end the
// button does nothing.
void MainWindowTest::upDownDelete_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("up from B") << 1 << "folderUp"
                               << "B A C" << 0;
    QTest::newRow("down from B") << 1 << "folderDown"
                                 << "A C B" << 2;
    QTest::newRow("up on the first row") << 0 << "folderUp"
                                         << "A B C" << 0;
    QTest::newRow("down on the last row") << 2 << "folderDown"
                                          << "A B C" << 2;
    // Deleting keeps the row number while such a row is left: the middle row gives way to C, which
    // is then selected. Deleting the last row steps back, here from 2 to 1.
    QTest::newRow("delete the last row") << 2 << "removeFolder"
                                         << "A B" << 1;
    QTest::newRow("delete the middle row") << 1 << "removeFolder"
                                           << "A C" << 1;
}

// The folders are plain letters, as adding takes a path without checking that it exists. The
// resulting order is joined with blanks so that it can be compared with one string from the table.
void MainWindowTest::upDownDelete() {
    QFETCH(int, selected);
    QFETCH(QString, button);
    QFETCH(QString, order);
    QFETCH(int, selectedAfter);
    TempDir dir;
    Window win(dir.path());
    for (const char* p : {"A", "B", "C"}) {
        win.form.folderList().AddFolder(p, 1);
    }
    Grid* lb1 = win.get<Grid>("searchFolders");
    // Selected from code, since the buttons act on the selected row only.
    lb1->setRow(selected);
    win.get<QPushButton>(button.toLatin1().constData())->click();
    QString got;
    for (const std::string& p : win.Paths()) {
        got += (got.isEmpty() ? "" : " ") + QString::fromStdString(p);
    }
    QCOMPARE(got, order);
    QCOMPARE(lb1->row(), selectedAfter);
    // The grid and the folder table are kept side by side, so their counts must still agree after
    // the change.
    QCOMPARE(lb1->rowCount(), static_cast<int>(win.Paths().size()));
}

// The width follows different rules for adding and removing. Adding never leaves the column
// narrower than the list's client area, while removing sets it to the widest text that remains,
// even if that is less.
void MainWindowTest::columnFollowsTheWidestFolder() {
    TempDir dir;
    Window win(dir.path());
    Grid* lb1 = win.get<Grid>("searchFolders");
    // The client width that stays when the vertical scroll bar shows.
    const int client = 192 - 4 - lb1->verticalScrollBar()->sizeHint().width();
    // With no folder added yet, the column already fills the client area.
    QCOMPARE(lb1->columnWidth(0), client);
    const std::string wide = "/" + std::string(60, 'w');
    win.form.folderList().AddFolder("/short", 1);
    QCOMPARE(lb1->columnWidth(0), client);
    win.form.folderList().AddFolder(wide, 1);
    const int wideWidth = win.form.tables().folders()[1].textWidth;
    // Guards the next check: if this path fitted the list in the test's font, the column would
    // keep its old width and prove nothing.
    QVERIFY(wideWidth > client);
    QCOMPARE(lb1->columnWidth(0), wideWidth);
    // The wide folder is the one removed, so the column has to be measured again from what is
    // left.
    lb1->setRow(1);
    win.form.folderList().RemoveSelectedFolder();
    QCOMPARE(lb1->columnWidth(0), win.form.tables().folders()[0].textWidth);  // may be narrower
    win.form.folderList().RemoveSelectedFolder();
    // No text is left, so the width drops to 0. The grid still keeps one empty row, so its row
    // count does not tell whether the list is empty; the folder table does.
    QCOMPARE(lb1->columnWidth(0), 0);
    QCOMPARE(lb1->rowCount(), 1);
    win.form.folderList().RemoveSelectedFolder();  // an empty list: nothing
    QCOMPARE(lb1->rowCount(), 1);
}

// One event moves two rows, whatever the size of its delta. With 20 rows and 12 visible, top 8
// shows the last row, and there the wheel towards the user stops.
void MainWindowTest::wheelScrollsTwoRows_data() {
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("topAfter");
    QTest::newRow("towards the user") << "searchFolders" << 20 << 6 << -120 << 8;
    QTest::newRow("at the end") << "searchFolders" << 20 << 8 << -120 << 8;
    // From top 7 row 19 is not yet visible, so a whole step is taken. It ends at 9 and leaves one
    // empty row below; the step is not shortened to 8.
    QTest::newRow("one empty row below") << "searchFolders" << 20 << 7 << -120 << 9;
    // Two rows up from 1 would be -1, so the move stops at the first row.
    QTest::newRow("away from the user") << "searchFolders" << 20 << 1 << 120 << 0;
    QTest::newRow("a big delta is one step") << "searchFolders" << 20 << 4 << 360 << 2;
    // The header is a fixed row, so the top may not go below 1: from 2 the step would reach 0 and
    // is held at 1.
    QTest::newRow("the rule grid keeps its header") << "ruleGrid" << 30 << 2 << 120 << 1;
    QTest::newRow("the destination list") << "destinationList" << 25 << 0 << -120 << 2;
}

void MainWindowTest::wheelScrollsTwoRows() {
    QFETCH(QString, grid);
    QFETCH(int, rows);
    QFETCH(int, top);
    QFETCH(int, delta);
    QFETCH(int, topAfter);
    TempDir dir;
    Window win(dir.path());
    // The rule grid and the destination list are shown only in the extended layout. The folder
    // list is visible in both.
    win.form.ToggleLayout();
    Grid* g = win.get<Grid>(grid.toLatin1().constData());
    if (grid == "searchFolders") {
        for (int i = 0; i < rows; ++i) {
            win.form.folderList().AddFolder("/f" + std::to_string(i), 1);
        }
        // The ends in the table are reckoned from 12 visible rows: 20 - 12 = 8. If the list's
        // height or its row height changes, this line fails first and says why.
        QCOMPARE(g->visibleRowCount(), 12);
    } else {
        // Scrolling needs only the number of rows, so these grids get no contents behind them.
        g->setRowCount(rows);
    }
    // The selection is set before the top row, so that the scroll position the test starts from is
    // the one set last.
    g->setRow(g->fixedRows());
    g->setTopRow(top);
    SendWheel(g, delta);
    QCOMPARE(g->topRow(), topAfter);
    QCOMPARE(g->row(), g->fixedRows());  // the selection stays
}

// Five dropped paths and three outcomes: a new folder is added, a folder already listed is ticked,
// and a file or a missing path is passed over without stopping the rest.
void MainWindowTest::dropOntoTheList() {
    TempDir dir;
    dir.MakeDirs("photos");
    dir.Write("file.jpg", "x");
    Window win(dir.path());
    // Added unticked, and before it exists on disk. The folder is made on the next line because
    // the drop, unlike this call, takes existing folders only.
    win.form.folderList().AddFolder(dir / "listed", 0);
    dir.MakeDirs("listed");
    SendDrop(win.get<Grid>("searchFolders")->viewport(),
             {dir / "photos", dir / "file.jpg", "/", dir / "listed", dir / "missing"});
    // The listed folder keeps its place and the new ones follow in the order dropped, so a drop
    // does not reorder the list.
    QCOMPARE(win.Paths(), (std::vector<std::string>{dir / "listed", dir / "photos", "/"}));
    for (const FolderEntry& f : win.form.tables().folders()) {
        QCOMPARE(f.enabled, 1);  // the listed one became ticked
    }
    QCOMPARE(win.get<Grid>("searchFolders")->rowCount(), 3);
}

// The field holds one folder, so only the first dropped path counts.
void MainWindowTest::dropOntoTheDestinationField() {
    TempDir dir;
    dir.MakeDirs("one");
    dir.MakeDirs("two");
    dir.Write("file.jpg", "x");
    Window win(dir.path());
    auto* e01 = win.get<QLineEdit>("destinationFolder");
    SendDrop(e01, {dir / "one", dir / "two"});
    QCOMPARE(e01->text().toStdString(), dir / "one");
    // The first path is a file, so the field stays as it was. The folder behind it is not taken
    // instead.
    SendDrop(e01, {dir / "file.jpg", dir / "two"});
    QCOMPARE(e01->text().toStdString(), dir / "one");
    // The field and the stored target are separate until something stores the form, such as a
    // change of preset, a run or the close.
    QCOMPARE(win.form.tables().targets()[0].folder, std::string());  // stored only later
}

// The list holds 240 folders. A new folder beyond that is refused with a message, while one
// already listed needs no room and can still be ticked.
void MainWindowTest::listHoldsAtMost240() {
    TempDir dir;
    dir.MakeDirs("first");
    dir.MakeDirs("extra");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "first", 0);
    // Starts at 1 because the folder added above is the first: 1 + 239 = 240.
    for (int i = 1; i < 240; ++i) {
        win.form.folderList().AddFolder("/f" + std::to_string(i), 1);
    }
    SendDrop(win.get<Grid>("searchFolders")->viewport(), {dir / "extra", dir / "first"});
    QCOMPARE(win.form.tables().FolderCount(), 240);
    QCOMPARE(win.form.tables().folders()[0].enabled, 1);
    // The message is a box that does not block, otherwise the drop would not have returned. It is
    // found among the window's children by its object name.
    auto* box = win.form.findChild<QMessageBox*>("RefusedFolders");
    QVERIFY(box != nullptr);
    QVERIFY(box->informativeText().contains(QString::fromStdString(dir / "extra")));
    // Only what was turned away is named; the folder that was merely ticked must not appear.
    QVERIFY(!box->informativeText().contains(QString::fromStdString(dir / "first")));
    box->close();

    // The picker takes the same road; a path holding a line break is refused, never cut.
    win.form.folderList().RemoveSelectedFolder();
    // One folder has just been removed, so there is room again and the refusal can only come from
    // the line break. The settings file keeps one folder per line, and such a path would be torn
    // in two.
    win.picked = QStringLiteral("/a\nb");
    win.get<QPushButton>("addFolder")->click();
    QCOMPARE(win.form.tables().FolderCount(), 239);
    // The same button with a plain path, which takes the place left free.
    win.picked = QString::fromStdString(dir / "extra");
    win.get<QPushButton>("addFolder")->click();
    QCOMPARE(win.Paths().back(), dir / "extra");
}

// Pins what a first start shows. These values also hold for any key a settings file leaves out, so
// a change here alters the meaning of existing files.
void MainWindowTest::defaultsWithoutSettingsFile() {
    TempDir dir;
    Window win(dir.path());
    QCOMPARE(win.form.pos(), QPoint(192, 108));
    QCOMPARE(win.get<QLineEdit>("extensions")->text(), QStringLiteral("jpg;jpeg;jpe;png;gif;bmp"));
    for (const char* name :
         {"dateFromYear", "dateFromMonth", "dateFromDay", "dateUntilYear", "dateUntilMonth",
          "dateUntilDay", "partitionCount", "digits", "counter"}) {
        QCOMPARE(win.get<QLineEdit>(name)->text(), QStringLiteral("0"));
    }
    for (const char* name : {"destinationFolder", "nameHead", "nameFoot"}) {
        QVERIFY(win.get<QLineEdit>(name)->text().isEmpty());
    }
    QVERIFY(win.get<QRadioButton>("preset1")->isChecked());
    // Move is the default, which matters to the tests that start a run without choosing a mode:
    // their sources leave the folder.
    QVERIFY(win.get<QRadioButton>("moveMode")->isChecked());
    for (const char* name :
         {"saveLog", "deleteEmptyFolders", "numbering", "dateFromOn", "dateUntilOn"}) {
        QVERIFY2(!win.get<QCheckBox>(name)->isChecked(), name);
    }
    QCOMPARE(win.get<Grid>("ruleGrid")->columnWidth(2), 242);
    QVERIFY(win.w("dateBox")->isVisible());
    QCOMPARE(win.form.settingsDir(), dir.path());
}

void MainWindowTest::extendedModeOpensAtItsHeight() {
    TempDir dir;
    // A date is stored as one number, year × 65536 + month × 256 + day. Date1 is 2004 × 65536 =
    // 131334144, plus 12 × 256 + 31 = 3103, together 131337247. A folder line starts with its
    // tick, so "0/p" is /p, unticked. Targets are counted from 0, so Target=3 is preset4.
    dir.Write(
        "Pelkano.ini",
        "[Parameter]\r\nTarget=3\r\nCopyMode=2\r\nExtMode=1\r\nswDate1=1\r\nDate0=131334401\r\n"
        "Date1=131337247\r\n[Position]\r\nPosX=50\r\nPosY=60\r\nAHeight=400\r\n"
        "Colum2=100\r\n[Strings]\r\nX\r\npng\r\n[Folders]\r\n0/p\r\n1/q\r\n"
        "[Target 0]\r\n[Target 1]\r\n[Target 2]\r\n[Target 3]\r\nInit=77\r\nOrder=4\r\n"
        "Folder=/out\r\nNumbering=1\r\n");
    Window win(dir.path());
    // AHeight is the height of the extended layout and is used at once, because ExtMode=1 opens
    // the window in that layout. The width does not come from the file.
    QCOMPARE(win.form.size(), QSize(648, 400));
    QCOMPARE(win.form.pos(), QPoint(50, 60));
    QVERIFY(win.w("ruleGrid")->isVisible() && !win.w("dateBox")->isVisible());
    QCOMPARE(win.w("destinationBox")->geometry(), QRect(170, 4, 256, 177));
    // The bottom row already stands where a window resized to 400 would have it, so opening takes
    // the same steps as resizing.
    QCOMPARE(win.w("start")->pos(), QPoint(344 + 168, 300 + 400 - kMainClientHeight));
    QVERIFY(win.get<QRadioButton>("preset4")->isChecked());
    QVERIFY(win.get<QRadioButton>("copyDeleteMode")->isChecked());
    QVERIFY(win.get<QCheckBox>("dateUntilOn")->isChecked());
    QCOMPARE(win.get<QLineEdit>("dateUntilYear")->text(), QStringLiteral("2004"));
    QCOMPARE(win.get<QLineEdit>("dateUntilMonth")->text(), QStringLiteral("12"));
    QCOMPARE(win.get<QLineEdit>("dateUntilDay")->text(), QStringLiteral("31"));
    QCOMPARE(win.get<QLineEdit>("destinationFolder")->text(), QStringLiteral("/out"));
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("77"));
    QCOMPARE(win.get<QLineEdit>("digits")->text(), QStringLiteral("4"));
    QCOMPARE(win.get<QLineEdit>("extensions")->text(), QStringLiteral("png"));
    // The file counts columns from 1 and the grid from 0, so Colum2 is column 1.
    QCOMPARE(win.get<Grid>("ruleGrid")->columnWidth(1), 100);
    QCOMPARE(win.get<Grid>("searchFolders")->rowCount(), 2);
    QCOMPARE(win.form.tables().folders()[0].enabled, 0);
    // Folders read from the file are measured too, not only those added by hand. The width of the
    // list's column depends on it.
    QVERIFY(win.form.tables().folders()[1].textWidth > 24);
}

// Without saved widths a column is as wide as its longest possible text needs, but not narrower
// than designed. A saved width is taken as it is.
void MainWindowTest::ruleColumnsFitTheFontUnlessSaved() {
    TempDir dir;
    int widest[2] = {0, 0};  // action names (with the check image), condition kinds
    {
        Window win(dir.path());
        Grid* grid = win.get<Grid>("ruleGrid");
        // Measured in the grid's own font, so that the expected widths follow whatever font the
        // test machine has.
        const QFontMetrics metrics(grid->font());
        // The first column also draws the check image, so its texts need that shift on top of the
        // padding. The last action stands in with a two digit number for the longest text of its
        // kind.
        for (const char* action : {"削除", "ゴミ箱", "無視", "抽出-99"}) {
            widest[0] = std::max(widest[0], metrics.horizontalAdvance(QString::fromUtf8(action)) +
                                                8 + CheckImages::kTextShift);
        }
        for (const char* kind : {"ファイル名", "フォルダ名", "パス名", "拡張子", "ファイルサイズ",
                                 "作成日時", "更新日時", "画像-幅", "画像-高さ", "ダイジェスト"}) {
            widest[1] = std::max(widest[1], metrics.horizontalAdvance(QString::fromUtf8(kind)) + 8);
        }
        // Wide enough for every text, and no wider than the designed width or that.
        QCOMPARE(grid->columnWidth(0), std::max(88, widest[0]));
        QCOMPARE(grid->columnWidth(1), std::max(69, widest[1]));
        QCOMPARE(grid->columnWidth(2), 242);
        // Makes sure the fitting has something to do: with a font in which 69 were enough, the
        // checks above could not tell fitted from designed widths.
        QVERIFY(grid->columnWidth(1) > 69);  // the designed width cuts ファイルサイズ in this font
    }
    // Widths the user chose and the settings kept win, narrower ones too.
    dir.Write("Pelkano.ini", "[Position]\r\nColum1=50\r\nColum2=40\r\nColum3=300\r\n");
    // 50 and 40 are below the designed 88 and 69, so these checks would fail if the fitting were
    // applied on top of saved widths.
    Window win(dir.path());
    Grid* grid = win.get<Grid>("ruleGrid");
    QCOMPARE(grid->columnWidth(0), 50);
    QCOMPARE(grid->columnWidth(1), 40);
    QCOMPARE(grid->columnWidth(2), 300);
}

// Takes a picture of each grid without and with the focus and asks only that they differ, not how
// the focus is drawn.
void MainWindowTest::gridsShowTheFocus() {
    TempDir dir;
    Window win(dir.path());
    // Gives the folder list a filled row on which the focus can be seen.
    win.form.folderList().AddFolder(dir.path(), 1);
    win.form.ToggleLayout();
    // Only an active window can hand the keyboard focus to a child, so hasFocus() would fail
    // before this.
    QVERIFY(QTest::qWaitForWindowActive(&win.form));
    for (const char* name : {"searchFolders", "destinationList", "ruleGrid"}) {
        Grid* grid = win.get<Grid>(name);
        // Takes the focus away from the grid first, so that the picture before is surely one
        // without it.
        win.w("start")->setFocus();
        const QImage before = grid->viewport()->grab().toImage();
        grid->setFocus();
        QVERIFY2(grid->hasFocus(), name);
        QVERIFY2(grid->viewport()->grab().toImage() != before, name);
    }
}

// Changes the form in many places, quits and looks for each change in the file. Then a second
// window on the same folder has to read it all back.
void MainWindowTest::closeWritesTheSettings() {
    TempDir dir;
    {
        Window win(dir.path());
        win.form.folderList().AddFolder("/photos", 1);
        win.form.folderList().AddFolder("/old", 1);
        // y 20 is in row 1, which covers 14 to 27, and x 5 is on its check image. So /old is
        // unticked and is saved as "0/old".
        QTest::mouseClick(win.get<Grid>("searchFolders")->viewport(), Qt::LeftButton, {},
                          QPoint(5, 20));
        win.get<QLineEdit>("destinationFolder")->setText("/dest");
        win.get<QCheckBox>("numbering")->setChecked(true);
        win.get<QLineEdit>("nameHead")->setText("IMG");
        // Bad on purpose: the close repairs the fields just as a change of preset does, so the
        // file gets Order=6.
        win.get<QLineEdit>("digits")->setText("0");
        win.get<QLineEdit>("counter")->setText("250");
        win.get<QLineEdit>("extensions")->setText("jpg");
        win.get<QCheckBox>("deleteEmptyFolders")->setChecked(true);
        win.get<QRadioButton>("copyMode")->click();
        win.form.ToggleLayout();
        win.get<QPushButton>("quit")->click();
        QVERIFY(!win.form.isVisible());
    }
    // Read only after the window is gone, so the file is in its final state.
    const std::string ini = ReadSettings(dir);
    // IMG and jpg stand on lines of their own, as the file lists name heads and extensions apart
    // from the targets. AHeight is the height of the extended layout, which was chosen but not
    // resized.
    for (const char* line : {"[Parameter]", "Target=0", "CopyMode=1", "DelFolder=1", "ExtMode=1",
                             "AHeight=367", "Colum1=88", "IMG", "jpg", "1/photos", "0/old",
                             "Init=250", "Order=6", "Numbering=1", "Head=IMG", "Folder=/dest"}) {
        QVERIFY2(HasLine(ini, line), line);
    }
    // The next start finds it all again, in the saved layout.
    Window again(dir.path());
    QVERIFY(again.w("ruleGrid")->isVisible());
    QCOMPARE(again.get<QLineEdit>("counter")->text(), QStringLiteral("250"));
    QCOMPARE(again.Paths(), (std::vector<std::string>{"/photos", "/old"}));
}

// Closing in the middle of a run must leave a counter that fits the files already placed. A
// counter too low would give out numbers a second time in the next run.
void MainWindowTest::closingDuringARunSavesTheCounterReached() {
    TempDir dir;
    // 20 folders of 100 files. With 2 000 files to copy, the run is still going when the window is
    // closed a moment later.
    for (int f = 0; f < 20; ++f) {
        for (int i = 0; i < 100; ++i) {
            dir.Write("src/d" + std::to_string(f) + "/p" + std::to_string(i) + ".jpg", "x");
        }
    }
    dir.MakeDirs("dst");
    {
        Window win(dir.path());
        win.form.folderList().AddFolder(dir / "src", 1);
        win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
        win.get<QCheckBox>("numbering")->setChecked(true);
        win.get<QLineEdit>("counter")->setText("5");
        win.get<QRadioButton>("copyMode")->click();  // copy
        win.get<QPushButton>("start")->click();
        // The click has returned while the run works on in the background. The start button is
        // disabled until it ends, so no second run can be started from it.
        QVERIFY(!win.w("start")->isEnabled());
        QVERIFY(win.progress->isVisible());
        QCOMPARE(win.progress->pos(), win.form.pos() + QPoint(100, 100));
        win.form.close();
        // close() returns only when the run has stopped, so the count taken next can no longer
        // change.
        QVERIFY(win.form.runState().load() == RunPhase::kIdle);
        const int placed = CountFiles(dir / "dst");
        // The counter began at 5 and moves by one per file placed: after 700 copies it shows 705.
        QCOMPARE(win.get<QLineEdit>("counter")->text(), QString::number(5 + placed));
    }
    // Counted again once the window is gone. The saved number is compared with this count, so a
    // file placed after the close would show up as a difference.
    const int placed = CountFiles(dir / "dst");
    QVERIFY2(HasLine(ReadSettings(dir), "Init=" + std::to_string(5 + placed)),
             ReadSettings(dir).c_str());
}

// start is disabled during a run, and Qt moves the focus off a disabled widget to the next in the
// chain, which is quit. Someone who presses Space again would then close the program, so the
// window has to put the focus elsewhere.
void MainWindowTest::focusStaysOffQuitDuringAndAfterARun() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.MakeDirs("dst");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.get<QRadioButton>("copyMode")->click();
    QVERIFY(QTest::qWaitForWindowActive(&win.form));
    QWidget* start = win.w("start");
    start->setFocus();
    QCOMPARE(QApplication::focusWidget(), start);
    // Space presses the focused button, so the run is started by the keyboard, the case this is
    // about.
    QTest::keyClick(start, Qt::Key_Space);
    QVERIFY(win.form.running());
    // The form remembers a focused child of its own, apart from the focus of the application. Both
    // are checked, because the remembered one takes over when the window becomes active again.
    QVERIFY(win.form.focusWidget() != win.w("quit"));
    QVERIFY(QApplication::focusWidget() != win.w("quit"));
    win.form.WaitForRun();
    QVERIFY(!win.form.running());
    // The focus is back on start once the button is enabled again, ready for another run.
    QCOMPARE(win.form.focusWidget(), start);
    // The next Space starts the next run instead of quitting.
    QTest::keyClick(win.form.focusWidget(), Qt::Key_Space);
    QVERIFY(win.form.isVisible());
    QVERIFY(win.form.running());
    win.form.WaitForRun();
    // In copy mode the source stays, so the second run finds a.jpg taken and places its copy as
    // a[0].jpg. That file proves that the second Space really started a run.
    QVERIFY(dir.Exists("dst/a.jpg") && dir.Exists("dst/a[0].jpg") && dir.Exists("src/a.jpg"));
}

void MainWindowTest::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("拡張設定") << "layoutSwitch";
    QTest::newRow("追加") << "addFolder";
    QTest::newRow("終了") << "quit";
}

// Each button has an effect of its own, so each branch checks what the press did and not merely
// that a press arrived.
void MainWindowTest::enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    TempDir dir;
    dir.MakeDirs("picked");
    Window win(dir.path());
    win.picked = QString::fromStdString(dir / "picked");
    QVERIFY(QTest::qWaitForWindowActive(&win.form));
    QWidget* focused = win.w(button.toLatin1().constData());
    focused->setFocus();
    // Sent to whatever holds the focus and not to the button directly, so the test also fails if
    // setFocus() had no effect.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (button == "layoutSwitch") {
        QCOMPARE(win.form.tables().parameters[kParamExtMode], 1);
    } else if (button == "addFolder") {
        QCOMPARE(win.Paths(), std::vector<std::string>{dir / "picked"});
    } else {
        QVERIFY(!win.form.isVisible());
        // Leaving with Enter takes the ordinary close, which saves the settings.
        QVERIFY(dir.Exists("Pelkano.ini"));
    }
}

// A run that succeeds tells so in the progress line only. A box would stop the user after every
// run, so there must be none.
void MainWindowTest::runEndsSilentlyWithoutFailures() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    // The upper case ending has to match the default list, which has only lower case ones. The
    // .txt file is there to be left alone.
    dir.Write("src/sub/b.JPG", "b");
    dir.Write("src/c.txt", "c");
    dir.MakeDirs("dst");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.get<QCheckBox>("numbering")->setChecked(true);
    win.get<QLineEdit>("digits")->setText("0");  // repaired to 6 at the start
    win.get<QCheckBox>("deleteEmptyFolders")->setChecked(true);
    win.form.StartRun();
    // The repaired value is shown as soon as the run has started, so the field agrees with the
    // names being given out.
    QCOMPARE(win.get<QLineEdit>("digits")->text(), QStringLiteral("6"));
    win.form.WaitForRun();
    // Two files took the numbers 0 and 1, so the next free one is 2.
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("2"));
    QVERIFY(win.w("start")->isEnabled() && win.w("preset2")->isEnabled());
    QVERIFY(!win.progress->isVisible());
    QCOMPARE(win.progress->searchFolderLine->text(), QStringLiteral("抽出完了"));
    QVERIFY(win.form.findChild<QMessageBox*>("RunFailures") == nullptr);
    QCOMPARE(CountFiles(dir / "dst"), 2);
    // The first number is 0, written with the repaired 6 digits. Which photo gets it depends on
    // the order of the search, so either ending will do.
    QVERIFY(dir.Exists("dst/000000.jpg") || dir.Exists("dst/000000.JPG"));
    QVERIFY(!dir.Exists("src/sub"));  // emptied and removed
}

// Two kinds of failure in one run: seven files whose destination does not exist, and a search
// folder that is missing. The run goes through all of them and reports once at the end.
void MainWindowTest::runWithFailuresSaysSo() {
    TempDir dir;
    for (int i = 0; i < 7; ++i) {
        dir.Write("src/p" + std::to_string(i) + ".jpg", "x");
    }
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    win.form.folderList().AddFolder(dir / "not-there", 1);  // a card not inserted
    // Several levels are missing. The run does not make the destination itself, so every file
    // fails.
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "no/such/dst"));
    win.form.StartRun();
    win.form.WaitForRun();
    auto* box = win.form.findChild<QMessageBox*>("RunFailures");
    QVERIFY(box != nullptr);
    const QString text = box->text();
    QVERIFY2(text.contains(QStringLiteral("7 件のファイル操作に失敗しました")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("1 個のフォルダを検索できませんでした")));
    // The folder is named, as the runner names it, however many files failed before it.
    QVERIFY(text.contains(QStringLiteral("フォルダを開けません: ") +
                          QString::fromStdString(dir / "not-there")));
    // 7 files and 1 folder are 8 failures. One of the six places goes to the folder, which leaves
    // five for files and 8 - 6 = 2 to be counted as others.
    QVERIFY(text.contains(QStringLiteral("ほか 2 件")));  // 8 failures, 6 of them named
    QCOMPARE(text.count(QString::fromStdString(dir / "src/p")), 5);
    // Moving is the default mode here, so this shows that a failed move leaves its source in
    // place.
    QVERIFY(dir.Exists("src/p0.jpg"));  // nothing lost
}

// Three ways in which the file is there but cannot be read. In each the user must be told, and
// closing must not replace what may be their settings.
void MainWindowTest::unreadableSettingsAreToldAndNeverSavedOver_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder of that name") << 0 << "(";
    QTest::newRow("more than 64 MiB") << 1 << "64 MiB";
    // A device reports a size of 0 yet delivers bytes without end, so the limit has to hold while
    // reading; asking for the size beforehand would not catch it.
    QTest::newRow("a link to /dev/zero") << 2 << "64 MiB";
}

void MainWindowTest::unreadableSettingsAreToldAndNeverSavedOver() {
    QFETCH(int, kind);
    QFETCH(QString, reason);
    TempDir dir;
    const std::string path = dir / "Pelkano.ini";
    if (kind == 0) {
        dir.MakeDirs("Pelkano.ini");
    } else if (kind == 1) {
        dir.Write("Pelkano.ini", "[Parameter]\r\nTarget=3\r\n");
        // Lengthens the short file to one byte above the limit. The added part is a hole, so the
        // test hardly uses any disk space.
        QCOMPARE(::truncate(path.c_str(), static_cast<off_t>(kSettingsFileLimit) + 1), 0);
    } else {
        QCOMPARE(::symlink("/dev/zero", path.c_str()), 0);
    }
    struct stat before {};
    // lstat looks at the link itself. With stat, the third case would compare /dev/zero, and a
    // link replaced by a file could go unnoticed.
    QCOMPARE(::lstat(path.c_str(), &before), 0);
    std::vector<std::pair<QString, QString>> shown;
    {
        Window win(dir.path());
        // Collects messages instead of showing them. It has to be set before ShowStartProblems(),
        // which is a separate step after the window is built for this reason among others: nothing
        // is told in the constructor.
        win.form.SetShowMessage(
            [&](const QString& name, const QString& text) { shown.emplace_back(name, text); });
        win.form.ShowStartProblems();
        QVERIFY(!win.form.savesOnClose());
        win.get<QLineEdit>("extensions")->setText("png");  // an edit the close would save
        win.form.close();
    }
    // Exactly one message: neither the edit nor the close may add another.
    QCOMPARE(shown.size(), std::size_t{1});
    QCOMPARE(shown[0].first, QStringLiteral("SettingsUnreadable"));
    QVERIFY2(shown[0].second.contains(QString::fromStdString(path)), qPrintable(shown[0].second));
    QVERIFY2(shown[0].second.contains(reason), qPrintable(shown[0].second));
    struct stat after {};
    QCOMPARE(::lstat(path.c_str(), &after), 0);
    // The type and mode, the size and the time of change all have to be the same, so the file was
    // neither written nor replaced by another kind.
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // A file that is only missing is no problem: the close makes it.
    TempDir fresh;
    {
        Window win(fresh.path());
        win.form.SetShowMessage([&](const QString& name, const QString&) {
            // Inside a lambda QFAIL returns only from the lambda, but it marks the test as failed
            // all the same.
            QFAIL(qPrintable("unexpected message " + name));
        });
        win.form.ShowStartProblems();
        win.form.close();
    }
    QVERIFY(fresh.Exists("Pelkano.ini"));
}

// One job, meaning one settings folder, can be run by one party at a time. The lock is taken when
// a run starts and not when the window opens, so an open window does not block others.
void MainWindowTest::aRunOfAJobAlreadyRunningIsRefused() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.MakeDirs("dst");
    Window win(dir.path());
    std::vector<QString> shown;
    win.form.SetShowMessage([&](const QString& name, const QString& text) {
        shown.push_back(name);
        // The message names the settings file, so the user can tell which job is busy.
        QVERIFY(text.contains(QString::fromStdString(dir / "Pelkano.ini")));
    });
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    {
        platform::FileLock other;  // another window or pelkano-run on this job
        // LockJob() returns an error code, so "not" means the lock was taken. It is held until
        // `other` goes out of scope at the end of this block.
        QVERIFY(!LockJob(dir.path(), other));
        win.form.StartRun();
        QCOMPARE(shown, std::vector<QString>{QStringLiteral("AnotherRun")});
        QVERIFY(!win.form.running());
        // Move mode would have taken the file away, so its presence shows that nothing ran.
        QVERIFY(dir.Exists("src/a.jpg"));
    }
    win.form.StartRun();
    QVERIFY(win.form.running());
    platform::FileLock during;
    // The lock also turns away a second taker within the same process. Without that, the test
    // could not stand in for another program.
    QCOMPARE(LockJob(dir.path(), during), std::errc::resource_unavailable_try_again);
    win.form.WaitForRun();
    QVERIFY(!win.form.running());
    QVERIFY(dir.Exists("dst/a.jpg"));
    // The very object that was refused above can now take the lock, so a failed attempt leaves it
    // fit for use.
    QVERIFY(!LockJob(dir.path(), during));  // released when the run ended
    QCOMPARE(shown.size(), std::size_t{1});
}

void MainWindowTest::aDigestNamedRelativelyLiesBesideTheSettings() {
    // The archive's photos are recorded in archive.dgt beside Pelkano.ini; the rules leave what
    // the digest holds and gather the rest. The window's current folder is elsewhere.
    TempDir dir;
    dir.Write("archive/old.jpg", "gathered before");
    // The same bytes as archive/old.jpg under another name. A digest knows a file by its contents,
    // so this one counts as held already.
    dir.Write("src/again.jpg", "gathered before");
    dir.Write("src/new.jpg", "new");
    dir.MakeDirs("dst");
    {
        // Recording reports its progress to an observer; this one ignores it all, since the count
        // returned below says enough.
        struct Quiet : DigestRecordingObserver {
            void OnFolder(const std::string&) override {}
            void OnFileRecorded(const std::string&, bool) override {}
            void OnFileFailed(const std::string&, std::error_code) override {}
            void OnFolderSkipped(const std::string&, FolderSkip, std::error_code) override {}
            void OnWriteFailed(const std::string&, std::error_code) override {}
        } quiet;
        DigestStore store;
        store.Load(dir / "archive.dgt");
        QVERIFY(store.usable());
        RunState idle{RunPhase::kIdle};
        QCOMPARE(RecordFolders(store, {dir / "archive"}, idle, quiet), uint64_t{1});
        // Closed without error before the window is built, so the digest is completely on disk
        // when the run reads it.
        QVERIFY(!store.Close());
    }
    // The digest rule names its file without a folder and stands before the rule for "*".
    // CopyMode=0 moves, so a photo that was gathered is gone from src, and one left alone is still
    // there.
    dir.Write("Pelkano.ini",
              "[Parameter]\r\nTarget=0\r\nCopyMode=0\r\nExtMode=1\r\n\r\n"
              "[Folders]\r\n1" +
                  (dir / "src") +
                  "\r\n\r\n[Items]\r\n1,2,9,0,0,archive.dgt\r\n1,3,0,0,0,*\r\n\r\n"
                  "[Target 0]\r\nPartition=0\r\nNumbering=0\r\nOrder=6\r\nInit=0\r\n"
                  "Head=\r\nFoot=\r\nFolder=" +
                  (dir / "dst") + "\r\n");
    // Guards the point of the test: if the current folder were the settings folder, the relative
    // name would be found either way.
    QVERIFY(std::filesystem::current_path().string() != dir.path());
    Window win(dir.path());
    win.form.StartRun();
    win.form.WaitForRun();
    QVERIFY(win.form.findChild<QMessageBox*>("RunFailures") == nullptr);
    QVERIFY(dir.Exists("src/again.jpg"));
    QVERIFY(dir.Exists("dst/new.jpg"));
    // Held by the digest, so it must not be gathered; together with its presence in src this shows
    // the rule was applied.
    QVERIFY(!dir.Exists("dst/again.jpg"));
}

// Follows the pattern through its whole life: empty, typed with a live example, used by a run,
// kept per preset and saved. While a pattern is set, it takes the place of the split by count.
void MainWindowTest::theDateFolderPatternShowsTodaysFoldersAndReplacesTheSplit() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.SetMtime("src/a.jpg", 1781611200);  // 2026-06-16 12:00 UTC (the tests run in UTC)
    dir.MakeDirs("dst");
    {
        Window win(dir.path());
        auto* pattern = win.get<QLineEdit>("folderPattern");
        auto* example = win.get<QLabel>("patternExample");
        QCOMPARE(example->text(), QStringLiteral("(空欄 = 日付で分けない)"));
        QVERIFY(win.w("partitionCount")->isEnabled());

        // Reached by Tab from the browse button, and typed into.
        win.form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win.form));
        win.w("browseDestination")->setFocus();
        QTest::keyClick(win.w("browseDestination"), Qt::Key_Tab);
        // The tab step whose chain the designed places test checks, here walked with a real key.
        QCOMPARE(QApplication::focusWidget(), pattern);
        QTest::keyClicks(pattern, "{YYYY}/{MM}-{DD}");
        const QDate today = QDate::currentDate();
        // The example uses today's date: on 16 June 2026 it reads "→ 2026/06-16".
        QCOMPARE(example->text(), QStringLiteral("→ ") + today.toString("yyyy/MM-dd"));
        QVERIFY(!win.w("partitionCount")->isEnabled());
        QCOMPARE(win.get<QLabel>("partitionNote")->text(), QStringLiteral("(日付フォルダを使用)"));

        win.form.folderList().AddFolder(dir / "src", 1);
        win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
        // setText works on a disabled field as well. A split of 100 is set here to show that the
        // run ignores it while a pattern is there.
        win.get<QLineEdit>("partitionCount")->setText("100");
        win.form.StartRun();
        win.form.WaitForRun();
        // The folders come from the photo's own date, its modification time here, and not from
        // today as in the example. No split folder stands between them and the file.
        QVERIFY(dir.Exists("dst/2026/06-16/a.jpg"));

        // Another preset shows its own, empty pattern; the first keeps what was typed.
        win.get<QRadioButton>("preset2")->click();
        QCOMPARE(pattern->text(), QString());
        // Which of the two is in force depends on the preset on show, so the split field has to
        // follow each change of preset.
        QVERIFY(win.w("partitionCount")->isEnabled());
        win.get<QRadioButton>("preset1")->click();
        QCOMPARE(pattern->text(), QStringLiteral("{YYYY}/{MM}-{DD}"));
        win.get<QPushButton>("quit")->click();
    }
    const std::string ini = ReadSettings(dir);
    QVERIFY(HasLine(ini, "FolderPattern={YYYY}/{MM}-{DD}"));
    // The first and the last place are the same, so the key stands in the file once: targets
    // without a pattern get no line.
    QCOMPARE(ini.find("FolderPattern="), ini.rfind("FolderPattern="));  // only where set
}

// A refused pattern blocks both the run and the preview, and closing with one in the field does
// not save it. The reason shows beside the field while typing, so the message is no surprise.
void MainWindowTest::aRefusedDateFolderPatternRunsNothingAndIsNeverStored() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.MakeDirs("dst");
    {
        Window win(dir.path());
        std::vector<QString> shown;
        win.form.SetShowMessage(
            [&](const QString& name, const QString&) { shown.push_back(name); });
        win.form.folderList().AddFolder(dir / "src", 1);
        win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
        auto* pattern = win.get<QLineEdit>("folderPattern");
        auto* example = win.get<QLabel>("patternExample");
        // One entry per reason for refusal: climbing out of the destination, an absolute path, an
        // empty folder name, an unknown placeholder and too great a length.
        const std::pair<const char*, const char*> cases[] = {
            {"{YYYY}/../..", "✕ 「.」「..」のフォルダは使えません"},
            {"/tmp/{YYYY}", "✕ 「/」で始めることはできません"},
            {"{YYYY}//{MM}", "✕ 空のフォルダ名があります"},
            {"{YYY}", "✕ 使えるのは {YYYY} {YY} {MM} {DD}"},
            {LongPattern().c_str(), "✕ 長すぎます"},
        };
        for (const auto& [typed, why] : cases) {
            pattern->setText(QString::fromUtf8(typed));
            QCOMPARE(example->text(), QString::fromUtf8(why));
            win.form.StartRun();
            QVERIFY(!win.form.running());
            // The preview is refused too, since it would otherwise show folders that no run can
            // make.
            win.form.PreviewRun();
            QVERIFY(!win.form.running());
        }
        // 5 patterns, each tried as a run and as a preview, give 10 messages. Typing alone brings
        // up none.
        QCOMPARE(shown.size(), std::size_t{10});
        QCOMPARE(shown.front(), QStringLiteral("PatternRefused"));
        QVERIFY(dir.Exists("src/a.jpg"));
        win.get<QPushButton>("quit")->click();
    }
    // The last refused pattern was still in the field at the close, and yet the file has no such
    // key.
    QCOMPARE(ReadSettings(dir).find("FolderPattern"), std::string::npos);
}

// A refused pattern that came from the file goes back to it unchanged, unlike one typed in.
// Otherwise opening and closing the window would destroy what someone wrote by hand.
void MainWindowTest::aPatternTooLongIsShownAsItIsAndSavedAsItWasWritten() {
    TempDir dir;
    {
        Window win(dir.path());
        // A good pattern first, so that the window itself writes a complete file in which only
        // this line has to be exchanged.
        win.get<QLineEdit>("folderPattern")->setText("{YYYY}");
        win.get<QPushButton>("quit")->click();
    }
    std::string settings = ReadSettings(dir);
    const std::string line = "FolderPattern={YYYY}\r\n";
    const std::size_t at = settings.find(line);
    QVERIFY(at != std::string::npos);
    settings.replace(at, line.size(), "FolderPattern=" + LongPattern() + "\r\n");
    dir.Write("Pelkano.ini", settings);
    {
        Window win(dir.path());
        // Shown in full: had it been cut, the rest would have passed for a good pattern with other
        // folders.
        QCOMPARE(win.get<QLineEdit>("folderPattern")->text().toStdString(), LongPattern());
        QCOMPARE(win.get<QLabel>("patternExample")->text(), QStringLiteral("✕ 長すぎます"));
        win.get<QPushButton>("quit")->click();
    }
    // The whole file is compared byte for byte, so the second save may change nothing else either.
    QVERIFY(ReadSettings(dir) == settings);
}

void MainWindowTest::nameExampleShowsWhatAPhotoTakenThenIsCalled() {
    // One row of typed fields and the text they should give. The numbers are strings, because the
    // repair of what was typed is part of the test.
    struct Case {
        bool numbering;
        const char* head;
        const char* foot;
        const char* digits;
        const char* counter;
        const char* shown;
    };
    // The fields as typed, repaired as a run repairs them (digits outside 1..9 become 6, a counter
    // below 0 becomes 0).
    const Case cases[] = {
        {true, "{YYYY}{MM}{DD}_", "", "4", "1", "→ 20261216_0001.JPG"},
        {true, "{YYYY}{MM}{DD}-{hh}{mm}{ss}_", "", "4", "250", "→ 20261216-143012_0250.JPG"},
        {true, "{name}_", "-{YY}", "12", "-5", "→ IMG_4512_000000-26.JPG"},
        {true, "{x}", "{", "3", "7", "→ {x}007{.JPG"},
        {true, "IMG", "", "6", "250", "→ IMG000250.JPG"},
        {false, "{YYYY}", "", "4", "1", "(元のファイル名のまま)"},
    };
    // In the third case 12 digits become 6 and counter -5 becomes 0, which gives 000000, and {YY}
    // gives 26. An unknown {x} and a single { stay as typed. Without numbering the head is
    // ignored, as files then keep their names.
    for (const Case& c : cases) {
        DestinationFields fields;
        fields.numbering = c.numbering;
        fields.head = c.head;
        fields.foot = c.foot;
        fields.digits = c.digits;
        fields.counter = c.counter;
        // The moment is passed in, so the result does not depend on the clock. Its parts are year,
        // month, day, hour, minute and second.
        QCOMPARE(NameExampleText(fields, NameMoment{2026, 12, 16, 14, 30, 12}),
                 QString::fromUtf8(c.shown));
    }
}

void MainWindowTest::nameExampleFollowsTheNumberingFields() {
    TempDir dir;
    Window win(dir.path());
    auto* example = win.get<QLabel>("nameExample");
    QVERIFY(example->isVisible());
    // Has to come first: the name fields accept keys only while numbering is ticked.
    win.get<QCheckBox>("numbering")->setChecked(true);
    win.get<QLineEdit>("digits")->setText("4");
    win.get<QLineEdit>("counter")->setText("7");
    QTest::keyClicks(win.w("nameHead"), "{name}-");
    // Counter 7 with 4 digits gives 0007, and {name} stands for the sample name IMG_4512.
    QCOMPARE(example->text(), QStringLiteral("→ IMG_4512-0007.JPG"));
    win.get<QLineEdit>("nameHead")->setText("{YYYY}_");
    win.get<QLineEdit>("nameFoot")->setText("_x");
    // Fields set from code update the example just as typed ones do, which loading a preset relies
    // on.
    QCOMPARE(example->text(), QStringLiteral("→ %1_0007_x.JPG").arg(QDate::currentDate().year()));
    win.get<QCheckBox>("numbering")->click();
    QCOMPARE(example->text(), QStringLiteral("(元のファイル名のまま)"));
    // Another preset shows its own fields.
    win.get<QRadioButton>("preset2")->click();
    win.get<QCheckBox>("numbering")->setChecked(true);
    win.get<QLineEdit>("nameHead")->setText("P");
    // Preset 1 was left with numbering off and preset 2 with numbering on and head P. Going to and
    // fro has to bring up each one's own text.
    win.get<QRadioButton>("preset1")->click();
    QCOMPARE(example->text(), QStringLiteral("(元のファイル名のまま)"));
    win.get<QRadioButton>("preset2")->click();
    QVERIFY2(example->text().startsWith(QStringLiteral("→ P")), qPrintable(example->text()));
    QVERIFY(win.w("nameHead")->toolTip().contains(QStringLiteral("{hh}")));
}

// The preview has no button of its own, so the tooltip of start has to name both ways to it: the
// right click and the shortcut.
void MainWindowTest::previewHasAShortcutTheStartButtonNames() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    // The plain fixture will do, as this test picks no folder.
    testing::MainWindowFixture win(dir.path(), {}, true);
    win.form.folderList().AddFolder(dir / "src", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    const QString tip = win.w("start")->toolTip();
    QVERIFY2(tip.contains(QStringLiteral("右クリック")) && tip.contains(QStringLiteral("Ctrl+P")) &&
                 tip.contains(QStringLiteral("試行...")),
             qPrintable(tip));
    QTest::keyClick(&win.form, Qt::Key_P, Qt::ControlModifier);
    // A preview counts as a run while it works, so WaitForRun() serves for both.
    QVERIFY(win.form.running());
    win.form.WaitForRun();
    // The result window may come only after further events have been handled, hence the repeated
    // check.
    QTRY_VERIFY(win.form.findChild<PreviewWindow*>() != nullptr);
    QVERIFY(dir.Exists("src/a.jpg"));  // a preview changes nothing
}

void MainWindowTest::runOnCardInsertBoxStandsBelowTheDesignInBothLayouts() {
    TempDir dir;
    {
        Window win(dir.path());
        QVERIFY(!win.get<QCheckBox>("runOnCardInsert")->isChecked());
        // Below the designed window, which grew by its row; the designed bottom row stays.
        QCOMPARE(win.w("runOnCardInsert")->y(), kDesignedClientHeight + 1);
        // The row was added below the design, so the designed bottom row must not have moved.
        QCOMPARE(win.w("start")->y(), 300);
        win.form.ToggleLayout();
        win.form.resize(win.form.width(), kMainClientHeight + 40);
        QVERIFY(win.w("runOnCardInsert")->isVisible());
        // In a taller extended window the card box goes down with the bottom row, by the full 40
        // extra pixels.
        QCOMPARE(win.w("runOnCardInsert")->y(), kDesignedClientHeight + 1 + 40);
        // Qt's bottom() is the last pixel inside, one less than y + height, hence the + 1. 324 is
        // the designed lower edge of the grid.
        QCOMPARE(win.w("ruleGrid")->geometry().bottom() + 1, 324 + 40);
        win.get<QPushButton>("quit")->click();
    }
    // Never ticked: no line for it.
    QVERIFY(ReadSettings(dir).find("CardRun") == std::string::npos);
    {
        Window win(dir.path());
        win.get<QCheckBox>("runOnCardInsert")->setChecked(true);
        // Ticking starts the watch at once; it does not wait for a save or a restart.
        QVERIFY(win.form.watchingForCards());
        win.get<QPushButton>("quit")->click();
    }
    QVERIFY(HasLine(ReadSettings(dir), "CardRun=1"));
    Window again(dir.path());
    QVERIFY(again.get<QCheckBox>("runOnCardInsert")->isChecked());
    // The watch also has to start when the tick comes from the file and nobody clicked the box.
    QVERIFY(again.form.watchingForCards());
}

void MainWindowTest::verifyCopiesBoxIsInTheBottomRowOfBothLayoutsAndSaved() {
    TempDir dir;
    {
        Window win(dir.path());
        QVERIFY(!win.get<QCheckBox>("verifyCopies")->isChecked());
        QVERIFY(!win.w("verifyCopies")->toolTip().isEmpty());
        QCOMPARE(win.w("verifyCopies")->y(), win.w("runOnCardInsert")->y() + 18);
        win.form.ToggleLayout();
        win.form.resize(win.form.width(), kMainClientHeight + 40);
        QVERIFY(win.w("verifyCopies")->isVisible());
        // The card box's place plus the distance of 18, which makes 19 below the design, and the
        // 40 pixels by which the window grew.
        QCOMPARE(win.w("verifyCopies")->y(), kDesignedClientHeight + 19 + 40);
        win.get<QPushButton>("quit")->click();
    }
    // Only a ticked box writes its key, so settings files of people who do not use it stay as they
    // were.
    QVERIFY(ReadSettings(dir).find("VerifyCopies") == std::string::npos);
    {
        Window win(dir.path());
        win.get<QCheckBox>("verifyCopies")->setChecked(true);
        win.get<QPushButton>("quit")->click();
    }
    QVERIFY(HasLine(ReadSettings(dir), "VerifyCopies=1"));
    Window again(dir.path());
    QVERIFY(again.get<QCheckBox>("verifyCopies")->isChecked());
}

// Two boxes share one row, so the test asks for the same height, no overlap and a place inside the
// window, in both layouts. It leaves the exact x open.
void MainWindowTest::keepCompanionsBoxSharesTheCardRowAndIsStored() {
    TempDir dir;
    {
        Window win(dir.path());
        auto* box = win.get<QCheckBox>("keepCompanions");
        QVERIFY(!box->isChecked());
        QVERIFY(!box->toolTip().isEmpty());
        // The box must be reachable by Tab as well as by mouse.
        QVERIFY(box->focusPolicy() & Qt::TabFocus);
        // The first pass sees the simple layout and the second the extended one. The toggle at the
        // end of each pass brings the window back to the simple layout.
        for (int layout = 0; layout < 2; ++layout) {
            QVERIFY(box->isVisible());
            QCOMPARE(box->y(), win.w("runOnCardInsert")->y());
            QVERIFY(!box->geometry().intersects(win.w("runOnCardInsert")->geometry()));
            QVERIFY(box->geometry().right() < win.form.width());
            win.form.ToggleLayout();
        }
        win.get<QPushButton>("quit")->click();
    }
    QVERIFY(ReadSettings(dir).find("Companions") == std::string::npos);
    // A sidecar list of the file's own survives the window's save.
    std::string text = ReadSettings(dir);
    // 13 is the length of "[Parameter]" with its CR LF, so the new line becomes the first of that
    // section.
    text.insert(text.find("[Parameter]\r\n") + 13, "SidecarExt=xmp;dop\r\n");
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the window reads it. Binary mode keeps the CR LF as they are.
        std::ofstream(dir / "Pelkano.ini", std::ios::binary) << text;
        Window win(dir.path());
        win.get<QCheckBox>("keepCompanions")->setChecked(true);
        win.get<QPushButton>("quit")->click();
    }
    QVERIFY(HasLine(ReadSettings(dir), "Companions=1"));
    // The window has to write back this key, which the test set in the file and not through a
    // control.
    QVERIFY(HasLine(ReadSettings(dir), "SidecarExt=xmp;dop"));
    Window again(dir.path());
    QVERIFY(again.get<QCheckBox>("keepCompanions")->isChecked());
}

// Unmounts what a test mounted, also when it fails.
struct TestMounts {
    // Undone in reverse order, so a mount that rests on an earlier one goes first. MNT_DETACH
    // takes a mount away even while something still uses it. Declare this object after the
    // TempDir: it is then destroyed before the folder is deleted, and nothing is left mounted
    // inside.
    ~TestMounts() {
        for (auto it = points.rbegin(); it != points.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }
    // With `bind`, shows the folder `source` at `target` as well; type and options are then null,
    // as a bind mount needs neither. Otherwise it makes an empty tmpfs of 1 MiB, for which
    // `source` is just a name. Only a mount that worked is recorded, so the clean-up touches
    // nothing else.
    bool Mount(const std::string& source, const std::string& target, bool bind) {
        if (::mount(source.c_str(), target.c_str(), bind ? nullptr : "tmpfs", bind ? MS_BIND : 0,
                    bind ? nullptr : "size=1m") != 0) {
            return false;
        }
        points.push_back(target);
        return true;
    }
    // A plain unmount, which fails if the target is busy. The check then returns before the erase,
    // and the destructor still takes care of it. The target must be one that Mount() recorded, as
    // erase() needs a valid position.
    void Unmount(const std::string& target) {
        QCOMPARE(::umount2(target.c_str(), 0), 0);
        points.erase(std::find(points.begin(), points.end(), target));
    }
    // Mount points in the order they were made, which the destructor walks backwards.
    std::vector<std::string> points;
};

// The stage folder holds the photos, and binding it to the card folder plays the insertion of a
// card. The steps are a mount elsewhere, the card, an unrelated change while it stays, the card
// again, and the card with the box unticked.
void MainWindowTest::aCardMountedUnderASearchFolderStartsTheRunWhileTicked() {
    TempDir dir;
    dir.MakeDirs("stage");
    dir.MakeDirs("card");
    dir.MakeDirs("elsewhere");
    dir.MakeDirs("dst");
    TestMounts mounts;
    // Doubles as the test for the right to mount: without it the whole test is skipped and not
    // failed.
    if (!mounts.Mount("pelkano-test", dir / "stage", false)) {
        QSKIP("cannot mount a tmpfs; this test needs root");
    }
    // Written after the mount, so the photos lie on the tmpfs. Written before it, they would be
    // hidden beneath.
    dir.Write("stage/DCIM/a.jpg", "a");
    dir.Write("stage/DCIM/b.jpg", "b");
    Window win(dir.path());
    // This folder does not exist until the card is mounted, as with a real card that is not
    // inserted yet.
    win.form.folderList().AddFolder(dir / "card/DCIM", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    // Copying leaves the photos on the card, so the same card can be inserted again and be
    // gathered again.
    win.get<QRadioButton>("copyMode")->click();
    win.get<QCheckBox>("runOnCardInsert")->setChecked(true);

    // A mount elsewhere starts nothing: once the watch has read the table after it, the window
    // has decided.
    const int wakesBeforeElsewhere = win.form.cardWakesHandled();
    QVERIFY(mounts.Mount("pelkano-test", dir / "elsewhere", false));
    // Waiting for the counter shows that the window has dealt with the change. A fixed pause could
    // end too early and pass by luck.
    QTRY_VERIFY_WITH_TIMEOUT(win.form.cardWakesHandled() > wakesBeforeElsewhere, 10000);
    QVERIFY(!win.form.running());
    QCOMPARE(CountFiles(dir / "dst"), 0);

    // The card: the run starts as the start button starts it, with the progress window.
    QVERIFY(mounts.Mount(dir / "stage", dir / "card", true));
    // Two photos are copied quickly, so the run may be over between two looks. Either a run in
    // progress or its finished result will do.
    QTRY_VERIFY_WITH_TIMEOUT(win.form.running() || CountFiles(dir / "dst") == 2, 10000);
    win.form.WaitForRun();
    QCOMPARE(CountFiles(dir / "dst"), 2);
    QCOMPARE(win.progress->searchFolderLine->text(), QStringLiteral("抽出完了"));
    // Numbering is off and the files kept their names, yet the counter moved on by the two files
    // placed.
    QCOMPARE(win.get<QLineEdit>("counter")->text(), QStringLiteral("2"));

    // Staying mounted, it is not gathered again when the table changes; mounted again, it is.
    const int wakesAfterRun = win.form.cardWakesHandled();
    mounts.Unmount(dir / "elsewhere");
    // The card is still mounted, but it was there before this change and so does not count as new.
    QTRY_VERIFY_WITH_TIMEOUT(win.form.cardWakesHandled() > wakesAfterRun, 10000);
    QVERIFY(!win.form.running());
    QCOMPARE(CountFiles(dir / "dst"), 2);
    mounts.Unmount(dir / "card");
    QVERIFY(mounts.Mount(dir / "stage", dir / "card", true));
    // The card went away in between, so it is new again. The names are taken by now, so the two
    // further copies get other names and make 4.
    QTRY_VERIFY_WITH_TIMEOUT(win.form.running() || CountFiles(dir / "dst") == 4, 10000);
    win.form.WaitForRun();
    QCOMPARE(CountFiles(dir / "dst"), 4);

    // Unticked, a card starts nothing: a watch of the test's own, woken in the same event loop by
    // the same change as the window's would be, sees the card mounted, and no run has started.
    win.get<QCheckBox>("runOnCardInsert")->setChecked(false);
    QVERIFY(!win.form.watchingForCards());
    mounts.Unmount(dir / "card");
    CardWatch witness;
    // Started after the card was taken out, so the card is not among the mounts it begins with and
    // will be seen as new.
    QVERIFY(!witness.Start());
    bool cardSeen = false;
    // Linux reports a change of the mount table as an exceptional condition and not as data to
    // read, so a notifier for reading would not do.
    QSocketNotifier witnessNotifier(witness.fd(), QSocketNotifier::Exception);
    QObject::connect(&witnessNotifier, &QSocketNotifier::activated, [&] {
        // No search folders are given, as only the list of new mounts kept by this call is wanted.
        witness.TakeNewCards({});
        for (const MountEntry& mount : witness.lastNewMounts()) {
            // Once set, the flag stays set, so a later change of the table cannot clear it before
            // the test looks.
            cardSeen = cardSeen || mount.mountPoint == dir / "card";
        }
    });
    QVERIFY(mounts.Mount(dir / "stage", dir / "card", true));
    QTRY_VERIFY_WITH_TIMEOUT(cardSeen, 10000);
    QVERIFY(!win.form.running());
    QCOMPARE(CountFiles(dir / "dst"), 4);
}

// Two cards stand side by side. The run that the second one starts must not gather the first
// again, although both folders are ticked and mounted.
void MainWindowTest::aCardMountedWhileAnotherStaysStartsARunOfItsOwnFoldersOnly() {
    TempDir dir;
    dir.MakeDirs("stage");
    dir.MakeDirs("CARD_A");
    dir.MakeDirs("CARD_B");
    dir.MakeDirs("dst");
    TestMounts mounts;
    if (!mounts.Mount("pelkano-test", dir / "stage", false)) {
        QSKIP("cannot mount a tmpfs; this test needs root");
    }
    // One tmpfs serves as both cards, with one folder each. Every photo holds its own name as
    // contents, which shows later what was copied.
    dir.Write("stage/A/DCIM/a1.jpg", "a1");
    dir.Write("stage/A/DCIM/a2.jpg", "a2");
    dir.Write("stage/B/DCIM/b1.jpg", "b1");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "CARD_A/DCIM", 1);
    win.form.folderList().AddFolder(dir / "CARD_B/DCIM", 1);
    win.get<QLineEdit>("destinationFolder")->setText(QString::fromStdString(dir / "dst"));
    win.get<QRadioButton>("copyMode")->click();
    win.get<QCheckBox>("runOnCardInsert")->setChecked(true);
    // Compares contents and not names, because a second copy of a1 would get a new name but still
    // show up as another "a1". Sorted, because the order in which a folder is read is not fixed.
    const auto gathered = [&dir] {
        std::vector<std::string> contents;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "dst")) {
            if (entry.is_regular_file()) {
                contents.push_back(testing::ReadFile(entry.path()));
            }
        }
        std::sort(contents.begin(), contents.end());
        return contents;
    };

    QVERIFY(mounts.Mount(dir / "stage/A", dir / "CARD_A", true));
    QTRY_VERIFY_WITH_TIMEOUT(win.form.running() || CountFiles(dir / "dst") == 2, 10000);
    win.form.WaitForRun();
    QCOMPARE(gathered(), (std::vector<std::string>{"a1", "a2"}));

    // CARD_A stays mounted: the run CARD_B starts copies CARD_B's photo alone.
    QVERIFY(mounts.Mount(dir / "stage/B", dir / "CARD_B", true));
    // At least 3 and not exactly 3: a run that copied the first card again would reach 5, and the
    // wait should then end as well, leaving the comparison below to show what was copied.
    QTRY_VERIFY_WITH_TIMEOUT(win.form.running() || CountFiles(dir / "dst") >= 3, 10000);
    win.form.WaitForRun();
    QCOMPARE(gathered(), (std::vector<std::string>{"a1", "a2", "b1"}));
}

}  // namespace pelkano

// Supplies main() with a QApplication, which widgets need, and runs the slots. The moc file has to
// be included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(pelkano::MainWindowTest)
#include "main_window_test.moc"
