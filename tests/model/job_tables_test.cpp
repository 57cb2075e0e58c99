// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/job_tables.h"

#include <gtest/gtest.h>

namespace pelkano {
namespace {

// Size and capacity are separate: the rule table has room for 234 lines while it holds none,
// whereas the eight targets exist from the start and fill their room exactly.
TEST(JobTables, StartsWithEightEmptyTargetsAndNothingElse) {
    JobTables t;
    EXPECT_EQ(t.targets().size(), 8u);
    EXPECT_EQ(t.targetCapacity(), 8);
    EXPECT_TRUE(t.folders().empty());
    EXPECT_TRUE(t.rules().empty());
    EXPECT_EQ(t.ruleCapacity(), 234);
    for (const Target& target : t.targets()) {
        EXPECT_TRUE(target.folder.empty());
        EXPECT_EQ(target.counter, 0);
    }
}

TEST(JobTables, RuleTableGrowsBy234AndKeepsItsLines) {
    JobTables t;
    // GrowRuleTable takes the number of lines to add, not the new size. These 234 fill the first
    // block exactly, so the single line added later must enlarge the room to 2 * 234 = 468.
    t.GrowRuleTable(234);
    for (int i = 0; i < 234; ++i) {
        // Counting from 1 keeps every filled line apart from a blank one, whose low is 0, so a
        // line lost in the growth would show.
        t.rules()[i].low = static_cast<uint32_t>(i + 1);
        t.rules()[i].text = "r" + std::to_string(i);
    }
    t.GrowRuleTable(1);
    EXPECT_EQ(t.rules().size(), 235u);
    EXPECT_EQ(t.ruleCapacity(), 468);
    for (int i = 0; i < 234; ++i) {
        ASSERT_EQ(t.rules()[i].low, static_cast<uint32_t>(i + 1));
    }
    const RuleItem& added = t.rules()[234];
    EXPECT_EQ(added.lead, 0);
    EXPECT_EQ(added.low, 0u);
    EXPECT_TRUE(added.text.empty());
}

// Joins the texts in table order, so one comparison checks both the order and which lines are
// left. A line with empty text would not show.
std::string Texts(const JobTables& t) {
    std::string s;
    for (const RuleItem& r : t.rules()) {
        s += r.text;
    }
    return s;
}

TEST(JobTables, RemoveAndMoveRuleLines) {
    JobTables t;
    t.GrowRuleTable(5);
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i) {
        t.rules()[i].text = names[i];
    }
    // The arguments are the destination, then the source; the lines between them shift down by
    // one.
    t.MoveRuleLine(1, 3);  // d taken out and put at 1
    EXPECT_EQ(Texts(t), "adbce");
    // First line and count: from "adbce" this takes out d and b.
    t.RemoveRuleLines(1, 2);
    EXPECT_EQ(Texts(t), "ace");
    t.RemoveRuleLines(2, 1);  // the table simply ends at 2
    EXPECT_EQ(Texts(t), "ac");
    t.MoveRuleLine(1, 0);  // a must be below b: ignored
    EXPECT_EQ(Texts(t), "ac");
}

TEST(JobTables, NinthTargetGrowsRoomToSixteenAndFirstEightArePermanent) {
    JobTables t;
    for (int i = 0; i < 8; ++i) {
        t.targets()[i].folder = "/t" + std::to_string(i);
    }
    // AddTarget returns the new target's index. The ninth no longer fits in the room for eight,
    // which grows to 16 with the existing targets unchanged.
    EXPECT_EQ(t.AddTarget(), 8);
    EXPECT_EQ(t.targetCapacity(), 16);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t.targets()[i].folder, "/t" + std::to_string(i));
    }
    t.targets()[8].folder = "/t8";
    t.AddTarget();
    t.targets()[9].folder = "/t9";
    // Index 7 is the last permanent target, so removal is refused. Index 8 may go, and the target
    // after it moves down into its place.
    EXPECT_FALSE(t.RemoveTarget(7));
    EXPECT_TRUE(t.RemoveTarget(8));
    EXPECT_EQ(t.targets().size(), 9u);
    EXPECT_EQ(t.targets()[8].folder, "/t9");
    // Exchanges the given target with the next one, here 0 and 1.
    t.SwapTargets(0);
    EXPECT_EQ(t.targets()[0].folder, "/t1");
    EXPECT_EQ(t.targets()[1].folder, "/t0");
}

