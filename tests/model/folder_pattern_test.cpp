// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/folder_pattern.h"

#include <gtest/gtest.h>

#include "model/form_values.h"
#include "model/job_tables.h"

namespace pelkano {
namespace {

using P = FolderPatternProblem;

// One problem is reported even where a pattern has several, so some rows also pin which one:
// "//srv/{YYYY}" is absolute rather than an empty name, and a NUL byte ahead of "/.." is a bad
// character rather than a dot name.
TEST(FolderPattern, PatternsThatWouldLeaveTheDestinationOrNameNothingAreRefused) {
    // Fifteen names of 255 bytes, each with its slash, are 15 * 256 = 3840. A last name of 255
    // brings the path to 4095, which still passes; "/{DD}" after that adds three bytes and is
    // refused.
    std::string fifteenNames;  // 3 840 bytes
    for (int i = 0; i < 15; ++i) {
        fifteenNames += std::string(kNameCapacity, 'a') + "/";
    }
    struct Case {
        std::string pattern;
        P problem;
    };
    // "{YYYY}" with 251 letters is 257 bytes as typed but 4 + 251 = 255 once expanded, so it
    // passes; one letter more is refused. The row with the NUL gives its length, 10, because a
    // string made from the bare literal would end at the NUL and be the valid "{YYYY}".
    const Case cases[] = {
        {"", P::kNone},
        {"{YYYY}", P::kNone},
        {"{YYYY}/{YYYY}-{MM}-{DD}", P::kNone},
        {"写真/{YY}年{MM}月", P::kNone},
        {"..x/{DD}", P::kNone},      // a name that starts with dots is a name
        {".{DD}", P::kNone},         // hidden, but inside the destination
        {"{1}x{", P::kNone},         // braces round no word are text
        {"{Y}x", P::kUnknownToken},  // a word in braces is meant as a token
        {"a{1}b/{yyyy}", P::kUnknownToken},
        {"{YYY}/{MM}", P::kUnknownToken},
        {"{YYYY}/{hh}", P::kUnknownToken},  // the tokens of names alone are no folder's
        {"{name}", P::kUnknownToken},
        {"/{YYYY}", P::kAbsolute},
        {"//srv/{YYYY}", P::kAbsolute},
        {"..", P::kDotName},
        {"{YYYY}/../../etc", P::kDotName},
        {"{YYYY}/..", P::kDotName},
        {"./{YYYY}", P::kDotName},
        {"{YYYY}//{MM}", P::kEmptyName},
        {"{YYYY}/", P::kEmptyName},
        {"{YYYY}\n/{MM}", P::kBadCharacter},
        {"{YYYY}\r", P::kBadCharacter},
        {std::string("{YYYY}\0/..", 10), P::kBadCharacter},
        {std::string(256, 'a'), P::kTooLong},
        {std::string(255, 'a') + "/{DD}", P::kNone},
        {std::string(kPathCapacity + 1, 'a'), P::kTooLong},
        // The limits hold for the folders' names, a token counted by the digits it gives.
        {"{YYYY}" + std::string(251, 'a'), P::kNone},
        {std::string(249, 'a') + "{MM}{DD}{YY}", P::kNone},
        {"{YYYY}" + std::string(252, 'a'), P::kTooLong},
        {std::string(250, 'a') + "{MM}{DD}{YY}", P::kTooLong},
        {fifteenNames + std::string(255, 'b'), P::kNone},
        {fifteenNames + "{YYYY}" + std::string(251, 'b'), P::kNone},
        {fifteenNames + std::string(255, 'b') + "/{DD}", P::kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(CheckFolderPattern(c.pattern), c.problem);
    }
}

// Numbers are padded with zeros to the token's width, so the year 987 gives "0987". In
// "{YYYY}{{MM}}" the inner pair makes the token and the outer braces stay as text.
TEST(FolderPattern, TokensGiveTheDatesDigitsAndTextStaysAsWritten) {
    struct Case {
        std::string pattern;
        PackedDate date;
        std::string folders;
    };
    const Case cases[] = {
        {"{YYYY}/{YYYY}-{MM}-{DD}", PackDate(2026, 12, 16), "2026/2026-12-16"},
        {"{YYYY}/{MM}-{DD}", PackDate(2024, 2, 29), "2024/02-29"},
        {"{YY}{MM}{DD}", PackDate(2005, 1, 9), "050109"},
        {"{YYYY}", PackDate(987, 1, 1), "0987"},
        {"写真 {YYYY}年/{MM}月{DD}日", PackDate(2026, 7, 4), "写真 2026年/07月04日"},
        {"{YYYY}{{MM}}", PackDate(2026, 3, 5), "2026{03}"},
        {"{x-1}/{", PackDate(2026, 3, 5), "{x-1}/{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Expansion is tested on accepted patterns alone; a refused one ends the test here.
        ASSERT_EQ(CheckFolderPattern(c.pattern), P::kNone);
        EXPECT_EQ(ExpandFolderPattern(c.pattern, c.date), c.folders);
    }
}

TEST(FolderPattern, ATargetTakesOnlyAPatternThatIsNotRefused) {
    JobTables tables;
    DestinationFields fields;
    fields.folder = "/photos";
    fields.folderPattern = "{YYYY}/{MM}";
    StoreTargetFields(tables, 2, fields);
    EXPECT_EQ(tables.targets()[2].folderPattern, "{YYYY}/{MM}");

    // The refusal concerns the pattern alone: the target keeps its earlier one while the new
    // folder is stored.
    fields.folderPattern = "{YYYY}/../..";
    fields.folder = "/elsewhere";
    StoreTargetFields(tables, 2, fields);
    EXPECT_EQ(tables.targets()[2].folderPattern, "{YYYY}/{MM}");
    EXPECT_EQ(tables.targets()[2].folder, "/elsewhere");  // the other fields are taken

    // Empty is a valid pattern, so it replaces the stored one where the refused pattern did not.
    fields.folderPattern.clear();
    StoreTargetFields(tables, 2, fields);
    EXPECT_EQ(tables.targets()[2].folderPattern, "");
    DestinationFields shown;
    tables.targets()[2].folderPattern = "{DD}";
    LoadTargetFields(tables, 2, shown);
    EXPECT_EQ(shown.folderPattern, "{DD}");
}

}  // namespace
}  // namespace pelkano
