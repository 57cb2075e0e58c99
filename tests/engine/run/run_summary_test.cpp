// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/run_summary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/run/gather_run.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

// Feeds events into a RunSummary and checks the totals, the kept failures and the problem texts
// that come back. Most tests call its On... methods by hand with made-up paths and never touch the
// disk; two build a real folder tree and let GatherRun report into the summary as it runs. One
// test reads the summary from a second thread while a worker feeds it. Several end with Reset() to
// prove that counts do not carry over into a later use.
TEST(RunSummary, OneRuleSaysWhatAFailureIs) {
    const auto error = std::make_error_code(std::errc::permission_denied);
    // The failures field serves twice: as the expected count and as the expected length of the
    // kept list. A row that omits handled asserts that the event handled no file.
    struct Case {
        const char* name;
        std::function<void(RunSummary&)> report;
        uint64_t failures;
        FailureStep kept;
        uint64_t handled = 0;
    };
    const Case cases[] = {
        {"a file placed",
         [](RunSummary& s) {
             s.OnFile({FileAction::kMoved, "/a", "b", "/d/b", {}});
         },
         0, FailureStep::kNone, 1},
        {"a file copied",
         [](RunSummary& s) {
             s.OnFile({FileAction::kCopied, "/a", "b", "/d/b", {}});
         },
         0, FailureStep::kNone, 1},
        {"a file copied, then deleted",
         [](RunSummary& s) {
             s.OnFile({FileAction::kCopiedDeleted, "/a", "b", "/d/b", {}});
         },
         0, FailureStep::kNone, 1},
        {"a file deleted",
         [](RunSummary& s) {
             s.OnFile({FileAction::kDeleted, "/a", "b", {}, {}});
         },
         0, FailureStep::kNone, 1},
        {"a file trashed",
         [](RunSummary& s) {
             s.OnFile({FileAction::kTrashed, "/a", "b", {}, {}});
         },
         0, FailureStep::kNone, 1},
        {"a file left",
         [](RunSummary& s) {
             s.OnFile({FileAction::kLeft, "/a", "b", {}, {}});
         },
         0, FailureStep::kNone},
        {"a file operation that failed",
         [&](RunSummary& s) {
             s.OnFile({FileAction::kFailed, "/a", "b", "/d/b", error, FailureStep::kCopy});
         },
         1, FailureStep::kCopy},
        {"a search folder that is missing",
         [](RunSummary& s) {
             // The kept step follows from the reason for the skip: kCannotOpen gives kOpenFolder,
             // while kNotReadToEnd in the next case gives kReadFolder. The two skips further down,
             // for a destination folder and a link loop, carry no error and count as no failure.
             s.OnFolderSkipped("/card", FolderSkip::kCannotOpen,
                               std::make_error_code(std::errc::no_such_file_or_directory));
         },
         1, FailureStep::kOpenFolder},
        {"a folder not read to its end",
         [&](RunSummary& s) { s.OnFolderSkipped("/a", FolderSkip::kNotReadToEnd, error); }, 1,
         FailureStep::kReadFolder},
        {"a destination folder passed over",
         [](RunSummary& s) { s.OnFolderSkipped("/d", FolderSkip::kDestinationFolder, {}); }, 0,
         FailureStep::kNone},
        {"a link loop passed over",
         [](RunSummary& s) { s.OnFolderSkipped("/a/up", FolderSkip::kLinkLoop, {}); }, 0,
         FailureStep::kNone},
        {"a digest file that cannot be used",
         [&](RunSummary& s) { s.OnDigestProblem("/x.dgt", {DigestProblemKind::kNotDigest}, {}); },
         1, FailureStep::kDigest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh summary for each case, so that every count stems from the one event reported.
        // Room for one failure is enough for that.
        RunSummary summary(1);
        c.report(summary);
        EXPECT_EQ(summary.failures(), c.failures);
        EXPECT_EQ(summary.AnyFailure(), c.failures != 0);
        EXPECT_EQ(summary.handled(), c.handled);
        const std::vector<RunFailure> kept = summary.KeptFailures();
        // An ASSERT leaves the whole test, not just this round, so the cases after a mismatch are
        // not run.
        ASSERT_EQ(kept.size(), c.failures);
        if (!kept.empty()) {
            EXPECT_EQ(kept[0].step, c.kept);
        }
        summary.Reset();
        EXPECT_EQ(summary.failures(), 0u);
        EXPECT_EQ(summary.handled(), 0u);
        EXPECT_TRUE(summary.KeptFailures().empty());
    }
}

TEST(RunSummary, KeepsWhatIsWrongWithADigestFile) {
    RunSummary summary(2);
    const std::error_code error(EACCES, std::generic_category());
    // The path is empty because the fault lies in a rule and not in a digest file; the 4 is the
    // rule's line and must survive into the kept record.
    summary.OnDigestProblem("", {DigestProblemKind::kNoFileNamed, 4}, {});
    summary.OnDigestProblem("/a.dgt", {DigestProblemKind::kNotWritten}, error);
    const std::vector<RunFailure> kept = summary.KeptFailures();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].digest, (DigestProblem{DigestProblemKind::kNoFileNamed, 4}));
    EXPECT_EQ(kept[1].step, FailureStep::kDigest);
    EXPECT_EQ(kept[1].path, "/a.dgt");
    EXPECT_EQ(kept[1].digest, DigestProblem{DigestProblemKind::kNotWritten});
    EXPECT_EQ(kept[1].error, error);
}

