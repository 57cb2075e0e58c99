// SPDX-License-Identifier: GPL-3.0-or-later
// The extended layout's panes in the real main window, offscreen: the destination list with its
// buttons, the rule grid with its buttons and the condition editor, the controls a run
// disables, which target the destination fields are stored into, and a rule written in the editor
// run from start to end.
#include "ui/extended_panes.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/rule_editing.h"
#include "model/settings_file.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/recording_device.h"
#include "tests/support/temp_dir.h"
#include "ui/condition_editor.h"
#include "ui/destination_panel.h"
#include "ui/folder_list.h"
#include "ui/grid.h"
#include "ui/main_window.h"
#include "ui/progress_window.h"

namespace pelkano {

namespace {

using testing::RecordingDevice;
using testing::TempDir;

// What a grid shows, cell by cell, as the real grid paints it.
struct Painted {
    // The text drawn in a cell (a fallback font may split it into pieces), and where it starts.
    QString Text(int col, int row) const {
        QStringList parts;
        for (const RecordingDevice::Text& t : texts) {
            int c = -1;
            int r = -1;
            // A baseline lies inside its cell, above the bottom margin.
            if (grid->MouseToCell(t.at - QPoint(0, 2), c, r) && c == col && r == row) {
                parts << t.text;
            }
        }
        return parts.join(QString());
    }
    int TextLeft(int col, int row) const {
        for (const RecordingDevice::Text& t : texts) {
            int c = -1;
            int r = -1;
            if (grid->MouseToCell(t.at - QPoint(0, 2), c, r) && c == col && r == row) {
                return t.at.x();
            }
        }
        return -1;
    }
    // The check image drawn in a cell: 0 empty, 1 ticked, -1 none; its top-left in at.
    int Check(int col, int row, QPoint* at = nullptr) const {
        for (const RecordingDevice::Pixmap& p : pixmaps) {
            int c = -1;
            int r = -1;
            if (grid->MouseToCell(p.rect.topLeft(), c, r) && c == col && r == row) {
                if (at != nullptr) {
                    *at = p.rect.topLeft();
                }
                for (int i = 0; i < 2; ++i) {
                    if (p.image == images->image(i).toImage()) {
                        return i;
                    }
                }
                return 2;  // something else
            }
        }
        return -1;
    }

    const Grid* grid;
    const CheckImages* images;
    std::vector<RecordingDevice::Text> texts;
    std::vector<RecordingDevice::Pixmap> pixmaps;
};

Painted Paint(Grid* grid, const CheckImages& images) {
    RecordingDevice device(grid->viewport()->size());
    grid->viewport()->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return {grid, &images, std::move(device.texts), std::move(device.pixmaps)};
}

// Runs action on the modal dialog the next exec() opens (nullptr when none opened).
// A dialog the action leaves open (a failed check returns early) is cancelled, so that nothing
// waits for it.
void OnNextModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        action(modal);
        if (modal != nullptr && modal->isVisible()) {
            modal->close();
        }
    });
}

// The sections of targets 0 to count - 1 (the file is read with target sections in turn only),
// each with the folder /tN, N its number on the list (target 0 is /t1), and extra lines for some.
std::string TargetSections(int count, const std::map<int, std::string>& extra = {}) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "[Target " + std::to_string(i) + "]\r\nFolder=/t" + std::to_string(i + 1) + "\r\n";
        if (auto it = extra.find(i); it != extra.end()) {
            out += it->second;
        }
    }
    return out;
}

// A main window on a settings folder of its own, shown offscreen in the extended layout.
struct Window : testing::MainWindowFixture {
    explicit Window(const std::string& dir, bool extended = true) : MainWindowFixture(dir) {
        if (extended && controls()["ruleGrid"]->isHidden()) {
            form.ToggleLayout();
        }
    }
    const Controls& controls() const { return form.controls(); }
    Grid* destinationList() { return get<Grid>("destinationList"); }
    Grid* ruleGrid() { return get<Grid>("ruleGrid"); }
    JobTables& tables() { return form.tables(); }
    void Click(const char* button) { QTest::mouseClick(get<QPushButton>(button), Qt::LeftButton); }
    // A mouse click on a grid row, x pixels from the viewport's left edge.
    // A double click as the mouse gives it: a click, then the second press.
    void DoubleClickRow(Grid* grid, int row) {
        ClickRow(grid, row);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(1, row).center());
    }
    void ClickRow(Grid* grid, int row, int x = 40) {
        ShowRow(grid, row);
        const QRect cell = grid->CellRect(0, row);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(x, cell.center().y()));
    }
    // Scrolls row into view when it is not.
    static void ShowRow(Grid* grid, int row) {
        const QRect cell = grid->CellRect(0, row);
        if (cell.isEmpty() || cell.bottom() >= grid->viewport()->height()) {
            grid->setTopRow(row);
        }
    }
    // The text a grid shows in a cell, scrolled into view.
    QString CellText(Grid* grid, int col, int row) {
        ShowRow(grid, row);
        return Paint(grid, form.checkImages()).Text(col, row);
    }
    QString Field(const char* name) { return get<QLineEdit>(name)->text(); }
    void SetField(const char* name, const QString& text) { get<QLineEdit>(name)->setText(text); }
    Painted PaintLB2() { return Paint(destinationList(), form.checkImages()); }
    Painted PaintSG1() { return Paint(ruleGrid(), form.checkImages()); }
};

