// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/rule_editing.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "model/translatable.h"

namespace pelkano {

// The labels are translated by the windows in kRuleTextContext.
const std::array<std::string_view, kFixedDestinationRows> destinationLabels = {
    PELKANO_TRANSLATABLE("pelkano::Rules", "削除(即消し)"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "削除(ゴミ箱)"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "無視"),
};

// Indexed by ConditionKind. LoadRule and StoreRule use the same numbers, so an entry's position
// must equal its kind.
const std::array<std::string_view, kConditionKindCount> kindLabels = {
    PELKANO_TRANSLATABLE("pelkano::Rules", "ファイル名"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "フォルダ名"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "パス名"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "拡張子"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "ファイルサイズ"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "作成日時"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "更新日時"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "画像-幅"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "画像-高さ"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "ダイジェスト"),
    PELKANO_TRANSLATABLE("pelkano::Rules", "撮影日時"),
};

const std::string_view kDigestLeadingCrcMark = PELKANO_TRANSLATABLE("pelkano::Rules", "(先頭CRC)");
const std::string_view kDigestThumbnailMark =
    PELKANO_TRANSLATABLE("pelkano::Rules", "(サムネイル)");

// Indexed by the two unit bits of a SizeBound, where unit n stands for 1024^n bytes.
const std::array<std::string_view, 4> sizeUnitNames = {"Byte", "kB", "MB", "GB"};

namespace {

int TargetCount(const JobTables& tables) {
    return static_cast<int>(tables.targets().size());
}
int RuleCount(const JobTables& tables) {
    return static_cast<int>(tables.rules().size());
}

// There is no range check here, so line must already be known to exist in the table.
bool IsFirstLine(const JobTables& tables, int line) {
    return tables.rules()[line].firstLine();
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // Meant for short texts: anything beyond 127 bytes is cut.
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length it wanted to write, which may exceed the buffer, or a negative
    // value on error. The clamp keeps the string within buffer in both cases.
    return std::string(buffer, static_cast<std::size_t>(std::clamp(n, 0, int{sizeof buffer} - 1)));
}

}  // namespace

// Destination list
// ------------------------------------------------------------------------------------------

int DestinationRowCount(const JobTables& tables) {
    return kFixedDestinationRows + TargetCount(tables);
}

// With three fixed rows, row 4 gives target 1. Fixed rows and rows past the end both give -1,
// which the callers use as their only range check.
int TargetOfRow(const JobTables& tables, int row) {
    const int i = row - kFixedDestinationRows;
    return (i >= 0 && i < TargetCount(tables)) ? i : -1;
}

std::string DestinationRowText(const JobTables& tables, int row) {
    if (row >= 0 && row < kFixedDestinationRows) {
        return std::string(destinationLabels[row]);
    }
    // The number shown counts from 1, so row 3, target 0, reads "01:" followed by its folder.
    const int i = TargetOfRow(tables, row);
    if (i < 0) {
        return {};
    }
    // The folder may hold up to a whole path, more than a fixed buffer; only the number is
    // formatted.
    return Format("%02d:", i + 1) + tables.targets()[i].folder;
}

int AddDestination(JobTables& tables, const DestinationFields& fields) {
    const int i = tables.AddTarget();
    StoreTargetFields(tables, i, fields);
    return i;
}

bool ChangeDestination(JobTables& tables, int selectedRow, const DestinationFields& fields) {
    const int i = TargetOfRow(tables, selectedRow);
    if (i < 0) {
        return false;
    }
    StoreTargetFields(tables, i, fields);
    return true;
}

int MoveDestinationUp(JobTables& tables, int selectedRow) {
    const int i = TargetOfRow(tables, selectedRow);
    // Target 0 stays where it is because the row above it is a fixed one. The same test catches
    // the -1 of a row that is no target.
    if (i < 1) {
        return selectedRow;
    }
    tables.SwapTargets(i - 1);
    return selectedRow - 1;
}

int MoveDestinationDown(JobTables& tables, int selectedRow) {
    const int i = TargetOfRow(tables, selectedRow);
    if (i < 0 || i >= TargetCount(tables) - 1) {
        return selectedRow;
    }
    tables.SwapTargets(i);
    return selectedRow + 1;
}

int DeleteDestination(JobTables& tables, int selectedRow) {
    const int i = TargetOfRow(tables, selectedRow);
    // The -1 of a fixed or missing row is below kPermanentTargets too, so one test refuses those
    // rows and the permanent targets.
    if (i < kPermanentTargets) {
        return selectedRow;
    }
    tables.RemoveTarget(i);
    // The selection stays on its row, now the following target, unless the last row went. With 9
    // targets there are 12 rows; deleting row 11 leaves 11 rows and selects row 10.
    return std::min(selectedRow, DestinationRowCount(tables) - 1);
}

// Rule grid
// ---------------------------------------------------------------------------------------------------

std::string ActionLabel(int32_t action) {
    switch (action) {
        case kActionDelete:
            return PELKANO_TRANSLATABLE("pelkano::Rules", "削除");
        case kActionTrash:
            return PELKANO_TRANSLATABLE("pelkano::Rules", "ゴミ箱");
        case kActionIgnore:
            return PELKANO_TRANSLATABLE("pelkano::Rules", "無視");
        default:
            break;
    }
    if (action < 0) {
        return {};
    }
    // Action 5 is target 2 and is shown as number 3, matching the numbers in the destination list.
    // Whether that target exists is not checked here.
    return "抽出-" + FormatNumber(action - kActionFirstTarget + 1);
}

std::string_view KindLabel(int32_t kind) {
    return (kind >= 0 && kind < kConditionKindCount) ? kindLabels[kind] : std::string_view{};
}

int RuleGridRowCount(const JobTables& tables) {
    // Rule line n is shown in row n + 1, as row 0 holds no line. An empty table still gets two
    // rows, the second one blank.
    return std::max(RuleCount(tables) + 1, 2);
}

std::string_view DigestFileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // "/a/b.txt" gives "b.txt", while a path without a slash or ending in one is returned whole.
    // The result points into path and is valid only as long as the text behind it.
    if (slash == std::string_view::npos || slash + 1 == path.size()) {
        return path;
    }
    return path.substr(slash + 1);
}

