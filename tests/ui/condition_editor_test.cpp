#include "ui/condition_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace pelkano {

namespace {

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
    QTimer::singleShot(0, [action] { action(QApplication::activeModalWidget()); });
}

void AddLine(JobTables& t, int32_t lead, int32_t action, int32_t kind, const char* text) {
    t.GrowRuleTable(1);
    RuleItem& item = t.rules().back();
    item.lead = lead;
    item.action = action;
    item.kind = kind;
    item.text = text;
}

}  // namespace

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
};

void ConditionEditorTest::controlsHaveTheirPlacesAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("conditions") << "conditions"
                                << "ConditionEditor" << QRect(4, 0, 368, 253) << "";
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
    QTest::newRow("widthOn") << "widthOn"
                             << "conditions" << QRect(12, 168, 113, 17) << "画像サイズ（横幅）";
    QTest::newRow("heightMaxLabel") << "heightMaxLabel"
                                    << "conditions" << QRect(304, 192, 49, 12) << "ドット以下";
    QTest::newRow("browseDigest") << "browseDigest"
                                  << "conditions" << QRect(328, 212, 32, 20) << "参照";
    QTest::newRow("leadingCrcOnly") << "leadingCrcOnly"
                                    << "conditions" << QRect(96, 232, 117, 17) << "先頭CRCのみ比較";
    QTest::newRow("compareThumbnails")
        << "compareThumbnails"
        << "conditions" << QRect(216, 232, 117, 17) << "サムネイルを比較";
    QTest::newRow("changeRule") << "changeRule"
                                << "ConditionEditor" << QRect(0, 260, 109, 25)
                                << "現在の条件を変更";
    QTest::newRow("addRule") << "addRule"
                             << "ConditionEditor" << QRect(112, 260, 116, 25)
                             << "新規条件として追加";
    QTest::newRow("cancel") << "cancel"
                            << "ConditionEditor" << QRect(300, 260, 68, 25) << "キャンセル";
}

