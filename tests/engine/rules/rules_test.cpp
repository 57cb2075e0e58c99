// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rules/rules.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/clock.h"
#include "tests/support/image_headers.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

// The first line of a rule (enabled or not), carrying its first condition.
RuleItem Rule(int32_t action, int32_t kind, uint32_t low = 0, uint32_t high = 0,
              std::string text = {}, bool enabled = true) {
    // The first field marks the line: 1 starts an enabled rule, 0 a disabled one, and -1 continues
    // the rule above.
    return RuleItem{enabled ? 1 : 0, action, kind, low, high, std::move(text)};
}
RuleItem Disabled(int32_t action, int32_t kind, std::string text = {}) {
    return Rule(action, kind, 0, 0, std::move(text), false);
}
// A further condition of the rule above it.
RuleItem And(int32_t kind, uint32_t low = 0, uint32_t high = 0, std::string text = {}) {
    // The action is decided by the rule's first line, so the 0 here carries no meaning.
    return RuleItem{-1, 0, kind, low, high, std::move(text)};
}

// The condition of a table of one first line, as a run takes it.
template <typename Condition>
Condition ConditionOfLine(const RuleItem& line) {
    // Returned by value, since the rules built here are gone at the end. A line that yields no
    // condition, or one of another type than asked for, throws and fails the test.
    const std::vector<RunRule> rules = RunRulesOf({line});
    return std::get<Condition>(rules.at(0).conditions.at(0));
}

// Actions from this value up name a target, so kTarget0 + 1 is the second one.
constexpr int32_t kTarget0 = kActionFirstTarget;
// A kind no editor makes: it holds for every file.
constexpr int32_t kHolds = 11;

// One condition with its bounds, tested alone on one file of the fixture's folder.
struct BoundCase {
    int32_t kind;
    // Bounds as a rule line stores them. Their meaning depends on the kind: pixels, packed dates
    // or sizes with a unit. A 0 sets no limit on that side.
    uint32_t low, high;
    const char* name;
    bool holds;
};

// Evaluates rule tables on files of a temporary folder, which are reached through an open
// descriptor of that folder. The metadata reader is shared by the evaluations of one test, so a
// test with several files also shows that nothing of one file leaks into the next.
class RulesTest : public ::testing::Test {
  protected:
    void SetUp() override { dirFd_ = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY); }
    void TearDown() override { ::close(dirFd_); }

    int32_t Evaluate(const std::vector<RuleItem>& rules, const std::string& name,
                     const std::string& folderPath) {
        name_ = name;
        FileFacts facts;
        // The folder path is text for the folder and path patterns, while files are looked up
        // through the descriptor. That is why tests can pass folders such as /Camera/DCIM that
        // don't exist.
        facts.Reset(dirFd_, name_, folderPath);
        return EvaluateRules(RunRulesOf(rules), facts, *probe);
    }
    // Uses the real path of the temporary folder, for tests whose conditions are about the file
    // itself.
    int32_t Evaluate(const std::vector<RuleItem>& rules, const std::string& name) {
        return Evaluate(rules, name, dir.path());
    }
    void ExpectEach(std::span<const BoundCase> cases) {
        for (const BoundCase& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.kind << " " << std::hex << c.low << ".." << c.high << " " << c.name);
            // With a single rule the answer is its action if the condition holds and -1, no rule
            // decided, if it doesn't.
            EXPECT_EQ(Evaluate({Rule(kActionTrash, c.kind, c.low, c.high)}, c.name),
                      c.holds ? kActionTrash : -1);
        }
    }

    TempDir dir;
    std::unique_ptr<MetadataReader> probe = std::make_unique<MetadataReader>();

  private:
    int dirFd_ = -1;
    std::string name_;
};

