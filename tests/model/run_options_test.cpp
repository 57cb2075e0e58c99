// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace pelkano {
namespace {

// Checks how a run's settings are put together from the window's form and the job tables. The
// first test goes in by PrepareRun, which brings the form's text into the tables, repairs it there
// and returns the options. The second fills the tables by hand and calls RunOptionsOf, which turns
// stored integers into an enum, booleans and optional dates.
TEST(RunOptions, PrepareRunTakesTheFormAndRepairsTheCurrentTarget) {
    JobTables tables;
    tables.targets()[2].prepared = true;
    tables.parameters[kParamTarget] = 1;
    FormValues form;
    // The number fields are text: "-5" ends up as partition 0, " 42x" gives the counter 42, and
    // "10" digits become 6, which is also written back to the form.
    form.destination = DestinationFields{"/d", "-5", "H", "F", "10", " 42x", true};
    form.extensionList = std::string(600, 'e');
    form.dateFrom = {"2004", "1", "1"};
    form.dateUntil = {"2005", "x", ""};
    form.dateFromOn = true;
    form.dateUntilOn = true;
    form.delFolder = true;
    const RunOptions o = PrepareRun(tables, form, false);
    const Target& t = tables.targets()[1];
    EXPECT_EQ(t.partition, 0);
    EXPECT_EQ(t.digits, 6);
    EXPECT_EQ(t.counter, 42);
    EXPECT_EQ(form.destination.digits, "6");
    ASSERT_EQ(o.targets.size(), tables.targets().size());
    EXPECT_FALSE(o.targets[2].prepared);  // the run prepares its own copy anew
    EXPECT_EQ(o.targets[1].counter, 42);
    EXPECT_EQ(o.currentTarget, 1);
    EXPECT_TRUE(o.removeEmptiedFolders);
    EXPECT_EQ(o.extensionList.size(), kExtensionFilterCapacity);
    EXPECT_EQ(o.createdFrom, PackDate(2004, 1, 1));
    // The fields "x" and "" count as 0, so the until date is packed from 2005 with month 0 and day
    // 0.
    EXPECT_EQ(o.createdBefore, PackDate(2005, 0, 0));
}

TEST(RunOptions, TheSettingsIntegersBecomeTypedValues) {
    struct Case {
        int32_t copyMode, swFrom, swUntil, extMode;
        CopyMode mode;
        bool hasFrom, hasUntil, byRules;
    };
    const Case cases[] = {
        {0, 0, 0, 0, kCopyModeMove, false, false, false},
        {1, 1, 0, 1, kCopyModeCopy, true, false, true},
        {2, 0, 1, 7, kCopyModeCopyDelete, false, true, true},
        // A mode no window offers copies, as a run with it always has; any nonzero switch is on.
        {9, -1, 5, 0, kCopyModeCopy, true, true, false},
        {-3, 0, 0, 0, kCopyModeCopy, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copyMode);
        JobTables tables;
        tables.parameters[kParamCopyMode] = c.copyMode;
        tables.parameters[kParamSwDate0] = c.swFrom;
        // Both dates are stored in every case, so the switches alone decide whether a date reaches
        // the options.
        tables.parameters[kParamDate0] = PackDate(2020, 2, 3);
        tables.parameters[kParamSwDate1] = c.swUntil;
        tables.parameters[kParamDate1] = PackDate(2021, 4, 5);
        tables.parameters[kParamExtMode] = c.extMode;
        tables.GrowRuleTable(2);
        tables.rules()[1].text = "*.jpg";
        const RunOptions o = RunOptionsOf(tables, "jpg");
        EXPECT_EQ(o.copyMode, c.mode);
        EXPECT_EQ(o.byRules, c.byRules);
        EXPECT_EQ(o.createdFrom.has_value(), c.hasFrom);
        EXPECT_EQ(o.createdBefore.has_value(), c.hasUntil);
        // The date is dereferenced only where the case expects one, because doing so on an empty
        // optional is undefined.
        if (c.hasFrom) {
            EXPECT_EQ(*o.createdFrom, PackDate(2020, 2, 3));
        }
        if (c.hasUntil) {
            EXPECT_EQ(*o.createdBefore, PackDate(2021, 4, 5));
        }
        ASSERT_EQ(o.rules.size(), 2u);
        ASSERT_EQ(o.rules[1].conditions.size(), 1u);
        EXPECT_EQ(std::get<PatternCondition>(o.rules[1].conditions[0]).pattern, "*.jpg");
        EXPECT_EQ(o.extensionList, "jpg");
    }
}

}  // namespace
}  // namespace pelkano
