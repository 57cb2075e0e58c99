// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelkano {
namespace {

TEST(Text, CharLengthFollowsUtf8Sequences) {
    struct Case {
        std::string text;
        std::size_t expected;
    };
    const Case cases[] = {
        {"a", 1},
        {"\xC3\xA9", 2},          // é
        {"\xE8\xA1\xA8", 3},      // 表
        {"\xF0\x9F\x93\xB7", 4},  // camera emoji
        {"\xE8\xA1", 1},          // cut short: the lead byte stands alone
        {"\x80", 1},              // stray continuation byte
        {"\xC0\x80", 1},          // overlong form
        {"\xED\xA0\x80", 1},      // surrogate
        {"\xE8"
         "a"
         "\xA8",
         1},  // continuation missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CharLength(c.text, 0), c.expected);
    }
    EXPECT_EQ(CharLength("ab", 2), 0u);
}

TEST(Text, CutToCapacityNeverSplitsACharacter) {
    const std::string head = "IMG_\xE5\x86\x99\xE7\x9C\x9F";  // IMG_写真: 4 + 3 + 3 bytes
    EXPECT_EQ(CutToCapacity(head, 10), head);
    EXPECT_EQ(CutToCapacity(head, 9), "IMG_\xE5\x86\x99");
    EXPECT_EQ(CutToCapacity(head, 8), "IMG_\xE5\x86\x99");
    EXPECT_EQ(CutToCapacity(head, 7), "IMG_\xE5\x86\x99");
    EXPECT_EQ(CutToCapacity(head, 6), "IMG_");
    EXPECT_EQ(CutToCapacity(std::string(40, 'x'), 30), std::string(30, 'x'));
}

TEST(Text, FindCharStepsOverMultibyteCharacters) {
    EXPECT_EQ(FindChar("a.b.c", '.'), 1u);
    EXPECT_EQ(FindLastChar("a.b.c", '.'), 3u);
    EXPECT_EQ(FindChar("abc", '.'), kNoPosition);
    EXPECT_EQ(FindLastChar("", '.'), kNoPosition);
    // A non-ASCII byte is found only where it starts a character, never inside one.
    const std::string text = "\xE8\xA1\xA8\xA1";  // 表 then a stray 0xA1
    EXPECT_EQ(FindChar(text, '\xA1'), 3u);
    EXPECT_EQ(FindLastChar(text, '\xA1'), 3u);
}

TEST(Text, ReadNumberIsLenient) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"42", 42},
        {" 42x", 42},
        {"\t-7", -7},
        {"+5", 5},
        {"", 0},
        {"x1", 0},
        {"- 1", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-1073741819", -1073741819},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadNumber(c.text), c.expected);
    }
}

TEST(Text, PackedDatesOrderByCalendarAndShowAsFields) {
    EXPECT_LT(PackDate(2004, 12, 31), PackDate(2005, 1, 1));
    EXPECT_EQ(PackDate(2005, 7, 26), (2005u << 16) | (7u << 8) | 26u);
    EXPECT_EQ(ReadDateFields("2005", " 7", "26x"), PackDate(2005, 7, 26));
    EXPECT_EQ(ReadDateFields("", "x", ""), 0u);
    const auto fields = ShowDateFields(PackDate(2004, 2, 1));
    EXPECT_EQ(fields[0], "2004");
    EXPECT_EQ(fields[1], "2");
    EXPECT_EQ(fields[2], "1");
    EXPECT_EQ(ShowDateFields(0)[0], "0");
}

