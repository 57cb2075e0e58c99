// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/rule_editing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelkano {
namespace {

// Destination list
// -------------------------------------------------------------------------------------------

std::vector<std::string> Rows(const JobTables& t) {
    // Reads the texts back through the same row functions that the list uses, so a single vector
    // comparison covers the fixed rows, the targets and their order.
    std::vector<std::string> rows;
    for (int r = 0; r < DestinationRowCount(t); ++r) {
        rows.push_back(DestinationRowText(t, r));
    }
    return rows;
}

// The fields are texts, as typed, and get parsed when stored. Only folder and digits are set here;
// the "6" comes back as the number 6 in the target.
DestinationFields FieldsFor(const std::string& folder) {
    DestinationFields f;
    f.folder = folder;
    f.digits = "6";
    return f;
}

// A job with `count` targets whose folders are /t0, /t1, ...
void WithTargets(JobTables& t, int count) {
    // Expects a fresh job, whose permanent targets exist already. With a count of 9, indices 0 to
    // 7 are only filled in, and AddTarget runs once, for index 8, before that element is written.
    for (int i = 0; i < count; ++i) {
        if (i >= kPermanentTargets) {
            t.AddTarget();
        }
        t.targets()[i].folder = "/t" + std::to_string(i);
    }
}

TEST(DestinationList, NewJobShowsFixedRowsAndEightEmptyTargets) {
    JobTables t;
    EXPECT_EQ(Rows(t), (std::vector<std::string>{"削除(即消し)", "削除(ゴミ箱)", "無視", "01:",
                                                 "02:", "03:", "04:", "05:", "06:", "07:", "08:"}));
    // Rows outside the list give an empty text instead of failing, on both sides: -1 is before the
    // first row and 11 is one past the last (3 fixed rows + 8 targets).
    EXPECT_EQ(DestinationRowText(t, -1), "");
    EXPECT_EQ(DestinationRowText(t, 11), "");
    // A target's index is its row minus the 3 fixed rows, so row 3 is target 0. Fixed rows and
    // rows past the end both give -1.
    EXPECT_EQ(TargetOfRow(t, 2), -1);
    EXPECT_EQ(TargetOfRow(t, 3), 0);
    EXPECT_EQ(TargetOfRow(t, 11), -1);
}

TEST(DestinationList, AddingAppendsARowAndGrowsTheRoomByEight) {
    JobTables t;
    WithTargets(t, 8);
    // The result is the new target's index, not its row: index 8 is shown on row 11 with the
    // number 09.
    EXPECT_EQ(AddDestination(t, FieldsFor("/out")), 8);
    EXPECT_EQ(t.targetCapacity(), 16);
    EXPECT_EQ(DestinationRowCount(t), 12);
    EXPECT_EQ(DestinationRowText(t, 11), "09:/out");
    EXPECT_EQ(t.targets()[0].folder, "/t0");
    EXPECT_EQ(t.targets()[7].folder, "/t7");
    EXPECT_EQ(t.targets()[8].digits, 6);
    // Eight more make 17 targets. The first seven of these fill the room of 16, and the eighth
    // needs the next step, to 24.
    for (int i = 0; i < 8; ++i) {
        AddDestination(t, FieldsFor("/more" + std::to_string(i)));
    }
    EXPECT_EQ(t.targetCapacity(), 24);
    EXPECT_EQ(DestinationRowText(t, 19), "17:/more7");
    // Numbers are padded to two digits but not cut to two: index 99 on row 102 is shown as "100:".
    JobTables hundred;
    WithTargets(hundred, 100);
    EXPECT_EQ(DestinationRowText(hundred, 102), "100:/t99");
}

TEST(DestinationList, ChangeStoresRepairedFieldsOnTargetRowsOnly) {
    JobTables t;
    DestinationFields f = FieldsFor("/x");
    // Each of these three texts is unusable in its own way: too large, negative, and not a number.
    // They are stored as 6, 0 and 0, and the change as a whole still succeeds.
    f.digits = "12";
    f.partition = "-3";
    f.counter = "abc";
    // Row 2 is the last fixed row and row 11 lies past the eighth target. Both are refused, and
    // the loop at the end of the test shows that neither call wrote a folder anywhere.
    EXPECT_FALSE(ChangeDestination(t, 2, f));
    EXPECT_FALSE(ChangeDestination(t, 11, f));
    EXPECT_TRUE(ChangeDestination(t, 7, f));
    // Row 7 minus the 3 fixed rows is index 4.
    const Target& changed = t.targets()[4];
    EXPECT_EQ(changed.folder, "/x");
    EXPECT_EQ(changed.digits, 6);
    EXPECT_EQ(changed.partition, 0);
    EXPECT_EQ(changed.counter, 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t.targets()[i].folder.empty(), i != 4);
    }
}

// Every folder set by WithTargets starts with "/", so the joined string needs no separator and
// shows the order of the targets directly.
std::string Folders(const JobTables& t) {
    std::string s;
    for (const Target& target : t.targets()) {
        s += target.folder;
    }
    return s;
}

