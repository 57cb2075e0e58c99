// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/condition_editor.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "platform/fs.h"
#include "ui/digest_filling.h"
#include "ui/form_layout.h"
#include "ui/language.h"

namespace pelkano {

namespace {

// Selects the widget class Build creates for a table entry: QCheckBox, QLineEdit, QLabel or
// QPushButton.
enum class Kind { kCheck, kEdit, kLabel, kButton };

// One control of the editor: object name, kind, place inside its parent (the group box
// "conditions", or the dialog's client area), size, caption, and tab position within that parent
// (-1: not a tab stop).
struct ControlEntry {
    // Becomes the widget's object name, by which Build finds it again for the member pointers. It
    // must be unique and match the spelling in kKindCheckNames, kFieldNames and the findChild
    // calls, or a pointer stays null and is then used.
    const char* name;
    Kind kind;
    // Places are relative to the parent: left 12 inside the group, which itself starts at 4, is 16
    // in the dialog.
    bool inGroup;
    int left;
    int top;
    int width;
    int height;
    // Kept in the source language. QT_TRANSLATE_NOOP merely marks the text for the translation
    // tools; Caption translates it when the widget is made. Edits have no caption.
    const char* caption;
    // Must be distinct within the parent but need not follow the table's order: the digest row has
    // 8 and 9, ahead of the size row's 10, though it is listed later.
    int tab;
};

// The buttons of the table lie at 282 to 307, between the group's end at 275 and the client area's
// end at 311.
constexpr int kClientWidth = 376;
constexpr int kClientHeight = 311;
// The group ends at 4 + 368 = 372, which leaves the same 4 pixels on the right as on the left.
constexpr int kGroupLeft = 4, kGroupTop = 0, kGroupWidth = 368, kGroupHeight = 275;

// clang-format off
const ControlEntry kControls[] = {
    {"nameOn", Kind::kCheck, true, 12, 14, 77, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "ファイル名"), 0},
    {"nameText", Kind::kEdit, true, 88, 12, 272, 20, "", 1},
    {"folderOn", Kind::kCheck, true, 12, 36, 77, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "フォルダ名"), 2},
    {"folderText", Kind::kEdit, true, 88, 34, 272, 20, "", 3},
    {"pathOn", Kind::kCheck, true, 12, 58, 69, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "フルパス"), 4},
    {"pathText", Kind::kEdit, true, 88, 56, 272, 20, "", 5},
    {"extensionOn", Kind::kCheck, true, 12, 80, 61, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "拡張子"), 6},
    {"extensionText", Kind::kEdit, true, 88, 78, 272, 20, "", 7},
    {"sizeOn", Kind::kCheck, true, 12, 102, 61, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "サイズ"), 10},
    {"sizeMin", Kind::kEdit, true, 88, 100, 72, 20, "", 11},
    {"sizeMax", Kind::kEdit, true, 212, 100, 72, 20, "", 12},
    {"sizeMinUnit", Kind::kLabel, true, 164, 104, 30, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "バイト"), -1},
    {"sizeDash", Kind::kLabel, true, 196, 104, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "～"), -1},
    {"sizeMaxUnit", Kind::kLabel, true, 288, 104, 30, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "バイト"), -1},
    {"createdOn", Kind::kCheck, true, 12, 124, 69, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "作成日時"), 13},
    {"createdFromYear", Kind::kEdit, true, 88, 122, 32, 20, "", 22},
    {"createdFromMonth", Kind::kEdit, true, 140, 122, 20, 20, "", 23},
    {"createdFromDay", Kind::kEdit, true, 180, 122, 20, 20, "", 25},
    {"createdUntilYear", Kind::kEdit, true, 232, 122, 32, 20, "", 24},
    {"createdUntilMonth", Kind::kEdit, true, 284, 122, 20, 20, "", 27},
    {"createdUntilDay", Kind::kEdit, true, 324, 122, 20, 20, "", 26},
    {"createdFromYearLabel", Kind::kLabel, true, 124, 128, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "年"), -1},
    {"createdFromMonthLabel", Kind::kLabel, true, 164, 128, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "月"), -1},
    {"createdFromDayLabel", Kind::kLabel, true, 204, 128, 24, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "日～"), -1},
    {"createdUntilYearLabel", Kind::kLabel, true, 268, 128, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "年"), -1},
    {"createdUntilMonthLabel", Kind::kLabel, true, 308, 128, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "月"), -1},
    {"createdUntilDayLabel", Kind::kLabel, true, 348, 128, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "日"), -1},
    {"modifiedOn", Kind::kCheck, true, 12, 146, 69, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "更新日時"), 14},
    {"modifiedFromYear", Kind::kEdit, true, 88, 144, 32, 20, "", 28},
    {"modifiedFromMonth", Kind::kEdit, true, 140, 144, 20, 20, "", 29},
    {"modifiedFromDay", Kind::kEdit, true, 180, 144, 20, 20, "", 30},
    {"modifiedUntilYear", Kind::kEdit, true, 232, 144, 32, 20, "", 31},
    {"modifiedUntilMonth", Kind::kEdit, true, 284, 144, 20, 20, "", 32},
    {"modifiedUntilDay", Kind::kEdit, true, 324, 144, 20, 20, "", 33},
    {"modifiedFromYearLabel", Kind::kLabel, true, 124, 148, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "年"), -1},
    {"modifiedFromMonthLabel", Kind::kLabel, true, 164, 148, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "月"), -1},
    {"modifiedFromDayLabel", Kind::kLabel, true, 204, 148, 24, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "日～"), -1},
    {"modifiedUntilYearLabel", Kind::kLabel, true, 268, 148, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "年"), -1},
    {"modifiedUntilMonthLabel", Kind::kLabel, true, 308, 148, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "月"), -1},
    {"modifiedUntilDayLabel", Kind::kLabel, true, 348, 148, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "日"), -1},
    {"capturedOn", Kind::kCheck, true, 12, 168, 69, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "撮影日時"), 15},
    {"capturedFromYear", Kind::kEdit, true, 88, 166, 32, 20, "", 34},
    {"capturedFromMonth", Kind::kEdit, true, 140, 166, 20, 20, "", 35},
    {"capturedFromDay", Kind::kEdit, true, 180, 166, 20, 20, "", 36},
    {"capturedUntilYear", Kind::kEdit, true, 232, 166, 32, 20, "", 37},
    {"capturedUntilMonth", Kind::kEdit, true, 284, 166, 20, 20, "", 38},
    {"capturedUntilDay", Kind::kEdit, true, 324, 166, 20, 20, "", 39},
    {"capturedFromYearLabel", Kind::kLabel, true, 124, 170, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "年"), -1},
    {"capturedFromMonthLabel", Kind::kLabel, true, 164, 170, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "月"), -1},
    {"capturedFromDayLabel", Kind::kLabel, true, 204, 170, 24, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "日～"), -1},
    {"capturedUntilYearLabel", Kind::kLabel, true, 268, 170, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "年"), -1},
    {"capturedUntilMonthLabel", Kind::kLabel, true, 308, 170, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "月"), -1},
    {"capturedUntilDayLabel", Kind::kLabel, true, 348, 170, 12, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "日"), -1},
    {"widthOn", Kind::kCheck, true, 12, 190, 113, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "画像サイズ（横幅）"), 16},
    {"widthMin", Kind::kEdit, true, 136, 188, 48, 20, "", 17},
    {"widthMax", Kind::kEdit, true, 252, 188, 48, 20, "", 18},
    {"widthMinLabel", Kind::kLabel, true, 188, 194, 49, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "ドット以上"), -1},
    {"widthMaxLabel", Kind::kLabel, true, 304, 194, 49, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "ドット以下"), -1},
    {"heightOn", Kind::kCheck, true, 12, 212, 109, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "画像サイズ（高さ）"), 19},
    {"heightMin", Kind::kEdit, true, 136, 210, 48, 20, "", 20},
    {"heightMax", Kind::kEdit, true, 252, 210, 48, 20, "", 21},
    {"heightMinLabel", Kind::kLabel, true, 188, 214, 49, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "ドット以上"), -1},
    {"heightMaxLabel", Kind::kLabel, true, 304, 214, 49, 12, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "ドット以下"), -1},
    {"digestOn", Kind::kCheck, true, 12, 234, 81, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "ダイジェスト"), 8},
    {"digestFile", Kind::kEdit, true, 96, 232, 232, 20, "", 9},
    {"browseDigest", Kind::kButton, true, 328, 234, 32, 20, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "参照"), 40},
    {"leadingCrcOnly", Kind::kCheck, true, 96, 254, 117, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "先頭CRCのみ比較"), 42},
    {"compareThumbnails", Kind::kCheck, true, 216, 254, 117, 17, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "サムネイルを比較"), 41},
    // Below the group box "conditions", which is the dialog's tab stop 0.
    {"changeRule", Kind::kButton, false, 0, 282, 109, 25, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "現在の条件を変更"), 2},
    {"addRule", Kind::kButton, false, 112, 282, 116, 25, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "新規条件として追加"), 1},
    {"cancel", Kind::kButton, false, 300, 282, 68, 25, QT_TRANSLATE_NOOP("pelkano::ConditionEditor", "キャンセル"), 3},
};
// clang-format on