// Rule lines as compact text: "+" an enabled first line, "-" a disabled one, "." a continuation
// line, then the line's text; lines separated by blanks.
std::string Lines(const JobTables& t) {
    std::string out;
    for (const RuleItem& item : t.rules()) {
        out += out.empty() ? "" : " ";
        out += item.lead > 0 ? "+" : item.lead == 0 ? "-" : ".";
        out += item.text;
    }
    return out;
}

// Sets the rule table from the same compact text ("+A1 .A2 +B1"); every rule gets action 2.
void SetLines(JobTables& t, const std::string& lines) {
    t.RemoveRuleLines(0, static_cast<int>(t.rules().size()));
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find(' ', start);
        if (end == std::string::npos) {
            end = lines.size();
        }
        const std::string word = lines.substr(start, end - start);
        t.GrowRuleTable(1);
        RuleItem& item = t.rules().back();
        item.lead = word[0] == '+' ? 1 : word[0] == '-' ? 0 : -1;
        item.action = item.lead >= 0 ? kActionIgnore : 0;
        item.kind = 0;
        item.text = word.substr(1);
        start = end + 1;
    }
}

void WriteSettings(const TempDir& dir, const std::string& text) {
    dir.Write("Pelkano.ini", text);
}

// Ticks kind's row of the condition editor and types text into its main edit.
void TypeCondition(QWidget* editor, int kind, const QString& text) {
    static const char* const kChecks[] = {"nameOn",   "folderOn",  "pathOn",     "extensionOn",
                                          "sizeOn",   "createdOn", "modifiedOn", "widthOn",
                                          "heightOn", "digestOn"};
    static const char* const kEdits[] = {
        "nameText",        "folderText",       "pathText", "extensionText", "sizeMin",
        "createdFromYear", "modifiedFromYear", "widthMin", "heightMin",     "digestFile"};
    editor->findChild<QCheckBox*>(kChecks[kind])->setChecked(true);
    editor->findChild<QLineEdit*>(kEdits[kind])->setText(text);
}

}  // namespace

class ExtendedPanesTest : public QObject {
    Q_OBJECT
  private slots:
    void newJobListsTheFixedActionsAndEightTargets();
    void addingTargets_data();
    void addingTargets();
    void deletingTargets_data();
    void deletingTargets();
    void movingTargets_data();
    void movingTargets();
    void keysAndClicksLoadTheSelectedTarget();
    void ruleGridShowsCheckImageActionKindAndText();
    void checkImageClick_data();
    void checkImageClick();
    void ruleButtons_data();
    void ruleButtons();
    void changeDestinationTakesTheListsRow_data();
    void changeDestinationTakesTheListsRow();
    void editorWritesNewAndChangedRules();
    void editorOpensAtItsLastPosition();
    void runDisablesWhatChangesTheTables();
    void fieldsGoIntoTheTargetTheyShow_data();
    void fieldsGoIntoTheTargetTheyShow();
    void layoutSwitchKeepsEachTargetsValues();
    void rulesAndColumnsComeBackAfterARestart();
    void ruleWrittenInTheEditorRunsEndToEnd();
};

void ExtendedPanesTest::newJobListsTheFixedActionsAndEightTargets() {
    TempDir dir;
    Window win(dir.path());
    QCOMPARE(win.destinationList()->rowCount(), 11);
    QCOMPARE(win.destinationList()->row(), 0);
    const Painted lb2 = win.PaintLB2();
    QCOMPARE(lb2.Text(0, 0), QStringLiteral("削除(即消し)"));
    // Text starts 4 pixels in from the cell's left edge.
    QCOMPARE(lb2.TextLeft(0, 3), win.destinationList()->CellRect(0, 3).left() + 4);
    QCOMPARE(lb2.Text(0, 1), QStringLiteral("削除(ゴミ箱)"));
    QCOMPARE(lb2.Text(0, 2), QStringLiteral("無視"));
    for (int n = 1; n <= 8; ++n) {
        QCOMPARE(win.CellText(win.destinationList(), 0, 2 + n),
                 QStringLiteral("%1:").arg(n, 2, 10, QLatin1Char('0')));
    }
    // The rule grid: the header row and one blank row, row 1 selected, nothing drawn in either.
    QCOMPARE(win.ruleGrid()->rowCount(), 2);
    QCOMPARE(win.ruleGrid()->row(), 1);
    const Painted sg1 = win.PaintSG1();
    QVERIFY(sg1.texts.empty() && sg1.pixmaps.empty());
}

