// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window_design.h"

#include <QtGlobal>
#include <array>
#include <cstring>

namespace pelkano {

namespace {

using K = ControlKind;

// clang-format off
constexpr ControlSpec kDesign[] = {
    // name, kind, parent, x, y, width, height, caption, tab
    {"destinationBox",         K::kGroupBox,     nullptr,            6,    4,    256,  196,  QT_TRANSLATE_NOOP("pelkano::MainWindow", "抽出先フォルダ"), 2},
    {"destinationFolder",      K::kEdit,         "destinationBox",   8,    16,   204,  20,   "", 0},
    {"browseDestination",      K::kButton,       "destinationBox",   216,  17,   32,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "参照"), 1},
    {"patternLabel",           K::kLabel,        "destinationBox",   24,   44,   67,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "日付フォルダ"), -1},
    {"folderPattern",          K::kEdit,         "destinationBox",   96,   40,   150,  20,   "", 2},
    {"patternExample",         K::kLabel,        "destinationBox",   96,   62,   150,  12,   "", -1},
    {"partitionLabel",         K::kLabel,        "destinationBox",   24,   80,   67,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "フォルダ分割"), -1},
    {"partitionCount",         K::kEdit,         "destinationBox",   96,   76,   41,   20,   "", 3},
    {"partitionNote",          K::kLabel,        "destinationBox",   140,  80,   99,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "(ゼロ = 分割しない)"), -1},
    {"numberingBox",           K::kGroupBox,     "destinationBox",   10,   100,  236,  74,   "", 4},
    {"numbering",              K::kCheckBox,     "numberingBox",     8,    0,    141,  17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "ファイル名を連番化する"), 0},
    {"headLabel",              K::kLabel,        "numberingBox",     24,   21,   36,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "接頭語"), -1},
    {"nameHead",               K::kEdit,         "numberingBox",     64,   17,   56,   20,   "", 1},
    {"footLabel",              K::kLabel,        "numberingBox",     128,  21,   36,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "接尾語"), -1},
    {"nameFoot",               K::kEdit,         "numberingBox",     168,  17,   56,   20,   "", 2},
    {"digitsLabel",            K::kLabel,        "numberingBox",     36,   42,   24,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "桁数"), -1},
    {"digits",                 K::kEdit,         "numberingBox",     64,   38,   29,   20,   "", 3},
    {"counterLabel",           K::kLabel,        "numberingBox",     108,  42,   36,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "初期値"), -1},
    {"counter",                K::kEdit,         "numberingBox",     148,  38,   57,   20,   "", 4},
    {"nameExample",            K::kLabel,        "numberingBox",     24,   60,   204,  12,   "", -1},
    {"preset1",                K::kRadioButton,  "destinationBox",   8,    174,  28,   17,   "1", 5},
    {"preset2",                K::kRadioButton,  "destinationBox",   38,   174,  28,   17,   "2", 6},
    {"preset3",                K::kRadioButton,  "destinationBox",   68,   174,  28,   17,   "3", 7},
    {"preset4",                K::kRadioButton,  "destinationBox",   98,   174,  28,   17,   "4", 8},
    {"preset5",                K::kRadioButton,  "destinationBox",   128,  174,  28,   17,   "5", 9},
    {"preset6",                K::kRadioButton,  "destinationBox",   158,  174,  28,   17,   "6", 10},
    {"preset7",                K::kRadioButton,  "destinationBox",   188,  174,  28,   17,   "7", 11},
    {"preset8",                K::kRadioButton,  "destinationBox",   218,  174,  28,   17,   "8", 12},
    {"dateBox",                K::kGroupBox,     nullptr,            6,    208,  256,  69,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "作成日付で選択"), 3},
    {"dateFromOn",             K::kCheckBox,     "dateBox",          36,   16,   17,   17,   "", 0},
    {"dateFromYear",           K::kEdit,         "dateBox",          60,   16,   40,   20,   "", 1},
    {"dateFromMonth",          K::kEdit,         "dateBox",          120,  16,   24,   20,   "", 2},
    {"dateFromDay",            K::kEdit,         "dateBox",          164,  16,   24,   20,   "", 3},
    {"dateFromYearLabel",      K::kLabel,        "dateBox",          104,  20,   12,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "年"), -1},
    {"dateFromMonthLabel",     K::kLabel,        "dateBox",          148,  20,   12,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "月"), -1},
    {"dateFromDayLabel",       K::kLabel,        "dateBox",          192,  20,   34,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "日から"), -1},
    {"dateUntilOn",            K::kCheckBox,     "dateBox",          36,   40,   17,   17,   "", 4},
    {"dateUntilYear",          K::kEdit,         "dateBox",          60,   40,   40,   20,   "", 5},
    {"dateUntilMonth",         K::kEdit,         "dateBox",          120,  40,   24,   20,   "", 6},
    {"dateUntilDay",           K::kEdit,         "dateBox",          164,  40,   24,   20,   "", 7},
    {"dateUntilYearLabel",     K::kLabel,        "dateBox",          104,  44,   12,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "年"), -1},
    {"dateUntilMonthLabel",    K::kLabel,        "dateBox",          148,  44,   12,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "月"), -1},
    {"dateUntilDayLabel",      K::kLabel,        "dateBox",          192,  44,   34,   12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "日まで"), -1},
    {"extensionsLabel",        K::kLabel,        nullptr,            12,   288,  137,  12,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "抽出対象ファイルの拡張子"), -1},
    {"extensions",             K::kEdit,         nullptr,            6,    304,  256,  20,   "", 4},
    {"searchFolderBox",        K::kGroupBox,     nullptr,            268,  4,    208,  225,  QT_TRANSLATE_NOOP("pelkano::MainWindow", "検索対象フォルダ"), 5},
    {"searchFolders",          K::kGrid,         "searchFolderBox",  8,    16,   192,  180,  "", 4},
    {"addFolder",              K::kButton,       "searchFolderBox",  10,   198,  36,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "追加"), 0},
    {"removeFolder",           K::kButton,       "searchFolderBox",  50,   198,  36,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "削除"), 1},
    {"folderUp",               K::kButton,       "searchFolderBox",  121,  198,  36,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "↑上"), 2},
    {"folderDown",             K::kButton,       "searchFolderBox",  161,  198,  36,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "↓下"), 3},
    {"saveLog",                K::kCheckBox,     nullptr,            288,  232,  97,   17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "ログを保存する"), 9},
    {"deleteEmptyFolders",     K::kCheckBox,     nullptr,            288,  248,  177,  17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "空になったフォルダを削除する"), 6},
    {"copyModeBox",            K::kGroupBox,     nullptr,            268,  264,  208,  32,   "", 7},
    {"moveMode",               K::kRadioButton,  "copyModeBox",      12,   10,   52,   17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "移動"), 0},
    {"copyMode",               K::kRadioButton,  "copyModeBox",      64,   10,   52,   17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "複製"), 1},
    {"copyDeleteMode",         K::kRadioButton,  "copyModeBox",      120,  10,   80,   17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "複製+削除"), 2},
    {"layoutSwitch",           K::kButton,       nullptr,            272,  300,  64,   25,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "拡張設定"), 8},
    {"start",                  K::kButton,       nullptr,            344,  300,  64,   25,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "抽出開始"), 0},
    {"quit",                   K::kButton,       nullptr,            412,  300,  64,   25,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "終了"), 1},
    // Added below the other controls, in both layouts: the rows kCardRunRow.
    {"runOnCardInsert",        K::kCheckBox,     nullptr,            12,   330,  160,  17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "カード挿入時に自動で抽出"), 18},
    {"keepCompanions",         K::kCheckBox,     nullptr,            196,  330,  200,  17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "RAW+JPEG・関連ファイルをまとめる"), 19},
    {"verifyCopies",           K::kCheckBox,     nullptr,            12,   348,  200,  17,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "複製を読み戻して検証"), 20},
    // The extended layout's panes.
    {"destinationList",        K::kGrid,         nullptr,            4,    4,    160,  188,  "", 10},
    {"addDestination",         K::kButton,       nullptr,            4,    192,  36,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "追加"), 11},
    {"changeDestination",      K::kButton,       nullptr,            40,   192,  36,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "変更"), 12},
    {"destinationUp",          K::kButton,       nullptr,            80,   192,  24,   20,   "↑", 13},
    {"destinationDown",        K::kButton,       nullptr,            104,  192,  24,   20,   "↓", 14},
    {"deleteDestination",      K::kButton,       nullptr,            128,  192,  36,   20,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "削除"), 15},
    {"ruleButtons",            K::kGroupBox,     nullptr,            170,  180,  256,  48,   "", 16},
    {"newRule",                K::kButton,       "ruleButtons",      8,    12,   56,   24,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "新規登録"), 0},
    {"changeRuleDestination",  K::kButton,       "ruleButtons",      68,   12,   69,   24,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "抽出先変更"), 1},
    {"ruleUp",                 K::kButton,       "ruleButtons",      140,  12,   32,   24,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "↑上"), 2},
    {"ruleDown",               K::kButton,       "ruleButtons",      172,  12,   32,   24,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "↓下"), 3},
    {"deleteRule",             K::kButton,       "ruleButtons",      208,  12,   40,   24,   QT_TRANSLATE_NOOP("pelkano::MainWindow", "削除"), 4},
    {"ruleGrid",               K::kGrid,         nullptr,            4,    218,  424,  106,  "", 17},
};
// clang-format on