TEST(JobTables, AddFolderComparesPathsExactlyAndRefusesWhatCannotBeStored) {
    JobTables t;
    EXPECT_EQ(t.AddFolder("/a/Photos", 0), JobTables::AddResult::kAdded);
    EXPECT_EQ(t.AddFolder("/a/photos", 1),
              JobTables::AddResult::kAdded);  // another folder on Linux
    // An exact match adds no second entry; it sets the enabled flag of the one already listed,
    // here from 0 to 1.
    EXPECT_EQ(t.AddFolder("/a/Photos", 1), JobTables::AddResult::kUpdated);
    EXPECT_EQ(t.folders()[0].enabled, 1);
    EXPECT_EQ(t.AddFolder("/a/Photos/", 1),
              JobTables::AddResult::kAdded);  // a trailing "/" differs

    // Empty, holding a line break of either kind, or one byte over kPathCapacity: the slash counts
    // towards the length too.
    const std::string refused[] = {"", "/a\nb", "/a\rb", "/" + std::string(kPathCapacity, 'x')};
    for (const auto& path : refused) {
        EXPECT_EQ(t.AddFolder(path, 1), JobTables::AddResult::kRefusedInvalid);
    }
    EXPECT_EQ(t.folders().size(), 3u);
}

TEST(JobTables, FolderListHoldsAtMost240EntriesButListedOnesCanStillBeTicked) {
    JobTables t;
    for (int i = 0; i < 240; ++i) {
        ASSERT_EQ(t.AddFolder("/f" + std::to_string(i), 0), JobTables::AddResult::kAdded);
    }
    // A full list refuses a new path but still updates a listed one, so the search for a match has
    // to come before the check for room.
    EXPECT_EQ(t.AddFolder("/f240", 1), JobTables::AddResult::kRefusedFull);
    EXPECT_EQ(t.AddFolder("/f7", 1), JobTables::AddResult::kUpdated);
    EXPECT_EQ(t.FolderCount(), 240);
    FolderEntry e;
    ASSERT_TRUE(t.FolderAt(7, e));
    EXPECT_EQ(e.enabled, 1);
    // Valid indexes run from 0 to 239; the count itself is already past the end.
    EXPECT_FALSE(t.FolderAt(240, e));
}

TEST(JobTables, CopyHoldsTheWholeJobAndChangesApart) {
    JobTables t;
    t.AddFolder("/card", 1);
    t.AddFolder("/old", 0);
    t.GrowRuleTable(2);
    t.rules()[0].text = "jpg";
    t.rules()[1].lead = -1;
    t.AddTarget();
    t.targets()[8].folder = "/ninth";
    t.targets()[8].counter = 41;
    t.parameters[kParamCopyMode] = kCopyModeCopy;
    t.positions[kAHeight] = 500;

    // The copy is made with a ninth target present, so it must carry over the enlarged room of 16
    // as well as the entries.
    JobTables copy(t);
    ASSERT_EQ(copy.folders().size(), 2u);
    EXPECT_EQ(copy.folders()[1].path, "/old");
    EXPECT_EQ(copy.folders()[1].enabled, 0);
    ASSERT_EQ(copy.rules().size(), 2u);
    EXPECT_EQ(copy.rules()[0].text, "jpg");
    EXPECT_EQ(copy.rules()[1].lead, -1);
    ASSERT_EQ(copy.targets().size(), 9u);
    EXPECT_EQ(copy.targetCapacity(), 16);
    EXPECT_EQ(copy.targets()[8].folder, "/ninth");
    EXPECT_EQ(copy.parameters, t.parameters);
    EXPECT_EQ(copy.positions, t.positions);

    // A run planned on the copy moves the copy's counters only.
    copy.targets()[8].counter = 99;
    // Folders and rules are changed in the copy too, since sharing any one of the tables would let
    // a change reach the original.
    copy.AddFolder("/new", 1);
    copy.rules()[0].text = "png";
    EXPECT_EQ(t.targets()[8].counter, 41);
    EXPECT_EQ(t.FolderCount(), 2);
    EXPECT_EQ(t.rules()[0].text, "jpg");
}

TEST(JobTables, SizeBoundUnitsAndCounts) {
    // Unit 2 stands for a shift of 10 * 2 = 20 bits, so the bound is 3 << 20 = 3145728 bytes. The
    // count is widened to 64 bits before the shift, as larger units could overflow 32.
    const SizeBound threeMb = MakeSizeBound(2, 3);
    EXPECT_EQ(static_cast<uint64_t>(SizeBoundCount(threeMb)) << (10 * SizeBoundUnit(threeMb)),
              3145728u);
    // The unit sits in the top two bits and the count in the 30 below.
    EXPECT_EQ(MakeSizeBound(3, 5), (3u << 30) + 5u);
}

}  // namespace
}  // namespace pelkano