void ExtendedPanesTest::addingTargets_data() {
    QTest::addColumn<int>("adds");
    QTest::addColumn<int>("capacity");
    QTest::newRow("ninth target: the room grows to 16") << 1 << 16;
    QTest::newRow("eight more: full again") << 8 << 16;
    QTest::newRow("seventeenth: 24") << 9 << 24;
}

void ExtendedPanesTest::addingTargets() {
    QFETCH(int, adds);
    QFETCH(int, capacity);
    TempDir dir;
    Window win(dir.path());
    win.ClickRow(win.destinationList(), 5);  // 03:, whose values the fields now show
    for (int i = 0; i < adds; ++i) {
        win.SetField("destinationFolder", QStringLiteral("/out%1").arg(i));
        win.SetField("digits", "12");  // repaired to 6 in the new target
        win.Click("addDestination");
    }
    QCOMPARE(win.tables().targets().size(), std::size_t(8 + adds));
    QCOMPARE(win.tables().targetCapacity(), capacity);
    QCOMPARE(win.destinationList()->rowCount(), 11 + adds);
    QCOMPARE(win.destinationList()->row(), 5);
    QCOMPARE(win.CellText(win.destinationList(), 0, 11), QStringLiteral("09:/out0"));
    QCOMPARE(win.CellText(win.destinationList(), 0, 10 + adds),
             QStringLiteral("%1:/out%2").arg(8 + adds, 2, 10, QLatin1Char('0')).arg(adds - 1));
    const Target& last = win.tables().targets().back();
    QCOMPARE(last.folder, "/out" + std::to_string(adds - 1));
    QCOMPARE(last.digits, 6);
    // The target the fields showed is untouched until 変更 or a save stores into it.
    QCOMPARE(win.tables().targets()[2].folder, std::string());
}

void ExtendedPanesTest::deletingTargets_data() {
    QTest::addColumn<int>("targets");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rowsAfter");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QString>("rowTextAfter");  // the selected row's text afterwards
    QTest::addColumn<QString>("fieldAfter");    // destinationFolder afterwards
    QTest::newRow("05: is permanent") << 11 << 7 << 14 << 7 << "05:/t5"
                                      << "/t5";
    QTest::newRow("a fixed row") << 11 << 1 << 14 << 1 << "削除(ゴミ箱)"
                                 << "/t1";
    QTest::newRow("10: goes, 11: moves up") << 11 << 12 << 13 << 12 << "10:/t11"
                                            << "/t11";
    QTest::newRow("the last row goes, its neighbour is selected")
        << 11 << 13 << 13 << 12 << "10:/t10"
        << "/t10";
    QTest::newRow("the only added target") << 9 << 11 << 11 << 10 << "08:/t8"
                                           << "/t8";
}

void ExtendedPanesTest::deletingTargets() {
    QFETCH(int, targets);
    QFETCH(int, row);
    QFETCH(int, rowsAfter);
    QFETCH(int, selectedAfter);
    QFETCH(QString, rowTextAfter);
    QFETCH(QString, fieldAfter);
    TempDir dir;
    WriteSettings(dir, "[Parameter]\r\nExtMode=1\r\n" + TargetSections(targets));
    Window win(dir.path());
    QCOMPARE(win.destinationList()->rowCount(), 3 + targets);
    win.ClickRow(win.destinationList(), 3);  // 01:
    win.ClickRow(win.destinationList(), row);
    win.Click("deleteDestination");
    QCOMPARE(win.destinationList()->rowCount(), rowsAfter);
    QCOMPARE(win.destinationList()->row(), selectedAfter);
    QCOMPARE(win.CellText(win.destinationList(), 0, selectedAfter), rowTextAfter);
    QCOMPARE(win.Field("destinationFolder"), fieldAfter);
}

void ExtendedPanesTest::movingTargets_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<QString>("order");  // the first three targets' folders afterwards
    QTest::newRow("up on 02:") << "destinationUp" << 4 << 3 << "/b /a /c";
    QTest::newRow("up on 01: does nothing") << "destinationUp" << 3 << 3 << "/a /b /c";
    QTest::newRow("down on 01:") << "destinationDown" << 3 << 4 << "/b /a /c";
    QTest::newRow("down on 02:") << "destinationDown" << 4 << 5 << "/a /c /b";
    QTest::newRow("up on a fixed row does nothing") << "destinationUp" << 2 << 2 << "/a /b /c";
    QTest::newRow("down on the last target does nothing")
        << "destinationDown" << 10 << 10 << "/a /b /c";
}

