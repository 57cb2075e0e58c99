// SPDX-License-Identifier: GPL-3.0-or-later
// The editing logic of the extended layout, free of any window: the destination list
// (destinationList with addDestination-deleteDestination), the rule grid (ruleGrid with its button
// bar) and the condition editor's values (ConditionEditor). The windows keep only the mapping
// between their widgets and these functions, so every rule of editing can be tested without a
// display.
//
// Rows are grid rows: the destination list's row r stands for ActionCode r (rows 0-2 the fixed
// actions, row 3 + n target n); the rule grid's row r >= 1 shows rule line r - 1 (row 0 is the
// fixed header). Requests that do not apply (a fixed row, a row past the end, an empty rule table)
// are ignored and leave the selection where it was.
//
// None of these may run while a run reads the tables: the window disables the controls that call
// them meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/form_values.h"
#include "model/job_tables.h"
#include "model/text.h"

namespace pelkano {

// The texts of the destination list and the rule grid are written in Japanese; the windows show
// them translated in this context (they are marked for translation where they are defined). What is
// stored in the tables never depends on the language.
inline constexpr char kRuleTextContext[] = "pelkano::Rules";

// Destination list
// ------------------------------------------------------------------------------------------

inline constexpr int kFixedDestinationRows = 3;

// The captions of the destination list's fixed rows: ActionCode 0, 1 and 2.
extern const std::array<std::string_view, kFixedDestinationRows> destinationLabels;

// 3 + the target count.
int DestinationRowCount(const JobTables& tables);

// The target a destination row stands for, or -1 for the fixed rows and rows past the end.
int TargetOfRow(const JobTables& tables, int row);

// The text of a destination row: a fixed caption, or "%02d:%s" with the target's number (n + 1) and
// its folder. Empty for rows outside the list.
std::string DestinationRowText(const JobTables& tables, int row);

// addDestination: appends a target that takes the fields' values (with their repairs). The room
// grows by 8 when full. Returns the new target's index; the selected row does not move.
int AddDestination(JobTables& tables, const DestinationFields& fields);

// changeDestination: the target on the selected row takes the fields' values. False (nothing
// changed) on other rows.
bool ChangeDestination(JobTables& tables, int selectedRow, const DestinationFields& fields);

// destinationUp / destinationDown: the selected target exchanges places with the one above / below.
// Rules keep their action numbers, so a rule extracts to whichever target stands at its position
// afterwards. Return the new selected row, which follows the moved target; the window then shows
// that target in the destination fields.
int MoveDestinationUp(JobTables& tables, int selectedRow);
int MoveDestinationDown(JobTables& tables, int selectedRow);

// deleteDestination: removes the selected target from the ninth on (the first eight are permanent).
// Later targets move up one place; rules keep their action numbers. Returns the new selected row:
// the same row, or the last row when the list has become shorter than that.
int DeleteDestination(JobTables& tables, int selectedRow);

// Rule grid
// ---------------------------------------------------------------------------------------------------

inline constexpr int kConditionKindCount = 11;

// Names of the conditions by ConditionKind, as the rule grid shows them.
extern const std::array<std::string_view, kConditionKindCount> kindLabels;

// A press point nearer than this to the grid's left edge flips a rule on or off.
inline constexpr int kCheckZoneWidth = 16;

// The name of an action as column 0 shows it: "削除", "ゴミ箱", "無視", or "抽出-" and the target's
// number. Empty for a negative action.
std::string ActionLabel(int32_t action);

// kindLabels[kind], empty for an unknown kind.
std::string_view KindLabel(int32_t kind);

// (rule count) + 1, at least 2: the header row and one blank row when the table is empty.
int RuleGridRowCount(const JobTables& tables);

// What the rule grid shows behind a digest line's file name when the leading CRC only is compared
// (low set) and when thumbnails are compared (high set): "(先頭CRC)" and "(サムネイル)".
extern const std::string_view kDigestLeadingCrcMark;
extern const std::string_view kDigestThumbnailMark;

// The name of a digest line's file: its path after the last "/", or the path as it stands when
// nothing follows that "/".
std::string_view DigestFileName(std::string_view path);

// What the text column shows for a digest line: the file's name, then the mark of each ticked
// option after a blank ("archive.dgt (先頭CRC)"). The windows pass the marks in their language. The
// line keeps its whole path; only the display is short.
std::string DigestLineText(const RuleItem& line,
                           std::string_view leadingCrcMark = kDigestLeadingCrcMark,
                           std::string_view thumbnailMark = kDigestThumbnailMark);

// What one cell of the rule grid shows. Cells of the header and of blank rows draw nothing.
struct RuleCell {
    bool drawn = false;   // false: the grid's own empty cell stays
    bool check = false;   // a check image leads the text
    bool ticked = false;  // the check image shows a ticked box
    std::string text;
};
RuleCell RuleGridCell(const JobTables& tables, int row, int column);

// The first line of the rule that holds line (walking up over continuation lines, stopping at line
// 0).
int RuleFirstLine(const JobTables& tables, int line);

// The index just behind the last line of the rule whose first line is first.
int RuleEndLine(const JobTables& tables, int first);

// changeRuleDestination: the rule holding the selected line gets the action of the destination
// list's selected row.
void ChangeRuleAction(JobTables& tables, int selectedRow, int destinationRow);

// ruleUp: a continuation line moves up one place in its rule (on the second line it becomes the
// rule's first line, taking over the rule's enabled state and action); a first line moves its whole
// rule above the previous rule. Returns the new selected row.
int MoveRuleUp(JobTables& tables, int selectedRow);

// ruleDown: a continuation line moves down one place unless it is its rule's last line; a first
// line moves its whole rule below the next rule (nothing when it is the last rule). Returns the new
// selected row.
int MoveRuleDown(JobTables& tables, int selectedRow);

// deleteRule: on a first line the whole rule goes, on a continuation line only that line. Returns
// the new selected row: the same row, or the last row when the grid has become shorter than that.
int DeleteRuleLines(JobTables& tables, int selectedRow);

// ClickRule: row and column of the cell under the press point (-1 when none), pressX the press
// point's x in the grid. Returns the row to select, or -1 when the click does nothing. A press left
// of kCheckZoneWidth on a first line switches its rule off or on.
int ClickRuleGrid(JobTables& tables, int row, int column, int pressX);

// Condition editor
// --------------------------------------------------------------------------------------------

// The edit fields of the condition editor, named as its controls.
enum ConditionField : int {
    kNameText,
    kFolderText,
    kPathText,
    kExtensionText,
    kSizeMin,
    kSizeMax,
    kCreatedFromYear,
    kCreatedFromMonth,
    kCreatedFromDay,
    kCreatedUntilYear,
    kCreatedUntilMonth,
    kCreatedUntilDay,
    kModifiedFromYear,
    kModifiedFromMonth,
    kModifiedFromDay,
    kModifiedUntilYear,
    kModifiedUntilMonth,
    kModifiedUntilDay,
    kWidthMin,
    kWidthMax,
    kHeightMin,
    kHeightMax,
    kDigestFile,
    kCapturedFromYear,
    kCapturedFromMonth,
    kCapturedFromDay,
    kCapturedUntilYear,
    kCapturedUntilMonth,
    kCapturedUntilDay,
    kConditionFieldCount
};

// kindEdits: the main edit of each ConditionKind.
inline constexpr std::array<ConditionField, kConditionKindCount> kKindEditFields = {
    kNameText,         kFolderText, kPathText,  kExtensionText, kSizeMin,         kCreatedFromYear,
    kModifiedFromYear, kWidthMin,   kHeightMin, kDigestFile,    kCapturedFromYear};

// Unit names of SizeBound units 0-3.
extern const std::array<std::string_view, 4> sizeUnitNames;
// What the unit labels show until a unit is chosen; it stands for unit 0 as well.
inline constexpr std::string_view kDesignedUnitCaption = "バイト";

// The values of the condition editor's controls. A default-constructed form is the dialog as it
// opens.
struct ConditionForm {
    std::array<bool, kConditionKindCount> kindChecks{};   // nameOn-capturedOn
    std::array<std::string, kConditionFieldCount> edits;  // indexed by ConditionField
    int minSizeUnit = 0;                                  // unit of sizeMin, shown by sizeMinUnit
    int maxSizeUnit = 0;                                  // unit of sizeMax, shown by sizeMaxUnit
    std::string minUnitCaption{kDesignedUnitCaption};     // sizeMinUnit
    std::string maxUnitCaption{kDesignedUnitCaption};     // sizeMaxUnit
    bool leadingCrcOnly = false;                          // leadingCrcOnly
    bool compareThumbnails = false;                       // compareThumbnails
    int ruleStart = 0;  // first line of the rule the editor was opened on
    int ruleEnd = 0;    // just behind its last line