// Object names of the row check boxes, in ConditionKind order.
const std::array<const char*, kConditionKindCount> kKindCheckNames = {
    "nameOn",     "folderOn", "pathOn",   "extensionOn", "sizeOn",    "createdOn",
    "modifiedOn", "widthOn",  "heightOn", "digestOn",    "capturedOn"};

// Object names of the edit fields, in ConditionField order.
const std::array<const char*, kConditionFieldCount> kFieldNames = {"nameText",
                                                                   "folderText",
                                                                   "pathText",
                                                                   "extensionText",
                                                                   "sizeMin",
                                                                   "sizeMax",
                                                                   "createdFromYear",
                                                                   "createdFromMonth",
                                                                   "createdFromDay",
                                                                   "createdUntilYear",
                                                                   "createdUntilMonth",
                                                                   "createdUntilDay",
                                                                   "modifiedFromYear",
                                                                   "modifiedFromMonth",
                                                                   "modifiedFromDay",
                                                                   "modifiedUntilYear",
                                                                   "modifiedUntilMonth",
                                                                   "modifiedUntilDay",
                                                                   "widthMin",
                                                                   "widthMax",
                                                                   "heightMin",
                                                                   "heightMax",
                                                                   "digestFile",
                                                                   "capturedFromYear",
                                                                   "capturedFromMonth",
                                                                   "capturedFromDay",
                                                                   "capturedUntilYear",
                                                                   "capturedUntilMonth",
                                                                   "capturedUntilDay"};