std::string DigestLineText(const RuleItem& line, std::string_view leadingCrcMark,
                           std::string_view thumbnailMark) {
    std::string text(DigestFileName(line.text));
    // The marks follow the name, each after a space. When the name is empty, the first mark starts
    // the text with no space before it.
    for (const auto& [ticked, mark] :
         {std::pair{line.low != 0, leadingCrcMark}, {line.high != 0, thumbnailMark}}) {
        if (ticked) {
            if (!text.empty()) {
                text.push_back(' ');
            }
            text.append(mark);
        }
    }
    return text;
}

RuleCell RuleGridCell(const JobTables& tables, int row, int column) {
    RuleCell cell;
    if (row < 1 || row > RuleCount(tables) || column < 0 || column > 2) {
        return cell;
    }
    const RuleItem& line = tables.rules()[row - 1];
    cell.drawn = true;
    if (column == 0) {
        // A continuation line leaves this column blank, because its rule's state and action stand
        // on the first line.
        if (line.firstLine()) {
            cell.check = true;
            cell.ticked = line.enabledFirstLine();
            cell.text = ActionLabel(line.action);
        }
    } else if (column == 1) {
        cell.text = std::string(KindLabel(line.kind));
    } else if (line.kind == kKindDigest) {
        // The two digest flags are not part of the stored text, so this cell is put together here.
        // For sizes, dates and image bounds StoreRule has already written a summary into text,
        // which is shown as it is.
        cell.text = DigestLineText(line);
    } else {
        cell.text = line.text;
    }
    return cell;
}

int RuleFirstLine(const JobTables& tables, int line) {
    while (line > 0 && !IsFirstLine(tables, line)) {
        --line;
    }
    return line;
}

int RuleEndLine(const JobTables& tables, int first) {
    // The result is one past the rule's last line. The line first itself is not tested: with leads
    // 1, -1, -1, 0 and first = 0, the result is 3.
    int end = first + 1;
    while (end < RuleCount(tables) && !IsFirstLine(tables, end)) {
        ++end;
    }
    return end;
}

void ChangeRuleAction(JobTables& tables, int selectedRow, int destinationRow) {
    const int line = selectedRow - 1;
    if (line < 0 || line >= RuleCount(tables)) {
        return;
    }
    // Destination rows and action codes share one numbering, so the row is stored as it is: row 1
    // means trash and row 3 extracts to target 0. The action goes to the rule's first line even
    // when a continuation line is selected.
    tables.rules()[RuleFirstLine(tables, line)].action = destinationRow;
}