TEST(Text, AsciiCaseInsensitiveComparisonLeavesOtherBytesExact) {
    EXPECT_TRUE(EqualsIgnoreAsciiCase("JPG", "jpg"));
    EXPECT_TRUE(EqualsIgnoreAsciiCase("[target 0]", "[Target 0]"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("jpg", "jpeg"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\xA9", "\xC3\x89"));  // é vs É: not ASCII
    EXPECT_TRUE(EqualsIgnoreAsciiCase("@[`{", "@[`{"));  // the bytes around A-Z fold to nothing
    EXPECT_FALSE(EqualsIgnoreAsciiCase("@", "`"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("[", "{"));
    EXPECT_EQ(AsciiLower("IMG_0001.JPG \xC3\x89\xE6\x97\xA5"), "img_0001.jpg \xC3\x89\xE6\x97\xA5");
}

// Names as a file manager lists them by name: each one comes before the next.
const std::vector<std::string>& OrderedNames() {
    static const std::vector<std::string> ordered = {
        "",
        "0",
        "00",  // the same value as "0": the bytes decide
        "1",
        "01a",  // after "1", which ends first
        "1a",
        "2",
        "10",
        "18446744073709551616",  // beyond 64 bits: compared digit by digit
        "99999999999999999999",
        "a",
        "a0",
        "a01",  // "a01" and "a1" have the same value: "0" before "1"
        "a1",
        "a9b",
        "a10",
        "a10b",
        "a_",  // "_" (0x5F) after the digits, before the letters (folded to 0x61-0x7A)
        "A_b",
        "aB",
        "DSC00001.JPG",
        "img_0001.jpg",
        "IMG_0002.JPG",  // the same but for case: "I" (0x49) before "i" (0x69)
        "img_0002.jpg",
        "IMG_0009.JPG",
        "IMG_0010.JPG",
        "IMG_0937.JPG",
        "IMG_1000",
        "IMG_1000.JPG",
        "IMG_A.JPG",
        "img_b.jpg",
        "P1010001.JPG",
        "P1010001.JPG~",
        "zz",
        "\xC3\xA9t\xC3\xA9",  // bytes above ASCII after every ASCII byte
        "\xE6\x97\xA5",
    };
    return ordered;
}

TEST(Text, NamesOrderByDigitValueThenCaseThenBytes) {
    const std::vector<std::string>& ordered = OrderedNames();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        SCOPED_TRACE(ordered[i]);
        EXPECT_EQ(CompareNames(ordered[i], ordered[i]), 0);
        for (std::size_t k = i + 1; k < ordered.size(); ++k) {
            EXPECT_LT(CompareNames(ordered[i], ordered[k]), 0) << ordered[k];
            EXPECT_GT(CompareNames(ordered[k], ordered[i]), 0) << ordered[k];
        }
    }
}

// Sorting by key, then by bytes, is CompareNames's order: on the names above, and on every pair
// of many names made of the bytes that matter (digits with and without leading zeros, letters of
// both cases, the bytes on either side of the digits and letters, bytes above ASCII).
TEST(Text, SortKeysOrderNamesAsCompareNamesDoes) {
    const auto keyOrder = [](const std::string& a, const std::string& b) {
        std::string ka;
        std::string kb;
        AppendNameSortKey(a, ka);
        AppendNameSortKey(b, kb);
        const int byKey = ka.compare(kb);
        const int order = byKey != 0 ? byKey : a.compare(b);
        return (order > 0) - (order < 0);
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    const std::vector<std::string>& ordered = OrderedNames();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t k = 0; k < ordered.size(); ++k) {
            EXPECT_EQ(keyOrder(ordered[i], ordered[k]), sign(CompareNames(ordered[i], ordered[k])))
                << ordered[i] << " / " << ordered[k];
        }
    }
    const std::string alphabet = std::string("0019aAzZ_./:@`{~") + "\x7F\xC3\xA9";
    std::vector<std::string> names;
    uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int n = 0; n < 400; ++n) {
        std::string name;
        for (uint32_t len = next() % 7; len > 0; --len) {
            name.push_back(alphabet[next() % alphabet.size()]);
        }
        names.push_back(name);
    }
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            ASSERT_EQ(keyOrder(a, b), sign(CompareNames(a, b))) << a << " / " << b;
        }
    }
}

}  // namespace
}  // namespace pelkano