void ExtendedPanesTest::movingTargets() {
    QFETCH(QString, button);
    QFETCH(int, row);
    QFETCH(int, selectedAfter);
    QFETCH(QString, order);
    TempDir dir;
    WriteSettings(dir,
                  "[Parameter]\r\nExtMode=1\r\n[Items]\r\n1,3,0,0,0,rule\r\n"
                  "[Target 0]\r\nFolder=/a\r\n[Target 1]\r\nFolder=/b\r\n[Target 2]\r\n"
                  "Folder=/c\r\n");
    Window win(dir.path());
    QCOMPARE(win.tables().rules().size(), std::size_t(1));
    win.ClickRow(win.destinationList(), row);
    win.Click(button.toUtf8().constData());
    QCOMPARE(win.destinationList()->row(), selectedAfter);
    const auto& t = win.tables().targets();
    QCOMPARE(QString::fromStdString(t[0].folder + " " + t[1].folder + " " + t[2].folder), order);
    // The selection follows the moved target and the fields show it.
    const int shown = TargetOfRow(win.tables(), selectedAfter);
    if (shown >= 0) {
        QCOMPARE(win.Field("destinationFolder").toStdString(),
                 t[static_cast<std::size_t>(shown)].folder);
    }
    // The rule keeps its action number, so it extracts to whatever target now stands first.
    QCOMPARE(win.tables().rules()[0].action, 3);
    QCOMPARE(win.PaintSG1().Text(0, 1), QStringLiteral("抽出-1"));
}

void ExtendedPanesTest::keysAndClicksLoadTheSelectedTarget() {
    TempDir dir;
    WriteSettings(dir, "[Parameter]\r\nExtMode=1\r\n" + TargetSections(9, {{1, "Init=7\r\n"}}));
    Window win(dir.path());
    QCOMPARE(win.destinationList()->rowCount(), 12);
    win.ClickRow(win.destinationList(), 2);  // 無視: the fields stay
    QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t1"));
    win.destinationList()->setFocus();
    QTest::keyClick(win.destinationList(), Qt::Key_Down);
    QTest::keyClick(win.destinationList(), Qt::Key_Down);
    QCOMPARE(win.destinationList()->row(), 4);
    QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t2"));
    QCOMPARE(win.Field("counter"), QStringLiteral("7"));
    QTest::keyClick(win.destinationList(), Qt::Key_End);  // the last target like any other
    QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t9"));
    win.ClickRow(win.destinationList(), 3);
    QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t1"));
    QCOMPARE(win.Field("counter"), QStringLiteral("0"));
}

void ExtendedPanesTest::ruleGridShowsCheckImageActionKindAndText() {
    TempDir dir;
    Window win(dir.path());
    JobTables& t = win.tables();
    SetLines(t, "+*.jpg .x -&amp +y");
    t.rules()[0].action = kActionFirstTarget + 11;  // 抽出-12
    t.rules()[1].kind = 3;
    t.rules()[2].action = kActionTrash;
    t.rules()[3].action = kActionDelete;
    t.rules()[3].kind = 9;
    win.form.panes().Reload();
    QCOMPARE(win.ruleGrid()->rowCount(), 5);
    const Painted p = win.PaintSG1();
    const QRect cell = win.ruleGrid()->CellRect(0, 1);
    QPoint at;
    QCOMPARE(p.Check(0, 1, &at), 1);
    QCOMPARE(at, cell.topLeft() + QPoint(3, 1));
    QCOMPARE(p.Text(0, 1), QStringLiteral("抽出-12"));
    QCOMPARE(p.TextLeft(0, 1), cell.left() + 4 + 15);
    QCOMPARE(p.Text(1, 1), QStringLiteral("ファイル名"));
    QCOMPARE(p.Text(2, 1), QStringLiteral("*.jpg"));
    QCOMPARE(p.TextLeft(2, 1), win.ruleGrid()->CellRect(2, 1).left() + 4);
    // A continuation line: nothing in column 0.
    QCOMPARE(p.Check(0, 2), -1);
    QCOMPARE(p.Text(0, 2), QString());
    QCOMPARE(p.Text(1, 2), QStringLiteral("拡張子"));
    // A disabled rule shows the empty box; an ampersand shows as itself.
    QCOMPARE(p.Check(0, 3), 0);
    QCOMPARE(p.Text(0, 3), QStringLiteral("ゴミ箱"));
    QCOMPARE(p.Text(2, 3), QStringLiteral("&amp"));
    QCOMPARE(p.Text(0, 4), QStringLiteral("削除"));
    QCOMPARE(p.Text(1, 4), QStringLiteral("ダイジェスト"));
    // The header row shows nothing.
    QCOMPARE(p.Text(0, 0) + p.Text(1, 0) + p.Text(2, 0), QString());
}

void ExtendedPanesTest::checkImageClick_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("x 2 switches A off") << 1 << 2 << "-A1 .A2 +B1" << 1;
    QTest::newRow("x 15 switches A off") << 1 << 15 << "-A1 .A2 +B1" << 1;
    QTest::newRow("x 16 only selects") << 1 << 16 << "+A1 .A2 +B1" << 1;
    QTest::newRow("x 15 on a continuation line only selects") << 2 << 15 << "+A1 .A2 +B1" << 2;
    QTest::newRow("x 15 on B") << 3 << 15 << "+A1 .A2 -B1" << 3;
}

