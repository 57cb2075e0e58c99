#include "ui/condition_editor.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <vector>

namespace pelkano {

namespace {

enum class Kind { kCheck, kEdit, kLabel, kButton };

// One control of the editor: object name, kind, place inside its parent (GB1, or the dialog's
// client area), size, caption, and tab position within that parent (-1: not a tab stop).
struct ControlEntry {
    const char* name;
    Kind kind;
    bool inGroup;
    int left;
    int top;
    int width;
    int height;
    const char* caption;
    int tab;
};

constexpr int kClientWidth = 376;
constexpr int kClientHeight = 289;
constexpr int kGroupLeft = 4, kGroupTop = 0, kGroupWidth = 368, kGroupHeight = 253;

// clang-format off
const ControlEntry kControls[] = {
    {"C00", Kind::kCheck, true, 12, 14, 77, 17, "ファイル名", 0},
    {"E00", Kind::kEdit, true, 88, 12, 272, 20, "", 1},
    {"C01", Kind::kCheck, true, 12, 36, 77, 17, "フォルダ名", 2},
    {"E10", Kind::kEdit, true, 88, 34, 272, 20, "", 3},
    {"C02", Kind::kCheck, true, 12, 58, 69, 17, "フルパス", 4},
    {"E20", Kind::kEdit, true, 88, 56, 272, 20, "", 5},
    {"C03", Kind::kCheck, true, 12, 80, 61, 17, "拡張子", 6},
    {"E30", Kind::kEdit, true, 88, 78, 272, 20, "", 7},
    {"C04", Kind::kCheck, true, 12, 102, 61, 17, "サイズ", 10},
    {"E40", Kind::kEdit, true, 88, 100, 72, 20, "", 11},
    {"E41", Kind::kEdit, true, 212, 100, 72, 20, "", 12},
    {"L40", Kind::kLabel, true, 164, 104, 30, 12, "バイト", -1},
    {"L41", Kind::kLabel, true, 196, 104, 12, 12, "～", -1},
    {"L42", Kind::kLabel, true, 288, 104, 30, 12, "バイト", -1},
    {"C05", Kind::kCheck, true, 12, 124, 69, 17, "作成日時", 13},
    {"E50", Kind::kEdit, true, 88, 122, 32, 20, "", 21},
    {"E51", Kind::kEdit, true, 140, 122, 20, 20, "", 22},
    {"E52", Kind::kEdit, true, 180, 122, 20, 20, "", 24},
    {"E53", Kind::kEdit, true, 232, 122, 32, 20, "", 23},
    {"E54", Kind::kEdit, true, 284, 122, 20, 20, "", 26},
    {"E55", Kind::kEdit, true, 324, 122, 20, 20, "", 25},
    {"L50", Kind::kLabel, true, 124, 128, 12, 12, "年", -1},
    {"L51", Kind::kLabel, true, 164, 128, 12, 12, "月", -1},
    {"L52", Kind::kLabel, true, 204, 128, 24, 12, "日～", -1},
    {"L53", Kind::kLabel, true, 268, 128, 12, 12, "年", -1},
    {"L54", Kind::kLabel, true, 308, 128, 12, 12, "月", -1},
    {"L55", Kind::kLabel, true, 348, 128, 12, 12, "日", -1},
    {"C06", Kind::kCheck, true, 12, 146, 69, 17, "更新日時", 14},
    {"E60", Kind::kEdit, true, 88, 144, 32, 20, "", 27},
    {"E61", Kind::kEdit, true, 140, 144, 20, 20, "", 28},
    {"E62", Kind::kEdit, true, 180, 144, 20, 20, "", 29},
    {"E63", Kind::kEdit, true, 232, 144, 32, 20, "", 30},
    {"E64", Kind::kEdit, true, 284, 144, 20, 20, "", 31},
    {"E65", Kind::kEdit, true, 324, 144, 20, 20, "", 32},
    {"L60", Kind::kLabel, true, 124, 148, 12, 12, "年", -1},
    {"L61", Kind::kLabel, true, 164, 148, 12, 12, "月", -1},
    {"L62", Kind::kLabel, true, 204, 148, 24, 12, "日～", -1},
    {"L63", Kind::kLabel, true, 268, 148, 12, 12, "年", -1},
    {"L64", Kind::kLabel, true, 308, 148, 12, 12, "月", -1},
    {"L65", Kind::kLabel, true, 348, 148, 12, 12, "日", -1},
    {"C07", Kind::kCheck, true, 12, 168, 113, 17, "画像サイズ（横幅）", 15},
    {"E70", Kind::kEdit, true, 136, 166, 48, 20, "", 16},
    {"E71", Kind::kEdit, true, 252, 166, 48, 20, "", 17},
    {"L70", Kind::kLabel, true, 188, 172, 49, 12, "ドット以上", -1},
    {"L71", Kind::kLabel, true, 304, 172, 49, 12, "ドット以下", -1},
    {"C08", Kind::kCheck, true, 12, 190, 109, 17, "画像サイズ（高さ）", 18},
    {"E80", Kind::kEdit, true, 136, 188, 48, 20, "", 19},
    {"E81", Kind::kEdit, true, 252, 188, 48, 20, "", 20},
    {"L80", Kind::kLabel, true, 188, 192, 49, 12, "ドット以上", -1},
    {"L81", Kind::kLabel, true, 304, 192, 49, 12, "ドット以下", -1},
    {"C09", Kind::kCheck, true, 12, 212, 81, 17, "ダイジェスト", 8},
    {"E90", Kind::kEdit, true, 96, 210, 232, 20, "", 9},
    {"B90", Kind::kButton, true, 328, 212, 32, 20, "参照", 33},
    {"C90", Kind::kCheck, true, 96, 232, 117, 17, "先頭CRCのみ比較", 35},
    {"C91", Kind::kCheck, true, 216, 232, 117, 17, "サムネイルを比較", 34},
    // Below GB1, which is the dialog's tab stop 0.
    {"BtSet", Kind::kButton, false, 0, 260, 109, 25, "現在の条件を変更", 2},
    {"BtNew", Kind::kButton, false, 112, 260, 116, 25, "新規条件として追加", 1},
    {"Cancel", Kind::kButton, false, 300, 260, 68, 25, "キャンセル", 3},
};
// clang-format on

// Object names of the edit fields, in ConditionField order.
const std::array<const char*, kConditionFieldCount> kFieldNames = {
    "E00", "E10", "E20", "E30", "E40", "E41", "E50", "E51", "E52", "E53", "E54", "E55",
    "E60", "E61", "E62", "E63", "E64", "E65", "E70", "E71", "E80", "E81", "E90"};

QFont DialogFont() {
    QFont font;
    // The first face with Japanese glyphs that is installed wins.
    font.setFamilies({"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP", "VL PGothic",
                      "TakaoPGothic", "IPAGothic"});
    font.setPixelSize(12);
    return font;
}

QString Text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TForm4::TForm4(JobTables& tables, std::string settingsDir, QWidget* parent)
    : QDialog(parent), tables_(tables), settingsDir_(std::move(settingsDir)) {
    Build();
}

TForm4::~TForm4() = default;

void TForm4::Build() {
    setObjectName("Form4");
    setWindowTitle("拡張条件設定");
    setFont(DialogFont());
    resize(kClientWidth, kClientHeight);

    auto* group = new QGroupBox(this);
    group->setObjectName("GB1");
    group->setGeometry(kGroupLeft, kGroupTop, kGroupWidth, kGroupHeight);

    struct TabStop {
        int rank;  // the group's controls first (GB1 is tab 0), then the dialog's buttons
        QWidget* widget;
    };
    std::vector<TabStop> tabStops;
    for (const ControlEntry& entry : kControls) {
        QWidget* parent = entry.inGroup ? static_cast<QWidget*>(group) : this;
        QWidget* w = nullptr;
        switch (entry.kind) {
            case Kind::kCheck:
                w = new QCheckBox(Text(entry.caption), parent);
                break;
            case Kind::kEdit:
                w = new QLineEdit(parent);
                break;
            case Kind::kLabel:
                w = new QLabel(Text(entry.caption), parent);
                break;
            case Kind::kButton: {
                auto* button = new QPushButton(Text(entry.caption), parent);
                // Enter presses only the default button, and only while it is enabled.
                button->setAutoDefault(false);
                w = button;
                break;
            }
        }
        w->setObjectName(entry.name);
        w->setGeometry(entry.left, entry.top, entry.width, entry.height);
        if (entry.tab >= 0) {
            tabStops.push_back({entry.inGroup ? entry.tab : 100 + entry.tab, w});
        }
    }
    std::sort(tabStops.begin(), tabStops.end(),
              [](const TabStop& a, const TabStop& b) { return a.rank < b.rank; });
    for (std::size_t i = 1; i < tabStops.size(); ++i) {
        QWidget::setTabOrder(tabStops[i - 1].widget, tabStops[i].widget);
    }

    for (int f = 0; f < kConditionFieldCount; ++f) {
        edits_[f] = findChild<QLineEdit*>(kFieldNames[f]);
    }
    // The date edits are only as wide as four (or two) digits of the designed face; the Japanese
    // faces at hand draw digits wider, so these edits give up the line edit's inner margin to show
    // a whole year.
    for (int f = kE50; f <= kE65; ++f) {
        edits_[f]->setTextMargins(-2, 0, -2, 0);
    }
    for (int k = 0; k < kConditionKindCount; ++k) {
        kindChecks[k] = findChild<QCheckBox*>(QStringLiteral("C0%1").arg(k));
        kindEdits[k] = edits_[kKindEditFields[k]];
    }
    L40 = findChild<QLabel*>("L40");
    L42 = findChild<QLabel*>("L42");
    C90 = findChild<QCheckBox*>("C90");
    C91 = findChild<QCheckBox*>("C91");
    B90 = findChild<QPushButton*>("B90");
    BtSet = findChild<QPushButton*>("BtSet");
    BtNew = findChild<QPushButton*>("BtNew");
    Cancel = findChild<QPushButton*>("Cancel");

    L40->installEventFilter(this);
    L42->installEventFilter(this);
    connect(BtNew, &QPushButton::clicked, this, [this] { BtNewClick(); });
    connect(BtSet, &QPushButton::clicked, this, [this] { BtSetClick(); });
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(C90, &QCheckBox::clicked, this, [this](bool checked) { C90Click(checked); });
    connect(C91, &QCheckBox::clicked, this, [this](bool checked) { C91Click(checked); });
    connect(B90, &QPushButton::clicked, this, [this] { B90Click(); });
    SetChangeEnabled(true);
}

bool TForm4::Edit(QWidget* parent, JobTables& tables, int line, const std::string& settingsDir,
                  int32_t& posX, int32_t& posY) {
    TForm4 dialog(tables, settingsDir, parent);
    dialog.move(posX, posY);
    if (line < 0 || !dialog.LoadRule(line)) {
        dialog.ClearConditions();
    }
    const bool stored = dialog.exec() == QDialog::Accepted;
    posX = dialog.x();
    posY = dialog.y();
    return stored;
}

void TForm4::ClearConditions() {
    form_ = ReadForm();
    pelkano::ClearConditions(form_);
    ShowForm(form_);
    SetChangeEnabled(false);
}

bool TForm4::LoadRule(int line) {
    ConditionForm form = ReadForm();
    if (!pelkano::LoadRule(form, tables_, line)) {
        return false;
    }
    form_ = form;
    ShowForm(form_);
    SetChangeEnabled(true);
    return true;
}

void TForm4::SetChangeEnabled(bool enabled) {
    BtSet->setEnabled(enabled);
    BtSet->setDefault(enabled);
}

ConditionForm TForm4::ReadForm() const {
    ConditionForm form = form_;
    for (int k = 0; k < kConditionKindCount; ++k) {
        form.kindChecks[k] = kindChecks[k]->isChecked();
    }
    for (int f = 0; f < kConditionFieldCount; ++f) {
        form.edits[f] = edits_[f]->text().toStdString();
    }
    form.leadingCrcOnly = C90->isChecked();
    form.compareThumbnails = C91->isChecked();
    return form;
}

void TForm4::ShowForm(const ConditionForm& form) {
    for (int k = 0; k < kConditionKindCount; ++k) {
        kindChecks[k]->setChecked(form.kindChecks[k]);
    }
    for (int f = 0; f < kConditionFieldCount; ++f) {
        const QString text = Text(form.edits[f]);
        if (edits_[f]->text() != text) {
            edits_[f]->setText(text);
        }
    }
    L40->setText(Text(form.minUnitCaption));
    L42->setText(Text(form.maxUnitCaption));
    C90->setChecked(form.leadingCrcOnly);
    C91->setChecked(form.compareThumbnails);
}

void TForm4::BtNewClick() {
    form_ = ReadForm();
    StoreNewRule(form_, tables_);
    accept();
}

void TForm4::BtSetClick() {
    form_ = ReadForm();
    StoreChangedRule(form_, tables_);
    accept();
}

void TForm4::L40Click() {
    form_ = ReadForm();
    CycleSizeUnit(form_, false);
    ShowForm(form_);
}

void TForm4::L42Click() {
    form_ = ReadForm();
    CycleSizeUnit(form_, true);
    ShowForm(form_);
}

void TForm4::C90Click(bool checked) {
    form_ = ReadForm();
    SetLeadingCrcOnly(form_, checked);
    ShowForm(form_);
}

void TForm4::C91Click(bool checked) {
    form_ = ReadForm();
    SetCompareThumbnails(form_, checked);
    ShowForm(form_);
}

std::unique_ptr<QFileDialog> TForm4::MakeDigestDialog() {
    auto dialog = std::make_unique<QFileDialog>(this, "ダイジェストファイルの指定",
                                                QString::fromStdString(settingsDir_));
    dialog->setObjectName("digestDialog");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = {"ダイジェスト (*.dgt)", "全てのﾌｧｲﾙ (*)"};
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters[1]);
    return dialog;
}

void TForm4::B90Click() {
    auto dialog = MakeDigestDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog->selectedFiles().first();
    // A path that a rule line cannot hold whole is refused rather than stored cut.
    if (static_cast<std::size_t>(path.toUtf8().size()) > kRuleTextFieldCapacity) {
        return;
    }
    edits_[kE90]->setText(path);
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == L40 || watched == L42) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QLabel*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            if (watched == L40) {
                L40Click();
            } else {
                L42Click();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace pelkano
