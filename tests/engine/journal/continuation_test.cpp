// SPDX-License-Identifier: GPL-3.0-or-later
// The continuation of a killed run: what it finishes, what it leaves because the user changed it,
// the counters it restores, and that undoing the continuing run and then the killed one gives the
// tree back. Each case starts from a killed run's journal written by hand over a real tree.

#include "engine/journal/continuation.h"
#include "engine/session/job_session.h"
#include "engine/session/undo_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "engine/journal/undo.h"
#include "engine/run/gather_run.h"
#include "model/run_options.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::Recorder;
using testing::TempDir;

// The lines of a killed run: each photo copied to IMG00000N.jpg (counters 1, 2, ...), done; none
// of their sources deleted yet.
struct Killed {
    TempDir dir;
    std::string settings;
    std::string journals;
    std::vector<std::string> photos;

    explicit Killed(int32_t mode, int count = 2) {
        dir.MakeDirs("job");
        dir.Write("job/Pelkano.ini", "");
        settings = JournalSettingsPath(dir / "job");
        journals = dir / "state";
        dir.MakeDirs("state");
        dir.MakeDirs("dst");
        std::string text = "pelkano-journal\t1\nrun\t20261216-101500\nsettings\t" + settings +
                           "\nstarted\t1\t-\nmode\t" + std::to_string(mode) +
                           "\tx\ntarget\t0\t1\t" + (dir / "dst") + "\nplace\t0\t1\n";
        for (int i = 1; i <= count; ++i) {
            const std::string name = "p" + std::to_string(i) + ".jpg";
            const std::string copy = "dst/IMG00000" + std::to_string(i) + ".jpg";
            const std::string bytes = "photo " + std::to_string(i);
            dir.Write("src/" + name, bytes);
            dir.Write(copy, bytes);
            dir.SetMtime("src/" + name, 1600000000 + i);
            dir.SetMtime(copy, 1600000000 + i);
            const std::string stamp =
                std::to_string(bytes.size()) + "\t" + std::to_string(1600000000 + i) + ".000000000";
            const std::string seq = std::to_string(i);
            text += seq + "\tcopy\t" + (dir / ("src/" + name)) + "\t" + (dir / copy) + "\t10\t" +
                    stamp + "\n" + seq + "\tdone\t11\t" + stamp + "\n";
            photos.push_back(name);
        }
        dir.Write("state/20261216-101500.journal", text);
    }

    JobTables Tables(int32_t mode) const {
        JobTables t;
        t.parameters[kParamCopyMode] = mode;
        t.AddFolder(dir / "src", 1);
        t.targets()[0] = Target{0, 1, 6, 1, "IMG", "", dir / "dst"};
        return t;
    }

    // The new run, as far as its continuation, keeping its journal.
    std::unique_ptr<Continuation> Continue(JobTables& tables, Recorder& rec,
                                           std::shared_ptr<JournalWriter>& journal) {
        const RunOptions options = RunOptionsOf(tables);
        auto c = Continuation::Prepare(journals, settings, options.copyMode, tables);
        if (c == nullptr) {
            return c;
        }
        std::unique_ptr<FileOps> ops = std::make_unique<RealFileOps>();
        EXPECT_FALSE(StartRunJournal(journals, dir / "job", tables, options.copyMode, ops, journal,
                                     c->continued()));
        c->Execute(*ops, rec);
        ops->RunEnded(tables.targets());
        return c;
    }
};

struct Heard : Recorder {
    void OnContinued(const ContinuedFile& f) override {
        continued.push_back({f.action, f.why, std::string(f.source)});
    }
    void OnContinuationDone(const ContinuationSummary& s) override { summary = s; }
    struct Item {
        ContinuedAction action;
        ContinueReason why;
        std::string source;
    };
    std::vector<Item> continued;
    ContinuationSummary summary;
};

