/*
 * Keeps the main form as one constant table of controls, with one row for each control of both
 * layouts, and answers questions about it. A row gives its parent by name, so the tree of group
 * boxes lives in strings, and each parent's row stands above those of its children. Two further
 * lists name the controls that a layout switch shows or hides, and they refer to rows by the same
 * strings. Callers get read-only views or pointers into this static data, so nothing needs setting
 * up or freeing. Lookups by name scan the table, and the tab query is built on that lookup.
 */
#include "ui/main_form_design.h"

#include <array>
#include <cstring>

namespace pelkano {

namespace {

using K = ControlKind;

// clang-format off
constexpr ControlSpec kDesign[] = {
    // name       kind              parent  x    y    w    h    caption                         tab
    {"GB2",       K::kGroupBox,     nullptr, 6,   4,   256, 160, "抽出先フォルダ",                2},
    {"E01",       K::kEdit,         "GB2",   8,   16,  204, 20,  "",                              0},
    {"Button4",   K::kButton,       "GB2",   216, 17,  32,  20,  "参照",                          1},
    {"Label3",    K::kLabel,        "GB2",   24,  44,  67,  12,  "フォルダ分割",                  -1},
    {"E02",       K::kEdit,         "GB2",   96,  40,  41,  20,  "",                              2},
    {"Label2",    K::kLabel,        "GB2",   140, 44,  99,  12,  "(ゼロ = 分割しない)",           -1},
    {"GB3",       K::kGroupBox,     "GB2",   10,  64,  236, 70,  "",                              3},
    {"CB3",       K::kCheckBox,     "GB3",   8,   0,   141, 17,  "ファイル名を連番化する",        0},
    {"Label4",    K::kLabel,        "GB3",   24,  22,  36,  12,  "接頭語",                        -1},
    {"E03",       K::kEdit,         "GB3",   64,  18,  56,  20,  "",                              1},
    {"Label1",    K::kLabel,        "GB3",   128, 22,  36,  12,  "接尾語",                        -1},
    {"E04",       K::kEdit,         "GB3",   168, 18,  56,  20,  "",                              2},
    {"Label5",    K::kLabel,        "GB3",   36,  46,  24,  12,  "桁数",                          -1},
    {"E05",       K::kEdit,         "GB3",   64,  42,  29,  20,  "",                              3},
    {"Label13",   K::kLabel,        "GB3",   108, 46,  36,  12,  "初期値",                        -1},
    {"E06",       K::kEdit,         "GB3",   148, 42,  57,  20,  "",                              4},
    {"R01",       K::kRadioButton,  "GB2",   8,   138, 28,  17,  "1",                             4},
    {"R02",       K::kRadioButton,  "GB2",   38,  138, 28,  17,  "2",                             5},
    {"R03",       K::kRadioButton,  "GB2",   68,  138, 28,  17,  "3",                             6},
    {"R04",       K::kRadioButton,  "GB2",   98,  138, 28,  17,  "4",                             7},
    {"R05",       K::kRadioButton,  "GB2",   128, 138, 28,  17,  "5",                             8},
    {"R06",       K::kRadioButton,  "GB2",   158, 138, 28,  17,  "6",                             9},
    {"R07",       K::kRadioButton,  "GB2",   188, 138, 28,  17,  "7",                             10},
    {"R08",       K::kRadioButton,  "GB2",   218, 138, 28,  17,  "8",                             11},
    {"GB4",       K::kGroupBox,     nullptr, 6,   172, 256, 69,  "作成日付で選択",                3},
    {"CB4",       K::kCheckBox,     "GB4",   36,  16,  17,  17,  "",                              0},
    {"E08",       K::kEdit,         "GB4",   60,  16,  40,  20,  "",                              1},
    {"E09",       K::kEdit,         "GB4",   120, 16,  24,  20,  "",                              2},
    {"E10",       K::kEdit,         "GB4",   164, 16,  24,  20,  "",                              3},
    {"Label6",    K::kLabel,        "GB4",   104, 20,  12,  12,  "年",                            -1},
    {"Label7",    K::kLabel,        "GB4",   148, 20,  12,  12,  "月",                            -1},
    {"Label9",    K::kLabel,        "GB4",   192, 20,  34,  12,  "日から",                        -1},
    {"CB5",       K::kCheckBox,     "GB4",   36,  40,  17,  17,  "",                              4},
    {"E11",       K::kEdit,         "GB4",   60,  40,  40,  20,  "",                              5},
    {"E12",       K::kEdit,         "GB4",   120, 40,  24,  20,  "",                              6},
    {"E13",       K::kEdit,         "GB4",   164, 40,  24,  20,  "",                              7},
    {"Label10",   K::kLabel,        "GB4",   104, 44,  12,  12,  "年",                            -1},
    {"Label11",   K::kLabel,        "GB4",   148, 44,  12,  12,  "月",                            -1},
    {"Label12",   K::kLabel,        "GB4",   192, 44,  34,  12,  "日まで",                        -1},
    {"Label8",    K::kLabel,        nullptr, 12,  252, 137, 12,  "抽出対象ファイルの拡張子",      -1},
    {"E07",       K::kEdit,         nullptr, 6,   268, 256, 20,  "",                              4},
    {"GB1",       K::kGroupBox,     nullptr, 268, 4,   208, 189, "検索対象フォルダ",              5},
    {"LB1",       K::kGrid,         "GB1",   8,   16,  192, 144, "",                              4},
    {"BtAdd",     K::kButton,       "GB1",   10,  162, 36,  20,  "追加",                          0},
    {"BtDel",     K::kButton,       "GB1",   50,  162, 36,  20,  "削除",                          1},
    {"BtUp",      K::kButton,       "GB1",   121, 162, 36,  20,  "↑上",                           2},
    {"BtDn",      K::kButton,       "GB1",   161, 162, 36,  20,  "↓下",                           3},
    {"CB1",       K::kCheckBox,     nullptr, 288, 196, 97,  17,  "ログを保存する",                9},
    {"CB2",       K::kCheckBox,     nullptr, 288, 212, 177, 17,  "空になったフォルダを削除する",  6},
    {"GB6",       K::kGroupBox,     nullptr, 268, 228, 208, 32,  "",                              7},
    {"RB1",       K::kRadioButton,  "GB6",   12,  10,  52,  17,  "移動",                          0},
    {"RB0",       K::kRadioButton,  "GB6",   64,  10,  52,  17,  "複製",                          1},
    {"RB2",       K::kRadioButton,  "GB6",   120, 10,  80,  17,  "複製+削除",                     2},
    {"BtOption",  K::kButton,       nullptr, 272, 264, 64,  25,  "拡張設定",                      8},
    {"BtExec",    K::kButton,       nullptr, 344, 264, 64,  25,  "抽出開始",                      0},
    {"BtEnd",     K::kButton,       nullptr, 412, 264, 64,  25,  "終了",                          1},
    // The extended layout's panes.
    {"LB2",       K::kGrid,         nullptr, 4,   4,   160, 152, "",                              10},
    {"B11",       K::kButton,       nullptr, 4,   156, 36,  20,  "追加",                          11},
    {"B12",       K::kButton,       nullptr, 40,  156, 36,  20,  "変更",                          12},
    {"B13",       K::kButton,       nullptr, 80,  156, 24,  20,  "↑",                             13},
    {"B14",       K::kButton,       nullptr, 104, 156, 24,  20,  "↓",                             14},
    {"B15",       K::kButton,       nullptr, 128, 156, 36,  20,  "削除",                          15},
    {"GB5",       K::kGroupBox,     nullptr, 170, 144, 256, 48,  "",                              16},
    {"BtNew",     K::kButton,       "GB5",   8,   12,  56,  24,  "新規登録",                      0},
    {"BtChg",     K::kButton,       "GB5",   68,  12,  69,  24,  "抽出先変更",                    1},
    {"BtUp2",     K::kButton,       "GB5",   140, 12,  32,  24,  "↑上",                           2},
    {"BtDn2",     K::kButton,       "GB5",   172, 12,  32,  24,  "↓下",                           3},
    {"BtDel2",    K::kButton,       "GB5",   208, 12,  40,  24,  "削除",                          4},
    {"SG1",       K::kGrid,         nullptr, 4,   182, 424, 106, "",                              17},
};
// clang-format on

constexpr std::array<const char*, 8> kExtendedOnly = {"LB2", "B11", "B12", "B13",
                                                      "B14", "B15", "GB5", "SG1"};
// R01 to R08 are named one by one because their parent GB2 is in neither list and so keeps its own
// visibility. Label8 and E07 lie inside the area of SG1, which covers y 182 to 288, so the two
// layouts cannot show them together. The count 10 must match the names: one name too many does not
// compile, while one too few leaves a null pointer at the end for callers to trip over.
constexpr std::array<const char*, 10> kSimpleOnly = {"Label8", "E07", "R01", "R02", "R03",
                                                     "R04",    "R05", "R06", "R07", "R08"};

}  // namespace

// Positions in the rows count from the parent, not from the window. CB3 at (8, 0) in GB3 at (10,
// 64) in GB2 at (6, 4) therefore lands at (24, 68), frames aside. Moving a group box in the table
// carries its children along.
std::span<const ControlSpec> MainFormDesign() {
    // The span holds only a pointer and a length. It stays valid for the whole program because the
    // table has static storage.
    return kDesign;
}

// GB5 stands for its five buttons as well, since a hidden parent hides its children. A new control
// inside GB5 needs no entry here, but a new top-level pane of that layout does.
std::span<const char* const> ExtendedOnlyControls() {
    return kExtendedOnly;
}

// GB4 is not in this list although SG1 overlaps its area too, so code that switches layouts has to
// show and hide it separately.
std::span<const char* const> SimpleOnlyControls() {
    return kSimpleOnly;
}

// The name must not be null, as strcmp reads it unchecked. Matching is exact and case-sensitive:
// "E05" finds a row, "e05" gives nullptr. Names are unique in the table, and a duplicate added
// later would be hidden by the earlier row.
const ControlSpec* FindDesign(const char* name) {
    // Iterating by reference matters here: the address returned below must be that of the table's
    // row, not of a loop copy that dies on return.
    for (const ControlSpec& control : kDesign) {
        // Compares the characters, because == on two char pointers would compare addresses and
        // could miss an equal name held elsewhere.
        if (std::strcmp(control.name, name) == 0) {
            return &control;
        }
    }
    return nullptr;
}

// Tab positions count within one parent, so they repeat across the form: E01, CB3 and BtExec all
// have 0. Compare two results only when both controls share a parent.
int DesignedTab(const char* name) {
    const ControlSpec* control = FindDesign(name);
    // A result of -1 has two meanings: the name is unknown, or the control is a label, whose row
    // itself holds -1. Callers that must tell these apart need FindDesign. For example, "E05"
    // gives 3, while "Label5" and a misspelt name both give -1.
    return control != nullptr ? control->tab : -1;
}

}  // namespace pelkano