void ConditionEditorTest::controlsHaveTheirPlacesAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    JobTables tables;
    ConditionEditor dialog(tables, "/");
    auto* w = dialog.findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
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
    QCOMPARE(dialog.size(), QSize(376, 289));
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
                                  "browseDigest",
                                  "compareThumbnails",
                                  "leadingCrcOnly",
                                  "addRule",
                                  "changeRule",
                                  "cancel"};
    QStringList chain;
    QWidget* w = Child<QWidget>(dialog, "nameOn");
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
        QVERIFY(!dialog.LoadRule(1));
        QVERIFY(dialog.LoadRule(0));
        auto* set = Child<QPushButton>(dialog, "changeRule");
        QVERIFY(set->isEnabled());
        QVERIFY(set->isDefault());
        QCOMPARE(Child<QLineEdit>(dialog, "nameText")->text(), QString("*.png"));
        QVERIFY(Child<QCheckBox>(dialog, "nameOn")->isChecked());
        QTest::keyClick(Child<QLineEdit>(dialog, "nameText"), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(tables.rules()[0].lead, 1);  // written back: the disabled rule is enabled again
        QCOMPARE(tables.rules()[0].action, 4);
    }
    ConditionEditor dialog(tables, "/");
    dialog.show();
    dialog.ClearConditions();
    auto* set = Child<QPushButton>(dialog, "changeRule");
    QVERIFY(!set->isEnabled());
    QVERIFY(!set->isDefault());
    auto* c01 = Child<QCheckBox>(dialog, "folderOn");
    QTest::mouseClick(c01, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(c01->isChecked());
    // Focus that passed over another button does not make that one the default.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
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
    QCOMPARE(QApplication::focusWidget(), focused);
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
    QTest::mouseClick(Child<QCheckBox>(dialog, "sizeOn"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(Child<QCheckBox>(dialog, "nameOn"), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::keyClicks(Child<QLineEdit>(dialog, "nameText"), "*.jpg");
    QTest::keyClicks(Child<QLineEdit>(dialog, "sizeMin"), "10240");
    QTest::mouseClick(Child<QLabel>(dialog, "sizeMinUnit"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(Child<QLineEdit>(dialog, "sizeMin")->text(), QString("10"));
    QCOMPARE(Child<QLabel>(dialog, "sizeMinUnit")->text(), QString("kB"));
    QTest::keyClicks(Child<QLineEdit>(dialog, "sizeMax"), "2");
    QTest::mouseClick(Child<QLabel>(dialog, "sizeMaxUnit"), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(Child<QLabel>(dialog, "sizeMaxUnit"), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(Child<QLabel>(dialog, "sizeMaxUnit")->text(), QString("MB"));
    QCOMPARE(Child<QLineEdit>(dialog, "sizeMax")->text(), QString("0"));  // 2 Byte is 0 MB
    Child<QLineEdit>(dialog, "sizeMax")->setText("2");
    QTest::mouseClick(Child<QPushButton>(dialog, "addRule"), Qt::LeftButton);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(int(tables.rules().size()), 3);
    const RuleItem& first = tables.rules()[1];
    QCOMPARE(first.lead, 1);
    QCOMPARE(first.action, int32_t{kNewRuleAction});
    QCOMPARE(first.kind, int32_t{kKindFileName});
    QCOMPARE(QString::fromStdString(first.text), QString("*.jpg"));
    const RuleItem& size = tables.rules()[2];
    QCOMPARE(size.lead, -1);
    QCOMPARE(size.kind, int32_t{kKindSize});
    QCOMPARE(size.low, MakeSizeBound(1, 10));
    QCOMPARE(size.high, MakeSizeBound(2, 2));
    QCOMPARE(QString::fromStdString(size.text), QString("10kB以上 2MB以下"));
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
    OnNextModal([&](QWidget* w) {
        openedAt = w->pos();
        changeEnabled = Child<QPushButton>(*w, "changeRule")->isEnabled();
        w->move(70, 80);
        Child<QPushButton>(*w, "cancel")->click();
    });
    QVERIFY(!ConditionEditor::Edit(nullptr, tables, 0, "/", x, y));
    QCOMPARE(openedAt, QPoint(50, 60));
    QVERIFY(changeEnabled);
    QCOMPARE(x, 70);
    QCOMPARE(y, 80);

    OnNextModal([&](QWidget* w) {
        changeEnabled = Child<QPushButton>(*w, "changeRule")->isEnabled();
        Child<QCheckBox>(*w, "folderOn")->setChecked(true);
        Child<QLineEdit>(*w, "folderText")->setText("DCIM");
        Child<QPushButton>(*w, "addRule")->click();
    });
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
    const QString longFile = longFolder + "/" + QString(60, 'f') + ".dgt";
    for (const QString& path : {shortFile, longFile}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    JobTables tables;
    ConditionEditor dialog(tables, dir.path().toStdString());
    auto chooser = dialog.MakeDigestDialog();
    QCOMPARE(chooser->windowTitle(), QString("ダイジェストファイルの指定"));
    QCOMPARE(chooser->nameFilters(), QStringList({"ダイジェスト (*.dgt)", "全てのﾌｧｲﾙ (*)"}));
    QCOMPARE(chooser->selectedNameFilter(), QString("全てのﾌｧｲﾙ (*)"));
    QCOMPARE(chooser->directory().absolutePath(), QDir(dir.path()).absolutePath());
    QCOMPARE(chooser->fileMode(), QFileDialog::ExistingFile);

    dialog.show();
    auto* e90 = Child<QLineEdit>(dialog, "digestFile");
    auto* b90 = Child<QPushButton>(dialog, "browseDigest");
    struct Case {
        QString pick;  // empty: the chooser is cancelled
        QString expected;
    };
    const Case cases[] = {
        {shortFile, shortFile},
        {"", shortFile},        // cancelled: nothing changes
        {longFile, shortFile},  // longer than a rule line holds: refused
    };
    for (const Case& c : cases) {
        OnNextModal([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            QVERIFY(fd != nullptr);
            if (c.pick.isEmpty()) {
                fd->reject();
            } else {
                fd->selectFile(c.pick);
                static_cast<QDialog*>(fd)->accept();  // as the dialog's own open button does
            }
        });
        QTest::mouseClick(b90, Qt::LeftButton);
        QCOMPARE(e90->text(), c.expected);
    }
}

}  // namespace pelkano

QTEST_MAIN(pelkano::ConditionEditorTest)
#include "condition_editor_test.moc"