// Rows count the fixed ones, so 02: is row 4. A move returns the row on which the moved target now
// stands, or the same row if it was refused, and the caller can select that row without further
// checks.
TEST(DestinationList, MovesFollowTheSelectionAndRefuseTheEnds) {
    struct Case {
        const char* name;
        int targets;
        bool up;
        int row;
        int expectedRow;
        const char* expectedFolders;
    };
    // Row 10 appears twice with opposite results: with eight targets it is the last and stays,
    // with nine it changes places with row 11. The end is the current last target, not the last
    // permanent one.
    const std::vector<Case> cases = {
        {"up on 02: swaps the first two", 8, true, 4, 3, "/t1/t0/t2/t3/t4/t5/t6/t7"},
        {"up on 01: does nothing", 8, true, 3, 3, "/t0/t1/t2/t3/t4/t5/t6/t7"},
        {"up on a fixed row does nothing", 8, true, 2, 2, "/t0/t1/t2/t3/t4/t5/t6/t7"},
        {"down on 01:", 8, false, 3, 4, "/t1/t0/t2/t3/t4/t5/t6/t7"},
        {"down on 08:, the last, does nothing", 8, false, 10, 10, "/t0/t1/t2/t3/t4/t5/t6/t7"},
        {"down on a fixed row does nothing", 8, false, 0, 0, "/t0/t1/t2/t3/t4/t5/t6/t7"},
        {"down on 08: of nine", 9, false, 10, 11, "/t0/t1/t2/t3/t4/t5/t6/t8/t7"},
        {"up on 10: of ten", 10, true, 12, 11, "/t0/t1/t2/t3/t4/t5/t6/t7/t9/t8"},
        {"down on the tenth of ten does nothing", 10, false, 12, 12,
         "/t0/t1/t2/t3/t4/t5/t6/t7/t8/t9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTables t;
        // The folders are numbered by their starting index, so the joined result shows where each
        // target came from.
        WithTargets(t, c.targets);
        const int row = c.up ? MoveDestinationUp(t, c.row) : MoveDestinationDown(t, c.row);
        EXPECT_EQ(row, c.expectedRow);
        EXPECT_EQ(Folders(t), c.expectedFolders);
    }
}

TEST(DestinationList, ARuleKeepsItsPositionWhenTargetsMove) {
    JobTables t;
    WithTargets(t, 8);
    t.GrowRuleTable(1);
    // The rule's action stores a position in the target list, as kActionFirstTarget plus the
    // index, and has no other tie to the target.
    t.rules()[0] = RuleItem{1, kActionFirstTarget, kKindFileName, 0, 0, "*.jpg"};
    EXPECT_EQ(MoveDestinationUp(t, 4), 3);  // 02: up
    // The rule still names the first target, which now is the former second.
    EXPECT_EQ(t.rules()[0].action, kActionFirstTarget);
    EXPECT_EQ(ActionLabel(t.rules()[0].action), "抽出-1");
    // Subtracting kActionFirstTarget turns an action back into a target index. Here that is index
    // 0, which holds /t1 after the swap.
    EXPECT_EQ(t.targets()[t.rules()[0].action - kActionFirstTarget].folder, "/t1");
    EXPECT_EQ(DestinationRowText(t, 3), "01:/t1");
}

// Rows 3 to 10 hold the eight permanent targets and cannot be deleted; a refused call returns its
// own row. After a deletion the row stays selected if another target moved up into it, otherwise
// the selection goes one row up.
TEST(DestinationList, DeleteFromTheNinthOn) {
    struct Case {
        const char* name;
        int targets;
        int row;
        int expectedRow;
        int expectedCount;
        const char* expectedAtRow;  // text of the selected row afterwards
    };
    // With 11 targets the last row is 13. Deleting row 12 lets /t10 move up and take the number
    // 10, while deleting row 13 leaves row 12 as the new last row, with /t9.
    const std::vector<Case> cases = {
        {"05: is permanent", 11, 7, 7, 11, "05:/t4"},
        {"08: is permanent", 11, 10, 10, 11, "08:/t7"},
        {"fixed row", 11, 1, 1, 11, "削除(ゴミ箱)"},
        {"10: goes, 11: moves up", 11, 12, 12, 10, "10:/t10"},
        {"the last row goes, its predecessor is selected", 11, 13, 12, 10, "10:/t9"},
        {"the only extra target", 9, 11, 10, 8, "08:/t7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTables t;
        WithTargets(t, c.targets);
        const int row = DeleteDestination(t, c.row);
        EXPECT_EQ(row, c.expectedRow);
        EXPECT_EQ(static_cast<int>(t.targets().size()), c.expectedCount);
        // The row count follows the target count, so a refused deletion must leave both unchanged.
        EXPECT_EQ(DestinationRowCount(t), 3 + c.expectedCount);
        EXPECT_EQ(DestinationRowText(t, row), c.expectedAtRow);
    }
}

TEST(DestinationList, DeletingATargetLeavesRulesAsTheyAre) {
    JobTables t;
    WithTargets(t, 11);
    t.GrowRuleTable(2);
    // Actions +9 and +10 name the last two of the 11 targets. Deleting index 9 closes the gap, so
    // +9 then means /t10, and +10 lies one past the end of the ten that remain.
    t.rules()[0] = RuleItem{1, kActionFirstTarget + 9, kKindFileName, 0, 0, "a"};
    t.rules()[1] = RuleItem{1, kActionFirstTarget + 10, kKindFileName, 0, 0, "b"};
    DeleteDestination(t, 12);                                 // target 9
    EXPECT_EQ(t.rules()[0].action, kActionFirstTarget + 9);   // now the former target 10
    EXPECT_EQ(t.rules()[1].action, kActionFirstTarget + 10);  // names no target any more
    EXPECT_EQ(t.targets()[9].folder, "/t10");
}

// Rule grid
// ---------------------------------------------------------------------------------------------------

// A rule table written compactly: each rule is a name and its line count; lines are named name,
// name+"2", ... Returns e.g. "A* A2 B*" where * marks a first line.
struct Line {
    std::string text;
    int32_t lead;
};

// Appends to whatever the table holds already. A first line gets lead 1, which means enabled, and
// continuation lines get -1.
void Rules(JobTables& t, const std::vector<std::pair<std::string, int>>& rules) {
    for (const auto& [name, lines] : rules) {
        // Taken before the table grows, because it is the index of the first line that
        // GrowRuleTable adds.
        const int start = static_cast<int>(t.rules().size());
        t.GrowRuleTable(lines);
        for (int l = 0; l < lines; ++l) {
            RuleItem& item = t.rules()[start + l];
            item.lead = l == 0 ? 1 : -1;
            // The first letter sets the rule's action: A gives 0, B gives 1, C gives 2.
            // Continuation lines get 99, a value that shows up in a test if an action is ever read
            // from the wrong line.
            item.action = l == 0 ? static_cast<int32_t>(name[0] - 'A') : 99;
            // {"A", 3} yields the texts A, A2 and A3; the number is the line's place within its
            // rule when it was built, so later moves remain visible.
            item.text = l == 0 ? name : name + std::to_string(l + 1);
        }
    }
}

std::string Layout(const JobTables& t) {
    std::string s;
    for (const RuleItem& r : t.rules()) {
        if (!s.empty()) {
            s += ' ';
        }
        s += r.text;
        // A disabled rule has lead 0 and still starts a rule, so it gets the mark too. Only
        // negative values are continuation lines.
        if (r.lead >= 0) {
            s += '*';
        }
    }
    return s;
}

TEST(RuleGrid, RowCountAndLabels) {
    // Row 0 is the header, and an empty table still shows one blank row below it. That makes 2
    // rows for no lines as well as for one line.
    EXPECT_EQ(RuleGridRowCount(JobTables{}), 2);
    JobTables one;
    Rules(one, {{"A", 1}});
    EXPECT_EQ(RuleGridRowCount(one), 2);
    JobTables three;
    Rules(three, {{"A", 2}, {"B", 1}});
    EXPECT_EQ(RuleGridRowCount(three), 4);
    EXPECT_EQ(ActionLabel(0), "削除");
    EXPECT_EQ(ActionLabel(1), "ゴミ箱");
    EXPECT_EQ(ActionLabel(2), "無視");
    // Actions 0 to 2 are fixed and targets start at 3, counted from 1 in the label: action 14 is
    // 14 - 3 + 1 = 12.
    EXPECT_EQ(ActionLabel(3), "抽出-1");
    EXPECT_EQ(ActionLabel(14), "抽出-12");
    EXPECT_EQ(KindLabel(4), "ファイルサイズ");
    EXPECT_EQ(KindLabel(9), "ダイジェスト");
    EXPECT_EQ(KindLabel(10), "撮影日時");
    // One past the last kind gives an empty label.
    EXPECT_EQ(KindLabel(11), "");
}

TEST(RuleGrid, CellsShowTheCheckAndActionOnFirstLinesOnly) {
    JobTables t;
    // "C" gives the first line action 2, which the first column shows as "無視".
    Rules(t, {{"C", 2}});
    t.rules()[0].kind = kKindExtension;
    t.rules()[1].kind = kKindSize;
    // Lead 0 keeps the check box but shows it without a tick, whereas -1 removes the box and the
    // action text altogether.
    t.rules()[0].lead = 0;
    const RuleCell first = RuleGridCell(t, 1, 0);
    EXPECT_TRUE(first.drawn && first.check);
    EXPECT_FALSE(first.ticked);
    EXPECT_EQ(first.text, "無視");
    const RuleCell continuation = RuleGridCell(t, 2, 0);
    EXPECT_TRUE(continuation.drawn);
    EXPECT_FALSE(continuation.check);
    EXPECT_EQ(continuation.text, "");
    EXPECT_EQ(RuleGridCell(t, 2, 1).text, "ファイルサイズ");
    EXPECT_EQ(RuleGridCell(t, 1, 2).text, "C");
    EXPECT_FALSE(RuleGridCell(t, 0, 0).drawn);  // header
    EXPECT_FALSE(RuleGridCell(t, 3, 1).drawn);  // past the table
}

TEST(RuleGrid, DigestLinesShowTheFileNameAndTheirOptions) {
    struct Case {
        const char* path;
        // For a digest line these are option flags and not bounds: low stands for the leading CRC
        // mark, high for the thumbnail mark. Any value other than 0 sets the mark.
        uint32_t low;
        uint32_t high;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/me/archive.dgt", 0, 0, "archive.dgt"},
        {"/home/me/archive.dgt", 1, 0, "archive.dgt (先頭CRC)"},
        {"/home/me/archive.dgt", 0, 1, "archive.dgt (サムネイル)"},
        {"/home/me/archive.dgt", 1, 1, "archive.dgt (先頭CRC) (サムネイル)"},  // hand-edited
        {"/home/me/写真 2024/カード.dgt", 0, 7, "カード.dgt (サムネイル)"},    // any value set
        {"archive.dgt", 0, 0, "archive.dgt"},                                  // relative
        {"digests/card.dgt", 0, 0, "card.dgt"},
        {"/media/card/", 0, 0, "/media/card/"},  // no name after the last slash
        {"", 0, 0, ""},                          // names no file
        {"", 1, 0, "(先頭CRC)"},
    };
    for (const Case& c : cases) {
        // Several cases share one path, so the trace adds both flags to tell them apart.
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.low) + std::to_string(c.high));
        JobTables t;
        t.GrowRuleTable(2);
        t.rules()[0] = RuleItem{1, kActionIgnore, kKindDigest, c.low, c.high, c.path};
        // The same path and flags under another kind: neither the shortening to the file name nor
        // the marks may apply here.
        t.rules()[1] = RuleItem{-1, 0, kKindFileName, c.low, c.high, c.path};
        EXPECT_EQ(RuleGridCell(t, 1, 1).text, "ダイジェスト");
        EXPECT_EQ(RuleGridCell(t, 1, 2).text, c.shown);
        EXPECT_EQ(RuleGridCell(t, 2, 2).text, c.path);  // other kinds show their text as stored
    }
    // The windows pass the marks in their language.
    EXPECT_EQ(DigestLineText(RuleItem{1, 0, kKindDigest, 1, 1, "/a/b.dgt"}, "[crc]", "[thumb]"),
              "b.dgt [crc] [thumb]");
}