void ExtendedPanesTest::checkImageClick() {
    QFETCH(int, row);
    QFETCH(int, x);
    QFETCH(QString, after);
    QFETCH(int, selectedAfter);
    TempDir dir;
    Window win(dir.path());
    SetLines(win.tables(), "+A1 .A2 +B1");
    win.form.panes().Reload();
    win.ClickRow(win.ruleGrid(), row, x);
    QCOMPARE(QString::fromStdString(Lines(win.tables())), after);
    QCOMPARE(win.ruleGrid()->row(), selectedAfter);
    QCOMPARE(win.PaintSG1().Check(0, 1), after.startsWith('+') ? 1 : 0);
    win.ClickRow(win.ruleGrid(), row, x);  // a second click switches it back
    QCOMPARE(QString::fromStdString(Lines(win.tables())), QStringLiteral("+A1 .A2 +B1"));
}

void ExtendedPanesTest::ruleButtons_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("down on A's first line moves A below B") << "+A1 .A2 +B1" << 1 << "ruleDown"
                                                            << "+B1 +A1 .A2" << 2;
    QTest::newRow("up on A's first line moves it back") << "+B1 +A1 .A2" << 2 << "ruleUp"
                                                        << "+A1 .A2 +B1" << 1;
    QTest::newRow("up on the second line makes it first") << "-A1 .A2 +B1" << 2 << "ruleUp"
                                                          << "-A2 .A1 +B1" << 1;
    QTest::newRow("down on a middle line") << "+A1 .A2 .A3" << 2 << "ruleDown"
                                           << "+A1 .A3 .A2" << 3;
    QTest::newRow("down on the last line of a rule does nothing")
        << "+A1 .A2 +B1" << 2 << "ruleDown"
        << "+A1 .A2 +B1" << 2;
    QTest::newRow("down on the last rule does nothing") << "+A1 .A2 +B1" << 3 << "ruleDown"
                                                        << "+A1 .A2 +B1" << 3;
    QTest::newRow("up on row 1 does nothing") << "+A1 +B1" << 1 << "ruleUp"
                                              << "+A1 +B1" << 1;
    QTest::newRow("delete on a first line removes the rule")
        << "+A1 .A2 .A3 +B1" << 1 << "deleteRule"
        << "+B1" << 1;
    QTest::newRow("delete on a continuation line removes it alone")
        << "+A1 .A2 .A3 +B1" << 3 << "deleteRule"
        << "+A1 .A2 +B1" << 3;
    QTest::newRow("deleting the last rule selects the new last row")
        << "+A1 +B1 .B2" << 2 << "deleteRule"
        << "+A1" << 1;
    QTest::newRow("deleting the only rule leaves a blank row") << "+A1" << 1 << "deleteRule"
                                                               << "" << 1;
}

void ExtendedPanesTest::ruleButtons() {
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(QString, button);
    QFETCH(QString, after);
    QFETCH(int, selectedAfter);
    TempDir dir;
    Window win(dir.path());
    SetLines(win.tables(), before.toStdString());
    win.tables().rules()[0].action = kActionFirstTarget + 4;
    win.form.panes().Reload();
    win.ClickRow(win.ruleGrid(), row);
    win.Click(button.toUtf8().constData());
    QCOMPARE(QString::fromStdString(Lines(win.tables())), after);
    QCOMPARE(win.ruleGrid()->row(), selectedAfter);
    QCOMPARE(win.ruleGrid()->rowCount(), RuleGridRowCount(win.tables()));
    // What the grid shows follows the table: each row's text, and column 0 on first lines only.
    const Painted p = win.PaintSG1();
    for (int r = 1; r <= static_cast<int>(win.tables().rules().size()); ++r) {
        const RuleItem& line = win.tables().rules()[static_cast<std::size_t>(r - 1)];
        QCOMPARE(p.Text(2, r).toStdString(), line.text);
        QCOMPARE(p.Check(0, r), line.lead >= 0 ? line.lead : -1);
        QCOMPARE(p.Text(0, r).toStdString(), line.lead >= 0 ? ActionLabel(line.action) : "");
    }
    if (win.tables().rules().empty()) {
        QCOMPARE(win.ruleGrid()->rowCount(), 2);
        QVERIFY(p.texts.empty());
        win.ClickRow(win.ruleGrid(), 1, 5);  // a click on the blank row does nothing
        QVERIFY(win.tables().rules().empty());
    }
}

