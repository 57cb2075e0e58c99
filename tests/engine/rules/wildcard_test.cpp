// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rules/wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/text.h"

namespace pelkano {
namespace {

// The matching rule written down step by step, recursively: the model the linear matcher must
// agree with on every pattern and text.
bool RecursiveMatch(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern[0] == '*') {
        if (pattern.size() == 1) {
            return true;
        }
        for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
            if (RecursiveMatch(pattern.substr(1), text.substr(pos))) {
                return true;
            }
        }
        return false;
    }
    if (text.empty()) {
        return false;
    }
    const std::size_t tLen = CharLength(text, 0);
    if (pattern[0] == '?') {
        return RecursiveMatch(pattern.substr(1), text.substr(tLen));
    }
    const std::size_t pLen = CharLength(pattern, 0);
    if (pLen != tLen) {
        return false;
    }
    if (pLen == 1) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (upper(pattern[0]) != upper(text[0])) {
            return false;
        }
    } else if (pattern.substr(0, pLen) != text.substr(0, tLen)) {
        return false;
    }
    return RecursiveMatch(pattern.substr(pLen), text.substr(tLen));
}

TEST(WildcardTest, Cases) {
    struct Case {
        std::string_view pattern;
        std::string_view text;
        bool matches;
    };
    const Case cases[] = {
        // Letter case, "?" counting, the whole text must match.
        {"*.JPG", "Photo.Jpg", true},
        {"*.jpg", "Photo.Jpg", true},
        {"*.jpg", "Photo.JPG", true},
        {"IMG_????.jpg", "IMG_0001.jpg", true},
        {"IMG_????.jpg", "IMG_01.jpg", false},
        {"photo?.jpg", "photo.jpg", false},
        {"photo", "photo.jpg", false},
        {"photo.jpg", "photo", false},
        {"*/DCIM", "/Camera/DCIM", true},
        {"*/DCIM", "/Camera/DCIM/100", false},
        {"*/dcim/*", "/Camera/DCIM/100", true},
        // Only ASCII letters ignore case.
        {"É.jpg", "é.jpg", false},
        {"[a]", "[A]", true},
        {"@", "`", false},
        // "*" at the end, alone, doubled.
        {"a*", "a", true},
        {"a*", "abc", true},
        {"*", "", true},
        {"*", "x", true},
        {"**", "x", true},
        {"**", "", false},
        {"a**", "a", false},  // a "*" with pattern behind it never matches at the end of the text
        {"a**", "ab", true},
        {"*a*", "a", true},
        {"*a*", "bb", false},
        {"*a**", "a", false},
        {"*a**", "ab", true},
        {"*?", "x", true},
        {"*?", "", false},
        // Empty pattern.
        {"", "", true},
        {"", "a", false},
        // Multibyte characters: "?" takes a whole character, whatever its length.
        {"?.txt", "あ.txt", true},
        {"??.txt", "あ.txt", false},
        {"?.txt", "é.txt", true},
        {"?.txt", "😀.txt", true},
        {"写真*", "写真0001.jpg", true},
        {"*真?", "写真あ", true},
        {"*真?", "写真", false},
        {"a?b",
         "a\xE3\x81"
         "b",
         false},  // a cut sequence is two one-byte characters
        {"a??b",
         "a\xE3\x81"
         "b",
         true},
        // A lone byte of the pattern never matches the first byte of a text's character.
        {"*\xE3*", "x\xE3\x81\x82y", false},
        {"*\xE3*", "x\xE3y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"");
        EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.matches);
        EXPECT_EQ(RecursiveMatch(c.pattern, c.text), c.matches);
    }
}

TEST(WildcardTest, PathologicalPatternOnLongName) {
    const std::string name(255, 'a');
    EXPECT_FALSE(MatchWildcard("*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(MatchWildcard("*a*a*a*a*a*a*a*a", name));
    EXPECT_TRUE(MatchWildcard("*a*a*a*a*a*a*a*b", name + "b"));
}

// Pieces that build patterns and texts: ASCII of both cases, the wildcards, well-formed sequences
// of 2, 3 and 4 bytes, and bytes that join or break sequences when they meet (a lone lead byte, a
// lone continuation byte, a byte that is never valid).
const std::vector<std::string> kPatternPieces = {"a", "A", "b",  ".", "*",    "*",    "?",
                                                 "?", "é", "あ", "😀", "\xE3", "\x81", "\xFF"};
const std::vector<std::string> kTextPieces = {"a", "A",    "b",    "B",    ".",    "é",       "あ",
                                              "😀", "\xE3", "\x81", "\x82", "\xFF", "\xE3\x81"};

std::string Build(const std::vector<std::string>& pieces, std::size_t count, std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += pieces[pick(rng)];
    }
    return out;
}

TEST(WildcardTest, AgreesWithRecursiveRuleOnGeneratedPairs) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> patternLength(0, 7);
    std::uniform_int_distribution<std::size_t> textLength(0, 9);
    int matches = 0;
    constexpr int kPairs = 300000;
    for (int i = 0; i < kPairs; ++i) {
        const std::string pattern = Build(kPatternPieces, patternLength(rng), rng);
        const std::string text = Build(kTextPieces, textLength(rng), rng);
        const bool expected = RecursiveMatch(pattern, text);
        matches += expected ? 1 : 0;
        if (MatchWildcard(pattern, text) != expected) {
            ADD_FAILURE() << "pattern \"" << pattern << "\" text \"" << text << "\" expected "
                          << expected;
            break;
        }
    }
    // Enough of both outcomes that the comparison means something.
    EXPECT_GT(matches, kPairs / 50);
    EXPECT_LT(matches, kPairs - kPairs / 50);
}

// Every pattern and text up to four pieces over small alphabets, so each short arrangement of
// stars, question marks, trailing star runs and split sequences is met at least once.
TEST(WildcardTest, AgreesWithRecursiveRuleExhaustively) {
    const std::vector<std::string> patternAlphabet = {"a", "*", "?", "あ", "\xE3"};
    const std::vector<std::string> textAlphabet = {"A", "b", "あ", "\xE3", "\x81\x82"};
    auto all = [](const std::vector<std::string>& alphabet, std::size_t maxCount) {
        std::vector<std::string> out = {""};
        std::size_t begin = 0;
        for (std::size_t n = 1; n <= maxCount; ++n) {
            const std::size_t end = out.size();
            for (std::size_t i = begin; i < end; ++i) {
                for (const std::string& piece : alphabet) {
                    out.push_back(out[i] + piece);
                }
            }
            begin = end;
        }
        return out;
    };
    const std::vector<std::string> patterns = all(patternAlphabet, 4);
    const std::vector<std::string> texts = all(textAlphabet, 4);
    int mismatches = 0;
    for (const std::string& pattern : patterns) {
        for (const std::string& text : texts) {
            if (MatchWildcard(pattern, text) != RecursiveMatch(pattern, text) &&
                ++mismatches <= 5) {
                ADD_FAILURE() << "pattern \"" << pattern << "\" text \"" << text << "\"";
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace pelkano