// English captions that need room the design gives to a neighbour: the labels before the digits and
// counter fields grow to the left, the copy modes move closer together, and the destination
// list's buttons share their row anew (the shorter "Set" makes room for "Delete").
// clang-format off
constexpr EnglishPlace kEnglishPlaces[] = {
    {"digitsLabel",       28,  42,  32, 12},
    {"counterLabel",      98,  42,  46, 12},
    {"moveMode",          6,   10,  52, 17},
    {"copyMode",          61,  10,  52, 17},
    {"copyDeleteMode",    114, 10,  80, 17},
    {"changeDestination", 40,  192, 30, 20},
    {"destinationUp",     71,  192, 24, 20},
    {"destinationDown",   95,  192, 24, 20},
    {"deleteDestination", 119, 192, 45, 20},
};
// clang-format on

constexpr std::array<const char*, 8> kExtendedOnly = {
    "destinationList", "addDestination",    "changeDestination", "destinationUp",
    "destinationDown", "deleteDestination", "ruleButtons",       "ruleGrid"};
// These are looked up by name, so an entry must match a name in kDesign letter for letter; the
// compiler checks neither spelling nor membership. The preset buttons are listed one by one
// because their parent, destinationBox, is in neither list and can't stand for them. The array's
// size is written out: a new name needs the 10 raised or the build fails, while a removed name
// with the 10 left as it is leaves a null pointer at the end, which strcmp in FindDesign can't
// take.
constexpr std::array<const char*, 10> kSimpleOnly = {
    "extensionsLabel", "extensions", "preset1", "preset2", "preset3",
    "preset4",         "preset5",    "preset6", "preset7", "preset8"};

}  // namespace

