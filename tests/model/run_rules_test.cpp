// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/run_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelkano {

// Failures show the rules as text rather than as bytes.
void PrintTo(const Bounds& b, std::ostream* os) {
    *os << std::hex << b.least << "..";
    // An open range ends after the dots. Hexadecimal keeps the parts of a packed date apart: from
    // 2005-07-01 on prints as 7d50701.. with 7d5 for the year.
    if (b.most) {
        *os << *b.most;
    }
    *os << std::dec;
}

// A limit prints as count, "u", unit, so SizeLimit{1, 10} reads 10u1; a dash means that there is
// no limit.
void PrintTo(const std::optional<SizeLimit>& limit, std::ostream* os) {
    if (limit) {
        *os << limit->count << "u" << limit->unit;
    } else {
        *os << "-";
    }
}

// The variant's index comes first, so a condition that has no branch below, such as AnyFile, still
// shows which alternative it is.
void PrintTo(const RuleCondition& condition, std::ostream* os) {
    *os << "#" << condition.index() << " ";
    if (const auto* p = std::get_if<PatternCondition>(&condition)) {
        *os << static_cast<int>(p->subject) << " '" << p->pattern << "'";
    } else if (const auto* e = std::get_if<ExtensionCondition>(&condition)) {
        *os << "'" << e->list << "'";
    } else if (const auto* s = std::get_if<SizeCondition>(&condition)) {
        PrintTo(s->least, os);
        *os << " ";
        PrintTo(s->most, os);
    } else if (const auto* d = std::get_if<DateCondition>(&condition)) {
        *os << static_cast<int>(d->subject) << " ";
        // Bounds switch the stream to hexadecimal and back to decimal; without the way back, a
        // digest's line number in a later condition would print in hexadecimal.
        PrintTo(d->days, os);
    } else if (const auto* i = std::get_if<ImageCondition>(&condition)) {
        *os << static_cast<int>(i->subject) << " ";
        PrintTo(i->pixels, os);
    } else if (const auto* g = std::get_if<DigestCondition>(&condition)) {
        *os << "'" << g->path << "' " << g->leadingOnly << g->thumbnails << " @" << g->line;
    }
}

// gtest finds this overload through the namespace of its argument, so it has to stay in pelkano
// and out of the unnamed namespace below. It calls the other overloads itself; a disabled rule
// with action -4 and one digest condition prints as "off -4 {", the condition, ";" and " }".
void PrintTo(const RunRule& rule, std::ostream* os) {
    *os << (rule.enabled ? "on " : "off ") << rule.action << " {";
    for (const RuleCondition& c : rule.conditions) {
        *os << " ";
        PrintTo(c, os);
        *os << ";";
    }
    *os << " }";
}