// Row r shows line r - 1 of the table. On a rule's first line a move shifts the whole rule past
// its neighbour; on a continuation line it swaps that line with the next one inside the same rule
// and never leaves the rule.
TEST(RuleGrid, MovesAsBeforeAndAfterCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> rules;
        bool up;
        int row;
        std::string expected;
        // A whole rule travels by the length of the rule it passes, not by its own: moving the
        // two-line A below the three-line B takes row 1 to 1 + 3 = 4.
        int expectedRow;
    };
    const std::vector<Case> cases = {
        {"down on A's first line moves A below B", {{"A", 2}, {"B", 1}}, false, 1, "B* A* A2", 2},
        {"up on A's first line moves it back", {{"B", 1}, {"A", 2}}, true, 2, "A* A2 B*", 1},
        {"up on row 1 does nothing", {{"A", 2}, {"B", 1}}, true, 1, "A* A2 B*", 1},
        {"the second line becomes first", {{"A", 2}, {"B", 1}}, true, 2, "A2* A B*", 1},
        {"up on a third line stays in the rule", {{"A", 3}}, true, 3, "A* A3 A2", 2},
        {"down on a middle line", {{"A", 3}}, false, 2, "A* A3 A2", 3},
        {"down on a rule's last line does nothing", {{"A", 2}, {"B", 1}}, false, 2, "A* A2 B*", 2},
        {"down on the last rule does nothing", {{"A", 1}, {"B", 2}}, false, 2, "A* B* B2", 2},
        {"down on the table's last line does nothing",
         {{"A", 1}, {"B", 2}},
         false,
         3,
         "A* B* B2",
         3},
        {"down over a three-line rule",
         {{"A", 2}, {"B", 3}, {"C", 1}},
         false,
         1,
         "B* B2 B3 A* A2 C*",
         4},
        {"up over a three-line rule",
         {{"A", 1}, {"B", 3}, {"C", 2}},
         true,
         5,
         "A* C* C2 B* B2 B3",
         2},
        {"up on the first line of a one-line rule",
         {{"A", 2}, {"B", 1}, {"C", 1}},
         true,
         4,
         "A* A2 C* B*",
         3},
        {"empty table", {}, false, 1, "", 1},
        {"empty table up", {}, true, 1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTables t;
        Rules(t, c.rules);
        const int row = c.up ? MoveRuleUp(t, c.row) : MoveRuleDown(t, c.row);
        // The marks matter as much as the texts here: a line swapped into first place must have
        // the mark, and the line it displaced must have lost it.
        EXPECT_EQ(Layout(t), c.expected);
        EXPECT_EQ(row, c.expectedRow);
    }
}