// The runner's words for each problem; its output lines are "error: digest PATH WORDS".
TEST(RunSummary, DigestProblemsInTheRunnersWords) {
    const std::pair<DigestProblem, const char*> cases[] = {
        {{DigestProblemKind::kNone}, ""},
        {{DigestProblemKind::kNoFileNamed, 3}, "a digest condition names no file (rule line 3)"},
        {{DigestProblemKind::kUnreadable}, "cannot be read"},
        {{DigestProblemKind::kLaterVersion, 2},
         "is a digest of version 2, which this program cannot read"},
        {{DigestProblemKind::kNotDigest}, "is not a digest file"},
        {{DigestProblemKind::kNotWritten}, "could not be written (files placed are not recorded)"},
        {{DigestProblemKind::kCannotWrite}, "cannot be written"},
        {{DigestProblemKind::kPlacedNotRecorded},
         "could not be read, so it was placed but not recorded"},
    };
    for (const auto& [problem, words] : cases) {
        SCOPED_TRACE(words);
        EXPECT_EQ(DigestProblemText(problem), words);
    }
}

// The runner's progress line reads handled() while the worker feeds the summary. A file left or
// failed is never handled, so no read may show one, however the reads and the counts interleave.
TEST(RunSummary, HandledNeverCountsFilesInFlight) {
    RunSummary summary;
    std::atomic<bool> stop{false};
    // The thread must be joined before the test returns, since destroying a joinable std::thread
    // ends the program. For that reason no ASSERT stands between here and the join.
    std::thread worker([&] {
        const FileEvent left{FileAction::kLeft, "/a", "b", {}, {}};
        const FileEvent failed{FileAction::kFailed, "/a", "c", "/d/c", {}, FailureStep::kCopy};
        while (!stop.load()) {
            summary.OnFile(left);
            summary.OnFile(failed);
        }
    });
    // Count only the reads made while the worker was counting, so that a busy machine that runs
    // one thread at a time cannot end the test before the two have overlapped.
    constexpr uint64_t kOverlappingReads = 10'000;
    uint64_t overlapping = 0;
    uint64_t handled = 0;
    // The loop also stops at the first nonzero read, so the wrong value is still in handled for
    // the check below.
    while (overlapping < kOverlappingReads && handled == 0) {
        // A change in seen() around the read of handled() proves that the worker counted in
        // between: 40 before and 42 after adds one overlapping read, 40 and 40 adds none.
        const uint64_t before = summary.seen();
        handled = summary.handled();
        overlapping += summary.seen() != before ? 1 : 0;
    }
    // The flag must be set before the join, or the worker would loop for ever.
    stop.store(true);
    worker.join();
    EXPECT_EQ(handled, 0u) << "after " << overlapping << " reads made while files were counted";
    EXPECT_EQ(summary.handled(), 0u);
    // With the worker gone the counts are final, and only left and failed files were fed, so the
    // two must add up to all files seen.
    EXPECT_EQ(summary.seen(), summary.left() + summary.failedFiles());
}