namespace {

constexpr int32_t kTarget0 = kActionFirstTarget;

// Builds a line that opens a rule; the rule takes its action from this line and from no
// continuation.
RuleItem First(int32_t action, int32_t kind, uint32_t low, uint32_t high, std::string text) {
    return RuleItem{RuleItem::kEnabledRule, action, kind, low, high, std::move(text)};
}
// A continuation line; its action field is never read, so it is set to something to ignore.
RuleItem And(int32_t kind, uint32_t low, uint32_t high, std::string text) {
    return RuleItem{RuleItem::kContinuation, 99, kind, low, high, std::move(text)};
}

Bounds Between(uint32_t least, uint32_t most) {
    return Bounds{least, most};
}
// This is what a stored high value of 0 turns into, whereas a stored low value of 0 stays a least
// of 0.
Bounds AtLeast(uint32_t least) {
    return Bounds{least, std::nullopt};
}

// Compares whole results, so grouping, order and each field count. A lead of 0 or more opens a
// rule, and a negative lead adds a condition to the rule above. A digest condition also keeps the
// index of its line in the whole table, left-out lines included: after two stray lines and a first
// line, the digest has index 3 although it is the second condition of its rule.
TEST(RunRulesOf, EachLineBecomesTheConditionItsKindDescribes) {
    struct Case {
        const char* what;
        std::vector<RuleItem> lines;
        std::vector<RunRule> expected;
    };
    // A size bound holds its unit in the top two bits and its count in the lower 30, so
    // MakeSizeBound(3, 0) is nonzero and still sets no limit. On a digest line, low and high are
    // two switches. A height from 0xFFFFFFFF to 480 is passed on as stored, although no image can
    // meet it.
    const Case cases[] = {
        {"empty table", {}, {}},
        {"every kind, bounds and texts as stored",
         {First(kTarget0 + 2, kKindFileName, 7, 9, "IMG_*.JPG"),
          And(kKindFolderName, 0, 0, "*/DCIM"), And(kKindPathName, 0, 0, "/media/*/a.jpg"),
          And(kKindExtension, 3, 4, "jpg;PNG,,"),
          And(kKindSize, MakeSizeBound(1, 10), MakeSizeBound(2, 20), "10kB以上 20MB以下"),
          And(kKindCreated, PackDate(2005, 7, 1), 0, "2005年7月1日から"),
          And(kKindUpdated, 0, PackDate(2005, 7, 31), ""),
          And(kKindWidth, 640, 0, "画像 幅 640以上 0以下"), And(kKindHeight, 0xFFFFFFFFu, 480, ""),
          And(kKindDigest, 1, 0, "/a/b.dgt"),
          And(kKindCaptured, PackDate(2022, 8, 1), PackDate(2022, 11, 9), "")},
         {RunRule{
             true,
             kTarget0 + 2,
             {PatternCondition{PatternSubject::kFileName, "IMG_*.JPG"},
              PatternCondition{PatternSubject::kFolderPath, "*/DCIM"},
              PatternCondition{PatternSubject::kFullPath, "/media/*/a.jpg"},
              ExtensionCondition{"jpg;PNG,,"}, SizeCondition{SizeLimit{1, 10}, SizeLimit{2, 20}},
              DateCondition{DateSubject::kCreated, AtLeast(PackDate(2005, 7, 1))},
              DateCondition{DateSubject::kUpdated, Between(0, PackDate(2005, 7, 31))},
              ImageCondition{ImageSubject::kWidth, AtLeast(640)},
              ImageCondition{ImageSubject::kHeight, Between(0xFFFFFFFFu, 480)},
              DigestCondition{"/a/b.dgt", true, false, 9},
              DateCondition{DateSubject::kCaptured,
                            Between(PackDate(2022, 8, 1), PackDate(2022, 11, 9))}}}}},
        {"odd values",
         {First(kActionTrash, kKindSize, MakeSizeBound(3, 0), MakeSizeBound(2, 0), "x"),
          And(kKindSize, MakeSizeBound(0, 0x3FFFFFFF), 0, ""), And(kKindWidth, 0, 0, ""),
          And(kKindDigest, 5, 0xFFFFFFFFu, "rel/a.dgt"), And(kKindDigest, 0, 1, ""),
          And(-1, 1, 1, "x"), And(11, 0, 0, ""), And(1000, 5, 5, "")},
         {RunRule{true,
                  kActionTrash,
                  {// A unit with a count of 0 sets no limit.
                   SizeCondition{std::nullopt, std::nullopt},
                   SizeCondition{SizeLimit{0, 0x3FFFFFFF}, std::nullopt},
                   ImageCondition{ImageSubject::kWidth, AtLeast(0)},
                   // Any nonzero value ticks a digest option; an empty text names no file.
                   DigestCondition{"rel/a.dgt", true, true, 3}, DigestCondition{"", false, true, 4},
                   // Kinds no editor writes hold for every file.
                   AnyFile{}, AnyFile{}, AnyFile{}}}}},
        {"continuation lines join the rule above; those before any first line are left out",
         {And(kKindFileName, 0, 0, "stray"), And(kKindDigest, 0, 0, "stray.dgt"),
          First(kActionDelete, kKindFileName, 0, 0, "a"), And(kKindDigest, 0, 0, "d.dgt"),
          First(kActionIgnore, kKindExtension, 0, 0, "jpg")},
         {RunRule{true,
                  kActionDelete,
                  {PatternCondition{PatternSubject::kFileName, "a"},
                   DigestCondition{"d.dgt", false, false, 3}}},
          RunRule{true, kActionIgnore, {ExtensionCondition{"jpg"}}}}},
        {"only continuation lines", {And(kKindFileName, 0, 0, "a"), And(kKindSize, 1, 2, "")}, {}},
        {"disabled rules are kept with their action; any lead above 0 is enabled, any below 0 "
         "continues",
         {RuleItem{RuleItem::kDisabledRule, kActionDelete, kKindFileName, 0, 0, "*"},
          And(kKindExtension, 0, 0, ""), RuleItem{2, kTarget0, kKindFolderName, 0, 0, "/x"},
          RuleItem{-7, 5, kKindPathName, 0, 0, "/x/*"},
          RuleItem{RuleItem::kDisabledRule, -4, kKindDigest, 0, 0, "off.dgt"}},
         {RunRule{false,
                  kActionDelete,
                  {PatternCondition{PatternSubject::kFileName, "*"}, ExtensionCondition{""}}},
          RunRule{true,
                  kTarget0,
                  {PatternCondition{PatternSubject::kFolderPath, "/x"},
                   PatternCondition{PatternSubject::kFullPath, "/x/*"}}},
          RunRule{false, -4, {DigestCondition{"off.dgt", false, false, 4}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunRulesOf(c.lines), c.expected);
    }
}

}  // namespace
}  // namespace pelkano