TEST(RuleGrid, TheNewFirstLineKeepsTheRulesStateAndAction) {
    JobTables t;
    Rules(t, {{"B", 2}});
    t.rules()[0].lead = 0;  // disabled, action 1
    // Row 2 is the continuation line, with lead -1 and action 99. The swap exchanges the
    // conditions but keeps lead and action in their places; otherwise the rule would start with a
    // continuation line and have lost its action.
    MoveRuleUp(t, 2);
    EXPECT_EQ(t.rules()[0].text, "B2");
    EXPECT_EQ(t.rules()[0].lead, 0);
    EXPECT_EQ(t.rules()[0].action, 1);
    EXPECT_EQ(t.rules()[1].lead, -1);
    EXPECT_EQ(RuleGridCell(t, 1, 0).text, "ゴミ箱");
    EXPECT_FALSE(RuleGridCell(t, 2, 0).check);
}

// A first line takes its continuation lines with it, since they would otherwise join the rule
// above. A continuation line goes alone.
TEST(RuleGrid, DeleteAWholeRuleOrOneLine) {
    struct Case {
        const char* name;
        int row;
        std::string expected;
        int expectedRow;
    };
    // The lines stand on rows A 1, B 2 to 4, C 5. Deleting row 2 removes three lines and brings C
    // up to row 2; deleting row 5 leaves no line there, so the selection falls back to row 4.
    const std::vector<Case> cases = {
        {"first line of a three-line rule", 2, "A* C*", 2},
        {"a continuation line", 3, "A* B* B3 C*", 3},
        {"the last rule", 5, "A* B* B2 B3", 4},
        {"header row", 0, "A* B* B2 B3 C*", 0},
        {"past the table", 6, "A* B* B2 B3 C*", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTables t;
        Rules(t, {{"A", 1}, {"B", 3}, {"C", 1}});
        EXPECT_EQ(DeleteRuleLines(t, c.row), c.expectedRow);
        EXPECT_EQ(Layout(t), c.expected);
    }
    JobTables only;
    Rules(only, {{"A", 1}});
    // The selected row does not drop below 1: once the table is empty it is the blank row under
    // the header.
    EXPECT_EQ(DeleteRuleLines(only, 1), 1);
    EXPECT_TRUE(only.rules().empty());
    EXPECT_EQ(RuleGridRowCount(only), 2);
    EXPECT_EQ(ClickRuleGrid(only, 1, 0, 5), -1);  // the blank row does nothing
}

TEST(RuleGrid, ClickLeftOfSixteenFlipsAFirstLine) {
    struct Case {
        int row;
        int column;
        int x;
        int expectedRow;
        int32_t expectedLead;  // of the clicked line
    };
    // The box covers x 0 to 15 of column 0, so 15 flips and 16 does not. The returned row is the
    // one to select, and -1 means the click hit no line.
    const std::vector<Case> cases = {
        {1, 0, 15, 1, 0},                     // switches the enabled rule off
        {1, 0, 16, 1, 1},                     // only selects
        {1, 0, 0, 1, 0},   {2, 0, 5, 2, -1},  // a continuation line is only selected
        {0, 0, 5, -1, 1},                     // header: nothing (lead of line 0 reported)
        {1, -1, 5, -1, 1},                    // outside the columns
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " x " << c.x);
        JobTables t;
        Rules(t, {{"A", 2}});
        EXPECT_EQ(ClickRuleGrid(t, c.row, c.column, c.x), c.expectedRow);
        EXPECT_EQ(t.rules()[std::max(c.row, 1) - 1].lead, c.expectedLead);
    }
    JobTables t;
    Rules(t, {{"A", 1}});
    ClickRuleGrid(t, 1, 0, 15);
    ClickRuleGrid(t, 1, 0, 15);
    EXPECT_EQ(t.rules()[0].lead, 1);  // a second click switches it on again
}