TEST(ContinuationTest, WhatTheUserChangedSinceIsLeftAlone) {
    struct Case {
        const char* name;
        int32_t mode;  // of the new run; the killed one copied then deleted
        void (*change)(Killed&, JobTables&);
        bool sourceDeleted;
        ContinueReason why;  // kNone: no file is reported left
        bool counterRestored;
    };
    const Case cases[] = {
        {"nothing changed", kCopyModeCopyDelete, [](Killed&, JobTables&) {}, true,
         ContinueReason::kNone, true},
        {"the copy was written to", kCopyModeCopyDelete,
         [](Killed& k, JobTables&) {
             k.dir.Write("dst/IMG000001.jpg", "edited");
             k.dir.SetMtime("dst/IMG000001.jpg", 1600000001);
         },
         false, ContinueReason::kCopyChanged, true},
        {"the copy is gone", kCopyModeCopyDelete,
         [](Killed& k, JobTables&) { std::remove((k.dir / "dst/IMG000001.jpg").c_str()); }, false,
         ContinueReason::kCopyChanged, true},
        {"the source changed", kCopyModeCopyDelete,
         [](Killed& k, JobTables&) { k.dir.SetMtime("src/p1.jpg", 1700000000); }, false,
         ContinueReason::kSourceChanged, true},
        {"the destination's folder changed", kCopyModeCopyDelete,
         [](Killed& k, JobTables& t) { t.targets()[0].folder = k.dir / "elsewhere"; }, false,
         ContinueReason::kNone, false},
        {"the copy mode changed", kCopyModeCopy, [](Killed&, JobTables&) {}, false,
         ContinueReason::kNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Killed k(kCopyModeCopyDelete);
        JobTables tables = k.Tables(c.mode);
        c.change(k, tables);
        Heard heard;
        std::shared_ptr<JournalWriter> journal;
        ASSERT_NE(k.Continue(tables, heard, journal), nullptr);
        EXPECT_EQ(k.dir.Exists("src/p1.jpg"), !c.sourceDeleted);
        EXPECT_FALSE(k.dir.Exists("src/p2.jpg") && c.mode == kCopyModeCopyDelete &&
                     !std::string(c.name).starts_with("the destination"));
        if (c.why != ContinueReason::kNone) {
            ASSERT_FALSE(heard.continued.empty());
            bool found = false;
            for (const auto& item : heard.continued) {
                found = found || (item.action == ContinuedAction::kLeft && item.why == c.why &&
                                  item.source == k.dir / "src/p1.jpg");
            }
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(tables.targets()[0].counter, c.counterRestored ? 3 : 1);
        EXPECT_EQ(heard.summary.copyModeChanged, c.mode != kCopyModeCopyDelete);
        EXPECT_EQ(heard.summary.runs, std::vector<std::string>{"20261216-101500"});
    }
}

// A copy whose source is still there and unchanged, in copy mode: not copied again, counted as
// left; the counter goes on from the killed run's.
TEST(ContinuationTest, CopyModeDoesNotCopyWhatTheKilledRunCopied) {
    Killed k(kCopyModeCopy);
    k.dir.Write("src/p3.jpg", "photo 3");
    JobTables tables = k.Tables(kCopyModeCopy);
    RunOptions options = RunOptionsOf(tables);
    auto c = Continuation::Prepare(k.journals, k.settings, options.copyMode, tables);
    ASSERT_NE(c, nullptr);
    options.targets = RunTargetsOf(tables);  // as restored
    Heard heard;
    RunState state;
    GatherRun search(tables, options, state, heard, std::make_unique<RealFileOps>());
    search.SetContinuation(std::move(c));
    search.Execute();
    EXPECT_EQ(heard.summary.copiesCompleted, 2u);
    ASSERT_EQ(heard.Of(FileAction::kCopied).size(), 1u);
    EXPECT_EQ(heard.Of(FileAction::kCopied)[0].destination, k.dir / "dst/IMG000003.jpg");
    EXPECT_EQ(heard.Of(FileAction::kLeft).size(), 2u);
    EXPECT_EQ(k.dir.List(),
              (std::vector<std::string>{"dst/", "dst/IMG000001.jpg", "dst/IMG000002.jpg",
                                        "dst/IMG000003.jpg", "job/", "job/Pelkano.ini", "src/",
                                        "src/p1.jpg", "src/p2.jpg", "src/p3.jpg", "state/",
                                        "state/20261216-101500.journal"}));
}

// A continuing run that has nothing left to do still keeps its journal, which then stands in
// front of the killed one: the run after it copies as copy mode does.
TEST(ContinuationTest, AContinuingRunThatDidNothingMoreStillEndsTheKilledOne) {
    Killed k(kCopyModeCopy);
    JobTables tables = k.Tables(kCopyModeCopy);
    Heard heard;
    std::shared_ptr<JournalWriter> journal;
    ASSERT_NE(k.Continue(tables, heard, journal), nullptr);
    EXPECT_TRUE(journal->kept());
    // The settings are saved after the run, with its counter, as the runner and the window do.
    k.dir.Write("job/Pelkano.ini", "saved");
    JobTables again = k.Tables(kCopyModeCopy);
    again.targets()[0].counter = tables.targets()[0].counter;
    EXPECT_EQ(Continuation::Prepare(k.journals, k.settings, kCopyModeCopy, again), nullptr);
}

// The continuing run's journal holds the copies it took over and their sources' deletions:
// undoing it and then the killed run gives the tree before both back.
TEST(ContinuationTest, UndoingTheContinuingRunThenTheKilledOneRestoresTheTree) {
    Killed k(kCopyModeCopyDelete);
    JobTables tables = k.Tables(kCopyModeCopyDelete);
    Heard heard;
    std::shared_ptr<JournalWriter> journal;
    ASSERT_NE(k.Continue(tables, heard, journal), nullptr);
    EXPECT_EQ(heard.summary.copiesCompleted, 2u);
    EXPECT_FALSE(k.dir.Exists("src/p1.jpg"));
    const std::string newJournal = journal->path();
    journal.reset();
    for (const std::string& path : {newJournal, k.dir / "state/20261216-101500.journal"}) {
        SCOPED_TRACE(path);
        RunJournal j;
        std::string error;
        ASSERT_FALSE(ReadJournal(path, j, error)) << error;
        const UndoResult result = ExecuteUndo(j, nullptr, nullptr);
        EXPECT_EQ(result.failed, 0u);
    }
    EXPECT_EQ(k.dir.Read("src/p1.jpg"), "photo 1");
    EXPECT_EQ(k.dir.Read("src/p2.jpg"), "photo 2");
    EXPECT_FALSE(k.dir.Exists("dst/IMG000001.jpg"));
    EXPECT_FALSE(k.dir.Exists("dst/IMG000002.jpg"));
}

// A source that goes after the continuation decided to take its copy over is deleted by no one:
// its copy stays, and its deletion is reported as failed, as a run reports it for its own copies.
TEST(ContinuationTest, ASourceGoneBeforeItsDeletionIsReportedAndItsCopyKept) {
    struct Case {
        const char* name;
        std::vector<std::string> removed;  // after the decision, in this order
        std::vector<std::string> failed;   // the sources reported
        uint64_t completed;
    };
    const Case cases[] = {
        {"the source", {"src/p1.jpg"}, {"src/p1.jpg"}, 1},
        {"its folder", {"src/p1.jpg", "src/p2.jpg", "src"}, {"src/p1.jpg", "src/p2.jpg"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Killed k(kCopyModeCopyDelete);
        JobTables tables = k.Tables(kCopyModeCopyDelete);
        const RunOptions options = RunOptionsOf(tables);
        auto continuation = Continuation::Prepare(k.journals, k.settings, options.copyMode, tables);
        ASSERT_NE(continuation, nullptr);
        for (const std::string& path : c.removed) {
            ASSERT_EQ(std::remove((k.dir / path).c_str()), 0) << path;
        }
        std::unique_ptr<FileOps> ops = std::make_unique<RealFileOps>();
        std::shared_ptr<JournalWriter> journal;
        ASSERT_FALSE(StartRunJournal(k.journals, k.dir / "job", tables, options.copyMode, ops,
                                     journal, continuation->continued()));
        Heard heard;
        continuation->Execute(*ops, heard);
        std::vector<std::string> failed;
        for (const Recorder::File& f : heard.Of(FileAction::kFailed)) {
            failed.push_back(f.source);
            EXPECT_EQ(f.step, FailureStep::kDeleteSource);
            EXPECT_EQ(f.error, std::errc::no_such_file_or_directory) << f.error.message();
        }
        std::vector<std::string> expected;
        for (const std::string& path : c.failed) {
            expected.push_back(k.dir / path);
        }
        EXPECT_EQ(failed, expected);
        EXPECT_EQ(heard.summary.copiesCompleted, c.completed);
        EXPECT_EQ(k.dir.Read("dst/IMG000001.jpg"), "photo 1");
        EXPECT_EQ(k.dir.Read("dst/IMG000002.jpg"), "photo 2");
        EXPECT_FALSE(k.dir.Exists("src/p2.jpg"));
    }
}

// A run to its end as the runner makes it: the killed runs before it continued, its journal kept.
void RunToItsEnd(Killed& k, JobTables& tables) {
    Recorder rec;
    RunState state;
    JobSession session({k.dir / "job", k.journals}, state, rec);
    ASSERT_FALSE(session.Begin(tables, RunOptionsOf(tables)));
    session.Execute();
    session.End(tables);
    EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 0u);
}

// The runner's undo of the newest run not undone yet: its steps, then its counters into tables.
// Returns how many of its changes it could not reverse.
uint64_t UndoNewest(const Killed& k, JobTables& tables) {
    UndoSession undo;
    std::string error;
    if (undo.FindNewest(k.journals, k.dir / "job", true, error) != RunToUndo::kFound) {
        ADD_FAILURE() << "no run left to undo " << error;
        return 1;
    }
    EXPECT_FALSE(undo.Begin());
    undo.Execute(nullptr, nullptr);
    undo.RestoreCounters(tables);
    EXPECT_FALSE(undo.Finish());
    return undo.result().failed;
}

// Runs killed one after another and then one to the end, undone newest first as the runner does:
// each undo gives back its own run's part whole, and the last leaves the tree and the counter as
// they were before the first. The first run, killed, had placed p1 and p2 (counters 1 and 2);
// p3 waits on the card.
TEST(ContinuationTest, AChainOfRunsIsUndoneNewestFirstEachWhole) {
    struct Case {
        const char* name;
        int32_t mode;
        // A run continued the first and was killed in turn, after it had deleted p1's source
        // only.
        bool killedTwice;
        std::vector<std::string> backAfterFirstUndo;  // sources the newest run's undo gives back
        std::vector<int32_t> counters;                // after each undo, newest first
        int32_t setByHand = 0;  // the counter the user set after the kill, when not 0
    };
    const Case cases[] = {
        {"move", kCopyModeMove, false, {"p3.jpg"}, {3, 1}},
        {"copy then delete", kCopyModeCopyDelete, false, {"p1.jpg", "p2.jpg", "p3.jpg"}, {3, 1}},
        {"copy then delete, the continuing run killed too",
         kCopyModeCopyDelete,
         true,
         {"p2.jpg", "p3.jpg"},
         {3, 3, 1}},
        // Nothing was restored: the user's counter stays.
        {"move, the counter raised by hand after the kill",
         kCopyModeMove,
         false,
         {"p3.jpg"},
         {10, 10},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Killed k(c.mode);
        if (c.mode == kCopyModeMove) {
            // Moved, not copied: the sources are gone.
            std::string text = k.dir.Read("state/20261216-101500.journal");
            for (std::size_t at; (at = text.find("\tcopy\t")) != std::string::npos;) {
                text.replace(at, 6, "\tmove\t");
            }
            k.dir.Write("state/20261216-101500.journal", text);
            std::remove((k.dir / "src/p1.jpg").c_str());
            std::remove((k.dir / "src/p2.jpg").c_str());
        }
        if (c.killedTwice) {
            auto stamp = [](int i) {
                return "7\t" + std::to_string(1600000000 + i) + ".000000000";
            };
            auto copy = [&](int seq, int i) {
                const std::string n = std::to_string(i);
                return std::to_string(seq) + "\tcopy\t" + k.dir / ("src/p" + n + ".jpg") + "\t" +
                       k.dir / ("dst/IMG00000" + n + ".jpg") + "\t2" + n + "\t" + stamp(i) + "\n" +
                       std::to_string(seq) + "\tdone\t3" + n + "\t" + stamp(i) + "\n";
            };
            k.dir.Write("state/20261216-101501.journal",
                        "pelkano-journal\t1\nrun\t20261216-101501\nsettings\t" + k.settings +
                            "\nstarted\t2\t-\nmode\t2\tx\ntarget\t0\t3\t" + k.dir / "dst" +
                            "\nrestored\t0\t1\ncontinues\t20261216-101500\nplace\t-1\t0\n" +
                            copy(1, 1) + copy(2, 2) + "3\tdelete\t" + k.dir / "src/p1.jpg" +
                            "\t40\t" + stamp(1) + "\n3\tdone\t41\n");
            std::remove((k.dir / "src/p1.jpg").c_str());
        }
        k.dir.Write("src/p3.jpg", "photo 3");
        JobTables tables = k.Tables(c.mode);
        if (c.setByHand != 0) {
            tables.targets()[0].counter = c.setByHand;
        }
        RunToItsEnd(k, tables);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_FALSE(k.dir.Exists("src/p" + std::to_string(i) + ".jpg"));
        }
        EXPECT_EQ(tables.targets()[0].counter, c.counters[0] + 1);

        for (std::size_t undo = 0; undo < c.counters.size(); ++undo) {
            SCOPED_TRACE("undo " + std::to_string(undo + 1));
            EXPECT_EQ(UndoNewest(k, tables), 0u);
            EXPECT_EQ(tables.targets()[0].counter, c.counters[undo]);
            if (undo == 0) {
                for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) {
                    const bool back =
                        std::find(c.backAfterFirstUndo.begin(), c.backAfterFirstUndo.end(), name) !=
                        c.backAfterFirstUndo.end();
                    EXPECT_EQ(k.dir.Exists(std::string("src/") + name), back) << name;
                }
            }
        }
        std::unique_ptr<UndoMark> mark;
        RunJournal j;
        std::string error;
        EXPECT_EQ(FindRunToUndo(k.journals, k.settings, false, mark, j, error),
                  RunToUndo::kAllUndone);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(k.dir.Read("src/p" + std::to_string(i) + ".jpg"),
                      "photo " + std::to_string(i));
        }
        std::vector<std::string> inDestination;
        for (const std::string& path : k.dir.List()) {
            if (path.starts_with("dst/") && path != "dst/") {
                inDestination.push_back(path);
            }
        }
        EXPECT_EQ(inDestination, std::vector<std::string>{});
    }
}

// A newest journal that ended, with the settings saved after it: nothing to continue.
TEST(ContinuationTest, ARunThatEndedIsNotContinued) {
    Killed k(kCopyModeCopyDelete);
    k.dir.Write("state/20261216-101500.journal",
                k.dir.Read("state/20261216-101500.journal") + "ended\t12\t-\ncounter\t0\t3\n");
    JobTables tables = k.Tables(kCopyModeCopyDelete);
    EXPECT_EQ(Continuation::Prepare(k.journals, k.settings, kCopyModeCopyDelete, tables), nullptr);
    EXPECT_TRUE(k.dir.Exists("src/p1.jpg"));
    EXPECT_EQ(tables.targets()[0].counter, 1);
}

// A run killed after its end line but before its settings were saved: the end line's counters,
// higher than the saved ones, are restored, however soon after the save before it the run ended.
// A settings file saved clearly after the end (a user who set the counter back) is left alone.
TEST(ContinuationTest, ARunKilledBetweenItsEndAndItsSaveHasItsCountersRestored) {
    struct Case {
        const char* name;
        int64_t savedBeforeEndMs;  // negative: saved after the end
        int32_t savedCounter;
        bool continued;
    };
    const Case cases[] = {
        {"saved long before the end", 60'000, 1, true},
        {"saved a moment before a short run's end", 5, 1, true},
        {"saved a moment after the end, with its counter", -5, 3, false},
        {"saved long after the end with a lower counter", -60'000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Killed k(kCopyModeCopyDelete);
        const int64_t now = static_cast<int64_t>(::time(nullptr));
        // The settings file's time is set in whole seconds: the end is placed around it.
        const int64_t endedNs = now * 1'000'000'000 + c.savedBeforeEndMs * 1'000'000;
        k.dir.SetMtime("job/Pelkano.ini", now);
        k.dir.Write("state/20261216-101500.journal", k.dir.Read("state/20261216-101500.journal") +
                                                         "ended\t" + std::to_string(endedNs) +
                                                         "\t-\ncounter\t0\t3\n");
        JobTables tables = k.Tables(kCopyModeCopyDelete);
        tables.targets()[0].counter = c.savedCounter;
        const auto continuation =
            Continuation::Prepare(k.journals, k.settings, kCopyModeCopyDelete, tables);
        EXPECT_EQ(continuation != nullptr, c.continued);
        EXPECT_EQ(tables.targets()[0].counter, c.continued ? 3 : c.savedCounter);
    }
}

// A run ended but was killed before it saved its settings; the run that continued it was killed
// at once. The next run still owes the first one everything: its counter, and in copy mode not
// copying again what it copied.
TEST(ContinuationTest, AnEndedRunContinuedByAKilledOneStillCounts) {
    Killed k(kCopyModeCopy);
    k.dir.Write("src/p3.jpg", "photo 3");
    k.dir.Write("state/20261216-101500.journal",
                k.dir.Read("state/20261216-101500.journal") + "ended\t3\t-\ncounter\t0\t3\n");
    k.dir.SetMtime("job/Pelkano.ini", 0);
    k.dir.Write("state/20261216-101501.journal",
                "pelkano-journal\t1\nrun\t20261216-101501\nsettings\t" + k.settings +
                    "\nstarted\t4\t-\nmode\t1\tx\ntarget\t0\t3\t" + (k.dir / "dst") +
                    "\ncontinues\t20261216-101500\n");
    JobTables tables = k.Tables(kCopyModeCopy);
    RunOptions options = RunOptionsOf(tables);
    auto c = Continuation::Prepare(k.journals, k.settings, options.copyMode, tables);
    ASSERT_NE(c, nullptr);
    options.targets = RunTargetsOf(tables);  // as restored
    EXPECT_EQ(c->runs(), (std::vector<std::string>{"20261216-101501", "20261216-101500"}));
    EXPECT_EQ(tables.targets()[0].counter, 3);
    Heard heard;
    RunState state;
    GatherRun search(tables, options, state, heard, std::make_unique<RealFileOps>());
    search.SetContinuation(std::move(c));
    search.Execute();
    ASSERT_EQ(heard.Of(FileAction::kCopied).size(), 1u);
    EXPECT_EQ(heard.Of(FileAction::kCopied)[0].destination, k.dir / "dst/IMG000003.jpg");
    EXPECT_EQ(heard.Of(FileAction::kLeft).size(), 2u);
}

}  // namespace
}  // namespace pelkano
