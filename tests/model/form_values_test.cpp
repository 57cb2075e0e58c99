// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/form_values.h"

#include <gtest/gtest.h>

#include <string>

namespace pelkano {
namespace {

// The destination fields as typed: a folder, prefix "NEW", and digits 0, which the repairs make 6.
DestinationFields Typed() {
    DestinationFields f;
    f.folder = "/typed";
    f.head = "NEW";
    f.digits = "0";
    f.counter = "3";
    return f;
}

struct ShownCase {
    const char* name;
    int target;  // Target
    int shown;   // the target the fields show
    // Which target ends up with the typed values after StoreShownTarget and CollectSettings (-1:
    // none), and the folder each of the targets 0, 1 and 9 holds afterwards.
    int storedInto;
    const char* folders;
};

class StoreShownTargetTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(StoreShownTargetTest, NoTargetTakesAnotherTargetsValues) {
    const ShownCase& c = GetParam();
    JobTables tables;
    tables.EnsureTarget(9);
    for (int i : {0, 1, 9}) {
        tables.targets()[i].folder = "/t" + std::to_string(i);
        tables.targets()[i].head = "H" + std::to_string(i);
        tables.targets()[i].digits = 4;
    }
    tables.parameters[kParamTarget] = c.target;
    FormValues form;
    form.destination = Typed();
    StoreShownTarget(tables, c.shown, form.destination);
    CollectSettings(tables, form, false);

    const auto& t = tables.targets();
    EXPECT_EQ(t[0].folder + " " + t[1].folder + " " + t[9].folder, c.folders);
    for (int i : {0, 1, 9}) {
        SCOPED_TRACE(i);
        if (i == c.storedInto) {
            EXPECT_EQ(t[i].head, "NEW");
            EXPECT_EQ(t[i].digits, 6);
            EXPECT_EQ(t[i].counter, 3);
        } else {
            EXPECT_EQ(t[i].head, "H" + std::to_string(i));
            EXPECT_EQ(t[i].digits, 4);
        }
    }
    // The fields end up holding Target's values, which is what the settings file's first
    // "[Strings]" line (the prefix) is written from.
    EXPECT_EQ(form.destination.head, t[c.target].head);
}

INSTANTIATE_TEST_SUITE_P(
    FormValues, StoreShownTargetTest,
    ::testing::Values(ShownCase{"ShownIsTarget", 0, 0, 0, "/typed /t1 /t9"},
                      ShownCase{"ShownIsAnAddedTarget", 0, 9, 9, "/t0 /t1 /typed"},
                      ShownCase{"ShownIsAnotherPreset", 1, 0, 0, "/typed /t1 /t9"},
                      ShownCase{"ShownIsNoTargetFieldsGoToTarget", 1, 42, 1, "/t0 /typed /t9"},
                      ShownCase{"ShownIsNegative", 0, -1, 0, "/typed /t1 /t9"}),
    [](const ::testing::TestParamInfo<ShownCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pelkano