// A selected continuation line moves up one place within its rule, while a selected first line
// takes its whole rule above the previous one. The returned row is where the selected line ends
// up, so the selection can follow it.
int MoveRuleUp(JobTables& tables, int selectedRow) {
    int i = selectedRow - 1;
    const int count = RuleCount(tables);
    if (i <= 0 || i >= count) {
        return selectedRow;
    }
    auto& rules = tables.rules();
    if (!IsFirstLine(tables, i)) {
        if (IsFirstLine(tables, i - 1)) {
            // The second line becomes the first: the rule keeps its enabled state and its action.
            rules[i].lead = rules[i - 1].lead;
            rules[i].action = rules[i - 1].action;
            // Without this exchange the rule would have its continuation line in front of its
            // first line, and that line would join the rule before.
            rules[i - 1].lead = RuleItem::kContinuation;
        }
        tables.MoveRuleLine(i - 1, i);
        // The line now stands at index i - 1, which is row i.
        return i;
    }
    int j = i - 1;
    while (j > 0 && !IsFirstLine(tables, j)) {
        --j;
    }
    // j is now the first line of the previous rule, and the selected rule will begin there. The
    // row is worked out before the loop below advances j.
    const int newRow = j + 1;
    // Each line of the selected rule in turn is taken out and put in front of the previous rule.
    do {
        tables.MoveRuleLine(j, i);
        // Each move pushes the previous rule down by one, so the next line to fetch and its new
        // place are both one further on. A1 A2 B1 B2 becomes B1 A1 A2 B2 and then B1 B2 A1 A2. The
        // end test comes after the first move because line i starts as a first line itself.
        ++i;
        ++j;
    } while (i < count && !IsFirstLine(tables, i));
    return newRow;
}

int MoveRuleDown(JobTables& tables, int selectedRow) {
    int i = selectedRow - 1;
    const int count = RuleCount(tables);
    // The last line has nothing below it to change places with.
    if (i < 0 || i >= count - 1) {
        return selectedRow;
    }
    if (!IsFirstLine(tables, i)) {
        if (IsFirstLine(tables, i + 1)) {
            return selectedRow;  // the last line of a rule stays
        }
        // The line below is brought in front of the selected one, which ends at index i + 1, row i
        // + 2. Both are continuation lines, so no lead or action has to change hands.
        tables.MoveRuleLine(i, i + 1);
        return i + 2;
    }
    int k = i + 1;
    // Finds the first line of the next rule, skipping the rest of the selected one.
    while (k < count && !IsFirstLine(tables, k)) {
        ++k;
    }
    if (k == count) {
        return selectedRow;  // already the last rule
    }
    // The lines of the next rule move, one by one and in their order, in front of the selected
    // rule.
    do {
        tables.MoveRuleLine(i, k);
        ++i;
        ++k;
    } while (k < count && !IsFirstLine(tables, k));
    // i has advanced by the length of the rule that moved, and the selected rule now begins there.
    // A1 A2 B1 with A1 selected becomes B1 A1 A2, with i = 1 and row 2 returned.
    return i + 1;
}

int DeleteRuleLines(JobTables& tables, int selectedRow) {
    const int count = RuleCount(tables);
    if (selectedRow < 1 || selectedRow > count) {
        return selectedRow;
    }
    const int s = selectedRow - 1;
    // Deleting a first line takes its continuation lines along, as they would otherwise join the
    // rule before. A continuation line goes alone.
    const int e = IsFirstLine(tables, s) ? RuleEndLine(tables, s) : s + 1;
    tables.RemoveRuleLines(s, e - s);
    // The selection stays on its row, where the following line has moved up, or falls back to the
    // last row. An emptied table gives row 1, the blank one.
    return std::min(selectedRow, RuleGridRowCount(tables) - 1);
}

int ClickRuleGrid(JobTables& tables, int row, int column, int pressX) {
    if (RuleCount(tables) == 0 || row < 1 || row > RuleCount(tables) || column < 0 || column > 2) {
        return -1;
    }
    RuleItem& line = tables.rules()[row - 1];
    // The column is only checked for its range; the press position alone decides whether the state
    // changes. A press on a continuation line merely selects it.
    if (pressX < kCheckZoneWidth && line.firstLine()) {
        // A lead above 1 counts as enabled, so it goes to 0 and comes back as 1, not as its former
        // value.
        line.lead = line.enabledFirstLine() ? RuleItem::kDisabledRule : RuleItem::kEnabledRule;
    }
    return row;
}