TEST(RunSummary, ARunCountsItsFilesAndFailures) {
    testing::TempDir dir;
    dir.Write("src/a.jpg", "a");
    dir.Write("src/b.txt", "b");
    dir.Write("src/locked/c.jpg", "c");
    dir.MakeDirs("dst");
    ASSERT_EQ(::chmod((dir / "src/locked").c_str(), 0), 0);
    // Root ignores permission bits and can read the locked folder, so the expected counts below
    // differ for it.
    const bool permissionsBind = ::geteuid() != 0;
    JobTables tables;
    tables.targets()[0].folder = dir / "dst";
    tables.AddFolder(dir / "src", 1);
    tables.AddFolder(dir / "no-card", 1);
    RunState state;
    RunSummary summary(10);
    GatherRun(tables, RunOptionsOf(tables, "jpg"), state, summary, std::make_unique<RealFileOps>())
        .Execute();
    ::chmod((dir / "src/locked").c_str(), 0755);
    // As an ordinary user only a.jpg is moved; as root c.jpg is moved as well. In both cases b.txt
    // is the one file left.
    EXPECT_EQ(summary.moved(), permissionsBind ? 1u : 2u);
    EXPECT_EQ(summary.left(), 1u);
    // The missing no-card folder fails for everyone; the locked folder adds a second failure when
    // permissions bind.
    EXPECT_EQ(summary.failedFolders(), permissionsBind ? 2u : 1u);
    const std::vector<RunFailure> kept = summary.KeptFailures();
    ASSERT_FALSE(kept.empty());
    // The missing folder was added last, so its failure comes last whether or not the locked one
    // precedes it.
    EXPECT_EQ(kept.back().path, dir / "no-card");
    EXPECT_EQ(kept.back().step, FailureStep::kOpenFolder);
}

TEST(RunSummary, CountsTheFilesGatheredFromEachSearchFolder) {
    for (const int mode : {kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete}) {
        SCOPED_TRACE(mode);
        // Each mode needs its own tree, because a move or copy+delete takes the sources away.
        testing::TempDir dir;
        dir.Write("card1/DCIM/a.jpg", "a");
        dir.Write("card1/DCIM/sub/b.jpg", "b");
        dir.Write("card1/DCIM/notes.txt", "t");
        dir.Write("card2/DCIM/c.jpg", "c");
        dir.MakeDirs("dst");
        JobTables tables;
        tables.targets()[0].folder = dir / "dst";
        // Set before RunOptionsOf is called, since the options are made from the tables.
        tables.parameters[kParamCopyMode] = mode;
        tables.AddFolder(dir / "card1/DCIM", 1);
        tables.AddFolder(dir / "card2/DCIM", 1);
        RunState state;
        RunSummary summary;
        GatherRun(tables, RunOptionsOf(tables, "jpg"), state, summary,
                  std::make_unique<RealFileOps>())
            .Execute();
        // Both a.jpg and sub/b.jpg count for the search folder above them, while notes.txt is not
        // gathered. The subfolder itself, asked for below, therefore gives 0.
        EXPECT_EQ(summary.GatheredFrom(dir / "card1/DCIM"), 2u);
        EXPECT_EQ(summary.GatheredFrom(dir / "card2/DCIM"), 1u);
        EXPECT_EQ(summary.GatheredFrom(dir / "card1/DCIM/sub"), 0u);
        summary.Reset();
        EXPECT_EQ(summary.GatheredFrom(dir / "card1/DCIM"), 0u);
    }
}

// Files unticked in the preview count as left, and on their own; other files left do not.
TEST(RunSummary, FilesLeftUntickedAreCountedApart) {
    RunSummary summary;
    for (const LeftReason why : {LeftReason::kNotSelected, LeftReason::kUnticked,
                                 LeftReason::kNotRegularFile, LeftReason::kUnticked}) {
        FileEvent event{FileAction::kLeft, "/a", "b", {}, {}};
        // The initializer above stops short of this field, so the reason is set by name.
        event.left = why;
        summary.OnFile(event);
    }
    summary.OnFile({FileAction::kMoved, "/a", "c", "/d/c", {}});
    // Unticked files are a part of the files left, not an addition to them: four left, two of
    // those unticked, and the moved file alone is handled.
    EXPECT_EQ(summary.left(), 4u);
    EXPECT_EQ(summary.unticked(), 2u);
    EXPECT_EQ(summary.handled(), 1u);
    summary.Reset();
    EXPECT_EQ(summary.unticked(), 0u);
}

}  // namespace
}  // namespace pelkano