TEST(RuleGrid, ChangeActionGoesToTheRulesFirstLine) {
    JobTables t;
    Rules(t, {{"A", 1}, {"B", 3}});
    ChangeRuleAction(t, 4, 2);  // B's third line, LB2 on "無視"
    EXPECT_EQ(t.rules()[1].action, 2);
    EXPECT_EQ(RuleGridCell(t, 2, 0).text, "無視");
    ChangeRuleAction(t, 1, 3 + 11);
    EXPECT_EQ(RuleGridCell(t, 1, 0).text, "抽出-12");
    JobTables empty;
    ChangeRuleAction(empty, 1, 2);  // nothing to change
    EXPECT_TRUE(empty.rules().empty());
}

// Condition editor
// --------------------------------------------------------------------------------------------

TEST(ConditionEditor, NewRuleIsStoredInKindOrderAndLeavesFilesUntilGivenAnAction) {
    JobTables t;
    Rules(t, {{"A", 1}});
    ConditionForm f;
    ClearConditions(f);
    // Ticked in the opposite order to the one expected below: the stored lines follow the order of
    // the kinds, not the order of input.
    f.kindChecks[kKindExtension] = true;
    f.kindEdit(kKindExtension) = "jpg;png";
    f.kindChecks[kKindFileName] = true;
    f.kindEdit(kKindFileName) = "*.jpg";
    StoreNewRule(f, t);
    // One line was there before, and each ticked kind adds one. The new rule goes to the end, and
    // only its first line gets lead 1 and an action.
    ASSERT_EQ(t.rules().size(), 3u);
    const RuleItem& first = t.rules()[1];
    EXPECT_EQ(first.lead, 1);
    EXPECT_EQ(first.action, kActionIgnore);
    EXPECT_EQ(ActionLabel(first.action), "無視");
    EXPECT_EQ(first.kind, kKindFileName);
    EXPECT_EQ(first.text, "*.jpg");
    EXPECT_EQ(t.rules()[2].lead, -1);
    EXPECT_EQ(t.rules()[2].kind, kKindExtension);
    EXPECT_EQ(t.rules()[2].text, "jpg;png");

    ConditionForm none;
    StoreNewRule(none, t);
    EXPECT_EQ(t.rules().size(), 3u);  // nothing ticked adds nothing
}

