// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/name_tokens.h"

#include <gtest/gtest.h>

#include "model/job_tables.h"

namespace pelkano {
namespace {

// 2026-12-16 14:30:12.
constexpr NameMoment kTaken{2026, 12, 16, 14, 30, 12};

std::string Sequential(const std::string& head, const std::string& foot, int32_t digits,
                       int32_t counter, const NameTokenValues& values, std::string_view extension,
                       NameRules rules = {}) {
    Target t;
    t.numbering = 1;
    t.digits = digits;
    t.head = head;
    t.foot = foot;
    std::string out = "/dst/";
    EXPECT_TRUE(AppendSequentialName(out, t, FindNameStyle(t, rules), counter, values, extension));
    return out.substr(5);
}

TEST(NameTokens, TokensGiveTheMomentAndTheStemAndAllOtherTextStaysAsTyped) {
    struct Case {
        std::string head;
        std::string foot;
        std::string extension;
        std::string expected;
    };
    const Case cases[] = {
        // Prefixes stored before tokens existed mean what they meant, byte for byte.
        {"IMG", "", ".JPG", "IMG0001.JPG"},
        {"{x}", "{", ".JPG", "{x}0001{.JPG"},
        {"}{", "{}", "", "}{0001{}"},
        {"{yyyy}{HH}", "{NAME}", ".jpg", "{yyyy}{HH}0001{NAME}.jpg"},
        {"{YYY}{name", "name}{M}", ".jpg", "{YYY}{name0001name}{M}.jpg"},
        {"写真{", "\xff}", ".jpg", "写真{0001\xff}.jpg"},
        // Each token.
        {"{YYYY}{MM}{DD}_", "", ".JPG", "20261216_0001.JPG"},
        {"{YYYY}{MM}{DD}-{hh}{mm}{ss}_", "", ".CR2", "20261216-143012_0001.CR2"},
        {"{YY}", "", ".jpg", "260001.jpg"},
        {"{name}_", "", ".CR2", "IMG_4512_0001.CR2"},
        {"", "-{name}", ".xmp", "0001-IMG_4512.xmp"},
        {"{name}-", "-{name}", "", "IMG_4512-0001-IMG_4512"},
        // Text around tokens, and braces that hold one.
        {"{{MM}}", "{ss}}", ".jpg", "{12}000112}.jpg"},
        {"{YYYY}年{MM}月", "", ".png", "2026年12月0001.png"},
    };
    const NameTokenValues values{kTaken, "IMG_4512"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head + " | " + c.foot);
        EXPECT_EQ(Sequential(c.head, c.foot, 4, 1, values, c.extension), c.expected);
    }
}

TEST(NameTokens, TheMomentIsShownInFixedWidths) {
    struct Case {
        NameMoment moment;
        std::string expected;
    };
    const Case cases[] = {
        {{2005, 1, 9, 0, 0, 0}, "2005-05-01-09_00.00.00"},
        {{987, 2, 3, 4, 5, 6}, "0987-87-02-03_04.05.06"},
        {{2024, 2, 29, 23, 59, 60}, "2024-24-02-29_23.59.60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string out;
        AppendNameTokens(out, "{YYYY}-{YY}-{MM}-{DD}_{hh}.{mm}.{ss}", NameTokenValues{c.moment, ""},
                         NameRules{}, false);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(NameTokens, AStemNeverBringsACharacterTheDestinationRefuses) {
    struct Case {
        std::string stem;
        bool fat;
        std::string foot;      // the suffix, with no extension after it
        std::string expected;  // prefix "{name}_" and suffix foot, digits 2
    };
    const Case cases[] = {
        // "/" and NUL nowhere.
        {std::string("a/b\0c", 5), false, "", "a_b_c_01"},
        // What ext4 takes stays; FAT and exFAT take none of : * ? " < > | \ and control characters.
        {"a:b*c?d\"e<f>g|h\\i\x01j\x1f", false, "", "a:b*c?d\"e<f>g|h\\i\x01j\x1f_01"},
        {"a:b*c?d\"e<f>g|h\\i\x01j\x1f", true, "", "a_b_c_d_e_f_g_h_i_j__01"},
        {"写真:1", true, "", "写真_1_01"},
        // Trailing dots and spaces, which FAT drops, only where the stem ends the name.
        {"end. .", true, "", "end. ._01"},
        {"end. .", true, "-{name}", "end. ._01-end___"},
        {"end. .", false, "-{name}", "end. ._01-end. ."},
        {"end.", true, "-{name}.", "end._01-end.."},  // a dot typed stays as typed
        {"...", true, "{name}", "..._01___"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Sequential("{name}_", c.foot, 2, 1, NameTokenValues{kTaken, c.stem}, "",
                             NameRules{c.fat}),
                  c.expected);
    }
    // With an extension after it, the suffix's stem ends nothing.
    EXPECT_EQ(
        Sequential("", "-{name}", 2, 1, NameTokenValues{kTaken, "end."}, ".jpg", NameRules{true}),
        "01-end..jpg");
}

TEST(NameTokens, TheStyleSaysWhichTokensATargetUses) {
    Target t;
    t.numbering = 1;
    t.head = "{YYYY}{name}{x}";
    t.foot = "{name}{name}";
    NameStyle style = FindNameStyle(t, NameRules{});
    EXPECT_TRUE(style.head.moment);
    EXPECT_EQ(style.head.stems, 1);
    EXPECT_FALSE(style.foot.moment);
    EXPECT_EQ(style.foot.stems, 2);
    t.head = "{x}{yyyy}IMG";
    EXPECT_FALSE(FindNameStyle(t, NameRules{}).head.any());
    // A target that keeps the files' own names uses no tokens.
    t.numbering = 0;
    t.head = "{YYYY}";
    style = FindNameStyle(t, NameRules{});
    EXPECT_FALSE(style.head.any() || style.foot.any());
}

TEST(NameTokens, AWidthNoNameCanHoldMakesNoName) {
    Target t;
    t.numbering = 1;
    t.head = "{YYYY}";
    t.digits = 300;
    std::string out;
    EXPECT_FALSE(
        AppendSequentialName(out, t, FindNameStyle(t, {}), 1, NameTokenValues{kTaken, ""}, ""));
    t.digits = -4;  // a negative width pads on the right, as it always has
    out.clear();
    EXPECT_TRUE(
        AppendSequentialName(out, t, FindNameStyle(t, {}), 7, NameTokenValues{kTaken, ""}, ".a"));
    EXPECT_EQ(out, "20267   .a");
}

}  // namespace
}  // namespace pelkano