QFont DialogFont() {
    QFont font;
    // The first face with Japanese glyphs that is installed wins.
    font.setFamilies({"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "VL PGothic",
                      "TakaoPGothic", "IPAGothic"});
    // Set in pixels rather than points, so the text keeps its proportion to the table's pixel
    // places whatever the screen's resolution.
    font.setPixelSize(12);
    return font;
}

// Passes the length along because a string_view need not end in a null byte.
QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A caption of the table, or a unit caption, in the windows' language.
QString Caption(std::string_view s) {
    // The context must be the one given to QT_TRANSLATE_NOOP in the table, or the lookup misses
    // the entries.
    return Translate("pelkano::ConditionEditor", s);
}

}  // namespace

// After Build the fields are still blank and the change button is enabled; Edit then calls
// LoadRule or ClearConditions to bring fields and button into a matching state before the dialog
// is shown.
ConditionEditor::ConditionEditor(JobTables& tables, std::string settingsDir, QWidget* parent)
    : QDialog(parent), tables_(tables), settingsDir_(std::move(settingsDir)) {
    Build();
}

ConditionEditor::~ConditionEditor() = default;

// Works in a fixed order: widgets from the table, tab order, member pointers by object name, then
// filters and connections, which need those pointers. The widgets belong to their Qt parents and
// are deleted with the dialog.
void ConditionEditor::Build() {
    setObjectName("ConditionEditor");
    setWindowTitle(tr("拡張条件設定"));
    // The children inherit this font, so it is in place before WidenToCaption sees them.
    setFont(DialogFont());
    resize(kClientWidth, kClientHeight);

    auto* group = new QGroupBox(this);
    group->setObjectName("conditions");
    group->setGeometry(kGroupLeft, kGroupTop, kGroupWidth, kGroupHeight);

    struct TabStop {
        int rank;  // the group's controls first ("conditions" is tab 0), then the dialog's buttons
        QWidget* widget;
    };
    std::vector<TabStop> tabStops;
    // Asked once: the captions and widths are settled here and not redone if the language changes
    // while the dialog is open.
    const bool english = CurrentLanguage() == Language::kEnglish;
    for (const ControlEntry& entry : kControls) {
        // The cast gives both branches one type; QGroupBox* and ConditionEditor* have no common
        // type of their own accord.
        QWidget* parent = entry.inGroup ? static_cast<QWidget*>(group) : this;
        QWidget* w = nullptr;
        switch (entry.kind) {
            case Kind::kCheck:
                w = new QCheckBox(Caption(entry.caption), parent);
                break;
            case Kind::kEdit:
                w = new QLineEdit(parent);
                break;
            case Kind::kLabel:
                w = new QLabel(Caption(entry.caption), parent);
                break;
            case Kind::kButton: {
                auto* button = new QPushButton(Caption(entry.caption), parent);
                // Enter presses the focused button; elsewhere it presses the default button
                // (現在の条件を変更) while that is enabled.
                button->setAutoDefault(true);
                w = button;
                break;
            }
        }
        w->setObjectName(entry.name);
        w->setGeometry(entry.left, entry.top, entry.width, entry.height);
        if (english) {
            WidenToCaption(w);  // English captions are wider than some of the designed places
        }
        if (entry.tab >= 0) {
            // Adding 100 places the dialog's buttons after the group, whose ranks end at 42:
            // addRule gets 101, changeRule 102 and cancel 103. A group tab of 100 or more would
            // mix with them.
            tabStops.push_back({entry.inGroup ? entry.tab : 100 + entry.tab, w});
        }
    }
    // std::sort may swap equal ranks, so the order is certain only while the ranks differ.
    std::sort(tabStops.begin(), tabStops.end(),
              [](const TabStop& a, const TabStop& b) { return a.rank < b.rank; });
    // setTabOrder links one pair at a time, so the chain is built from front to back: first to
    // second, second to third. Starting at 1 also makes a list of one or none a no-op.
    for (std::size_t i = 1; i < tabStops.size(); ++i) {
        QWidget::setTabOrder(tabStops[i - 1].widget, tabStops[i].widget);
    }

    // From here on the position in edits_ is the ConditionField value, so edits_[kDigestFile] is
    // the edit named digestFile. A field added to the enumeration needs its name at the same
    // position in kFieldNames; too few names still compile and leave null entries at the end.
    for (int f = 0; f < kConditionFieldCount; ++f) {
        edits_[f] = findChild<QLineEdit*>(kFieldNames[f]);
    }
    // The date edits are only as wide as four (or two) digits of the designed face; the Japanese
    // faces at hand draw digits wider, so these edits give up the line edit's inner margin to show
    // a whole year.
    for (int f = kCreatedFromYear; f <= kModifiedUntilDay; ++f) {
        edits_[f]->setTextMargins(-2, 0, -2, 0);
    }
    for (int f = kCapturedFromYear; f <= kCapturedUntilDay; ++f) {
        edits_[f]->setTextMargins(-2, 0, -2, 0);
    }
    for (int k = 0; k < kConditionKindCount; ++k) {
        kindChecks[k] = findChild<QCheckBox*>(kKindCheckNames[k]);
        // Refers to one of the edits found above, not to a further widget.
        kindEdits[k] = edits_[kKindEditFields[k]];
    }
    sizeMinUnit = findChild<QLabel*>("sizeMinUnit");
    sizeMaxUnit = findChild<QLabel*>("sizeMaxUnit");
    leadingCrcOnly = findChild<QCheckBox*>("leadingCrcOnly");
    compareThumbnails = findChild<QCheckBox*>("compareThumbnails");
    browseDigest = findChild<QPushButton*>("browseDigest");
    changeRule = findChild<QPushButton*>("changeRule");
    addRule = findChild<QPushButton*>("addRule");
    cancel = findChild<QPushButton*>("cancel");

    // A QLabel has no clicked signal, so clicks on the two unit labels are picked up in
    // eventFilter.
    sizeMinUnit->installEventFilter(this);
    sizeMaxUnit->installEventFilter(this);
    connect(addRule, &QPushButton::clicked, this, [this] { AddAsNewRule(); });
    connect(changeRule, &QPushButton::clicked, this, [this] { ChangeCurrentRule(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // clicked is sent for the user's action but not for setChecked. ShowForm can therefore set
    // these boxes without calling the handlers again, which toggled would do.
    connect(leadingCrcOnly, &QCheckBox::clicked, this,
            [this](bool checked) { ChooseLeadingCrcOnly(checked); });
    connect(compareThumbnails, &QCheckBox::clicked, this,
            [this](bool checked) { ChooseCompareThumbnails(checked); });
    connect(browseDigest, &QPushButton::clicked, this, [this] { BrowseDigestFile(); });
    SetChangeEnabled(true);
}

// Shows the dialog modally for rule line of tables and returns true when a rule was added or
// changed. posX and posY give the place to open at and receive the place where the dialog was
// left, after a cancel too.
bool ConditionEditor::Edit(QWidget* parent, JobTables& tables, int line,
                           const std::string& settingsDir, int32_t& posX, int32_t& posY) {
    ConditionEditor dialog(tables, settingsDir, parent);
    dialog.move(posX, posY);
    // A negative line asks for an empty form and is not passed to LoadRule. A line that cannot be
    // loaded falls back to the same empty form, where adding is possible but changing is not.
    if (line < 0 || !dialog.LoadRule(line)) {
        dialog.ClearConditions();
    }
    // accept() is called in AddAsNewRule and ChangeCurrentRule, after the store, so Accepted
    // stands for a rule handed to the tables; cancelling gives Rejected.
    const bool stored = dialog.exec() == QDialog::Accepted;
    posX = dialog.x();
    posY = dialog.y();
    return stored;
}

// Reads the widgets first, so that whatever the free function leaves alone in the form stays as it
// is on screen.
void ConditionEditor::ClearConditions() {
    form_ = ReadForm();
    // The qualification is needed: inside the class the plain name finds this method, which takes
    // no argument.
    pelkano::ClearConditions(form_);
    ShowForm(form_);
    // No rule is loaded, so there is none to change.
    SetChangeEnabled(false);
}

// Loads into a local copy. When the line cannot be loaded, form_, the widgets and the change
// button stay as they were, and the caller decides what to show.
bool ConditionEditor::LoadRule(int line) {
    ConditionForm form = ReadForm();
    if (!pelkano::LoadRule(form, tables_, line)) {
        return false;
    }
    form_ = form;
    ShowForm(form_);
    SetChangeEnabled(true);
    return true;
}

// Enabled and default go together, so that Enter in an edit triggers the change only when a rule
// is loaded.
void ConditionEditor::SetChangeEnabled(bool enabled) {
    changeRule->setEnabled(enabled);
    changeRule->setDefault(enabled);
}

// Starts from a copy of form_ because the form holds values that are not read back from widgets,
// such as the unit captions; a blank form would lose them. form_ itself is left alone, and the
// callers assign the result.
ConditionForm ConditionEditor::ReadForm() const {
    ConditionForm form = form_;
    for (int k = 0; k < kConditionKindCount; ++k) {
        form.kindChecks[k] = kindChecks[k]->isChecked();
    }
    for (int f = 0; f < kConditionFieldCount; ++f) {
        // toStdString gives UTF-8, which Text turns back in ShowForm, so text survives the round
        // trip.
        form.edits[f] = edits_[f]->text().toStdString();
    }
    form.leadingCrcOnly = leadingCrcOnly->isChecked();
    form.compareThumbnails = compareThumbnails->isChecked();
    return form;
}

// The counterpart of ReadForm. It writes the widgets but not form_, so callers set form_
// themselves.
void ConditionEditor::ShowForm(const ConditionForm& form) {
    for (int k = 0; k < kConditionKindCount; ++k) {
        kindChecks[k]->setChecked(form.kindChecks[k]);
    }
    for (int f = 0; f < kConditionFieldCount; ++f) {
        const QString text = Text(form.edits[f]);
        // setText moves the cursor to the end and drops the undo history, even for equal text.
        // Skipping unchanged edits keeps both when a click on a unit or check box redraws the
        // form.
        if (edits_[f]->text() != text) {
            edits_[f]->setText(text);
        }
    }
    // The form keeps the captions untranslated and the label gets the translation. Reading a label
    // back into the form would put translated text there, which is why ReadForm does not.
    sizeMinUnit->setText(Caption(form.minUnitCaption));
    sizeMaxUnit->setText(Caption(form.maxUnitCaption));
    leadingCrcOnly->setChecked(form.leadingCrcOnly);
    compareThumbnails->setChecked(form.compareThumbnails);
}

// Takes the widgets' present state, stores it as a further rule and closes the dialog; accept() is
// what makes Edit return true.
void ConditionEditor::AddAsNewRule() {
    form_ = ReadForm();
    StoreNewRule(form_, tables_);
    accept();
}

// Reached through changeRule, which is enabled while the dialog runs only if LoadRule succeeded.
void ConditionEditor::ChangeCurrentRule() {
    form_ = ReadForm();
    StoreChangedRule(form_, tables_);
    accept();
}

// Follows the pattern of the handlers below: read the widgets into form_, let a free function
// change it, show the result. Without the read, text typed since the last display would be
// overwritten by the older form_.
void ConditionEditor::CycleMinUnit() {
    form_ = ReadForm();
    CycleSizeUnit(form_, false);
    ShowForm(form_);
}

void ConditionEditor::CycleMaxUnit() {
    form_ = ReadForm();
    // true selects the upper limit's unit, false in CycleMinUnit the lower one's.
    CycleSizeUnit(form_, true);
    ShowForm(form_);
}

// checked is the state after the click. The whole form is shown again, so other values that
// SetLeadingCrcOnly may change in form_ reach their widgets too.
void ConditionEditor::ChooseLeadingCrcOnly(bool checked) {
    form_ = ReadForm();
    SetLeadingCrcOnly(form_, checked);
    ShowForm(form_);
}

// Handled like ChooseLeadingCrcOnly, with the rule for this box left to SetCompareThumbnails.
void ConditionEditor::ChooseCompareThumbnails(bool checked) {
    form_ = ReadForm();
    SetCompareThumbnails(form_, checked);
    ShowForm(form_);
}

// The dialog has a Qt parent and a unique_ptr owner. The owner deletes it first, and a deleted
// child leaves its parent's list, so it is not deleted twice.
std::unique_ptr<QFileDialog> ConditionEditor::MakeDigestDialog() {
    auto dialog = std::make_unique<QFileDialog>(this, tr("ダイジェストファイルの指定"),
                                                QString::fromStdString(settingsDir_));
    dialog->setObjectName("digestDialog");
    // A name typed that does not exist is taken too: the digest file is made at its first
    // recording, or now from a folder (BrowseDigestFile).
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = {tr("ダイジェスト (*.dgt)"), tr("全てのﾌｧｲﾙ (*)")};
    dialog->setNameFilters(filters);
    // Preselects the filter for all files, so names without the .dgt ending are listed. The text
    // must equal an entry given to setNameFilters, hence the shared list.
    dialog->selectNameFilter(filters[1]);
    return dialog;
}

// Puts a chosen digest file into its edit. Cancelling, a path that is too long or a missing folder
// leaves the edit unchanged; a file that does not exist yet is accepted and leads to the offer to
// fill it.
void ConditionEditor::BrowseDigestFile() {
    auto dialog = MakeDigestDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog->selectedFiles().first();
    // A path that a rule line cannot hold whole is refused rather than stored cut.
    if (static_cast<std::size_t>(path.toUtf8().size()) > kRuleTextFieldCapacity) {
        return;
    }
    const std::string file = path.toStdString();
    const bool exists = platform::Exists(file);
    if (!exists) {
        // A file whose folder is missing could never be made.
        platform::FileId folder;
        // The + 1 keeps the slash, so /a/b.dgt gives /a/ and a file in the root folder gives /
        // rather than an empty path. A true result means the lookup failed; the id itself is not
        // used.
        if (platform::DirectoryId(file.substr(0, file.rfind('/') + 1), folder)) {
            return;
        }
    }
    // Set before the offer, so the path stays in the edit whether the user declines or the filling
    // reports failures. form_ takes it up at the next ReadForm.
    edits_[kDigestFile]->setText(path);
    if (!exists) {
        OfferToFillDigest(path);
    }
}

// Lets the user pick an existing folder whose files are to be recorded; files are hidden from the
// list. Ownership is as in MakeDigestDialog.
std::unique_ptr<QFileDialog> ConditionEditor::MakeFillFolderDialog() {
    auto dialog = std::make_unique<QFileDialog>(this, tr("ダイジェストに記録するフォルダの指定"));
    dialog->setObjectName("fillFolderDialog");
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    return dialog;
}

// The path is put in after the translation, so a translated text can place %1 where its grammar
// needs it.
std::unique_ptr<QMessageBox> ConditionEditor::MakeFillQuestion(const QString& path) {
    auto ask = std::make_unique<QMessageBox>(QMessageBox::Question, windowTitle(),
                                             tr("ダイジェストファイルはまだありません。\n%1\n\n"
                                                "今すぐフォルダの中のファイルを記録しますか？\n"
                                                "(記録しないときは、最初の抽出で作られます)")
                                                 .arg(path),
                                             QMessageBox::Yes | QMessageBox::No, this);
    ask->setObjectName("FillDigest");
    // Enter answers Yes and so leads on to the folder choice.
    ask->setDefaultButton(QMessageBox::Yes);
    return ask;
}

// Asks, lets the user pick a folder, then runs the filling. Declining or cancelling ends it
// without touching the edit that BrowseDigestFile has already set.
void ConditionEditor::OfferToFillDigest(const QString& path) {
    // The temporary owner lives until the condition is evaluated, so the question is gone before
    // the folder dialog opens.
    if (MakeFillQuestion(path)->exec() != QMessageBox::Yes) {
        return;
    }
    auto picker = MakeFillFolderDialog();
    if (picker->exec() != QDialog::Accepted || picker->selectedFiles().isEmpty()) {
        return;
    }
    DigestFilling filling(path.toStdString(), picker->selectedFiles().first().toStdString(), this);
    // An empty text means there is nothing to report.
    const QString failures = filling.Run();
    if (!failures.isEmpty()) {
        // open() returns at once, so the box has to outlive this function and is made on the heap.
        // WA_DeleteOnClose frees it when it is closed, or the parent does if the editor goes
        // first.
        auto* box =
            new QMessageBox(QMessageBox::Warning, windowTitle(), failures, QMessageBox::Ok, this);
        box->setObjectName("DigestFillFailures");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

// Turns a left click on a unit label into a change of that unit. It acts on the release, and only
// inside the label, so dragging off before letting go does nothing.
bool ConditionEditor::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == sizeMinUnit || watched == sizeMaxUnit) &&
        event->type() == QEvent::MouseButtonRelease) {
        // The cast is valid because the event type was tested above, and watched is one of the two
        // labels.
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        // position() is relative to the label, as is rect(), so the two can be compared directly.
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            if (watched == sizeMinUnit) {
                CycleMinUnit();
            } else {
                CycleMaxUnit();
            }
            // Tells Qt the click is dealt with, so the label does not receive it; other events go
            // on to the base class.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace pelkano