void ExtendedPanesTest::changeDestinationTakesTheListsRow_data() {
    QTest::addColumn<int>("listRow");  // -1: destinationList as it starts
    QTest::addColumn<int>("ruleRow");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("label");
    QTest::newRow("before picking: delete") << -1 << 1 << 0 << "削除";
    QTest::newRow("無視 on a continuation line's rule") << 2 << 2 << 2 << "無視";
    QTest::newRow("ゴミ箱") << 1 << 3 << 1 << "ゴミ箱";
    QTest::newRow("10:") << 12 << 3 << 12 << "抽出-10";
}

void ExtendedPanesTest::changeDestinationTakesTheListsRow() {
    QFETCH(int, listRow);
    QFETCH(int, ruleRow);
    QFETCH(int, action);
    QFETCH(QString, label);
    TempDir dir;
    WriteSettings(dir, "[Parameter]\r\nExtMode=1\r\n" + TargetSections(10));
    Window win(dir.path());
    SetLines(win.tables(), "+A1 .A2 +B1");
    win.form.panes().Reload();
    if (listRow >= 0) {
        win.ClickRow(win.destinationList(), listRow);
    }
    win.ClickRow(win.ruleGrid(), ruleRow);
    win.Click("changeRuleDestination");
    const int first = RuleFirstLine(win.tables(), ruleRow - 1);
    QCOMPARE(win.tables().rules()[static_cast<std::size_t>(first)].action, action);
    QCOMPARE(win.PaintSG1().Text(0, first + 1), label);
}

void ExtendedPanesTest::editorWritesNewAndChangedRules() {
    TempDir dir;
    Window win(dir.path());
    Grid* ruleGrid = win.ruleGrid();
    // A double click on the empty table opens the editor for a new rule.
    bool opened = false;
    OnNextModal([&](QWidget* editor) {
        opened = editor != nullptr;
        QVERIFY(editor != nullptr);
        QCOMPARE(editor->windowTitle(), QStringLiteral("拡張条件設定"));
        QVERIFY(!editor->findChild<QPushButton*>("changeRule")->isEnabled());
        TypeCondition(editor, 0, "*.jpg");
        editor->findChild<QPushButton*>("addRule")->click();
    });
    win.DoubleClickRow(ruleGrid, 1);
    QVERIFY(opened);
    QCOMPARE(ruleGrid->rowCount(), 2);
    Painted p = win.PaintSG1();
    QCOMPARE(p.Text(0, 1) + "|" + p.Text(1, 1) + "|" + p.Text(2, 1),
             QStringLiteral("無視|ファイル名|*.jpg"));  // a new rule leaves files
    QCOMPARE(p.Check(0, 1), 1);

    // 新規登録 with rules present opens empty too and appends.
    opened = false;
    OnNextModal([&](QWidget* editor) {
        opened = editor != nullptr;
        QVERIFY(!editor->findChild<QCheckBox*>("nameOn")->isChecked());
        QVERIFY(!editor->findChild<QPushButton*>("changeRule")->isEnabled());
        TypeCondition(editor, 3, "png");
        TypeCondition(editor, 0, "IMG*");
        editor->findChild<QPushButton*>("addRule")->click();
    });
    win.Click("newRule");
    QVERIFY(opened);
    QCOMPARE(QString::fromStdString(Lines(win.tables())), QStringLiteral("+*.jpg +IMG* .png"));
    QCOMPARE(ruleGrid->rowCount(), 4);

    // A double click on any line of a rule opens the whole rule; 現在の条件を変更 rewrites it.
    opened = false;
    OnNextModal([&](QWidget* editor) {
        opened = editor != nullptr;
        QVERIFY(editor->findChild<QPushButton*>("changeRule")->isEnabled());
        QVERIFY(editor->findChild<QCheckBox*>("nameOn")->isChecked());
        QVERIFY(editor->findChild<QCheckBox*>("extensionOn")->isChecked());
        QCOMPARE(editor->findChild<QLineEdit*>("nameText")->text(), QStringLiteral("IMG*"));
        editor->findChild<QCheckBox*>("nameOn")->setChecked(false);
        editor->findChild<QPushButton*>("changeRule")->click();
    });
    win.DoubleClickRow(ruleGrid, 3);
    QVERIFY(opened);
    QCOMPARE(QString::fromStdString(Lines(win.tables())), QStringLiteral("+*.jpg +png"));
    QCOMPARE(ruleGrid->rowCount(), 3);
    p = win.PaintSG1();
    QCOMPARE(p.Text(1, 2) + "|" + p.Text(2, 2), QStringLiteral("拡張子|png"));

    // Cancel leaves the table as it was.
    OnNextModal([](QWidget* editor) {
        TypeCondition(editor, 1, "DCIM");
        editor->findChild<QPushButton*>("cancel")->click();
    });
    win.Click("newRule");
    QCOMPARE(QString::fromStdString(Lines(win.tables())), QStringLiteral("+*.jpg +png"));
}