TEST_F(RulesTest, FirstEnabledRuleThatHoldsDecides) {
    dir.Write("photo.jpg", "x");
    struct Case {
        const char* what;
        std::vector<RuleItem> rules;
        int32_t expected;
    };
    // A rule reaches from its first line to the next line that isn't a continuation, and all its
    // conditions must hold. In "last condition fails", photo.jpg passes *.jpg and the kind that
    // holds for every file but fails x*, so the delete rule is dropped whole and the ignore rule
    // after it decides. Lines before any first line belong to no rule.
    const Case cases[] = {
        {"empty table", {}, -1},
        {"all rules disabled",
         {Disabled(kActionDelete, kHolds), Disabled(2, kKindFileName, "*")},
         -1},
        {"both hold: the earlier wins",
         {Rule(kActionTrash, kKindFileName, 0, 0, "*.jpg"), Rule(kActionDelete, kHolds)},
         kActionTrash},
        {"a disabled rule that would hold is passed over",
         {Disabled(kActionDelete, kKindFileName, "*"),
          Rule(kTarget0 + 1, kKindExtension, 0, 0, "jpg")},
         kTarget0 + 1},
        {"first condition fails, second would hold",
         {Rule(kActionDelete, kKindFileName, 0, 0, "*.png"), And(kKindExtension, 0, 0, "jpg")},
         -1},
        {"last condition fails",
         {Rule(kActionDelete, kKindFileName, 0, 0, "*.jpg"), And(kHolds),
          And(kKindFileName, 0, 0, "x*"), Rule(kActionIgnore, kHolds)},
         kActionIgnore},
        {"every condition holds",
         {Rule(kTarget0, kKindFileName, 0, 0, "PHOTO.*"), And(kKindExtension, 0, 0, "gif,JPG"),
          And(kKindFolderName, 0, 0, "/*")},
         kTarget0},
        {"lines before the first first line are ignored",
         {And(kKindFileName, 0, 0, "nothing"), And(kHolds), Rule(kActionTrash, kHolds)},
         kActionTrash},
        {"only lines before any first line", {And(kHolds)}, -1},
        {"the continuation of a disabled rule decides nothing",
         {Disabled(kActionDelete, kHolds), And(kHolds), Rule(kActionIgnore, kHolds)},
         kActionIgnore},
        {"a disabled first line ends the rule before it",
         {Rule(kActionTrash, kHolds), Disabled(kActionDelete, kKindFileName, "nothing")},
         kActionTrash},
        {"a digest line fails when the run has no digests to test it",
         {Rule(kActionDelete, kKindDigest), Rule(kActionIgnore, kHolds)},
         kActionIgnore},
        {"unknown kinds hold",
         {Rule(kActionTrash, kHolds, 1, 1, "x"), And(-1), And(1000, 5, 5)},
         kActionTrash},
        {"a lead above 1 is enabled too",
         {RuleItem{2, kActionTrash, kHolds, 0, 0, {}}},
         kActionTrash},
        {"a missing target is returned as stored", {Rule(kTarget0 + 500, kHolds)}, kTarget0 + 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Evaluate(c.rules, "photo.jpg"), c.expected);
    }
}

