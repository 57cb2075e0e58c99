// SPDX-License-Identifier: GPL-3.0-or-later
// Runs with digest conditions: what a digest lets through, what a run records, and what happens
// when a digest file cannot be trusted.
#include "engine/digest/digest_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/gather_run.h"
#include "platform/sys_calls.h"
#include "tests/support/exif_jpeg.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

constexpr int32_t kTarget0 = kActionFirstTarget;

ContentDigest DigestOf(const std::string& content) {
    ContentHasher hasher;
    hasher.Begin();
    hasher.Feed(content.data(), content.size());
    return hasher.Finish();
}

std::string Filled(std::size_t size, char c) {
    return std::string(size, c);
}

class DigestRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.MakeDirs("dst");
        dir.MakeDirs("src");
        Target& t = tables.targets()[0];
        t.folder = dir / "dst";
        t.digits = 6;
        tables.parameters[kParamExtMode] = 1;
        tables.parameters[kParamCopyMode] = kCopyModeCopy;
        tables.AddFolder(dir / "src", 1);
    }

    // rule 1: the digest condition (file, low, high) -> action; rule 2: everything -> target 0.
    void Rules(const std::string& digest, int32_t action, uint32_t low = 0, uint32_t high = 0) {
        tables.rules() = {RuleItem{1, action, kKindDigest, low, high, digest},
                          RuleItem{1, kTarget0, kKindFileName, 0, 0, "*"}};
    }

    // A digest dir/name recording contents, as an earlier run would have left it.
    void Recorded(const std::string& name, const std::vector<std::string>& contents) {
        std::filesystem::remove(dir / name);
        DigestStore store;
        store.Load(dir / name);
        ASSERT_TRUE(store.usable());
        for (const std::string& c : contents) {
            store.Add(DigestOf(c), "/archive/x", true);
        }
        ASSERT_FALSE(store.Close());
    }

    void Run(bool dryRun = false) {
        rec.files.clear();
        std::unique_ptr<FileOps> ops;
        if (dryRun) {
            ops = std::make_unique<DryRunFileOps>();
        } else {
            ops = std::make_unique<RealFileOps>();
        }
        GatherRun search(tables, RunOptionsOf(tables, ""), state, rec, std::move(ops));
        search.SetSettingsDir(dir.path());
        search.Execute();
    }

    // Source names (relative to src) of the files with this outcome, sorted.
    std::vector<std::string> With(FileAction action) {
        std::vector<std::string> out;
        for (const Recorder::File& f : rec.Of(action)) {
            out.push_back(f.source.substr((dir / "src/").size()));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    using Names = std::vector<std::string>;

    TempDir dir;
    JobTables tables;
    RunState state;
    Recorder rec;
};

// Counts the opens of one name through the platform layer while it lives.
class NameOpens {
  public:
    explicit NameOpens(std::string name) {
        name_ = std::move(name);
        count_ = 0;
        platform::Sys().openat = [](int dirFd, const char* path, int flags, mode_t mode) {
            if (name_ == path) {
                ++count_;
            }
            return platform::RealSysCalls().openat(dirFd, path, flags, mode);
        };
    }
    int count() const { return count_; }

  private:
    platform::ScopedSysCalls restore_;
    static inline std::string name_;
    static inline int count_ = 0;
};

TEST_F(DigestRunTest, GathersWhatIsNotRecordedAndRecordsItAsSoonAsItIsPlaced) {
    // Each way of placing gets the content right: hashed while copying, or read before a move.
    for (int32_t mode : {kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete}) {
        SCOPED_TRACE(mode);
        TempDir run;
        dir.Write("src/old.jpg", "gathered last year");
        dir.Write("src/new.jpg", "new photo");
        dir.Write("src/new-again.jpg", "new photo");  // the same shot twice on one card
        dir.Write("src/same-size.jpg", "gathered LAST year");
        // Twins of a recorded size: their first bytes are read for the condition, and the second
        // compares with the first while its record may still wait for its hashing.
        dir.Write("src/this-a.jpg", "gathered THIS year");
        dir.Write("src/this-b.jpg", "gathered THIS year");
        dir.Write("src/big.mov", Filled(3 * 1024 * 1024 + 5, 'v'));
        const std::string archive = "archive" + std::to_string(mode) + ".dgt";
        Recorded(archive, {"gathered last year"});
        Rules(archive, kActionIgnore);
        tables.parameters[kParamCopyMode] = mode;
        {
            // One read serves the copy and the record.
            NameOpens opens("big.mov");
            Run();
            EXPECT_EQ(opens.count(), 1);
        }
        const FileAction placed = mode == kCopyModeCopy         ? FileAction::kCopied
                                  : mode == kCopyModeCopyDelete ? FileAction::kCopiedDeleted
                                                                : FileAction::kMoved;
        // Which of the twins comes first is the file system's choice; the other is left.
        const Names left = With(FileAction::kLeft);
        const Names gathered = With(placed);
        ASSERT_EQ(left.size(), 3u);
        ASSERT_EQ(gathered.size(), 4u);
        EXPECT_EQ(left[1], "old.jpg");
        EXPECT_EQ(gathered[0], "big.mov");
        EXPECT_EQ(gathered[2], "same-size.jpg");
        Names twins = {left[0], gathered[1]};
        std::sort(twins.begin(), twins.end());
        EXPECT_EQ(twins, (Names{"new-again.jpg", "new.jpg"}));
        twins = {left[2], gathered[3]};
        std::sort(twins.begin(), twins.end());
        EXPECT_EQ(twins, (Names{"this-a.jpg", "this-b.jpg"}));
        EXPECT_TRUE(rec.digestProblems.empty());

        DigestStore store;
        store.Load(dir / archive);
        ASSERT_TRUE(store.usable());
        EXPECT_EQ(store.size(), 5u);
        for (const char* content : {"new photo", "gathered LAST year", "gathered THIS year"}) {
            const ContentDigest d = DigestOf(content);
            EXPECT_TRUE(store.HasContent(d)) << content;
        }
        const ContentDigest big = DigestOf(Filled(3 * 1024 * 1024 + 5, 'v'));
        EXPECT_TRUE(store.HasContent(big));
        // The lines name where the files went.
        EXPECT_NE(dir.Read(archive).find(" " + dir / "dst/"), std::string::npos);

        // Re-inserting the same card gathers nothing.
        for (const std::string name : {"new.jpg", "same-size.jpg"}) {
            dir.Write("src/" + name, name == "new.jpg" ? "new photo" : "gathered LAST year");
        }
        dir.Write("src/big.mov", Filled(3 * 1024 * 1024 + 5, 'v'));
        Run();
        EXPECT_TRUE(rec.Of(placed).empty());
        std::filesystem::remove_all(dir / "src");
        std::filesystem::remove_all(dir / "dst");
        dir.MakeDirs("src");
        dir.MakeDirs("dst");
    }
}

// A copy's record waits for its hashing on another thread, while the walk goes on. Twins large
// enough that the second is met before the first's hash has ended must still be gathered once:
// the comparison waits for the records that may match, whether the first's start was read for the
// condition (a recorded size) or not.
TEST_F(DigestRunTest, TwinsAreGatheredOnceWhileTheFirstIsStillHashing) {
    constexpr std::size_t kBig = 8 * 1024 * 1024;
    std::string recordedSize = Filled(kBig + 1, 'r');
    std::string twin = Filled(kBig + 1, 't');
    std::string other = Filled(kBig, 'o');
    for (std::size_t i = 0; i < kBig; i += 4093) {  // no two files share a 64 KiB stretch
        twin[i] = static_cast<char>(i * 7);
        other[i] = static_cast<char>(i * 13);
    }
    // Each pair alone in its folder, so that the twins are met one right after the other.
    dir.Write("src/recorded-size/a.mov", twin);
    dir.Write("src/recorded-size/b.mov", twin);
    dir.Write("src/new-size/a.mov", other);
    dir.Write("src/new-size/b.mov", other);
    Recorded("archive.dgt", {recordedSize});
    Rules("archive.dgt", kActionIgnore);
    Run();
    const Names copied = With(FileAction::kCopied);
    const Names left = With(FileAction::kLeft);
    ASSERT_EQ(copied.size(), 2u);
    ASSERT_EQ(left.size(), 2u);
    // One of each pair, whichever came first.
    EXPECT_EQ(std::filesystem::path(copied[0]).parent_path(), "new-size");
    EXPECT_EQ(std::filesystem::path(left[0]).parent_path(), "new-size");
    EXPECT_EQ(std::filesystem::path(copied[1]).parent_path(), "recorded-size");
    EXPECT_EQ(std::filesystem::path(left[1]).parent_path(), "recorded-size");
    DigestStore store;
    store.Load(dir / "archive.dgt");
    EXPECT_EQ(store.size(), 3u);
    EXPECT_TRUE(store.HasContent(DigestOf(twin)));
    EXPECT_TRUE(store.HasContent(DigestOf(other)));
}

TEST_F(DigestRunTest, LeadingCrcComparesTheStartButNothingIsDeletedOnIt) {
    const std::string recorded = Filled(100 * 1024, 'a');
    std::string near = recorded;
    near[90 * 1024] = 'b';  // the same size and first 64 KiB, other content behind
    struct Case {
        const char* what;
        int32_t action;
        uint32_t low;
        Names left, removed, copied;
    };
    const Case cases[] = {
        {"whole content", kActionIgnore, 0, {"same.bin"}, {}, {"near.bin", "other.bin"}},
        {"leading part only", kActionIgnore, 1, {"near.bin", "same.bin"}, {}, {"other.bin"}},
        {"leading part under a delete rule",
         kActionDelete,
         1,
         {},
         {"same.bin"},
         {"near.bin", "other.bin"}},
        {"leading part under a trash rule",
         kActionTrash,
         1,
         {},
         {"same.bin"},
         {"near.bin", "other.bin"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("src/same.bin", recorded);
        dir.Write("src/near.bin", near);
        dir.Write("src/other.bin", Filled(100 * 1024, 'o'));
        // A digest of its own for each case: what one case places must not decide the next.
        const std::string digest = "a" + std::to_string(n++) + ".dgt";
        Recorded(digest, {recorded});
        Rules(digest, c.action, c.low);
        // The trash needs a desktop: that case is planned only.
        Run(c.action == kActionTrash);
        Names removed = With(FileAction::kDeleted);
        for (const std::string& name : With(FileAction::kTrashed)) {
            removed.push_back(name);
        }
        EXPECT_EQ(With(FileAction::kLeft), c.left);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(With(FileAction::kCopied), c.copied);
        EXPECT_EQ(dir.Read("src/near.bin"), near);
        std::filesystem::remove_all(dir / "dst");
        dir.MakeDirs("dst");
    }
}

TEST_F(DigestRunTest, ThumbnailsFindTheSameShotWithEditedMetadata) {
    const std::string thumb = Thumbnail('t');
    const std::string body = Filled(5000, 'i');
    const std::string original = ExifJpeg("Camera", thumb, body);
    Recorded("t.dgt", {original});
    struct Case {
        const char* what;
        int32_t action;
        uint32_t high;
        Names left, copied;
    };
    const Case cases[] = {
        {"without thumbnails", kActionIgnore, 0, {}, {"edited.jpg", "other.jpg"}},
        {"with thumbnails", kActionIgnore, 1, {"edited.jpg"}, {"other.jpg"}},
        // A delete rule compares whole contents: an edited file is no copy of the recorded one.
        {"with thumbnails under a delete rule", kActionDelete, 1, {}, {"edited.jpg", "other.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("src/edited.jpg", ExifJpeg("Camera, renamed by the user", thumb, body));
        dir.Write("src/other.jpg", ExifJpeg("Camera", Thumbnail('u'), body));
        Rules("t.dgt", c.action, 0, c.high);
        Run(true);  // planned only, so the digest stays as recorded
        EXPECT_EQ(With(FileAction::kLeft), c.left);
        EXPECT_EQ(With(FileAction::kCopied), c.copied);
        EXPECT_TRUE(rec.Of(FileAction::kDeleted).empty());
    }
}

TEST_F(DigestRunTest, DryRunComparesForRealButRecordsNothing) {
    Recorded("d.dgt", {"seen"});
    const std::string before = dir.Read("d.dgt");
    dir.Write("src/seen.jpg", "seen");
    dir.Write("src/a.jpg", "twice");
    dir.Write("src/b.jpg", "twice");
    Rules("d.dgt", kActionIgnore);
    Run(true);
    EXPECT_EQ(With(FileAction::kLeft).size(), 2u);  // seen.jpg, and one of a.jpg and b.jpg
    EXPECT_EQ(With(FileAction::kCopied).size(), 1u);
    EXPECT_EQ(dir.Read("d.dgt"), before);

    // A digest that does not exist yet is not made by a dry run.
    Rules("new.dgt", kActionIgnore);
    Run(true);
    EXPECT_EQ(With(FileAction::kCopied).size(), 2u);  // seen.jpg and one of the twins
    EXPECT_FALSE(dir.Exists("new.dgt"));
    EXPECT_EQ(dir.List(),
              (Names{"d.dgt", "dst/", "src/", "src/a.jpg", "src/b.jpg", "src/seen.jpg"}));
}

TEST_F(DigestRunTest, ADigestThatCannotBeTrustedMatchesNothingAndIsReportedOnce) {
    dir.MakeDirs("folder.dgt");
    dir.Write("notes.dgt", "shopping list\n");
    struct Case {
        const char* what;
        std::string path;
        DigestProblem problem;  // kNone when none
        bool withError;         // the system's reason comes with it
    };
    const Case cases[] = {
        {"a folder", "folder.dgt", {DigestProblemKind::kUnreadable}, true},
        {"another file", "notes.dgt", {DigestProblemKind::kNotDigest}, false},
        {"no file named: the first line naming none",
         "",
         {DigestProblemKind::kNoFileNamed, 1},
         false},
        {"does not exist: created at the first recording", "new.dgt", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("src/1.jpg", "x");
        dir.Write("src/2.jpg", "x");
        dir.Write("src/3.jpg", "y");
        Recorded("good.dgt", {"x"});  // anew: the case before recorded 3.jpg there
        // Two digest lines name the file: it is still loaded and reported once.
        tables.rules() = {RuleItem{1, kActionDelete, kKindDigest, 0, 0, c.path},
                          RuleItem{-1, 0, kKindDigest, 1, 1, c.path},
                          RuleItem{1, kActionDelete, kKindDigest, 0, 0, "good.dgt"},
                          RuleItem{1, kTarget0, kKindFileName, 0, 0, "*"}};
        rec.digestProblems.clear();
        Run();
        if (c.problem.kind != DigestProblemKind::kNone) {
            ASSERT_EQ(rec.digestProblems.size(), 1u);
            const auto& report = rec.digestProblems[0];
            EXPECT_EQ(report.problem, c.problem) << DigestProblemText(report.problem);
            EXPECT_EQ(report.path, c.path.empty() ? "" : dir / c.path);
            EXPECT_EQ(bool(report.error), c.withError);
            // Only the good digest deletes: the files recorded there.
            EXPECT_EQ(With(FileAction::kDeleted), (Names{"1.jpg", "2.jpg"}));
            EXPECT_EQ(With(FileAction::kCopied), (Names{"3.jpg"}));
        } else {
            EXPECT_TRUE(rec.digestProblems.empty());
            EXPECT_EQ(With(FileAction::kDeleted), (Names{"1.jpg", "2.jpg"}));
            DigestStore created;
            created.Load(dir / c.path);
            EXPECT_TRUE(created.usable());
            EXPECT_EQ(created.size(), 1u);  // 3.jpg
        }
        EXPECT_EQ(dir.Read("notes.dgt"), "shopping list\n");
        std::filesystem::remove_all(dir / "src");
        dir.MakeDirs("src");
    }
}

TEST(DigestPath, RelativePathsStartAtTheSettingsFolder) {
    EXPECT_EQ(ResolveDigestPath("/abs/a.dgt", "/job"), "/abs/a.dgt");
    EXPECT_EQ(ResolveDigestPath("a.dgt", "/job"), "/job/a.dgt");
    EXPECT_EQ(ResolveDigestPath("sub/a.dgt", "/job/"), "/job/sub/a.dgt");
    EXPECT_EQ(ResolveDigestPath("a.dgt", "/"), "/a.dgt");
}

}  // namespace
}  // namespace pelkano