TEST(ConditionEditor, TextsAreCutAtACharacterBoundary) {
    JobTables t;
    ConditionForm f;
    f.kindChecks[kKindPathName] = true;
    // The first of the two characters would end at byte 258, which is over the limit. It is
    // dropped whole, because keeping one or two of its three bytes would leave invalid UTF-8.
    f.kindEdit(kKindPathName) = std::string(255, 'a') + "日本";  // 255 + 3 + 3 bytes
    StoreNewRule(f, t);
    EXPECT_EQ(t.rules()[0].text, std::string(255, 'a'));
}

// Applies changeRule to the rule holding `line` after `edit` changes the loaded form.
template <typename Edit>
void ChangeRule(JobTables& t, int line, Edit edit) {
    // `line` is an index into the table, counted from 0, and not a grid row. Any line of a rule
    // loads the entire rule.
    ConditionForm f;
    // A failed ASSERT leaves only this helper, and the calling test carries on with its own
    // checks.
    ASSERT_TRUE(LoadRule(f, t, line));
    edit(f);
    StoreChangedRule(f, t);
}

TEST(ConditionEditor, ChangingARuleReordersGrowsAndShrinksItInPlace) {
    // [A: extension, file name] [B: one line]
    JobTables t;
    Rules(t, {{"A", 2}, {"B", 1}});
    t.rules()[0].kind = kKindExtension;
    t.rules()[0].action = 5;
    t.rules()[0].lead = 0;
    t.rules()[1].kind = kKindFileName;

    ChangeRule(t, 1, [](ConditionForm&) {});
    EXPECT_EQ(Layout(t), "A2* A B*");
    EXPECT_EQ(t.rules()[0].kind, kKindFileName);
    EXPECT_EQ(t.rules()[0].action, 5);  // the rule keeps its action
    EXPECT_EQ(t.rules()[0].lead, 1);    // and is enabled again

    // An unticked kind loses its line when the rule is stored. The action passes to the line that
    // is now first, although it came from a line that was removed.
    ChangeRule(t, 0, [](ConditionForm& f) { f.kindChecks[kKindFileName] = false; });
    EXPECT_EQ(Layout(t), "A* B*");
    EXPECT_EQ(t.rules()[0].kind, kKindExtension);
    EXPECT_EQ(t.rules()[0].action, 5);

    // The rule grows from one line to three, and B has to move from index 1 to 3. The width text
    // is generated from the bounds, with the empty upper bound counted as 0.
    ChangeRule(t, 0, [](ConditionForm& f) {
        f.kindChecks[kKindWidth] = true;
        f.edits[kWidthMin] = "640";
        f.kindChecks[kKindFolderName] = true;
        f.kindEdit(kKindFolderName) = "DCIM";
    });
    EXPECT_EQ(Layout(t), "DCIM* A 画像 幅 640以上 0以下 B*");
    EXPECT_EQ(t.rules()[0].action, 5);
    EXPECT_EQ(t.rules()[3].action, 1);  // B moved down untouched

    // With no kind ticked the rule has no lines left and disappears, and B closes up to index 0.
    ChangeRule(t, 2, [](ConditionForm& f) { f.kindChecks.fill(false); });
    EXPECT_EQ(Layout(t), "B*");
}

TEST(ConditionEditor, LoadShowsTheLastLineOfAKindAndLeavesOtherRowsAsOpened) {
    JobTables t;
    Rules(t, {{"A", 1}, {"B", 3}});
    // Two lines of the same kind in one rule. The form has one text per kind, so the later line,
    // B2, overwrites the earlier one during loading.
    t.rules()[1].kind = kKindFileName;
    t.rules()[2].kind = kKindFileName;
    t.rules()[3].kind = kKindDigest;
    t.rules()[3].low = 1;
    t.rules()[3].high = 1;
    ConditionForm f;
    ASSERT_TRUE(LoadRule(f, t, 3));
    EXPECT_EQ(f.ruleStart, 1);
    EXPECT_EQ(f.ruleEnd, 4);
    // Counts ticked kinds and not lines, hence 2 for a rule of three lines.
    EXPECT_EQ(CountConditions(f), 2);
    EXPECT_EQ(f.kindEdit(kKindFileName), "B2");
    EXPECT_FALSE(f.leadingCrcOnly);  // both flags set: only compareThumbnails ends ticked
    EXPECT_TRUE(f.compareThumbnails);
    // The rule has no size line, so loading leaves the unit captions alone. They differ from the
    // "Byte" that ClearConditions sets.
    EXPECT_EQ(f.minUnitCaption, "バイト");
    EXPECT_EQ(f.maxUnitCaption, "バイト");
    StoreChangedRule(f, t);
    // The rule shrinks from three lines to two, since the first file name line was never kept in
    // the form. The table then has three lines, and index 3 is past its end.
    EXPECT_EQ(Layout(t), "A* B2* B3");
    EXPECT_FALSE(LoadRule(f, t, 3));
}