// Condition editor
// --------------------------------------------------------------------------------------------

namespace {

std::string FormatUnsigned(uint32_t value) {
    return std::to_string(value);
}

uint32_t ReadUnsigned(const std::string& text) {
    // A negative number wraps around, so -1 is stored as 4294967295. ImageSummary casts back to
    // signed and shows -1 again.
    return static_cast<uint32_t>(ReadNumber(text));
}

std::string RuleText(const std::string& edit) {
    // Typed text is held to 257 bytes, within the 259 that a line read from the settings file may
    // have.
    return std::string(CutToCapacity(edit, kRuleTextFieldCapacity));
}

// The three parts of a date occupy consecutive fields from firstField on. ReadDate takes them in
// the same order, so the field numbers must stay together.
void ShowDate(ConditionForm& form, int firstField, PackedDate d) {
    const auto parts = ShowDateFields(d);
    for (int p = 0; p < 3; ++p) {
        form.edits[firstField + p] = parts[p];
    }
}

PackedDate ReadDate(const ConditionForm& form, int firstField) {
    return ReadDateFields(form.edits[firstField], form.edits[firstField + 1],
                          form.edits[firstField + 2]);
}

// "画像 幅 %d以上 %d以下" and its height twin: the bounds are shown signed, as typed.
std::string ImageSummary(std::string_view what, uint32_t low, uint32_t high) {
    return "画像 " + std::string(what) + " " + FormatNumber(static_cast<int32_t>(low)) + "以上 " +
           FormatNumber(static_cast<int32_t>(high)) + "以下";
}

}  // namespace

// ruleStart and ruleEnd are left alone, so StoreChangedRule can still find the loaded rule after
// its fields are cleared. The captions are set along with the units because they are separate
// texts that do not follow them.
void ClearConditions(ConditionForm& form) {
    form.kindChecks.fill(false);
    for (int f = 0; f < kConditionFieldCount; ++f) {
        form.edits[f].clear();
    }
    form.minSizeUnit = 0;
    form.maxSizeUnit = 0;
    form.minUnitCaption = sizeUnitNames[0];
    form.maxUnitCaption = sizeUnitNames[0];
}

// Any line of a rule will do to load the whole of it. Fields of kinds the rule lacks are not
// touched, so values from an earlier rule stay unless ClearConditions runs first. When two lines
// have the same kind, the numbers and text of the later one remain.
bool LoadRule(ConditionForm& form, const JobTables& tables, int line) {
    if (line < 0 || line >= RuleCount(tables)) {
        return false;
    }
    // These two bounds are kept in the form because StoreChangedRule replaces exactly the lines
    // between them.
    form.ruleStart = RuleFirstLine(tables, line);
    form.ruleEnd = RuleEndLine(tables, form.ruleStart);
    for (int l = form.ruleStart; l < form.ruleEnd; ++l) {
        const RuleItem& item = tables.rules()[l];
        if (item.kind < 0 || item.kind >= kConditionKindCount) {
            continue;  // only a hand-edited file holds other kinds; the editor has no row for them
        }
        form.kindChecks[item.kind] = true;
        switch (item.kind) {
            case kKindFileName:
            case kKindFolderName:
            case kKindPathName:
            case kKindExtension:
                form.kindEdit(item.kind) = item.text;
                break;
            case kKindSize:
                form.edits[kSizeMin] = FormatUnsigned(SizeBoundCount(item.low));
                // The unit is the top two bits, so it is 0 to 3 and can index sizeUnitNames
                // without a check.
                form.minSizeUnit = static_cast<int>(SizeBoundUnit(item.low));
                form.minUnitCaption = sizeUnitNames[form.minSizeUnit];
                form.edits[kSizeMax] = FormatUnsigned(SizeBoundCount(item.high));
                form.maxSizeUnit = static_cast<int>(SizeBoundUnit(item.high));
                form.maxUnitCaption = sizeUnitNames[form.maxSizeUnit];
                break;
            case kKindCreated:
                ShowDate(form, kCreatedFromYear, item.low);
                ShowDate(form, kCreatedUntilYear, item.high);
                break;
            case kKindUpdated:
                ShowDate(form, kModifiedFromYear, item.low);
                ShowDate(form, kModifiedUntilYear, item.high);
                break;
            case kKindCaptured:
                ShowDate(form, kCapturedFromYear, item.low);
                ShowDate(form, kCapturedUntilYear, item.high);
                break;
            case kKindWidth:
                form.edits[kWidthMin] = FormatUnsigned(item.low);
                form.edits[kWidthMax] = FormatUnsigned(item.high);
                break;
            case kKindHeight:
                form.edits[kHeightMin] = FormatUnsigned(item.low);
                form.edits[kHeightMax] = FormatUnsigned(item.high);
                break;
            case kKindDigest:
                // Each setter clears the other tick, so a line with both flags set ends up with
                // the thumbnail comparison alone.
                if (item.low != 0) {
                    SetLeadingCrcOnly(form, true);
                }
                if (item.high != 0) {
                    SetCompareThumbnails(form, true);
                }
                form.edits[kDigestFile] = item.text;
                break;
            default:
                break;
        }
    }
    return true;
}