// Gives the whole table as a view without copying it. The rows have static storage, so the span
// and the pointers in it stay valid for the life of the program. A parent's row stands before the
// rows that name it (destinationBox, then numberingBox, then numbering), so one pass from the
// front can create a parent before it is needed. Keep that order when adding rows.
std::span<const ControlSpec> MainWindowDesign() {
    // Places are relative to the parent, so a nested control's place in the window is a sum:
    // nameHead at 64, 17 in numberingBox (10, 100), itself in destinationBox (6, 4), lies at 80,
    // 121, before any frame offsets. The last number of a row counts from 0 anew within a parent
    // and is -1 for labels; at the top level it runs from 0 (start) to 20 (verifyCopies), and it
    // does not follow the order of the rows. QT_TRANSLATE_NOOP only marks a caption for
    // extraction, so the table holds the untranslated text, to be looked up in the context
    // kMainWindowContext.
    return kDesign;
}

// Holds just the controls whose place differs in English, keyed by the names of kDesign; the
// numbers are again x, y, width and height in the same parent. A name that is not listed has no
// English place of its own. A control renamed in kDesign has to be renamed here too, since the two
// tables are tied by nothing but the string.
std::span<const EnglishPlace> MainWindowEnglishPlaces() {
    // The changed places keep the outer edges of the design. digitsLabel still ends at 60 (28 +
    // 32, before 36 + 24), just left of its field at 64, and counterLabel still ends at 144 (98 +
    // 46, before 108 + 36). The destination list's buttons still end at 164: 119 + 45 here, 128 +
    // 36 in the design. Widening one entry means checking its neighbours, as copyMode ends at 113
    // and copyDeleteMode begins at 114.
    return kEnglishPlaces;
}

// Names top-level controls only. The five buttons inside ruleButtons are left out because Qt shows
// and hides children along with their parent, so the box stands for them. A new control placed in
// ruleButtons needs no entry here, but one with no parent does. These controls share window space
// with the simple layout's: destinationList (4, 4, 160 by 188) lies over destinationBox (6, 4, 256
// by 196).
std::span<const char* const> ExtendedOnlyControls() {
    return kExtendedOnly;
}

// A caller that walks just this list leaves dateBox and its children as they were, so dateBox has
// to be handled apart. Controls in neither list, such as searchFolderBox, start and quit, are not
// marked as belonging to one layout.
std::span<const char* const> SimpleOnlyControls() {
    // The span takes its length from the std::array, so callers need no count of their own, and
    // the const element type keeps them from replacing an entry.
    return kSimpleOnly;
}

// Finds a row by its name, which is the key because captions repeat: three buttons are captioned
// 削除 (removeFolder, deleteDestination and deleteRule). The name must not be null, as it goes
// straight to strcmp. The result points into the static table: it stays valid for the life of the
// program and must not be freed.
const ControlSpec* FindDesign(const char* name) {
    // Walks the rows from the front and stops at the first match. The names are unique now; if a
    // name were used twice, the later row could not be reached from here. The loop variable has to
    // stay a reference, since its address is returned: a copy would be gone once the function
    // ends.
    for (const ControlSpec& control : kDesign) {
        // Compares the characters, not the pointers, because equal string literals in different
        // source files need not share an address. The match is exact and case matters: "dateBox"
        // finds its row, "DateBox" does not.
        if (std::strcmp(control.name, name) == 0) {
            return &control;
        }
    }
    // Reached for an unknown or misspelt name, so a caller must test the result before using it
    // unless the name is known to be in the table.
    return nullptr;
}

}  // namespace pelkano
