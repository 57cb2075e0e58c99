// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/condition_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/digest/digest_store.h"
#include "platform/sys_calls.h"
#include "ui/progress_window.h"

namespace pelkano {

namespace {

// Looks through all descendants, not just direct children. A missing control ends the whole test
// program through qFatal, so callers may use the result without a null check.
template <typename T>
T* Child(QWidget& parent, const char* name) {
    T* w = parent.findChild<T*>(name);
    if (w == nullptr) {
        qFatal("no control %s", name);
    }
    return w;
}

// Runs action on the modal dialog that the next exec() opens.
void OnNextModal(std::function<void(QWidget*)> action) {
    // The zero timer fires at the next turn of an event loop, which is the dialog's own if exec()
    // follows directly. Nothing between this call and exec() may process events, or action would
    // run too early and get a null widget. Whatever action captures by reference must still be
    // alive then.
    QTimer::singleShot(0, [action] { action(QApplication::activeModalWidget()); });
}

// Runs action on the first modal window named name, once it is the active one; nested modal
// windows each get theirs, however their event loops take turns. Delete the timer returned to
// give up waiting.
QTimer* WhenModal(const QString& name, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        QWidget* w = QApplication::activeModalWidget();
        if (w != nullptr && w->objectName() == name) {
            // The timer stops before action runs, because action may itself run an event loop, by
            // opening another dialog or waiting for a condition, and a further tick there would
            // start it a second time. deleteLater is needed because this lambda belongs to the
            // timer's connection and is still running.
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
    // Valid only until action has run, after which the timer deletes itself. A caller may
    // therefore delete it only when it knows that the window did not appear.
    return timer;
}

// The digest file chooser accepts path (empty: it is cancelled).
void ChooseDigest(const QString& path) {
    // Only sets up the watcher, so it must be called before the click that opens the chooser; that
    // click returns only once the chooser has closed. A failed QVERIFY in here leaves the lambda,
    // not the test.
    WhenModal("digestDialog", [path](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        QVERIFY(fd != nullptr);
        if (path.isEmpty()) {
            fd->reject();
        } else {
            fd->selectFile(path);
            // QFileDialog makes accept() protected while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs with its checks on the chosen
            // name.
            static_cast<QDialog*>(fd)->accept();  // as the dialog's own open button does
        }
    });
}

// Reads that wait, the first one until it is released: the recording then stands still on its
// first file. Or reads that fail.
std::atomic<int> gReads{0};
// Set by the test while a read is waiting on it. Both variables are atomic because the waiting
// read and the test's event loop run at the same time. They outlive a single test, so whoever uses
// HeldRead resets them first.
std::atomic<bool> gReleased{false};
ssize_t HeldRead(int fd, void* buffer, size_t size) {
    // Counted before the wait, so a count above zero means that a read has begun and not that it
    // has finished. Once gReleased is set, later reads pass straight through to the real call.
    ++gReads;
    // Let go after a while all the same, so that a test that fails before releasing ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!gReleased.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return platform::RealSysCalls().read(fd, buffer, size);
}
// Fails the way read(2) does, with -1 and the reason in errno, so that the caller's normal error
// path is the one tested.
ssize_t FailedRead(int, void*, size_t) {
    errno = EIO;
    return -1;
}

void WriteFile(const QString& path, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is in the file when
    // the function returns.
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

// Appends one line to the rule table and fills it in. A lead of 1 starts an enabled rule, 0 starts
// a disabled one, and -1 adds a further condition to the rule above. A rule with two conditions
// therefore takes two calls, and its action is read from the first line.
void AddLine(JobTables& t, int32_t lead, int32_t action, int32_t kind, const char* text) {
    t.GrowRuleTable(1);
    RuleItem& item = t.rules().back();
    item.lead = lead;
    item.action = action;
    item.kind = kind;
    item.text = text;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. The tests share no members: each builds its own table and
// dialog, so they can run in any order or alone.
class ConditionEditorTest : public QObject {
    Q_OBJECT
  private slots:
    void controlsHaveTheirPlacesAndCaptions_data();
    void controlsHaveTheirPlacesAndCaptions();
    void windowAndTabOrder();
    void changeButtonIsTheDefaultOnlyWhileEnabled();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void ruleTypedIntoTheWidgetsLandsInTheTable();
    void changingARuleThroughTheDialogKeepsItsPlaceAndAction();
    void digestOptionsExcludeEachOther();
    void escapeAndCancelLeaveTheTable();
    void editOpensAtThePositionAndReturnsTheLastOne();
    void digestChooser();
    void aNewDigestFileIsFilledFromAFolder_data();
    void aNewDigestFileIsFilledFromAFolder();
    void fillingStopsAtTheStopButton();
};

// Positions are relative to the parent. nameOn at (12, 14) inside conditions, which itself sits at
// (4, 0), thus appears at (16, 14) in the window. Moving the group box changes only its own row.
void ConditionEditorTest::controlsHaveTheirPlacesAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("conditions") << "conditions"
                                << "ConditionEditor" << QRect(4, 0, 368, 275) << "";
    QTest::newRow("nameOn") << "nameOn"
                            << "conditions" << QRect(12, 14, 77, 17) << "ファイル名";
    QTest::newRow("nameText") << "nameText"
                              << "conditions" << QRect(88, 12, 272, 20) << "";
    QTest::newRow("pathOn") << "pathOn"
                            << "conditions" << QRect(12, 58, 69, 17) << "フルパス";
    QTest::newRow("sizeMax") << "sizeMax"
                             << "conditions" << QRect(212, 100, 72, 20) << "";
    QTest::newRow("sizeMinUnit") << "sizeMinUnit"
                                 << "conditions" << QRect(164, 104, 30, 12) << "バイト";
    QTest::newRow("sizeDash") << "sizeDash"
                              << "conditions" << QRect(196, 104, 12, 12) << "～";
    QTest::newRow("createdUntilYear") << "createdUntilYear"
                                      << "conditions" << QRect(232, 122, 32, 20) << "";
    QTest::newRow("modifiedFromDayLabel") << "modifiedFromDayLabel"
                                          << "conditions" << QRect(204, 148, 24, 12) << "日～";
    QTest::newRow("capturedOn") << "capturedOn"
                                << "conditions" << QRect(12, 168, 69, 17) << "撮影日時";
    QTest::newRow("capturedUntilYear") << "capturedUntilYear"
                                       << "conditions" << QRect(232, 166, 32, 20) << "";
    QTest::newRow("capturedFromDayLabel") << "capturedFromDayLabel"
                                          << "conditions" << QRect(204, 170, 24, 12) << "日～";
    QTest::newRow("widthOn") << "widthOn"
                             << "conditions" << QRect(12, 190, 113, 17) << "画像サイズ（横幅）";
    QTest::newRow("heightMaxLabel") << "heightMaxLabel"
                                    << "conditions" << QRect(304, 214, 49, 12) << "ドット以下";
    QTest::newRow("browseDigest") << "browseDigest"
                                  << "conditions" << QRect(328, 234, 32, 20) << "参照";
    QTest::newRow("leadingCrcOnly") << "leadingCrcOnly"
                                    << "conditions" << QRect(96, 254, 117, 17) << "先頭CRCのみ比較";
    QTest::newRow("compareThumbnails")
        << "compareThumbnails"
        << "conditions" << QRect(216, 254, 117, 17) << "サムネイルを比較";
    QTest::newRow("changeRule") << "changeRule"
                                << "ConditionEditor" << QRect(0, 282, 109, 25)
                                << "現在の条件を変更";
    QTest::newRow("addRule") << "addRule"
                             << "ConditionEditor" << QRect(112, 282, 116, 25)
                             << "新規条件として追加";
    QTest::newRow("cancel") << "cancel"
                            << "ConditionEditor" << QRect(300, 282, 68, 25) << "キャンセル";
}

void ConditionEditorTest::controlsHaveTheirPlacesAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    JobTables tables;
    ConditionEditor dialog(tables, "/");
    // Uses findChild directly and not Child, so that a missing control fails its own row and lets
    // the others run.
    auto* w = dialog.findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    // Stays empty for a widget that is not a button, label or line edit. That is why the group box
    // expects an empty caption. QAbstractButton covers check boxes and push buttons alike.
    QString shown;
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        shown = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        shown = label->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        shown = edit->text();
    }
    QCOMPARE(shown, caption);
}

void ConditionEditorTest::windowAndTabOrder() {
    JobTables tables;
    ConditionEditor dialog(tables, "/");
    QCOMPARE(dialog.windowTitle(), QString("拡張条件設定"));
    QCOMPARE(dialog.size(), QSize(376, 311));
    QCOMPARE(dialog.font().pixelSize(), 12);

    // Tab order: the group box's controls by their tab positions, then the three buttons.
    const QStringList expected = {"nameOn",
                                  "nameText",
                                  "folderOn",
                                  "folderText",
                                  "pathOn",
                                  "pathText",
                                  "extensionOn",
                                  "extensionText",
                                  "digestOn",
                                  "digestFile",
                                  "sizeOn",
                                  "sizeMin",
                                  "sizeMax",
                                  "createdOn",
                                  "modifiedOn",
                                  "capturedOn",
                                  "widthOn",
                                  "widthMin",
                                  "widthMax",
                                  "heightOn",
                                  "heightMin",
                                  "heightMax",
                                  "createdFromYear",
                                  "createdFromMonth",
                                  "createdUntilYear",
                                  "createdFromDay",
                                  "createdUntilDay",
                                  "createdUntilMonth",
                                  "modifiedFromYear",
                                  "modifiedFromMonth",
                                  "modifiedFromDay",
                                  "modifiedUntilYear",
                                  "modifiedUntilMonth",
                                  "modifiedUntilDay",
                                  "capturedFromYear",
                                  "capturedFromMonth",
                                  "capturedFromDay",
                                  "capturedUntilYear",
                                  "capturedUntilMonth",
                                  "capturedUntilDay",
                                  "browseDigest",
                                  "compareThumbnails",
                                  "leadingCrcOnly",
                                  "addRule",
                                  "changeRule",
                                  "cancel"};
    // The expected list pins the order as it is, uneven parts included: in the created row the
    // until-year comes before the from-day, and the until-day before the until-month, while the
    // modified and captured rows run straight from year to day.
    QStringList chain;
    QWidget* w = Child<QWidget>(dialog, "nameOn");
    // The focus chain is a ring through all widgets of the window, including labels and the group
    // box, so only those that accept Tab are collected. The walk ends when it is back at nameOn.
    // The limit of 100 ends it if the ring should not lead back there.
    do {
        if (w->focusPolicy() & Qt::TabFocus) {
            chain << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w->objectName() != "nameOn" && chain.size() < 100);
    QCOMPARE(chain, expected);
}

void ConditionEditorTest::changeButtonIsTheDefaultOnlyWhileEnabled() {
    JobTables tables;
    AddLine(tables, 0, 4, kKindFileName, "*.png");
    {
        ConditionEditor dialog(tables, "/");
        dialog.show();
        // The table holds one line, so index 1 is past its end and must be refused. The valid load
        // that follows shows that a refusal leaves the dialog usable.
        QVERIFY(!dialog.LoadRule(1));
        QVERIFY(dialog.LoadRule(0));
        auto* set = Child<QPushButton>(dialog, "changeRule");
        QVERIFY(set->isEnabled());
        QVERIFY(set->isDefault());
        QCOMPARE(Child<QLineEdit>(dialog, "nameText")->text(), QString("*.png"));
        QVERIFY(Child<QCheckBox>(dialog, "nameOn")->isChecked());
        // Return in a line edit presses the dialog's default button. The accepted result and the
        // changed table below thus show that changeRule was the default in effect, not just marked
        // as one.
        QTest::keyClick(Child<QLineEdit>(dialog, "nameText"), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(tables.rules()[0].lead, 1);  // written back: the disabled rule is enabled again
        QCOMPARE(tables.rules()[0].action, 4);
    }
    ConditionEditor dialog(tables, "/");
    dialog.show();
    // With no rule loaded there is nothing to change, so the button must lose both its enabled
    // state and its role as the default.
    dialog.ClearConditions();
    auto* set = Child<QPushButton>(dialog, "changeRule");
    QVERIFY(!set->isEnabled());
    QVERIFY(!set->isDefault());
    auto* c01 = Child<QCheckBox>(dialog, "folderOn");
    // The click goes near the left edge, onto the box itself. Without a position QTest clicks the
    // middle of the widget, which may lie beyond the part of a check box that reacts.
    QTest::mouseClick(c01, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(c01->isChecked());
    // Focus that passed over another button does not make that one the default.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Focus moves for real only in the active window, hence the wait before it. An auto-default
    // push button becomes the default while it has the focus; going over cancel and back to the
    // edit checks that nothing of this remains, or Return would close the dialog.
    Child<QPushButton>(dialog, "cancel")->setFocus();
    Child<QLineEdit>(dialog, "folderText")->setFocus();
    QTest::keyClick(Child<QLineEdit>(dialog, "folderText"), Qt::Key_Return);
    QVERIFY(dialog.isVisible());  // Enter does nothing without an enabled default button
    QCOMPARE(int(tables.rules().size()), 1);
}

void ConditionEditorTest::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lines");  // rule lines afterwards
    // The rule "a" is open with a second row ticked: 現在の条件を変更 makes it two lines long,
    // 新規条件として追加 adds a rule of two lines after it.
    QTest::newRow("キャンセル") << "cancel" << int(QDialog::Rejected) << 1;
    QTest::newRow("新規条件として追加") << "addRule" << int(QDialog::Accepted) << 3;
    QTest::newRow("現在の条件を変更") << "changeRule" << int(QDialog::Accepted) << 2;
    QTest::newRow("an edit field") << "folderText" << int(QDialog::Accepted) << 2;
    QTest::newRow("a check box") << "folderOn" << int(QDialog::Accepted) << 2;
}

// Starts from a rule of one line and ticks a second condition, so the number of lines afterwards
// tells the buttons apart: 1 means that nothing was stored, 2 that the rule was changed in place,
// and 3 that a new rule of two lines was added.
void ConditionEditorTest::enterPressesTheFocusedButton() {
    QFETCH(QString, focus);
    QFETCH(int, result);
    QFETCH(int, lines);
    JobTables tables;
    AddLine(tables, 1, 3, kKindFileName, "a");
    ConditionEditor dialog(tables, "/");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(dialog.LoadRule(0));
    Child<QCheckBox>(dialog, "folderOn")->setChecked(true);
    Child<QLineEdit>(dialog, "folderText")->setText("b");
    QWidget* focused = Child<QWidget>(dialog, focus.toLatin1().constData());
    focused->setFocus();
    // Checked before the key is sent, because a focus change that did not happen would let the row
    // test some other button.
    QCOMPARE(QApplication::focusWidget(), focused);
    // A focused push button takes Return for itself. The edit field and the check box do not, so
    // the dialog presses its default button, changeRule, and the box keeps its tick.
    QTest::keyClick(focused, Qt::Key_Return);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    QCOMPARE(int(tables.rules().size()), lines);
}

void ConditionEditorTest::ruleTypedIntoTheWidgetsLandsInTheTable() {
    JobTables tables;
    AddLine(tables, 1, 3, kKindExtension, "gif");
    ConditionEditor dialog(tables, "/");
    dialog.show();
    dialog.ClearConditions();
    QCOMPARE(Child<QLabel>(dialog, "sizeMinUnit")->text(), QString("Byte"));
    // Size is ticked before the name, yet the name is expected first in the table. The order of
    // the lines comes from the dialog's rows and not from the order of the clicks.
    QTest::mouseClick(Child<QCheckBox>(dialog, "sizeOn"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(Child<QCheckBox>(dialog, "nameOn"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::keyClicks(Child<QLineEdit>(dialog, "nameText"), "*.jpg");
    QTest::keyClicks(Child<QLineEdit>(dialog, "sizeMin"), "10240");
    // A click on the unit label moves to the next unit and converts the number with it: 10240
    // bytes divided by 1024 gives 10 kB.
    QTest::mouseClick(Child<QLabel>(dialog, "sizeMinUnit"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(Child<QLineEdit>(dialog, "sizeMin")->text(), QString("10"));
    QCOMPARE(Child<QLabel>(dialog, "sizeMinUnit")->text(), QString("kB"));
    QTest::keyClicks(Child<QLineEdit>(dialog, "sizeMax"), "2");
    QTest::mouseClick(Child<QLabel>(dialog, "sizeMaxUnit"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(Child<QLabel>(dialog, "sizeMaxUnit"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(Child<QLabel>(dialog, "sizeMaxUnit")->text(), QString("MB"));
    QCOMPARE(Child<QLineEdit>(dialog, "sizeMax")->text(), QString("0"));  // 2 Byte is 0 MB
    // The two clicks above divided 2 by 1024 twice with whole numbers and left 0, so the amount is
    // entered again now that the unit is MB.
    Child<QLineEdit>(dialog, "sizeMax")->setText("2");
    QTest::mouseClick(Child<QCheckBox>(dialog, "capturedOn"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::keyClicks(Child<QLineEdit>(dialog, "capturedFromYear"), "2026");
    QTest::keyClicks(Child<QLineEdit>(dialog, "capturedFromMonth"), "12");
    QTest::keyClicks(Child<QLineEdit>(dialog, "capturedFromDay"), "1");
    QTest::mouseClick(Child<QPushButton>(dialog, "addRule"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(int(tables.rules().size()), 4);
    const RuleItem& first = tables.rules()[1];
    QCOMPARE(first.lead, 1);
    QCOMPARE(first.action, int32_t{kNewRuleAction});
    QCOMPARE(first.kind, int32_t{kKindFileName});
    QCOMPARE(QString::fromStdString(first.text), QString("*.jpg"));
    const RuleItem& size = tables.rules()[2];
    QCOMPARE(size.lead, -1);
    QCOMPARE(size.kind, int32_t{kKindSize});
    // The first argument is the unit's step and the second the amount: (1, 10) stands for 10 kB
    // and (2, 2) for 2 MB. The bound keeps the unit, so the text can show the size as it was
    // typed.
    QCOMPARE(size.low, MakeSizeBound(1, 10));
    QCOMPARE(size.high, MakeSizeBound(2, 2));
    QCOMPARE(QString::fromStdString(size.text), QString("10kB以上 2MB以下"));
    const RuleItem& captured = tables.rules()[3];
    QCOMPARE(captured.lead, -1);
    QCOMPARE(captured.kind, int32_t{kKindCaptured});
    QCOMPARE(captured.low, PackDate(2026, 12, 1));
    // No until date was typed. An open end is stored as 0, and the text below then names only the
    // start.
    QCOMPARE(captured.high, 0u);
    QCOMPARE(QString::fromStdString(captured.text), QString("2026年12月1日から"));
}

void ConditionEditorTest::changingARuleThroughTheDialogKeepsItsPlaceAndAction() {
    JobTables tables;
    AddLine(tables, 1, 5, kKindExtension, "jpg");
    AddLine(tables, -1, 0, kKindFileName, "IMG*");
    AddLine(tables, 1, 2, kKindFileName, "next");
    ConditionEditor dialog(tables, "/");
    dialog.show();
    QVERIFY(dialog.LoadRule(1));
    QTest::mouseClick(Child<QCheckBox>(dialog, "extensionOn"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(Child<QCheckBox>(dialog, "createdOn"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::keyClicks(Child<QLineEdit>(dialog, "createdFromYear"), "2005");
    QTest::keyClicks(Child<QLineEdit>(dialog, "createdFromMonth"), "7");
    QTest::keyClicks(Child<QLineEdit>(dialog, "createdFromDay"), "1");
    QTest::mouseClick(Child<QPushButton>(dialog, "changeRule"), Qt::LeftButton);
    QCOMPARE(int(tables.rules().size()), 3);
    QCOMPARE(tables.rules()[0].kind, int32_t{kKindFileName});
    // The line that carried action 5 was the extension condition, which has just been unticked.
    // The action belongs to the rule, so it must pass to whichever condition now comes first.
    QCOMPARE(tables.rules()[0].action, 5);
    QCOMPARE(tables.rules()[1].kind, int32_t{kKindCreated});
    QCOMPARE(tables.rules()[1].low, PackDate(2005, 7, 1));
    QCOMPARE(QString::fromStdString(tables.rules()[1].text), QString("2005年7月1日から"));
    QCOMPARE(QString::fromStdString(tables.rules()[2].text), QString("next"));
}

void ConditionEditorTest::digestOptionsExcludeEachOther() {
    JobTables tables;
    ConditionEditor dialog(tables, "/");
    dialog.show();
    auto* c90 = Child<QCheckBox>(dialog, "leadingCrcOnly");
    auto* c91 = Child<QCheckBox>(dialog, "compareThumbnails");
    QTest::mouseClick(c91, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(c91->isChecked());
    QTest::mouseClick(c90, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(c90->isChecked());
    QVERIFY(!c91->isChecked());
    // Unlike radio buttons, the pair may both be off: clicking the ticked box clears it without
    // ticking the other.
    QTest::mouseClick(c90, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(!c90->isChecked() && !c91->isChecked());
}

void ConditionEditorTest::escapeAndCancelLeaveTheTable() {
    for (bool escape : {true, false}) {
        JobTables tables;
        AddLine(tables, 1, 3, kKindFileName, "a");
        ConditionEditor dialog(tables, "/");
        dialog.show();
        QVERIFY(dialog.LoadRule(0));
        // Unticks the rule's only condition, so the dialog holds a change that has to be dropped.
        // The table must keep its one line whichever way the dialog is left.
        Child<QCheckBox>(dialog, "nameOn")->setChecked(false);
        if (escape) {
            QTest::keyClick(Child<QLineEdit>(dialog, "nameText"), Qt::Key_Escape);
        } else {
            QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
        }
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(int(tables.rules().size()), 1);
    }
}

void ConditionEditorTest::editOpensAtThePositionAndReturnsTheLastOne() {
    JobTables tables;
    AddLine(tables, 1, 3, kKindFileName, "a");
    int32_t x = 50;
    int32_t y = 60;
    QPoint openedAt;
    bool changeEnabled = false;
    // Everything has to be noted while the dialog is open, because Edit returns only after it has
    // closed. The move comes before the cancel click so that there is a new position to report.
    OnNextModal([&](QWidget* w) {
        openedAt = w->pos();
        changeEnabled = Child<QPushButton>(*w, "changeRule")->isEnabled();
        w->move(70, 80);
        Child<QPushButton>(*w, "cancel")->click();
    });
    QVERIFY(!ConditionEditor::Edit(nullptr, tables, 0, "/", x, y));
    QCOMPARE(openedAt, QPoint(50, 60));
    QVERIFY(changeEnabled);
    // The position is handed back even though the dialog was cancelled and Edit returned false.
    QCOMPARE(x, 70);
    QCOMPARE(y, 80);

    OnNextModal([&](QWidget* w) {
        changeEnabled = Child<QPushButton>(*w, "changeRule")->isEnabled();
        Child<QCheckBox>(*w, "folderOn")->setChecked(true);
        Child<QLineEdit>(*w, "folderText")->setText("DCIM");
        Child<QPushButton>(*w, "addRule")->click();
    });
    // An index of -1 opens the dialog for a new rule, so the change button is disabled and only
    // adding is possible.
    QVERIFY(ConditionEditor::Edit(nullptr, tables, -1, "/", x, y));
    QVERIFY(!changeEnabled);
    QCOMPARE(int(tables.rules().size()), 2);
    QCOMPARE(QString::fromStdString(tables.rules()[1].text), QString("DCIM"));
    QCOMPARE(tables.rules()[1].kind, int32_t{kKindFolderName});
}

void ConditionEditorTest::digestChooser() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString longFolder = dir.filePath(QString(200, 'd'));
    QVERIFY(QDir().mkpath(longFolder));
    const QString shortFile = dir.filePath("a.dgt");
    // The length is spread over a folder of 200 characters and a file name of 64, because common
    // file systems allow about 255 bytes for a single name. Together they make a path too long for
    // a rule line although the file does exist.
    const QString longFile = longFolder + "/" + QString(60, 'f') + ".dgt";
    for (const QString& path : {shortFile, longFile}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    JobTables tables;
    ConditionEditor dialog(tables, dir.path().toStdString());
    // The chooser is built but not run, so its settings can be looked at without a modal loop.
    auto chooser = dialog.MakeDigestDialog();
    QCOMPARE(chooser->windowTitle(), QString("ダイジェストファイルの指定"));
    QCOMPARE(chooser->nameFilters(), QStringList({"ダイジェスト (*.dgt)", "全てのﾌｧｲﾙ (*)"}));
    QCOMPARE(chooser->selectedNameFilter(), QString("全てのﾌｧｲﾙ (*)"));
    QCOMPARE(chooser->directory().absolutePath(), QDir(dir.path()).absolutePath());
    QCOMPARE(chooser->fileMode(), QFileDialog::AnyFile);  // a new file may be named

    dialog.show();
    auto* e90 = Child<QLineEdit>(dialog, "digestFile");
    auto* b90 = Child<QPushButton>(dialog, "browseDigest");
    struct Case {
        QString pick;  // empty: the chooser is cancelled
        QString expected;
        bool asked;  // whether to fill the file now
    };
    const QString newFile = dir.filePath("new.dgt");
    const Case cases[] = {
        {shortFile, shortFile, false},
        {"", shortFile, false},                            // cancelled: nothing changes
        {longFile, shortFile, false},                      // longer than a rule line holds: refused
        {dir.filePath("none/new.dgt"), shortFile, false},  // in a folder that is not there
        {newFile, newFile, true},                          // not there yet: taken
    };
    // The rows share one dialog and depend on their order. The first one puts shortFile into the
    // edit, and the next three must leave it there, so a refused choice shows as an unchanged
    // text.
    for (const Case& c : cases) {
        ChooseDigest(c.pick);
        bool asked = false;
        // Both watchers must be in place before the click, since the click returns only after the
        // chooser and the question have closed.
        QTimer* question = WhenModal("FillDigest", [&](QWidget* w) {
            asked = true;
            static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
        });
        QTest::mouseClick(b90, Qt::LeftButton);
        QVERIFY2(e90->text() == c.expected, qPrintable(c.pick + " shows " + e90->text()));
        QVERIFY2(asked == c.asked, qPrintable(c.pick));
        if (!asked) {
            // The watcher is still polling when no question came. Its lambda refers to this
            // round's asked, so it must not live on into the next round. If the question did come,
            // the timer has already arranged its own deletion and must not be deleted here.
            delete question;
        }
    }
    // Not filled now: the file is made by the first run that records into it.
    QVERIFY(!QFile::exists(newFile));
}

void ConditionEditorTest::aNewDigestFileIsFilledFromAFolder_data() {
    QTest::addColumn<bool>("fill");        // the question is answered yes
    QTest::addColumn<bool>("pickFolder");  // a folder is picked, not cancelled
    QTest::addColumn<bool>("readsFail");
    // The count is of distinct contents and not of files, and -1 means that no digest file may
    // exist at all.
    QTest::addColumn<int>("recorded");
    QTest::addColumn<QStringList>("failures");  // texts of the failure message; empty: none shown
    QTest::newRow("not now") << false << false << false << -1 << QStringList{};
    QTest::newRow("no folder picked") << true << false << false << -1 << QStringList{};
    // Three files, two of them alike, one in a subfolder: two contents.
    QTest::newRow("filled") << true << true << false << 2 << QStringList{};
    QTest::newRow("files that cannot be read")
        << true << true << true << -1
        << QStringList{"3 件のファイル操作に失敗しました", "読み込み: ", "/album/b.jpg"};
}

void ConditionEditorTest::aNewDigestFileIsFilledFromAFolder() {
    QFETCH(bool, fill);
    QFETCH(bool, pickFolder);
    QFETCH(bool, readsFail);
    QFETCH(int, recorded);  // -1: no digest file made
    QFETCH(QStringList, failures);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("album/2024")));
    WriteFile(dir.filePath("album/a.jpg"), "first shot");
    WriteFile(dir.filePath("album/b.jpg"), "second shot");
    // Has the same content as a.jpg, under another name and one folder down. The three files
    // therefore make two records, which also shows that subfolders are searched and that equal
    // contents are stored once.
    WriteFile(dir.filePath("album/2024/a copy.jpg"), "first shot");
    const QString digest = dir.filePath("archive.dgt");

    JobTables tables;
    ConditionEditor dialog(tables, dir.path().toStdString());
    dialog.show();
    platform::ScopedSysCalls sys;
    if (readsFail) {
        // Replaced only after the test files have been written, so just the dialog's own work
        // meets the failing read.
        platform::Sys().read = FailedRead;
    }
    ChooseDigest(digest);
    WhenModal("FillDigest", [fill](QWidget* w) {
        static_cast<QMessageBox*>(w)->button(fill ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // Kept in a variable because the folder chooser opens only after a yes. On a no the watcher
    // would go on polling with references to this function's locals, so it is deleted after the
    // click.
    QTimer* picker = WhenModal("fillFolderDialog", [&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        QVERIFY(fd != nullptr);
        QCOMPARE(fd->fileMode(), QFileDialog::Directory);
        if (pickFolder) {
            fd->selectFile(dir.filePath("album"));
            static_cast<QDialog*>(fd)->accept();
        } else {
            fd->reject();
        }
    });
    QTest::mouseClick(Child<QPushButton>(dialog, "browseDigest"), Qt::LeftButton);
    if (!fill) {
        delete picker;
    }
    // The chosen name stays in the edit in each of the rows, even when the filling was declined,
    // cancelled or failed.
    QCOMPARE(Child<QLineEdit>(dialog, "digestFile")->text(), digest);
    QCOMPARE(QFile::exists(digest), recorded >= 0);
    if (recorded >= 0) {
        // A new store loaded from disk shows what was really written and not what the dialog still
        // holds in memory.
        DigestStore store;
        store.Load(digest.toStdString());
        QVERIFY(store.usable());
        QCOMPARE(int(store.size()), recorded);
    }
    // Found after the click has returned, so the message does not hold up the dialog: it is a
    // child window that stays open.
    auto* box = dialog.findChild<QMessageBox*>("DigestFillFailures");
    QCOMPARE(box != nullptr, !failures.isEmpty());
    for (const QString& text : failures) {
        QVERIFY2(box->text().contains(text), qPrintable(box->text()));
    }
    auto* progress = dialog.findChild<ProgressWindow*>("DigestProgress");
    // Passes both when the progress window has been deleted and when it is merely hidden.
    QCOMPARE(progress != nullptr && progress->isVisible(), false);  // gone with the recording
}

void ConditionEditorTest::fillingStopsAtTheStopButton() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("card")));
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) {
        // Each file has its own name as content, so no two are alike and the number of records
        // equals the number of files recorded.
        WriteFile(dir.filePath("card/") + name, name);
    }
    const QString digest = dir.filePath("card.dgt");
    JobTables tables;
    ConditionEditor dialog(tables, dir.path().toStdString());
    dialog.show();
    platform::ScopedSysCalls sys;
    // Reset before HeldRead is installed, since the first read must find the gate closed and the
    // count at zero.
    gReads = 0;
    gReleased = false;
    platform::Sys().read = HeldRead;

    ChooseDigest(digest);
    WhenModal("FillDigest",
              [](QWidget* w) { static_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
    WhenModal("fillFolderDialog", [&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        fd->selectFile(dir.filePath("card"));
        static_cast<QDialog*>(fd)->accept();
    });
    QString title, reading;
    bool editorBlocked = false;
    // Runs inside the progress window's modal loop while the first read is held. The texts are
    // only noted here and compared after the click, because a failed check inside the lambda would
    // leave just the lambda.
    WhenModal("DigestProgress", [&](QWidget* w) {
        auto* progress = static_cast<ProgressWindow*>(w);
        // The first file is being read, and the window says where.
        // A busy machine may take a while to show the folder: wait well within the held read's
        // own 30 s, so that the stop below always comes before the read lets go by itself.
        QTRY_VERIFY_WITH_TIMEOUT(gReads.load() > 0, 20000);
        // The line itself may be cut in the middle to fit; its tooltip holds the whole path.
        QTRY_COMPARE_WITH_TIMEOUT(progress->folderLine->toolTip(), dir.filePath("card"), 20000);
        title = progress->windowTitle();
        reading = progress->searchFolderLine->toolTip();
        editorBlocked = QApplication::activeModalWidget() == progress;
        // Stop is pressed before the read is released. The other way round, the recording could
        // reach the second file before it learned of the stop, and the count of 1 below would
        // depend on timing.
        QTest::mouseClick(progress->stopButton, Qt::LeftButton);
        gReleased = true;
    });
    QTest::mouseClick(Child<QPushButton>(dialog, "browseDigest"), Qt::LeftButton);
    QCOMPARE(title, QString("ダイジェストの記録"));
    QCOMPARE(reading, "記録中 " + dir.filePath("card"));
    QVERIFY(editorBlocked);
    // The file being read when 中断 was pressed is recorded; the walk ends there.
    DigestStore store;
    store.Load(digest.toStdString());
    QVERIFY(store.usable());
    QCOMPARE(int(store.size()), 1);
    // A stop asked for by the user is not a failure, so no message may appear for the two files
    // left out.
    QVERIFY(dialog.findChild<QMessageBox*>("DigestFillFailures") == nullptr);
}

}  // namespace pelkano

// Supplies main(), which creates the application object and runs the slots. The moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(pelkano::ConditionEditorTest)
#include "condition_editor_test.moc"