void ExtendedPanesTest::editorOpensAtItsLastPosition() {
    TempDir dir;
    WriteSettings(dir, "[Parameter]\r\nExtMode=1\r\n[Position]\r\nAPosX=150\r\nAPosY=120\r\n");
    Window win(dir.path());
    QPoint openedAt;
    OnNextModal([&](QWidget* editor) {
        openedAt = editor->pos();
        editor->move(210, 230);
        editor->findChild<QPushButton*>("cancel")->click();
    });
    win.Click("newRule");
    QCOMPARE(openedAt, QPoint(150, 120));
    QCOMPARE(win.tables().positions[kAPosX], 210);
    QCOMPARE(win.tables().positions[kAPosY], 230);
    win.form.close();
    const std::string saved = dir.Read("Pelkano.ini");
    QVERIFY(saved.find("APosX=210\r\nAPosY=230\r\n") != std::string::npos);
}

void ExtendedPanesTest::runDisablesWhatChangesTheTables() {
    TempDir dir;
    dir.MakeDirs("src");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    SetLines(win.tables(), "+A1 .A2");
    win.form.panes().Reload();
    const char* const kEditing[] = {
        "addDestination",    "changeDestination", "destinationUp",         "destinationDown",
        "deleteDestination", "newRule",           "changeRuleDestination", "ruleUp",
        "ruleDown",          "deleteRule",        "destinationList"};
    win.form.StartRun();
    // The end of the run is applied on the UI thread only after this, so the run is still on.
    QVERIFY(win.form.running());
    for (const char* name : kEditing) {
        QVERIFY2(!win.controls()[name]->isEnabled(), name);
    }
    // The check image and the editor wait too; a click still selects.
    bool opened = false;
    OnNextModal([&](QWidget* editor) {
        opened = editor != nullptr;
        if (editor != nullptr) {
            editor->close();
        }
    });
    win.ClickRow(win.ruleGrid(), 1, 5);
    win.DoubleClickRow(win.ruleGrid(), 2);
    QCOMPARE(win.ruleGrid()->row(), 2);
    QCOMPARE(QString::fromStdString(Lines(win.tables())), QStringLiteral("+A1 .A2"));
    QVERIFY(!opened);

    win.form.WaitForRun();
    QVERIFY(!win.form.running());
    for (const char* name : kEditing) {
        QVERIFY2(win.controls()[name]->isEnabled(), name);
    }
    win.ClickRow(win.ruleGrid(), 1, 5);
    QCOMPARE(QString::fromStdString(Lines(win.tables())), QStringLiteral("-A1 .A2"));
    QApplication::processEvents();  // the guard above, should nothing have opened
    QVERIFY(!opened);
}

void ExtendedPanesTest::fieldsGoIntoTheTargetTheyShow_data() {
    QTest::addColumn<bool>("run");
    QTest::newRow("saving at close") << false;
    QTest::newRow("starting a run") << true;
}

void ExtendedPanesTest::fieldsGoIntoTheTargetTheyShow() {
    QFETCH(bool, run);
    TempDir dir;
    dir.MakeDirs("src");
    WriteSettings(
        dir, "[Parameter]\r\nTarget=0\r\nExtMode=1\r\n[Strings]\r\nA\r\n[Folders]\r\n1" +
                 (dir / "src") + "\r\n" +
                 TargetSections(9, {{0, "Head=A\r\nInit=5\r\n"}, {8, "Head=N\r\nInit=40\r\n"}}));
    std::vector<Target> after;
    {
        Window win(dir.path());
        QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t1"));
        win.ClickRow(win.destinationList(), 11);  // 09:
        QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t9"));
        win.SetField("nameHead", "NEW");
        win.SetField("digits", "0");  // repaired to 6
        if (run) {
            win.form.StartRun();
            QCOMPARE(win.Field("digits"), QStringLiteral("6"));
            win.form.WaitForRun();
            // The end of the run shows the counter of the target the fields show.
            QCOMPARE(win.Field("counter"), QStringLiteral("40"));
            QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t9"));
            after = win.tables().targets();
        } else {
            win.form.close();
            // The first [Strings] line is Target's prefix, not the one the fields showed.
            QVERIFY(dir.Read("Pelkano.ini").find("[Strings]\r\nA\r\n") != std::string::npos);
            JobTables saved;
            FormValues form;
            LoadSettings(dir.path(), saved, form);
            after = saved.targets();
        }
    }
    const Target& zero = after[0];
    const Target& nine = after[8];
    QCOMPARE(zero.folder + " " + zero.head + " " + std::to_string(zero.counter),
             std::string("/t1 A 5"));
    QCOMPARE(nine.folder + " " + nine.head + " " + std::to_string(nine.counter) + " " +
                 std::to_string(nine.digits),
             std::string("/t9 NEW 40 6"));
}