// A rule takes one line for each ticked kind. StoreNewRule and StoreChangedRule use this count to
// make room before StoreRule fills the lines.
int CountConditions(const ConditionForm& form) {
    return static_cast<int>(std::count(form.kindChecks.begin(), form.kindChecks.end(), true));
}

// Writes the ticked kinds in the order of their numbers, whatever order the rule had before. The
// caller must have made the lines from start on belong to this rule: the check below stops at the
// end of the table, not at the next rule. The action is not written, so the first line keeps the
// one it has.
void StoreRule(const ConditionForm& form, JobTables& tables, int start) {
    int next = start;
    // The first line written is given the enabled state, so storing a disabled rule enables it.
    // Later lines become continuations.
    int32_t lead = RuleItem::kEnabledRule;
    for (int kind = 0; kind < kConditionKindCount; ++kind) {
        if (!form.kindChecks[kind] || next >= RuleCount(tables)) {
            continue;
        }
        RuleItem& line = tables.rules()[next];
        line.lead = lead;
        line.kind = kind;
        switch (kind) {
            case kKindSize:
                // The count stands in the low bits and the unit in the top two: 5 with unit 2 is
                // stored as 0x80000005 and reads as 5 MB.
                line.low = ReadUnsigned(form.edits[kSizeMin]) +
                           (static_cast<uint32_t>(form.minSizeUnit) << 30);
                line.high = ReadUnsigned(form.edits[kSizeMax]) +
                            (static_cast<uint32_t>(form.maxSizeUnit) << 30);
                line.text = SizeSummary(line.low, line.high);
                break;
            case kKindCreated:
            case kKindUpdated:
            case kKindCaptured: {
                const int from = kind == kKindCreated   ? kCreatedFromYear
                                 : kind == kKindUpdated ? kModifiedFromYear
                                                        : kCapturedFromYear;
                line.low = ReadDate(form, from);
                // The "until" year comes three fields after the "from" year. This holds only while
                // both dates of each kind lie next to each other in the form.
                line.high = ReadDate(form, from + 3);
                line.text = DateSummary(line.low, line.high);
                break;
            }
            case kKindWidth:
                line.low = ReadUnsigned(form.edits[kWidthMin]);
                line.high = ReadUnsigned(form.edits[kWidthMax]);
                line.text = ImageSummary("幅", line.low, line.high);
                break;
            case kKindHeight:
                line.low = ReadUnsigned(form.edits[kHeightMin]);
                line.high = ReadUnsigned(form.edits[kHeightMax]);
                line.text = ImageSummary("高さ", line.low, line.high);
                break;
            case kKindDigest:
                line.low = form.leadingCrcOnly ? 1 : 0;
                line.high = form.compareThumbnails ? 1 : 0;
                line.text = RuleText(form.edits[kDigestFile]);
                break;
            default:  // the patterns and the extension list
                line.text = RuleText(form.kindEdit(kind));
                break;
        }
        // Set only after a line is written, so the lowest ticked kind becomes the first line even
        // when kinds before it are skipped.
        lead = RuleItem::kContinuation;
        ++next;
    }
}

std::string SizeSummary(SizeBound low, SizeBound high) {
    std::string text;
    const uint32_t lowCount = SizeBoundCount(low);
    const uint32_t highCount = SizeBoundCount(high);
    // A count of 0 means no bound, and its half is left out. 5 MB as the minimum alone gives
    // "5MB以上", and two zero counts give an empty text.
    if (lowCount != 0) {
        text += FormatUnsigned(lowCount) + std::string(sizeUnitNames[SizeBoundUnit(low)]) + "以上";
    }
    if (lowCount != 0 && highCount != 0) {
        text += ' ';
    }
    if (highCount != 0) {
        text +=
            FormatUnsigned(highCount) + std::string(sizeUnitNames[SizeBoundUnit(high)]) + "以下";
    }
    return text;
}