    std::string& kindEdit(int kind) { return edits[kKindEditFields[kind]]; }
    const std::string& kindEdit(int kind) const { return edits[kKindEditFields[kind]]; }
};

// The action a rule gets when the editor adds it: "無視" (leave the file), which the rule grid
// shows at once and "抽出先変更" replaces. A rule that deleted files before the user chose what it
// does would cost files: a rule of one ticked digest line holds for every file.
inline constexpr int32_t kNewRuleAction = kActionIgnore;

// Prepares the form for a new rule: every row unticked, every edit empty, both units Byte.
// leadingCrcOnly and compareThumbnails stay.
void ClearConditions(ConditionForm& form);

// Shows the rule that holds line: ticks each of its kinds and fills the rows (a later line of a
// kind overwrites an earlier one); rows of other kinds stay as they are. Sets ruleStart and
// ruleEnd. False, with the form unchanged, when the table has no such line.
bool LoadRule(ConditionForm& form, const JobTables& tables, int line);

// The number of ticked rows, 0-11.
int CountConditions(const ConditionForm& form);

// Writes the ticked rows in kind order as rule lines from start on (the lines must exist): the
// first gets lead 1, the others -1. action is never written; for kinds 0-3 low and high keep what
// the line held.
void StoreRule(const ConditionForm& form, JobTables& tables, int start);

// "10kB以上", "2MB以下", both joined by a blank, or empty; a bound whose count is 0 is left out.
std::string SizeSummary(SizeBound low, SizeBound high);

// "2005年7月1日から", "2005年7月31日まで", both joined by a blank, or empty; a 0 date is left out.
std::string DateSummary(PackedDate low, PackedDate high);

// CycleMinUnit (maximum false) and CycleMaxUnit (maximum true): the unit rises by one and the
// number is divided by 1024 (rounding towards minus infinity) so the bound stays about the same;
// after GB the unit wraps to Byte and the number stays as it is.
void CycleSizeUnit(ConditionForm& form, bool maximum);

// ChooseLeadingCrcOnly / ChooseCompareThumbnails: ticking one of the two digest options unticks the
// other.
void SetLeadingCrcOnly(ConditionForm& form, bool ticked);
void SetCompareThumbnails(ConditionForm& form, bool ticked);

// AddAsNewRule: appends the ticked rows as a new enabled rule with kNewRuleAction. Nothing ticked:
// nothing added.
void StoreNewRule(ConditionForm& form, JobTables& tables);

// ChangeCurrentRule: rewrites the rule between ruleStart and ruleEnd in place; it grows or shrinks
// there, the rules behind it move, its first line keeps its action and is enabled. Nothing ticked:
// the rule is removed.
void StoreChangedRule(ConditionForm& form, JobTables& tables);

}  // namespace pelkano