void ExtendedPanesTest::layoutSwitchKeepsEachTargetsValues() {
    TempDir dir;
    WriteSettings(dir, "[Parameter]\r\nTarget=1\r\nExtMode=0\r\n" + TargetSections(5));
    Window win(dir.path(), false);
    win.SetField("nameHead", "P");  // typed for Target in the simple layout
    win.form.ToggleLayout();
    QCOMPARE(win.Field("nameHead"),
             QStringLiteral("P"));           // destinationList on 削除(即消し): nothing loaded
    win.ClickRow(win.destinationList(), 7);  // 05:
    win.SetField("nameHead", "Q");
    win.form.ToggleLayout();  // back to the simple layout: the fields show Target again
    QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t2"));
    QCOMPARE(win.tables().targets()[4].head, std::string("Q"));
    win.SetField("nameHead", "P2");
    win.form.ToggleLayout();  // and the extended layout shows 05: again
    QCOMPARE(win.destinationList()->row(), 7);
    QCOMPARE(win.Field("destinationFolder"), QStringLiteral("/t5"));
    QCOMPARE(win.Field("nameHead"), QStringLiteral("Q"));
    QCOMPARE(win.tables().targets()[1].head, std::string("P2"));
    QCOMPARE(win.tables().targets()[1].folder, std::string("/t2"));
}

void ExtendedPanesTest::rulesAndColumnsComeBackAfterARestart() {
    TempDir dir;
    int kindWidth = 0;
    {
        Window win(dir.path());
        SetLines(win.tables(), "+A1 .A2 -B1");
        win.form.panes().Reload();
        kindWidth = win.ruleGrid()->columnWidth(1);  // as wide as the font needs
        // Drag column 0's right edge in the header row to 120 pixels.
        QWidget* vp = win.ruleGrid()->viewport();
        const int y = win.ruleGrid()->CellRect(0, 0).center().y();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(win.ruleGrid()->columnWidth(0), y));
        QMouseEvent move(QEvent::MouseMove, QPointF(120, y), vp->mapToGlobal(QPointF(120, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(120, y));
        QCOMPARE(win.ruleGrid()->columnWidth(0), 120);
        win.form.close();
    }
    Window again(dir.path());
    QVERIFY(again.ruleGrid()->isVisible());
    QCOMPARE(again.ruleGrid()->columnWidth(0), 120);
    QCOMPARE(again.ruleGrid()->columnWidth(1), kindWidth);
    QCOMPARE(again.ruleGrid()->columnWidth(2), 242);
    QCOMPARE(again.ruleGrid()->rowCount(), 4);
    QCOMPARE(QString::fromStdString(Lines(again.tables())), QStringLiteral("+A1 .A2 -B1"));
    QCOMPARE(again.PaintSG1().Check(0, 3), 0);
}

void ExtendedPanesTest::ruleWrittenInTheEditorRunsEndToEnd() {
    TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.Write("src/sub/b.txt", "b");
    dir.Write("src/sub/c.png", "c");
    dir.Write("src/d.JPG", "d");
    dir.MakeDirs("one");
    dir.MakeDirs("two");
    WriteSettings(dir, "[Parameter]\r\nExtMode=1\r\nCopyMode=0\r\n[Target 0]\r\nFolder=" +
                           (dir / "one") + "\r\n[Target 1]\r\nFolder=" + (dir / "two") + "\r\n");
    Window win(dir.path());
    win.form.folderList().AddFolder(dir / "src", 1);
    auto addRule = [&](int kind, const QString& text) {
        OnNextModal([kind, text](QWidget* editor) {
            TypeCondition(editor, kind, text);
            editor->findChild<QPushButton*>("addRule")->click();
        });
        win.Click("newRule");
    };
    addRule(3, "jpg");  // rule 1: extension jpg
    addRule(0,
            "*.txt");  // rule 2: file name *.txt, left as 無視 (leave): a new rule deletes nothing
    QCOMPARE(win.ruleGrid()->rowCount(), 3);
    // Rule 1 extracts to 02: (two) ...
    win.ClickRow(win.ruleGrid(), 1);
    win.ClickRow(win.destinationList(), 4);
    win.Click("changeRuleDestination");
    QCOMPARE(win.PaintSG1().Text(0, 1), QStringLiteral("抽出-2"));
    // ... and 02: moves up: the rule keeps its number and so extracts to what now stands second.
    win.Click("destinationUp");
    QCOMPARE(win.tables().targets()[1].folder, dir / "one");
    QCOMPARE(win.PaintSG1().Text(0, 1), QStringLiteral("抽出-2"));
    win.Click("start");
    win.form.WaitForRun();
    QCOMPARE(dir.List(), (std::vector<std::string>{"Pelkano.ini", "Pelkano.ini.lock", "one/",
                                                   "one/a.jpg", "one/d.JPG", "src/", "src/sub/",
                                                   "src/sub/b.txt", "src/sub/c.png", "two/"}));
}

}  // namespace pelkano

QTEST_MAIN(pelkano::ExtendedPanesTest)
#include "extended_panes_test.moc"