TEST(ConditionEditor, SizeBoundsUnitsAndSummaries) {
    JobTables t;
    ConditionForm f;
    ClearConditions(f);
    f.kindChecks[kKindSize] = true;
    f.edits[kSizeMin] = "10240";
    // Clicking the unit converts the number as well: 10240 / 1024 = 10, now in kB.
    CycleSizeUnit(f, false);
    EXPECT_EQ(f.edits[kSizeMin], "10");
    EXPECT_EQ(f.minUnitCaption, "kB");
    StoreNewRule(f, t);
    // A bound packs its unit into the top two bits and the number into the lower 30. Unit 1 is kB,
    // so 10 kB is 10 + 2^30. A bound of 0 means that there is no limit on that side.
    EXPECT_EQ(t.rules()[0].low, 10u + (1u << 30));
    EXPECT_EQ(t.rules()[0].high, 0u);
    EXPECT_EQ(t.rules()[0].text, "10kB以上");

    ConditionForm loaded;
    f.edits[kSizeMax] = "2";
    // Setting the unit directly does not convert the number, unlike CycleSizeUnit: the 2 remains 2
    // and now means MB.
    f.maxSizeUnit = 2;
    StoreChangedRule(f, t);
    ASSERT_TRUE(LoadRule(loaded, t, 0));
    EXPECT_EQ(loaded.edits[kSizeMin], "10");
    EXPECT_EQ(loaded.minUnitCaption, "kB");
    EXPECT_EQ(loaded.edits[kSizeMax], "2");
    EXPECT_EQ(loaded.maxSizeUnit, 2);
    EXPECT_EQ(loaded.maxUnitCaption, "MB");

    struct Case {
        SizeBound low;
        SizeBound high;
        const char* expected;
    };
    // A bound with the number 0 is left out of the summary whatever its unit, so 0 GB and 2 MB
    // give only the upper part. 0x3FFFFFFF is the largest number that fits beside the unit.
    const std::vector<Case> cases = {
        {MakeSizeBound(1, 10), MakeSizeBound(2, 2), "10kB以上 2MB以下"},
        {MakeSizeBound(3, 0), MakeSizeBound(2, 2), "2MB以下"},
        {MakeSizeBound(0, 500), 0, "500Byte以上"},
        {MakeSizeBound(2, 0), MakeSizeBound(3, 0), ""},
        {MakeSizeBound(3, 5), MakeSizeBound(3, 0x3FFFFFFF), "5GB以上 1073741823GB以下"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SizeSummary(c.low, c.high), c.expected);
    }
}