TEST_F(RulesTest, NamePatternsAndExtensionLists) {
    struct Case {
        int32_t kind;
        const char* text;
        const char* name;
        const char* folder;
        bool holds;
    };
    const Case cases[] = {
        {kKindFileName, "*.jpg", "Photo.JPG", "/a", true},
        {kKindFileName, "photo?.jpg", "photo.jpg", "/a", false},
        {kKindFileName, "", "photo.jpg", "/a", false},
        {kKindFolderName, "*/DCIM", "a.jpg", "/Camera/DCIM", true},
        {kKindFolderName, "*/DCIM", "a.jpg", "/Camera/DCIM/100", false},
        {kKindFolderName, "*", "a.jpg", "", true},  // files directly in "/"
        {kKindFolderName, "?*", "a.jpg", "", false},
        {kKindPathName, "/camera/*/IMG_????.jpg", "img_0001.JPG", "/Camera/DCIM", true},
        {kKindPathName, "/camera/*/IMG_????.jpg", "img_001.JPG", "/Camera/DCIM", false},
        {kKindPathName, "/a.jpg", "a.jpg", "", true},
        {kKindPathName, "*//a.jpg", "a.jpg", "", false},
        {kKindPathName, "*DCIM", "a.jpg", "/Camera/DCIM", false},
        {kKindExtension, "JPG,gif", "x.jpg", "/a", true},
        {kKindExtension, "JPG,gif", "x.jpeg", "/a", false},
        {kKindExtension, "png;GIF", "x.gif", "/a", true},
        {kKindExtension, "jpg", "jpg", "/a", false},
        {kKindExtension, "", "README", "/a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.kind << " " << c.text << " " << c.folder << " " << c.name);
        // Both bounds are 0, as these kinds look at the text alone.
        EXPECT_EQ(Evaluate({Rule(kActionDelete, c.kind, 0, 0, c.text)}, c.name, c.folder),
                  c.holds ? kActionDelete : -1);
    }
}

TEST_F(RulesTest, PathPatternOnAVeryLongFolderPath) {
    std::string folder;
    // The loop stops at 6006 bytes, well over the 4096 of PATH_MAX on Linux. A path joined in a
    // buffer of that size would lose its end, which is the part the patterns test.
    while (folder.size() < 6000) {
        folder += "/deeper";
    }
    folder += "/DCIM";
    // The * has to span many folders here, so it matches slashes too.
    EXPECT_EQ(Evaluate({Rule(kActionTrash, kKindPathName, 0, 0, "/deeper/*/DCIM/a.?pg")}, "a.jpg",
                       folder),
              kActionTrash);
    // Differs from the pattern above in the file name alone. It must fail, which shows that the
    // match really reaches the end of the long path.
    EXPECT_EQ(Evaluate({Rule(kActionTrash, kKindPathName, 0, 0, "/deeper/*/DCIM/b.?pg")}, "a.jpg",
                       folder),
              -1);
}

TEST(OutOfRangeTest, BoundsAreInclusiveAndZeroMeansNone) {
    struct Case {
        uint32_t low, high, value;
        bool out;
    };
    // The rows with 0x80000000 need unsigned comparison: read as a signed number that bound would
    // be negative, and 0x7FFFFFFF would wrongly count as above it. A value of 0 passes when there
    // is no low bound, and a high bound of 0 lets the largest value through.
    const Case cases[] = {
        {0, 0, 0, false},
        {0, 0, 0xFFFFFFFFu, false},
        {10, 20, 9, true},
        {10, 20, 10, false},
        {10, 20, 20, false},
        {10, 20, 21, true},
        {10, 0, 0xFFFFFFFFu, false},
        {0, 20, 0, false},
        {0x80000000u, 0, 0x7FFFFFFFu, true},
        {0, 0x80000000u, 0x80000001u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high << " " << c.value);
        // The bounds go through a stored rule line rather than straight into the test, so the step
        // that prepares a rule for a run is covered as well.
        const ImageCondition width =
            ConditionOfLine<ImageCondition>(RuleItem{1, 0, kKindWidth, c.low, c.high, {}});
        EXPECT_EQ(OutOfRange(width.pixels, c.value), c.out);
    }
}

TEST(SizeHoldsTest, SizesAreCutToWholeUnitsOfEachBound) {
    constexpr uint64_t kKiB = 1024;
    // The first argument of MakeSizeBound picks the unit: 0 for bytes, 1 for KiB, 2 for MiB and 3
    // for GiB. The second is the count.
    constexpr uint64_t kGiB = kKiB * kKiB * kKiB;
    struct Case {
        SizeBound low, high;
        uint64_t size;
        bool holds;
    };
    // The size is divided by the bound's unit and the rest dropped before comparing. With 10 to 20
    // KiB, 10239 bytes are 9 units and fail, 21503 are still 20 and pass, and 21504 are 21 and
    // fail. Each bound uses its own unit, so 2 GiB less one byte is 1 GiB for the upper bound
    // while the lower one counts it in MiB.
    const Case cases[] = {
        {MakeSizeBound(1, 10), MakeSizeBound(1, 20), 10239, false},
        {MakeSizeBound(1, 10), MakeSizeBound(1, 20), 10240, true},
        {MakeSizeBound(1, 10), MakeSizeBound(1, 20), 21503, true},
        {MakeSizeBound(1, 10), MakeSizeBound(1, 20), 21504, false},
        {MakeSizeBound(0, 100), MakeSizeBound(0, 100), 100, true},
        {MakeSizeBound(0, 100), MakeSizeBound(0, 100), 101, false},
        {MakeSizeBound(0, 0), MakeSizeBound(0, 0), 0, true},
        {MakeSizeBound(0, 0), MakeSizeBound(0, 0), 1ull << 62, true},
        // A unit with a count of 0 sets no limit.
        {MakeSizeBound(3, 0), MakeSizeBound(2, 0), 1, true},
        {MakeSizeBound(3, 1), 0, 4 * kGiB, true},
        {MakeSizeBound(3, 1), 0, kGiB - 1, false},
        {MakeSizeBound(2, 1), MakeSizeBound(3, 1), 2 * kGiB - 1, true},
        {MakeSizeBound(2, 1), MakeSizeBound(3, 1), 2 * kGiB, false},
        // Sizes beyond 32 bits are compared whole, not cut to their low half.
        {0, MakeSizeBound(0, 5), 4 * kGiB + 1, false},
        {MakeSizeBound(1, 0x3FFFFFFF), 0, 0x3FFFFFFFull * kKiB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.low << ".." << c.high << " " << std::dec << c.size);
        // Low and high are swept through a rule line again, so bounds with different units must
        // survive being prepared for a run.
        const SizeCondition size =
            ConditionOfLine<SizeCondition>(RuleItem{1, 0, kKindSize, c.low, c.high, {}});
        EXPECT_EQ(SizeHolds(size, c.size), c.holds);
    }
}

TEST_F(RulesTest, SizeConditionReadsTheFileSize) {
    const std::vector<RuleItem> rules = {
        Rule(kActionDelete, kKindSize, MakeSizeBound(1, 10), MakeSizeBound(1, 20))};
    // The sizes sit on both sides of each edge. The same file is rewritten in each round, and
    // Evaluate starts with new facts, so the size of the previous round can't be reused.
    for (const std::size_t size : {10239u, 10240u, 21503u, 21504u}) {
        SCOPED_TRACE(size);
        dir.Write("f.bin", std::string(size, 'x'));
        EXPECT_EQ(Evaluate(rules, "f.bin"), size >= 10240 && size <= 21503 ? kActionDelete : -1);
    }
    // A file that cannot be examined fails size and date conditions, even open-ended ones.
    EXPECT_EQ(Evaluate(rules, "missing"), -1);
    for (const int32_t kind : {kKindSize, kKindCreated, kKindUpdated}) {
        SCOPED_TRACE(kind);
        // Bounds of 0 admit any value, so the failure for the missing file comes from having no
        // value to compare, not from the range. The same rule holds once a file is there.
        EXPECT_EQ(Evaluate({Rule(kActionDelete, kind, 0, 0)}, "missing"), -1);
        dir.Write("present", "x");
        EXPECT_EQ(Evaluate({Rule(kActionDelete, kind, 0, 0)}, "present"), kActionDelete);
    }
}

TEST_F(RulesTest, DateConditions) {
    // 2004-12-31 23:59:59 and 2005-01-01 00:00:00 UTC (the tests run with TZ=UTC).
    constexpr int64_t kLastOf2004 = 1104537599;
    dir.Write("old", "");
    dir.Write("new", "");
    // The times are set after writing, because a write would set them to now. The two files lie
    // one second apart but on different days, so the rows tell whether a bound takes in its whole
    // day: a high bound of 2004-12-31 holds for 23:59:59 and fails one second later.
    dir.SetMtime("old", kLastOf2004);
    dir.SetMtime("new", kLastOf2004 + 1);
    // The packed date has the year above its low 16 bits, so adding 1 << 16 below gives the same
    // day one year later, which a file made now can't reach.
    const uint32_t today = platform::LocalPackedDate(std::time(nullptr));
    const BoundCase cases[] = {
        {kKindUpdated, PackDate(2005, 1, 1), 0, "new", true},
        {kKindUpdated, PackDate(2005, 1, 1), 0, "old", false},
        {kKindUpdated, 0, PackDate(2004, 12, 31), "old", true},
        {kKindUpdated, 0, PackDate(2004, 12, 31), "new", false},
        {kKindUpdated, PackDate(2005, 1, 1), PackDate(2005, 1, 1), "new", true},
        {kKindUpdated, 0, 0, "old", true},
        // Creation: the birth time (today) where the file system keeps one, else the last-write
        // time set above; either way after 1970 and before a year from now.
        {kKindCreated, PackDate(1970, 1, 1), 0, "new", true},
        {kKindCreated, today + (1u << 16), 0, "new", false},
        // Nothing to examine: the condition fails whatever its bounds.
        {kKindUpdated, PackDate(2005, 1, 1), 0, "missing", false},
        {kKindUpdated, 0, PackDate(2005, 1, 1), "missing", false},
        // A file that records no capture date fails the capture date, whatever its bounds: its
        // file times say nothing of when it was taken.
        {kKindCaptured, 0, 0, "new", false},
        {kKindCaptured, PackDate(1970, 1, 1), 0, "new", false},
        {kKindCaptured, 0, 0, "missing", false},
    };
    ExpectEach(cases);
}

TEST_F(RulesTest, ImageConditions) {
    dir.Write("notes.txt", "just some text, long enough to hold any header field at all");
    // This one has the extension of an image but not the content, while notes.txt has neither.
    // Both must fail even with open bounds, since there is no width or height to compare.
    dir.Write("fake.jpg", "just some text, long enough to hold any header field at all");
    dir.Write("photo.jpg", JpegFile(640, 480));
    dir.Write("wide.gif", GifHeader(1920, 100));
    // The bounds meet the 640 by 480 of photo.jpg from both sides: a low of 641 fails and a high
    // of 640 holds. The GIF has a large width and a small height, so a mix-up of the two would
    // show.
    const BoundCase cases[] = {
        {kKindWidth, 100, 0, "notes.txt", false},
        {kKindWidth, 0, 0, "notes.txt", false},  // not an image: no bounds help
        {kKindHeight, 0, 0, "fake.jpg", false},
        {kKindWidth, 100, 0, "photo.jpg", true},
        {kKindWidth, 641, 0, "photo.jpg", false},
        {kKindWidth, 0, 640, "photo.jpg", true},
        {kKindWidth, 0, 639, "photo.jpg", false},
        {kKindHeight, 480, 480, "photo.jpg", true},
        {kKindHeight, 481, 0, "photo.jpg", false},
        {kKindWidth, 1000, 0, "wide.gif", true},
        {kKindHeight, 1000, 0, "wide.gif", false},
    };
    ExpectEach(cases);
}

TEST_F(RulesTest, AFileIsOpenedAtMostOnce) {
    dir.Write("photo.jpg", JpegFile(640, 480));
    dir.Write("photo.png", PngHeader(640, 480));
    // Width and height tested over several rules; the first two fail on their last condition.
    const std::vector<RuleItem> rules = {
        Rule(kActionDelete, kKindWidth, 100),
        And(kKindHeight, 100),
        And(kKindWidth, 5000),
        Rule(kActionTrash, kKindHeight, 1, 479),
        Rule(kTarget0, kKindWidth, 640, 640),
        And(kKindHeight, 480, 480),
        And(kKindWidth, 1),
    };
    // For both images the first rule fails at width 5000 and the second because 480 is above 479,
    // and the third holds. That makes seven width or height tests on one file, which must share a
    // single open.
    struct Case {
        const char* name;
        std::vector<RuleItem> rules;
        int32_t expected;
        // How many opens one evaluation may make. The result of the first reading has to be kept,
        // a failed one included.
        int opens;
    };
    const Case cases[] = {
        {"photo.jpg", rules, kTarget0, 1},
        {"photo.png", rules, kTarget0, 1},
        // No width or height condition reached: the file is never opened.
        {"photo.jpg",
         {Rule(kActionDelete, kKindFileName, 0, 0, "*.png"), And(kKindWidth, 1),
          Disabled(kActionTrash, kKindWidth), Rule(kActionIgnore, kKindExtension, 0, 0, "jpg"),
          Rule(kTarget0, kKindHeight)},
         kActionIgnore,
         0},
        // Not an image type: nothing to open, however many conditions ask.
        {"photo.txt", {Rule(kActionDelete, kKindWidth), Rule(kActionTrash, kKindHeight)}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created after the files are written and anew for each row, so the count covers the
        // evaluation of one file.
        OpenCounter opens;
        EXPECT_EQ(Evaluate(c.rules, c.name), c.expected);
        EXPECT_EQ(opens.count(), c.opens);
    }
}

// The hints a run prepares only skip work: over many generated tables and names, the answers with
// and without them are the same.
TEST(RuleHintsTest, AnswersAreThoseOfThePlainEvaluation) {
    // A fixed seed gives the same tables in each run, so a failure can be repeated. Plain
    // remainders are used because the standard distributions may differ between libraries.
    std::mt19937 random(20261215);
    // A small stock of short pieces makes names and patterns meet often. Wildcards and list
    // separators can land in names too, and dots anywhere, which is where a shortcut is most
    // likely to differ from the full match.
    const std::vector<std::string> pieces = {
        "a",    "B", "jpg", "JPG", ".", "*", "?", "_", "\xE5\x86\x99",
        "\xE3", ";", ",",   "img", "",  "x"};
    // Joins up to the given number of pieces. Both a count of 0 and the empty piece can lead to an
    // empty text, so empty patterns, lists and names come up as well.
    auto text = [&](int most) {
        std::string out;
        for (int n = static_cast<int>(random() % (most + 1)); n > 0; --n) {
            out += pieces[random() % pieces.size()];
        }
        return out;
    };
    MetadataReader probe;
    int decided = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<RuleItem> rules;
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) {
            const int32_t kinds[] = {kKindFileName, kKindFolderName, kKindExtension};
            // Mostly enabled first lines and continuations, some disabled rules, and sometimes
            // lines before the first first line.
            const int32_t leads[] = {1, 1, -1, -1, 0};
            const int32_t lead = leads[random() % 5];
            // Values in braces are evaluated from left to right, so the random numbers are drawn
            // in the same order with any compiler. The three kinds used need just the name and
            // folder, so no file has to exist.
            rules.push_back(RuleItem{lead, static_cast<int32_t>(random() % 5), kinds[random() % 3],
                                     0, 0, text(4)});
        }
        const std::vector<RunRule> runRules = RunRulesOf(rules);
        // Built once per table and then used for all ten names, as the hints depend on the rules
        // and not on the file. They must go with the same prepared rules they were made from.
        const RuleHints hints(runRules);
        for (int k = 0; k < 10; ++k) {
            const std::string name = text(5);
            const std::string folder = "/" + text(3);
            SCOPED_TRACE(::testing::Message() << "name '" << name << "' folder '" << folder << "'");
            // Two separate sets of facts for the same name: if they were shared, the evaluation
            // with hints could profit from what the plain one had already worked out, and a fault
            // in it could stay hidden. The descriptor is -1 because nothing is opened.
            FileFacts plain;
            plain.Reset(-1, name, folder);
            FileFacts hinted;
            hinted.Reset(-1, name, folder);
            const int32_t expected = EvaluateRules(runRules, plain, probe);
            // Stops at the first difference, and the trace above then shows the name and folder
            // that caused it.
            ASSERT_EQ(EvaluateRules(runRules, hinted, probe, &hints), expected);
            // Counts the answers where some rule decided. Action 0 is a decision too, so the test
            // is for 0 or more and -1 is left out.
            decided += expected >= 0 ? 1 : 0;
        }
    }
    // There are 3000 rounds of 10 names, so 30000 comparisons, and more than one in thirty must
    // end in a decision. If nearly all were -1, hints that wrongly skip rules could go unnoticed.
    EXPECT_GT(decided, 1000);  // the generated cases hold often enough to mean something
}

}  // namespace
}  // namespace pelkano
