// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing runs from their journals: real runs on temporary trees, then their undo, compared with a
// manifest of every file and folder taken before the run.

#include "engine/journal/undo.h"
#include "engine/session/job_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/undo_words.h"
#include "engine/run/gather_run.h"
#include "model/settings_file.h"
#include "platform/clock.h"
#include "platform/sys_calls.h"
#include "platform/trash_restore.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_manifest.h"

namespace pelkano {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TreeManifest;

// Takes a full path, unlike TempDir's Write, and overwrites the file in place: it stays the same
// file, with a new content and new times.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The cases below show the copy modes at work: 0 moves, 1 copies, and 2 copies and then deletes.
// With numbering, the expected subfolders fit the counter divided by partition: 250 goes to 000250
// with 1 and to 000125 with 2.
struct Job {
    int copyMode = 0;
    int partition = 0;
    bool numbering = false;
    std::vector<std::string> rules = {};  // extended mode when given
    std::string target = {};              // default: dir/dst
};

// Records every step an undo reports.
class StepLog : public UndoObserver {
  public:
    // made is raised just for steps that were carried out, because && leaves the increment out for
    // kLeave and for errors. It starts from 1 at the first such step, so the default stopAfter of
    // -1 is not met. When the number is met, the stop is requested from inside the callback,
    // between two steps.
    void OnUndoStep(const UndoStep& step, std::error_code error) override {
        const std::string why = UndoReasonWords(step.why, step.other);
        lines.push_back(DescribeStep(step) + (error ? " [" + error.message() + "] " + why : ""));
        if (step.action != UndoAction::kLeave && !error && ++made == stopAfter && stop != nullptr) {
            stop->store(RunPhase::kStopRequested);
        }
    }
    std::vector<std::string> lines;
    int made = 0;
    int stopAfter = -1;
    RunState* stop = nullptr;
};

// A tree for one run: src, dst, a trash of its own (data), a journal folder, and the settings file.
class Sandbox {
  public:
    // Points the trash into the temporary tree, so that a test does not touch the user's own and
    // the manifest can take it in. The trash folders and dst are made in advance; created by the
    // run instead, they could be left over after the undo and show up as a difference.
    Sandbox() {
        dir.MakeDirs("data/Trash/files");
        dir.MakeDirs("data/Trash/info");
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied into a string before setenv is called, since the pointer from getenv may not hold
        // the old value afterwards.
        savedDataHome_ = old != nullptr ? old : "";
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        dir.MakeDirs("dst");
    }
    ~Sandbox() { ::setenv("XDG_DATA_HOME", savedDataHome_.c_str(), 1); }

    // Writes the settings file that RunJob loads. The counter starts at 250 and emptied source
    // folders are to be removed, so an undo has both a counter and folders to put back. The
    // [Items] section and ExtMode=1 go together and appear when the job has rules.
    void WriteJob(const Job& job) {
        std::string text = "[Parameter]\r\nTarget=0\r\nCopyMode=" + std::to_string(job.copyMode) +
                           "\r\nDelFolder=1\r\nExtMode=" + (job.rules.empty() ? "0" : "1") +
                           "\r\n[Strings]\r\nIMG\r\njpg\r\n[Folders]\r\n1" + dir / "src" + "\r\n";
        if (!job.rules.empty()) {
            text += "[Items]\r\n";
            for (const std::string& rule : job.rules) {
                text += rule + "\r\n";
            }
        }
        text += "[Target 0]\r\nPartition=" + std::to_string(job.partition) +
                "\r\nNumbering=" + (job.numbering ? "1" : "0") +
                "\r\nOrder=6\r\nInit=250\r\nHead=IMG\r\nFolder=" +
                (job.target.empty() ? dir / "dst" : job.target) + "\r\n";
        dir.Write("Pelkano.ini", text);
    }

    // Runs the job in Pelkano.ini as the runner does, keeping a journal, and reads the journal.
    RunJournal RunJob(JobTables& tables) {
        FormValues form;
        EXPECT_EQ(LoadSettings(dir.path(), tables, form), LoadStatus::kLoaded);
        RunOptions options = PrepareRun(tables, form, false);
        RunState state{RunPhase::kIdle};
        testing::Recorder recorder;
        JobSession session({dir.path(), dir / "journal"}, state, recorder);
        EXPECT_FALSE(session.Begin(tables, std::move(options)));
        session.Execute();
        form.destination.counter = FormatNumber(session.End(tables));
        CollectSettings(tables, form, false);
        EXPECT_FALSE(SaveSettings(dir.path(), tables, form));
        failures = recorder.Of(FileAction::kFailed).size();
        // Read back from disk, so the undo works from what the file says and not from what the
        // session remembers. A run that did nothing keeps no journal, so the job must have
        // something to do.
        return Read(session.journal()->path());
    }