TEST(ConditionEditor, UnitLabelsCycleThroughFourUnits) {
    struct Case {
        const char* start;
        std::vector<std::string> shown;  // number and unit after each click
    };
    // Each click works on the number already shown, and fractions are lost: 5000 becomes 4, then
    // 0. Returning to Byte does not bring the 5000 back. Division rounds down, so -2049 gives -3
    // rather than -2, and -1 stays at -1. Texts without a number count as 0.
    const std::vector<Case> cases = {
        {"5000", {"4 kB", "0 MB", "0 GB", "0 Byte"}},
        {"", {"0 kB", "0 MB", "0 GB", "0 Byte"}},
        {"x", {"0 kB", "0 MB", "0 GB", "0 Byte"}},
        {"-1", {"-1 kB", "-1 MB", "-1 GB", "-1 Byte"}},
        {"-2049", {"-3 kB", "-1 MB", "-1 GB", "-1 Byte"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        for (bool maximum : {false, true}) {
            ConditionForm f;
            f.edits[maximum ? kSizeMax : kSizeMin] = c.start;
            std::vector<std::string> shown;
            for (int click = 0; click < 4; ++click) {
                CycleSizeUnit(f, maximum);
                shown.push_back(f.edits[maximum ? kSizeMax : kSizeMin] + " " +
                                (maximum ? f.maxUnitCaption : f.minUnitCaption));
            }
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(maximum ? f.maxSizeUnit : f.minSizeUnit, 0);
        }
    }
}

TEST(ConditionEditor, DatesAreStoredUncheckedWithTheirSummaries) {
    struct Case {
        std::array<const char*, 6> fields;  // year, month, day from; year, month, day until
        PackedDate low;
        PackedDate high;
        const char* summary;
    };
    // Parsing accepts leading blanks, a plus sign and trailing letters. Values are not checked
    // against the calendar, so month 13 and day 40 are packed and shown as given. A date left
    // empty is stored as 0 and leaves its part of the summary out.
    const std::vector<Case> cases = {
        {{"2005", "7", "1", "", "", ""}, PackDate(2005, 7, 1), 0, "2005年7月1日から"},
        {{"2005", "7", "1", "2005", "7", "31"},
         PackDate(2005, 7, 1),
         PackDate(2005, 7, 31),
         "2005年7月1日から 2005年7月31日まで"},
        {{"", "", "", " 2006", "+2", "3x"}, 0, PackDate(2006, 2, 3), "2006年2月3日まで"},
        {{"2005", "13", "40", "", "", ""}, PackDate(2005, 13, 40), 0, "2005年13月40日から"},
        {{"", "", "", "", "", ""}, 0, 0, ""},
    };
    for (int kind : {kKindCreated, kKindUpdated, kKindCaptured}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.summary);
            JobTables t;
            ConditionForm f;
            f.kindChecks[kind] = true;
            // The six edits of each date kind follow one another in the same order as the case's
            // fields, so one starting index is enough to reach them all.
            const int first = kind == kKindCreated   ? kCreatedFromYear
                              : kind == kKindUpdated ? kModifiedFromYear
                                                     : kCapturedFromYear;
            for (int p = 0; p < 6; ++p) {
                f.edits[first + p] = c.fields[p];
            }
            StoreNewRule(f, t);
            EXPECT_EQ(t.rules()[0].kind, kind);
            EXPECT_EQ(t.rules()[0].low, c.low);
            EXPECT_EQ(t.rules()[0].high, c.high);
            EXPECT_EQ(t.rules()[0].text, c.summary);
            ConditionForm loaded;
            ASSERT_TRUE(LoadRule(loaded, t, 0));
            const auto from = ShowDateFields(c.low);
            EXPECT_EQ(loaded.edits[first], from[0]);  // a 0 date shows 0 three times
            EXPECT_EQ(loaded.edits[first + 2], from[2]);
            EXPECT_TRUE(loaded.kindChecks[kind]);
            EXPECT_EQ(CountConditions(loaded), 1);
        }
    }
}

TEST(ConditionEditor, ImageSizesAndDigest) {
    JobTables t;
    ConditionForm f;
    f.kindChecks[kKindWidth] = true;
    f.edits[kWidthMin] = "640";
    f.kindChecks[kKindHeight] = true;
    f.edits[kHeightMin] = "-1";
    f.edits[kHeightMax] = "480";
    f.kindChecks[kKindDigest] = true;
    f.edits[kDigestFile] = "/home/u/a.dgt";
    SetCompareThumbnails(f, true);
    StoreNewRule(f, t);
    ASSERT_EQ(t.rules().size(), 3u);
    EXPECT_EQ(t.rules()[0].low, 640u);
    EXPECT_EQ(t.rules()[0].high, 0u);
    // Unlike a size, an image bound of 0 is written out: the empty maximum appears as "0以下".
    EXPECT_EQ(t.rules()[0].text, "画像 幅 640以上 0以下");
    // The -1 is stored in an unsigned field and wraps to 4294967295. The summary keeps the sign,
    // but the number loaded later does not.
    EXPECT_EQ(t.rules()[1].low, 0xFFFFFFFFu);
    EXPECT_EQ(t.rules()[1].text, "画像 高さ -1以上 480以下");
    EXPECT_EQ(t.rules()[2].low, 0u);
    EXPECT_EQ(t.rules()[2].high, 1u);
    EXPECT_EQ(t.rules()[2].text, "/home/u/a.dgt");

    ConditionForm loaded;
    ASSERT_TRUE(LoadRule(loaded, t, 1));
    EXPECT_EQ(loaded.edits[kHeightMin], "4294967295");  // shown unsigned when opened again
    EXPECT_TRUE(loaded.compareThumbnails);

    // compareThumbnails is still set from above. Ticking one option clears the other, while
    // unticking one does not tick the other.
    SetLeadingCrcOnly(f, true);
    EXPECT_TRUE(f.leadingCrcOnly);
    EXPECT_FALSE(f.compareThumbnails);
    SetLeadingCrcOnly(f, false);
    EXPECT_FALSE(f.leadingCrcOnly || f.compareThumbnails);  // both may be unticked
}

TEST(ConditionEditor, ClearEmptiesRowsAndUnitsButKeepsDigestOptions) {
    ConditionForm f;
    f.kindChecks.fill(true);
    for (auto& e : f.edits) {
        e = "9";
    }
    // Set away from 0 so that the reset of the unit and its caption can be seen.
    f.minSizeUnit = 2;
    f.leadingCrcOnly = true;
    ClearConditions(f);
    EXPECT_EQ(CountConditions(f), 0);
    for (const auto& e : f.edits) {
        EXPECT_EQ(e, "");
    }
    EXPECT_EQ(f.minSizeUnit, 0);
    EXPECT_EQ(f.minUnitCaption, "Byte");
    EXPECT_EQ(f.maxUnitCaption, "Byte");
    // The digest options are not part of what is cleared, so a caller that wants them off has to
    // reset them separately.
    EXPECT_TRUE(f.leadingCrcOnly);
}

}  // namespace
}  // namespace pelkano