std::string DateSummary(PackedDate low, PackedDate high) {
    auto part = [](PackedDate d, const char* format) {
        // The day is in the low byte, the month in the next and the year above them: 0x07E8030F is
        // year 2024, month 3, day 15.
        return Format(format, static_cast<int>(d >> 16), static_cast<int>((d >> 8) & 255),
                      static_cast<int>(d & 255));
    };
    std::string text;
    // A date of 0 means no bound on that side; with none on either side the text stays empty.
    if (low != 0) {
        text += part(low, "%d年%d月%d日から");
    }
    if (low != 0 && high != 0) {
        text += ' ';
    }
    if (high != 0) {
        text += part(high, "%d年%d月%d日まで");
    }
    return text;
}

void CycleSizeUnit(ConditionForm& form, bool maximum) {
    int& unit = maximum ? form.maxSizeUnit : form.minSizeUnit;
    std::string& edit = form.edits[maximum ? kSizeMax : kSizeMin];
    std::string& caption = maximum ? form.maxUnitCaption : form.minUnitCaption;
    ++unit;
    // After GB the unit returns to Byte and the number is left as it is, so 5 GB turns into 5
    // Byte.
    if (unit > 3) {
        unit = 0;
    } else {
        // A step to a larger unit divides the number to keep about the same size: 2048 kB becomes
        // 2 MB. The remainder is lost, so 1500 becomes 1, and -1 stays -1.
        const int32_t n = ReadNumber(edit);
        // Floor division, so that a negative number keeps rounding the same way as a positive one.
        const int32_t q = n / 1024 - ((n % 1024 != 0 && n < 0) ? 1 : 0);
        edit = FormatNumber(q);
    }
    caption = sizeUnitNames[unit];
}

void SetLeadingCrcOnly(ConditionForm& form, bool ticked) {
    form.leadingCrcOnly = ticked;
    // The two ticks exclude each other, but both may be off: clearing one does not set the other.
    if (ticked) {
        form.compareThumbnails = false;
    }
}

void SetCompareThumbnails(ConditionForm& form, bool ticked) {
    form.compareThumbnails = ticked;
    if (ticked) {
        form.leadingCrcOnly = false;
    }
}

void StoreNewRule(ConditionForm& form, JobTables& tables) {
    const int n = CountConditions(form);
    // With nothing ticked no rule is added, and the form's ruleStart and ruleEnd keep their
    // values.
    if (n == 0) {
        return;
    }
    // Read before the table grows, so it is the index of the first appended line.
    form.ruleStart = RuleCount(tables);
    tables.GrowRuleTable(n);
    // Set here because StoreRule leaves the action alone, which in turn lets StoreChangedRule keep
    // the action a rule already has.
    tables.rules()[form.ruleStart].action = kNewRuleAction;
    StoreRule(form, tables, form.ruleStart);
    form.ruleEnd = form.ruleStart + n;
}

// Relies on ruleStart and ruleEnd still marking the rule's lines, as LoadRule or the last store
// left them. If lines were moved or removed in between, other lines would be overwritten.
void StoreChangedRule(ConditionForm& form, JobTables& tables) {
    const int newEnd = form.ruleStart + CountConditions(form);
    if (newEnd > form.ruleEnd) {
        const int oldCount = RuleCount(tables);
        tables.GrowRuleTable(newEnd - form.ruleEnd);
        // The cleared lines appended at the end move up behind the rule; the rules after it move
        // down.
        auto& rules = tables.rules();
        std::rotate(rules.begin() + form.ruleEnd, rules.begin() + oldCount, rules.end());
    } else if (newEnd < form.ruleEnd) {
        // Surplus lines are taken from the rule's end, so its first line and action remain. With
        // nothing ticked newEnd equals ruleStart: the whole rule is removed, and StoreRule then
        // writes nothing.
        tables.RemoveRuleLines(newEnd, form.ruleEnd - newEnd);
    }
    form.ruleEnd = newEnd;
    StoreRule(form, tables, form.ruleStart);
}

}  // namespace pelkano