    RunJournal Read(const std::string& path) {
        RunJournal j;
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion can be used just in functions that
        // return void.
        EXPECT_FALSE(ReadJournal(path, j, error)) << error;
        return j;
    }

    // Covers the sources, the target and the trash. The journal folder and Pelkano.ini stay out,
    // since a run changes them and the undo of the files does not put them back.
    TreeManifest Manifest() const {
        std::vector<std::string> roots = {dir / "src", dir / "dst", dir / "data"};
        roots.insert(roots.end(), extraRoots.begin(), extraRoots.end());
        return testing::TakeTreeManifest(roots);
    }

    // The journal's lines with those for which drop is true left out, as a run cut short would
    // have left it.
    template <typename Drop>
    void Rewrite(const std::string& path, Drop drop) {
        // The whole file is read before WriteAll truncates the same path. Every kept line gets its
        // newline back, so the result ends on a whole line.
        std::istringstream in(ReadFile(path));
        std::string line;
        std::string kept;
        while (std::getline(in, line)) {
            if (!drop(line)) {
                kept += line + "\n";
            }
        }
        WriteAll(path, kept);
    }

    TempDir dir;
    std::vector<std::string> extraRoots;
    // The number of files that failed in the last RunJob.
    std::size_t failures = 0;

  private:
    std::string savedDataHome_;
};

// Gives each TEST_F one fresh tree. Tests that run a table of cases are plain TESTs and make a
// Sandbox for each case, so that no case sees what another left.
class UndoTest : public ::testing::Test, public Sandbox {};

// A folder on another file system than the temporary folder (tmpfs at /dev/shm), or empty.
std::string OtherFileSystem(const std::string& near) {
    struct stat a {
    }, b{};
    // Comparing device numbers is what proves that there are two file systems. With the temporary
    // folder itself on the one at /dev/shm, a rename would succeed and the copying path would go
    // untested, so the answer is then empty.
    if (::stat("/dev/shm", &b) != 0 || ::stat(near.c_str(), &a) != 0 || a.st_dev == b.st_dev) {
        return {};
    }
    std::string path = "/dev/shm/pelkano-undo-XXXXXX";
    // mkdtemp replaces the X's in the string's own buffer, so after the call path holds the name
    // of the folder it made.
    return ::mkdtemp(path.data()) != nullptr ? path : std::string();
}

TEST(UndoRunTest, RunThenUndoRestoresEveryFileAndFolderAndTheCounter) {
    struct Case {
        const char* name;
        Job job;
        bool otherFileSystem;
    };
    // Each row is a job and whether its target lies on another file system, where a rename cannot
    // work and files have to be copied both ways. Together the rows take the undo through moves,
    // copies, deletes, trash and removed folders.
    const Case cases[] = {
        {"move into numbered names in numbered subfolders", {0, 2, true}, false},
        {"copy with kept names and clash suffixes", {1, 0, false}, false},
        {"copy then delete across file systems", {2, 0, false}, true},
        {"move across file systems", {0, 3, true}, true},
        {"rules: trash, leave, extract, emptied folders removed",
         {0, 0, false, {"1,1,3,0,0,bak", "1,2,1,0,0,*/keep", "1,3,3,0,0,jpg"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        TempDir& dir = box.dir;
        Job job = c.job;
        std::string other;
        if (c.otherFileSystem) {
            other = OtherFileSystem(dir.path());
            if (other.empty()) {
                std::cout << "[skip] no second file system at /dev/shm for: " << c.name << "\n";
                // Without a second file system the case is passed over with a note on the output,
                // and the test does not fail for it.
                continue;
            }
            job.target = other;
            box.extraRoots.push_back(other);
        }
        dir.Write("src/a/1.jpg", "one");
        dir.Write("src/a/2.jpg", "two");
        dir.Write("src/a/b/3.jpg", "three");
        dir.Write("src/a/b/old.bak", "backup");
        dir.Write("src/keep/4.jpg", "kept by a rule");
        dir.Write("src/notes.txt", "not chosen");
        dir.Write("src/x.jpg", "new x");
        dir.Write("dst/x.jpg", "an x placed long ago");
        // With a counter of 250 and a partition of 2 this is the very first name a numbered run
        // would use. The run has to go round it, and the undo must leave it alone, as it must
        // leave dst/x.jpg.
        dir.Write("dst/000125/IMG000250.jpg", "a number taken long ago");
        ::chmod((dir / "src/a/2.jpg").c_str(), 0640);
        box.WriteJob(job);
        const TreeManifest before = box.Manifest();

        JobTables tables;
        const RunJournal journal = box.RunJob(tables);
        // These checks keep the test from passing for nothing: the run has to succeed, change the
        // tree and record what it did before its undo means anything.
        EXPECT_EQ(box.failures, 0u);
        EXPECT_NE(box.Manifest(), before);
        EXPECT_FALSE(journal.entries.empty());

        StepLog log;
        const UndoResult result = ExecuteUndo(journal, &log, nullptr);
        EXPECT_EQ(result.failed, 0u) << ::testing::PrintToString(log.lines);
        const TreeManifest after = box.Manifest();
        EXPECT_EQ(after, before) << testing::ManifestDifference(before, after)
                                 << ::testing::PrintToString(log.lines);

        // Counters are planned and restored apart from the files, and RestoreCounters changes the
        // tables in memory. The saved settings file is not touched by these two calls.
        const std::vector<CounterStep> counters = PlanCounters(journal, tables);
        RestoreCounters(counters, tables);
        EXPECT_EQ(tables.targets()[0].counter, 250);
        if (!other.empty()) {
            // This folder lies outside the temporary tree, so TempDir does not remove it.
            std::filesystem::remove_all(other);
        }
    }
}

TEST_F(UndoTest, APlanChangesNothingAndNamesTheStepsTheUndoMakes) {
    dir.Write("src/a/1.jpg", "one");
    dir.Write("src/a/b/2.jpg", "two");
    dir.Write("src/c.jpg", "three");
    WriteJob({0, 1, true});
    JobTables tables;
    const RunJournal journal = RunJob(tables);
    const TreeManifest ran = Manifest();

    // Passing the tables is what makes the plan include counters. Tests that pass a null pointer
    // are after the file steps alone.
    const UndoPlan plan = PlanUndo(journal, &tables);
    EXPECT_EQ(Manifest(), ran);
    EXPECT_EQ(plan.Count(UndoAction::kMoveBack), 3u);
    // Three files with a partition of 1 take the numbers 250, 251 and 252, each in a folder of its
    // own, which makes three folders to remove. The counter stands at 253 after them. The run
    // removed src/a and src/a/b once they were empty, so two folders have to be made again.
    EXPECT_EQ(plan.Count(UndoAction::kMakeFolder), 2u);    // src/a and src/a/b
    EXPECT_EQ(plan.Count(UndoAction::kRemoveFolder), 3u);  // dst/000250 ... 000252
    EXPECT_EQ(plan.LeftCount(), 0u);
    ASSERT_EQ(plan.counters.size(), 1u);
    EXPECT_TRUE(plan.counters[0].restore);
    EXPECT_EQ(plan.counters[0].before, 250);
    EXPECT_EQ(plan.counters[0].now, 253);

    StepLog log;
    ExecuteUndo(journal, &log, nullptr);
    std::vector<std::string> planned;
    for (const UndoStep& s : plan.steps) {
        planned.push_back(DescribeStep(s));
    }
    // Both sides go through DescribeStep. A step that failed would carry its error as well and so
    // differ from the planned line.
    EXPECT_EQ(log.lines, planned);
}

TEST(UndoRunTest, AFileChangedSinceOrAPathTakenAgainStaysWhereItIs) {
    struct Case {
        const char* name;
        std::function<void(TempDir&)> meddle;
        const char* reason;
    };
    // Each row changes one thing about 2.jpg after the run. The renaming there and back leaves
    // name, size, content and last-write time as they were and moves the status-change time alone,
    // so the undo has to look at that too.
    const Case cases[] = {
        {"content written", [](TempDir& d) { d.Write("dst/2.jpg", "two, edited"); },
         "changed since the run"},
        {"last-write time set back", [](TempDir& d) { d.SetMtime("dst/2.jpg", 1000000000); },
         "changed since the run"},
        {"renamed away and back",
         [](TempDir& d) {
             std::rename((d / "dst/2.jpg").c_str(), (d / "dst/tmp").c_str());
             std::rename((d / "dst/tmp").c_str(), (d / "dst/2.jpg").c_str());
         },
         "changed since the run"},
        {"original path taken", [](TempDir& d) { d.Write("src/2.jpg", "a newcomer"); }, "is taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        TempDir& dir = box.dir;
        dir.Write("src/1.jpg", "one");
        dir.Write("src/2.jpg", "two");
        dir.Write("src/3.jpg", "three");
        box.WriteJob({0, 0, false});
        JobTables tables;
        const RunJournal journal = box.RunJob(tables);
        ASSERT_EQ(dir.Read("dst/2.jpg"), "two");
        // Status-change times come from the kernel's coarse clock: a change within its tick of the
        // run could not be told from the run's own.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.meddle(dir);
        const TreeManifest meddled = box.Manifest();

        StepLog log;
        const UndoResult result = ExecuteUndo(journal, &log, nullptr);
        // One refused file does not stop the undo: 1.jpg and 3.jpg still go back, and the refusal
        // is counted.
        EXPECT_EQ(result.failed, 1u) << ::testing::PrintToString(log.lines);
        bool reported = false;
        for (const std::string& line : log.lines) {
            reported = reported || line.find(c.reason) != std::string::npos;
        }
        EXPECT_TRUE(reported) << ::testing::PrintToString(log.lines);
        // Left exactly as it was; the others are back.
        EXPECT_EQ(box.Manifest().at(dir / "dst/2.jpg"), meddled.at(dir / "dst/2.jpg"));
        EXPECT_EQ(dir.Read("src/1.jpg"), "one");
        EXPECT_EQ(dir.Read("src/3.jpg"), "three");
        if (std::string(c.reason) == "is taken") {
            EXPECT_EQ(dir.Read("src/2.jpg"), "a newcomer");
        }
    }
}

// Both lines the undo leaves count as failed: a.jpg, whose copy is now all there is, and b.tmp,
// which the run deleted with no copy to bring it back from. c.png still has its original, so its
// copy can go.
TEST_F(UndoTest, ACopyWhoseOriginalIsGoneStaysAndAFileDeletedAtOnceIsListed) {
    dir.Write("src/a.jpg", "photo");
    dir.Write("src/b.tmp", "scratch");
    dir.Write("src/c.png", "picture");
    WriteJob({1, 0, false, {"1,0,3,0,0,tmp", "1,3,3,0,0,jpg;png"}});
    JobTables tables;
    const RunJournal journal = RunJob(tables);
    ASSERT_EQ(dir.Read("dst/a.jpg"), "photo");
    std::remove((dir / "src/a.jpg").c_str());  // the card was wiped after the copy

    StepLog log;
    const UndoResult result = ExecuteUndo(journal, &log, nullptr);
    EXPECT_EQ(result.failed, 2u) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(dir.Read("dst/a.jpg"), "photo");  // the only copy left
    EXPECT_FALSE(dir.Exists("dst/c.png"));      // its original is still there
    EXPECT_EQ(dir.Read("src/c.png"), "picture");
    const std::string all = ::testing::PrintToString(log.lines);
    EXPECT_NE(all.find("leave " + dir / "src/b.tmp" + ": deleted at once"), std::string::npos)
        << all;
    EXPECT_NE(all.find("is gone or changed; the copy stays"), std::string::npos) << all;
}

TEST(UndoCounterTest, ACounterGoesBackUnlessSomethingMovedItSince) {
    struct Case {
        const char* name;
        const char* journalTail;  // the end of the run, if it had one
        int32_t now;
        std::string folderNow;
        bool restore;
        const char* reason;
    };
    // The run took the counter from 250 to 260. It goes back when it still stands at 260 and the
    // folder is the same; 265 or another folder means that something else has used it since. A
    // killed run has no final value: at 250 there is nothing to put back, and at 255 the counter
    // is kept and explained.
    const Case cases[] = {
        {"as the run left it", "ended\t9\ncounter\t0\t260\n", 260, "/dst", true, ""},
        {"a later run moved it", "ended\t9\ncounter\t0\t260\n", 265, "/dst", false, "later run"},
        {"the target was pointed elsewhere", "ended\t9\ncounter\t0\t260\n", 260, "/other", false,
         "folder changed"},
        {"the run was killed: never saved", "", 250, "/dst", false, nullptr},
        {"the run was killed, and another run moved it", "", 255, "/dst", false,
         "ended before it saved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunJournal j;
        std::string error;
        ASSERT_TRUE(ParseJournal(
            std::string("pelkano-journal\t1\nstarted\t1\ntarget\t0\t250\t/dst\n") + c.journalTail,
            j, error));
        JobTables tables;
        tables.targets().resize(1);
        tables.targets()[0].counter = c.now;
        tables.targets()[0].folder = c.folderNow;
        const std::vector<CounterStep> steps = PlanCounters(j, tables);
        // A null reason stands for no step at all, which is not the same as a step that says the
        // counter is kept.
        if (c.reason == nullptr) {
            EXPECT_TRUE(steps.empty());
            continue;
        }
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0].restore, c.restore);
        const std::string words = CounterKeepWords(steps[0]);
        EXPECT_NE(words.find(c.reason), std::string::npos) << words;
        // Steps with restore false may be handed over too; they leave the counter as it is.
        RestoreCounters(steps, tables);
        EXPECT_EQ(tables.targets()[0].counter, c.restore ? 250 : c.now);
    }
}

TEST_F(UndoTest, AMoveCutShortIsUndoneWhenItHappenedAndLeftAloneWhenItDidNot) {
    dir.Write("src/1.jpg", "one");
    dir.Write("src/2.jpg", "two");
    WriteJob({0, 0, false});
    const TreeManifest before = Manifest();
    JobTables tables;
    RunJournal journal = RunJob(tables);
    ASSERT_EQ(journal.entries.size(), 2u);
    // The run was killed after its second move, before the line saying so, and before its end.
    const std::string last = std::to_string(journal.entries[1].seq) + "\tdone";
    // rfind with a position of 0 matches at the start of the line alone, so it asks whether the
    // line begins with the text. The tab in last keeps number 2 from matching 20 or 21.
    Rewrite(journal.path, [&](const std::string& line) {
        return line.rfind(last, 0) == 0 || line.rfind("ended", 0) == 0 ||
               line.rfind("counter", 0) == 0;
    });
    journal = Read(journal.path);
    ASSERT_EQ(journal.entries[1].outcome, OpOutcome::kUnknown);
    // Both moves are planned, although the journal is silent about how the second ended. The disk
    // settles it: the file is at its destination and gone from its source.
    EXPECT_EQ(PlanUndo(journal, nullptr).Count(UndoAction::kMoveBack), 2u);
    EXPECT_EQ(ExecuteUndo(journal, nullptr, nullptr).failed, 0u);
    EXPECT_EQ(Manifest(), before);

    // Killed before that move was made: the file never left, and nothing is done to it.
    JobTables again;
    journal = RunJob(again);
    // The lambda looks into journal by reference, so the old entries have to stay until Rewrite is
    // done. journal is read anew after that and after the rename that puts the second file back.
    Rewrite(journal.path, [&](const std::string& line) {
        return line.rfind(std::to_string(journal.entries[1].seq) + "\tdone", 0) == 0;
    });
    std::rename(journal.entries[1].destination.c_str(), journal.entries[1].source.c_str());
    journal = Read(journal.path);
    const UndoPlan plan = PlanUndo(journal, nullptr);
    EXPECT_EQ(plan.Count(UndoAction::kMoveBack), 1u);
    // The move that did not happen yields no step, not even one that says a file is left.
    EXPECT_EQ(plan.steps.size(), 1u) << ::testing::PrintToString(plan.steps.size());
    ExecuteUndo(journal, nullptr, nullptr);
    EXPECT_EQ(Manifest(), before);
}

TEST_F(UndoTest, ACopyCutShortOnANameAnEarlierRunTookRemovesNothing) {
    dir.Write("src/a.jpg", "photo");
    WriteJob({1, 0, false});
    JobTables first;
    RunJob(first);  // dst/a.jpg, the same size and last-write time as src/a.jpg
    ASSERT_EQ(dir.Read("dst/a.jpg"), "photo");
    // Far enough apart that the earlier copy's status-change time lies before the next run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const TreeManifest afterFirst = Manifest();

    JobTables second;
    RunJournal journal = RunJob(second);
    ASSERT_EQ(journal.entries.size(), 2u);  // a.jpg refused as taken, then a[0].jpg
    ASSERT_EQ(journal.entries[0].outcome, OpOutcome::kFailed);
    // Killed after trying a.jpg and before saying it was taken: a[0].jpg was never made.
    std::remove(journal.entries[1].destination.c_str());
    // Leaves the line that began copy 1 and nothing after it. "2\t" drops both the beginning and
    // the outcome of the second operation.
    Rewrite(journal.path, [](const std::string& line) {
        return line.rfind("1\tfailed", 0) == 0 || line.rfind("2\t", 0) == 0 ||
               line.rfind("ended", 0) == 0 || line.rfind("counter", 0) == 0;
    });
    journal = Read(journal.path);
    ASSERT_EQ(journal.entries.size(), 1u);
    ASSERT_EQ(journal.entries[0].outcome, OpOutcome::kUnknown);

    StepLog log;
    const UndoResult result = ExecuteUndo(journal, &log, nullptr);
    // dst/a.jpg has the size and last-write time the unfinished copy would have had, so these two
    // would wrongly mark it as made by this run. Its status-change time is older than the run, and
    // that is what has to save it.
    EXPECT_EQ(result.failed, 0u) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(Manifest(), afterFirst) << testing::ManifestDifference(afterFirst, Manifest());
}

TEST_F(UndoTest, TrashCutShortIsFoundInTheTrashOrItsLoneInfoFileRemoved) {
    dir.Write("src/a.bak", "backup");
    dir.Write("src/b.bak", "another");
    dir.Write("src/c.bak", "a third");
    dir.Write("src/d.bak", "a fourth");
    // An info file naming b.bak from an earlier day: it stays.
    dir.Write("data/Trash/info/old.trashinfo",
              "[Trash Info]\nPath=" + dir / "src/b.bak" + "\nDeletionDate=2001-01-01T00:00:00\n");
    // Puts a clear gap between the old info file and the run, so that its age can tell it from the
    // info files the run makes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    WriteJob({0, 0, false, {"1,1,3,0,0,bak"}});
    const TreeManifest before = Manifest();
    JobTables tables;
    RunJournal journal = RunJob(tables);
    ASSERT_EQ(journal.entries.size(), 4u);
    for (const JournalEntry& e : journal.entries) {
        ASSERT_EQ(e.outcome, OpOutcome::kDone);
    }
    // Killed after the file went to the trash, before the line saying where (the first), and
    // also before the trash wrote the info file's text (the fourth); killed after the info file
    // was written, before the file went (the second), and while the info file was being written
    // (the third).
    std::rename(journal.entries[1].trashEntry.c_str(), journal.entries[1].source.c_str());
    std::rename(journal.entries[2].trashEntry.c_str(), journal.entries[2].source.c_str());
    WriteAll(platform::TrashInfoPath(journal.entries[2].trashEntry), "");
    WriteAll(platform::TrashInfoPath(journal.entries[3].trashEntry), "");
    // The place in the trash stands on the done lines, so dropping them all leaves the undo to
    // find each file for itself.
    Rewrite(journal.path, [](const std::string& line) { return line.find("\tdone") != line.npos; });
    journal = Read(journal.path);
    for (const JournalEntry& e : journal.entries) {
        ASSERT_EQ(e.outcome, OpOutcome::kUnknown);
    }

    StepLog log;
    EXPECT_EQ(ExecuteUndo(journal, &log, nullptr).failed, 0u)
        << ::testing::PrintToString(log.lines);
    EXPECT_EQ(Manifest(), before) << testing::ManifestDifference(before, Manifest())
                                  << ::testing::PrintToString(log.lines);
}

TEST_F(UndoTest, AnUndoCutShortGoesOnWhereItStopped) {
    for (int i = 0; i < 6; ++i) {
        dir.Write("src/f" + std::to_string(i) + "/" + std::to_string(i) + ".jpg", "file");
    }
    WriteJob({0, 2, true});
    const TreeManifest before = Manifest();
    JobTables tables;
    const RunJournal journal = RunJob(tables);

    RunState stop{RunPhase::kIdle};
    StepLog log;
    // The log requests the stop on the same state that ExecuteUndo watches, so the first undo ends
    // after four steps made.
    log.stop = &stop;
    log.stopAfter = 4;
    const UndoResult first = ExecuteUndo(journal, &log, &stop);
    EXPECT_TRUE(first.stopped);
    EXPECT_NE(Manifest(), before);

    // The same journal is used again, unchanged. The second undo learns from the disk which files
    // are back, counts those in alreadyBack and goes on with the rest.
    const UndoResult second = ExecuteUndo(journal, nullptr, nullptr);
    EXPECT_FALSE(second.stopped);
    EXPECT_EQ(second.failed, 0u);
    EXPECT_GE(second.alreadyBack, 1u);
    EXPECT_EQ(Manifest(), before) << testing::ManifestDifference(before, Manifest());
}

// What the undo makes is its plan: the same steps in the same order, each left step with the same
// reason, and the same counts, on a run of every kind of step with changes that must stay.
TEST_F(UndoTest, TheUndoMakesThePlanItShows) {
    dir.Write("src/a/1.jpg", "one");
    dir.Write("src/a/2.jpg", "two");
    dir.Write("src/a/b/3.jpg", "three");
    dir.Write("src/a/b/old.bak", "backup");
    dir.Write("src/c/4.jpg", "four");
    dir.Write("src/c/5.jpg", "five");
    WriteJob({0, 2, true, {"1,1,3,0,0,bak", "1,3,3,0,0,jpg"}});
    JobTables tables;
    const RunJournal journal = RunJob(tables);
    ASSERT_EQ(failures, 0u);
    std::string twoPlaced;
    // The run gave 2.jpg a numbered name, so the journal is asked where it went.
    for (const JournalEntry& e : journal.entries) {
        if (e.op == JournalOp::kMove && e.source == dir / "src/a/2.jpg") {
            twoPlaced = e.destination;
        }
    }
    ASSERT_FALSE(twoPlaced.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteAll(twoPlaced, "edited after the run");  // stays: changed
    dir.Write("src/c/5.jpg", "a newcomer");       // its original path is taken

    const UndoPlan plan = PlanUndo(journal, nullptr);
    ASSERT_EQ(plan.LeftCount(), 2u);
    ASSERT_GE(plan.Count(UndoAction::kRestoreTrashed), 1u);
    ASSERT_GE(plan.Count(UndoAction::kRemoveFolder), 1u);
    ASSERT_GE(plan.Count(UndoAction::kMakeFolder), 1u);

    struct Seen {
        UndoAction action;
        std::string from;
        std::string to;
        UndoReason why;
        bool error;
        bool operator==(const Seen&) const = default;
    };
    class Steps : public UndoObserver {
      public:
        void OnUndoStep(const UndoStep& s, std::error_code error) override {
            seen.push_back({s.action, s.from, s.to, s.why, static_cast<bool>(error)});
        }
        std::vector<Seen> seen;
    } steps;
    const UndoResult result = ExecuteUndo(journal, &steps, nullptr);
    ASSERT_EQ(steps.seen.size(), plan.steps.size());
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        SCOPED_TRACE(DescribeStep(plan.steps[i]));
        const UndoStep& p = plan.steps[i];
        // A left step has kLeave in refused when the plan alone can decide it, and it is then
        // reported as planned, without an error. Otherwise refused names the operation that is
        // tried all the same, and the step is reported under that action with the error it met.
        if (p.refused == UndoAction::kLeave) {
            EXPECT_EQ(steps.seen[i], (Seen{p.action, p.from, p.to, p.why, false}));
        } else {
            // Left for what only its operation can tell for sure: tried, and refused.
            EXPECT_EQ(steps.seen[i], (Seen{p.refused, p.from, p.to, p.why, true}));
        }
    }
    // kLeave is passed over here because left steps are not made; they are compared through failed
    // and LeftCount.
    for (std::size_t a = 0; a < kUndoActionCount; ++a) {
        if (static_cast<UndoAction>(a) != UndoAction::kLeave) {
            EXPECT_EQ(result.made[a], plan.Count(static_cast<UndoAction>(a))) << a;
        }
    }
    EXPECT_EQ(result.failed, plan.LeftCount());
    EXPECT_EQ(result.alreadyBack, plan.alreadyBack);
    EXPECT_EQ(dir.Read("src/c/5.jpg"), "a newcomer");
    EXPECT_EQ(ReadFile(twoPlaced), "edited after the run");
}

// A plan made earlier is made against the disk as it is then: a file changed since the plan stays,
// a path taken since is not replaced, and a file already back counts as such.
TEST_F(UndoTest, APlanMadeLaterChecksEachFileAgain) {
    dir.Write("src/1.jpg", "one");
    dir.Write("src/2.jpg", "two");
    dir.Write("src/3.jpg", "three");
    dir.Write("src/4.jpg", "four");
    WriteJob({0, 0, false});
    JobTables tables;
    const RunJournal journal = RunJob(tables);
    ASSERT_EQ(journal.entries.size(), 4u);
    const UndoPlan plan = PlanUndo(journal, nullptr);
    ASSERT_EQ(plan.Count(UndoAction::kMoveBack), 4u);

    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WriteAll(dir / "dst/2.jpg", "edited after the plan");
    WriteAll(dir / "src/3.jpg", "a newcomer after the plan");
    std::rename((dir / "dst/4.jpg").c_str(), (dir / "src/4.jpg").c_str());  // put back by hand

    StepLog log;
    // Of the four planned moves one is made, for 1.jpg. 2.jpg and 3.jpg fail, and 4.jpg counts as
    // already back.
    const UndoResult result = ExecutePlan(plan, &log, nullptr);
    EXPECT_EQ(result.made[static_cast<std::size_t>(UndoAction::kMoveBack)], 1u)
        << ::testing::PrintToString(log.lines);
    EXPECT_EQ(result.failed, 2u);
    EXPECT_EQ(result.alreadyBack, 1u);
    EXPECT_EQ(dir.Read("src/1.jpg"), "one");
    EXPECT_EQ(dir.Read("dst/2.jpg"), "edited after the plan");
    EXPECT_EQ(dir.Read("src/3.jpg"), "a newcomer after the plan");
    EXPECT_EQ(dir.Read("dst/3.jpg"), "three");
    EXPECT_EQ(dir.Read("src/4.jpg"), "four");
    const std::string all = ::testing::PrintToString(log.lines);
    // The two failures are reported differently. 2.jpg no longer matches its stamp, so no move is
    // tried and the line says leave. For 3.jpg the move is tried and refused because the path is
    // taken, so its line is a move-back followed by the error in brackets.
    EXPECT_NE(all.find("leave " + dir / "dst/2.jpg" + ": changed since the run"), std::string::npos)
        << all;
    EXPECT_NE(all.find("move-back " + dir / "dst/3.jpg" + " -> " + dir / "src/3.jpg" + " ["),
              std::string::npos)
        << all;
}

// Across file systems a file goes back as a copy, and the file the run placed is removed only once
// the copy is on disk and that file is still as it was. Gone meanwhile, it leaves the copy back as
// all there is of it: that copy stays.
enum class CopyBackEvent { kNone, kGrows, kGoes, kFlushRefused };
// Kept at file level because the system call replacements below are lambdas without captures. The
// test sets both before each case.
CopyBackEvent gCopyBackEvent = CopyBackEvent::kNone;
std::string gPlaced;

TEST_F(UndoTest, AFileCopiedBackGoesOnlyWhenProvenAndItsCopyBackStaysWhenItWent) {
    struct Case {
        const char* name;
        CopyBackEvent event;
        const char* back;    // what src/a.jpg holds afterwards ("" for nothing)
        const char* placed;  // what dst/a.jpg holds afterwards ("" for nothing)
        UndoReason why;
        std::errc error;  // std::errc{} for none
    };
    const Case cases[] = {
        {"unchanged", CopyBackEvent::kNone, "photo", "", UndoReason::kNone, std::errc{}},
        {"written to while copied back", CopyBackEvent::kGrows, "", "photo+more",
         UndoReason::kChangedWhileCopiedBack, std::errc::device_or_resource_busy},
        {"gone while copied back", CopyBackEvent::kGoes, "photo", "",
         UndoReason::kCopiedBackCopyNotRemoved, std::errc::no_such_file_or_directory},
        {"the copy back cannot be flushed", CopyBackEvent::kFlushRefused, "", "photo",
         UndoReason::kCopyBackNotDurable, std::errc::io_error},
    };
    struct Heard : UndoObserver {
        void OnUndoStep(const UndoStep& step, std::error_code error) override {
            steps.emplace_back(step, error);
        }
        std::vector<std::pair<UndoStep, std::error_code>> steps;
    };
    dir.MakeDirs("src");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gCopyBackEvent = c.event;
        gPlaced = dir / "dst/a.jpg";
        std::remove((dir / "src/a.jpg").c_str());
        dir.Write("dst/a.jpg", "photo");
        platform::FileStat placed;
        ASSERT_FALSE(platform::StatEntry(gPlaced, placed));
        // The plan is put together by hand, without a run or a journal: a single step with the
        // paths and the stamp that proves the file. The stamp is read after dst/a.jpg is written,
        // so it fits the file as the undo first finds it.
        UndoPlan plan;
        UndoStep step;
        step.action = UndoAction::kMoveBack;
        step.from = gPlaced;
        step.to = dir / "src/a.jpg";
        step.proof.stampKnown = true;
        step.proof.stamp = StampOf(placed);
        plan.steps.push_back(step);

        platform::ScopedSysCalls scope;
        // Refuses to rename the placed file, which forces the undo to copy it. A rename from a
        // staging name is let through, since that is how the finished copy gets its final name.
        platform::Sys().renameat2 = [](int d, const char* from, int to, const char* name,
                                       unsigned flags) {
            if (!std::string_view(from).starts_with(platform::kStagingPrefix)) {
                errno = EXDEV;  // the run's file lies on another file system
                return -1;
            }
            return platform::RealSysCalls().renameat2(d, from, to, name, flags);
        };
        // The flush comes after the copy back has been written and before the placed file is
        // removed, so it is the moment to let something happen to that file. A grown file must
        // stay and its copy back go. If the file has vanished, the copy stays, though the step
        // still reports an error.
        platform::Sys().syncfs = [](int fd) {
            if (gCopyBackEvent == CopyBackEvent::kFlushRefused) {
                errno = EIO;
                return -1;
            }
            if (gCopyBackEvent == CopyBackEvent::kGrows) {
                WriteAll(gPlaced, "photo+more");
            } else if (gCopyBackEvent == CopyBackEvent::kGoes) {
                ::unlink(gPlaced.c_str());
            }
            return platform::RealSysCalls().syncfs(fd);
        };
        Heard heard;
        const UndoResult result = ExecutePlan(plan, &heard, nullptr);
        // A missing file is compared as empty text, so one column of the table covers both its
        // content and its absence.
        EXPECT_EQ(dir.Exists("src/a.jpg") ? dir.Read("src/a.jpg") : "", c.back);
        EXPECT_EQ(dir.Exists("dst/a.jpg") ? dir.Read("dst/a.jpg") : "", c.placed);
        ASSERT_EQ(heard.steps.size(), 1u);
        EXPECT_EQ(heard.steps[0].first.why, c.why);
        if (c.error == std::errc{}) {
            EXPECT_FALSE(heard.steps[0].second) << heard.steps[0].second.message();
            EXPECT_EQ(result.failed, 0u);
        } else {
            EXPECT_EQ(heard.steps[0].second, c.error) << heard.steps[0].second.message();
            EXPECT_EQ(result.failed, 1u);
        }
    }
}

}  // namespace
}  // namespace pelkano
