// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run's journal end to end: --list-runs, --undo [RUN], --undo --dry-run, their exit
// statuses, the settings file's counters, and runs killed at random points and then undone.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_manifest.h"

namespace pelkano {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;
using testing::TreeManifest;

// Drives the pelkano-run program as a child process against a throwaway folder tree and checks
// that undoing a run puts files, folders and the saved counter back. The fixture's tests write a
// job and source files, take a manifest, run, undo, and compare manifests; the counter lives in
// the settings file outside the manifest, so it is checked separately. A second kind of test stops
// and kills runs while reading their journal, then undoes them. The last test writes a killed
// run's journal by hand and lets the next run continue it. Source files must exist before the
// first manifest is taken.
class UndoRunnerTest : public ::testing::Test {
  protected:
    // The trash folders exist before a manifest is taken, so a run that needs them adds no folders
    // of its own to the comparison. The state folder is left out on purpose: one test puts a plain
    // file at that path.
    void SetUp() override {
        dir.MakeDirs("dst");
        dir.MakeDirs("data/Trash/files");
        dir.MakeDirs("data/Trash/info");
    }

    // Moves jpg files into target 0, numbered from 250 in subfolders of partition files,
    // removing emptied folders; rules, when given, decide instead.
    void WriteJob(int partition, const std::vector<std::string>& rules = {}) {
        // The / of TempDir binds tighter than +, so the path is joined before the text around it.
        // The digit 1 in front of the folder belongs to the settings line, not to the path.
        std::string text = "[Parameter]\r\nTarget=0\r\nCopyMode=0\r\nDelFolder=1\r\nExtMode=" +
                           std::string(rules.empty() ? "0" : "1") +
                           "\r\n[Strings]\r\nIMG\r\njpg\r\n[Folders]\r\n1" + dir / "src" + "\r\n";
        if (!rules.empty()) {
            text += "[Items]\r\n";
            for (const std::string& rule : rules) {
                text += rule + "\r\n";
            }
        }
        // Numbers divided by the partition name the subfolder: with partition 2, numbers 250 and
        // 251 go to 000125 and 252 goes to 000126. Partition 0 puts the files directly into dst.
        text += "[Target 0]\r\nPartition=" + std::to_string(partition) +
                "\r\nNumbering=1\r\nOrder=6\r\nInit=250\r\nHead=IMG\r\nFolder=" + dir / "dst" +
                "\r\n";
        dir.Write("Pelkano.ini", text);
    }

    // Points the program's state and data folders into the temporary tree, so journals land in
    // state/pelkano/journal and trashed files in data/Trash, apart from those of the user who runs
    // the tests.
    std::vector<std::string> Env() const {
        return {"XDG_STATE_HOME=" + dir / "state", "XDG_DATA_HOME=" + dir / "data"};
    }
    // Takes args by value because it puts --dir in front of them; the caller's vector, such as
    // that of a const Case, stays as it was.
    ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", dir.path()});
        return RunProcess(PELKANO_RUN, args, Env());
    }
    // Leaves out state and Pelkano.ini: a run adds a journal and an undo keeps it, so the whole
    // folder would differ even after a perfect undo.
    TreeManifest Manifest() const {
        return testing::TakeTreeManifest({dir / "src", dir / "dst", dir / "data"});
    }
    // Reads the value from the settings file as it is on disk now. The key must follow a line
    // break, so one on the very first line is not found, and the first match wins.
    std::string Saved(const std::string& key) const {
        const std::string text = dir.Read("Pelkano.ini");
        const std::size_t at = text.find("\r\n" + key + "=");
        // The 3 covers the line break and the equals sign: for Init the value starts 7 characters
        // after the match. The search for the closing line break starts at + 2, past the one that
        // was matched.
        return at == std::string::npos
                   ? "(none)"
                   : text.substr(at + key.size() + 3,
                                 text.find("\r\n", at + 2) - at - key.size() - 3);
    }
    // The run's name from its closing line "run NAME kept; ...".
    static std::string RunId(const ProcessResult& r) {
        // Looks for " kept; " first and then backwards for the nearest "run ", so earlier lines
        // that hold the word run do not matter. A run that kept no journal gives an empty string,
        // which callers must check.
        const std::size_t kept = r.err.find(" kept; ");
        const std::size_t start = r.err.rfind("run ", kept);
        return kept == std::string::npos || start == std::string::npos
                   ? std::string()
                   : r.err.substr(start + 4, kept - start - 4);
    }

    TempDir dir;
};

TEST_F(UndoRunnerTest, ListThenUndoRestoresTheTreeAndTheCounterOnce) {
    dir.Write("src/DCIM/100/a.jpg", "one");
    dir.Write("src/DCIM/100/b.jpg", "two");
    dir.Write("src/DCIM/c.jpg", "three");
    dir.Write("src/notes.txt", "stays");
    // Three photos with partition 2 take the numbers 250 to 252 and need two target folders.
    // DCIM/100 and then DCIM become empty and are removed, while src keeps notes.txt. That gives
    // the counts expected from the listing below.
    WriteJob(2);
    const TreeManifest before = Manifest();
    const ProcessResult ran = Run({});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string id = RunId(ran);
    ASSERT_FALSE(id.empty()) << ran.err;
    EXPECT_EQ(Saved("Init"), "253");

    // Called without --dir: the listing finds its journals through the state folder in the
    // environment alone, and names the settings file the run used.
    ProcessResult list = RunProcess(PELKANO_RUN, {"--list-runs"}, Env());
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find(id + "  "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(dir / "Pelkano.ini"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("3 moved, 0 copied, 0 copied then deleted, 0 deleted, 0 trashed, "
                            "2 folders made, 2 folders removed"),
              std::string::npos)
        << list.out;
    // Makes the later check for the same word meaningful: it must appear only once the run has
    // been undone.
    EXPECT_EQ(list.out.find("undone"), std::string::npos);

    // Taken after the run, since a dry-run undo has to leave the moved files where the run put
    // them, not where they came from.
    const TreeManifest ranTree = Manifest();
    const ProcessResult plan = Run({"--undo", "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(Manifest(), ranTree);
    EXPECT_EQ(Saved("Init"), "253");
    EXPECT_NE(plan.out.find("move-back " + dir / "dst/000125/IMG000250.jpg -> "), std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("make-folder " + dir / "src/DCIM/100"), std::string::npos);
    // The message counts destinations from 1, so counter 1 is the one of [Target 0].
    EXPECT_NE(plan.out.find("counter 1: 253 -> 250"), std::string::npos) << plan.out;
    EXPECT_NE(plan.err.find("dry run, nothing changed: 3 moved back"), std::string::npos)
        << plan.err;

    const ProcessResult undo = Run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Manifest(), before) << testing::ManifestDifference(before, Manifest());
    EXPECT_EQ(Saved("Init"), "250");
    EXPECT_NE(undo.err.find("undo of run " + id + ": 3 moved back"), std::string::npos) << undo.err;

    // The journal outlives its undo and is marked instead of deleted, which is how the repeated
    // undo below can be refused by name.
    list = RunProcess(PELKANO_RUN, {"--list-runs"}, Env());
    EXPECT_NE(list.out.find("undone"), std::string::npos) << list.out;

    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // With its only run undone, a plain --undo and one by name are both refused, as is a name that
    // has no journal. Status 2 means refused, unlike status 1, which reports things left in place.
    const Case refused[] = {
        {{"--undo"}, "was undone already"},
        {{"--undo", id}, "was undone already"},
        {{"--undo", "19990101-000000"}, "cannot undo run 19990101-000000"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args.back());
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Manifest(), before);
    }
}

TEST_F(UndoRunnerTest, ARunThatChangesNothingKeepsNoJournalSoUndoFindsTheRunBefore) {
    dir.Write("src/a.jpg", "one");
    WriteJob(0);
    const TreeManifest before = Manifest();
    const ProcessResult ran = Run({});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string id = RunId(ran);
    ASSERT_FALSE(id.empty()) << ran.err;

    // The card is empty now: the second run has nothing to do and keeps nothing.
    const ProcessResult idle = Run({});
    ASSERT_EQ(idle.status, 0) << idle.err;
    EXPECT_EQ(idle.err.find(" kept; "), std::string::npos) << idle.err;
    // Counts the files instead of trusting the message: the idle run must not leave a journal
    // behind, or a plain --undo would pick that one and restore nothing. A missing journal folder
    // makes the iterator throw and fails the test.
    std::size_t journals = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "state/pelkano/journal")) {
        journals += entry.path().extension() == ".journal" ? 1 : 0;
    }
    EXPECT_EQ(journals, 1u);

    const ProcessResult undo = Run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.err.find("undo of run " + id + ": 1 moved back"), std::string::npos) << undo.err;
    EXPECT_EQ(Manifest(), before) << testing::ManifestDifference(before, Manifest());
}

TEST_F(UndoRunnerTest, WhatCannotBeReversedIsReportedWithExitStatusOne) {
    dir.Write("src/a.jpg", "one");
    dir.Write("src/b.jpg", "two");
    WriteJob(0);
    ASSERT_EQ(Run({}).status, 0);
    dir.Write("src/a.jpg", "a newcomer");  // the path a.jpg would go back to is taken again

    // The dry run must foresee the obstacle and give the same exit status as the real undo that
    // follows.
    const ProcessResult plan = Run({"--undo", "--dry-run"});
    EXPECT_EQ(plan.status, 1);
    EXPECT_NE(plan.out.find("leave "), std::string::npos) << plan.out;
    const ProcessResult undo = Run({"--undo"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.err.find("is taken; it stays"), std::string::npos) << undo.err;
    EXPECT_EQ(dir.Read("src/a.jpg"), "a newcomer");
    // One blocked file does not stop the rest: b.jpg goes back although a.jpg cannot, and the
    // newcomer's content is untouched.
    EXPECT_EQ(dir.Read("src/b.jpg"), "two");
    EXPECT_NE(undo.err.find("1 moved back"), std::string::npos) << undo.err;
}

TEST_F(UndoRunnerTest, ACounterALaterRunMovedStaysAndTheUndoSaysSo) {
    dir.Write("src/a.jpg", "one");
    WriteJob(0);
    const std::string first = RunId(Run({}));
    dir.Write("src/b.jpg", "two");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // another journal name
    const std::string second = RunId(Run({}));
    // Also stops the test if neither run kept a journal, because both names would then be empty
    // and equal.
    ASSERT_NE(first, second);
    ASSERT_EQ(Saved("Init"), "252");

    // The first run moved the counter from 250 to 251, but the file now holds 252. Setting it back
    // to 250 would hand out the second run's number again, so it stays, and this still counts as
    // success with status 0.
    const ProcessResult undo = Run({"--undo", first});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.err.find("counter 1 stays at 252: a later run moved it"), std::string::npos)
        << undo.err;
    EXPECT_EQ(Saved("Init"), "252");
    EXPECT_EQ(dir.Read("src/a.jpg"), "one");

    // The newest run not undone yet is the second: its counter goes back to where it began.
    const ProcessResult latest = Run({"--undo"});
    EXPECT_EQ(latest.status, 0) << latest.err;
    // The second run began at 251 and left 252, which is what the file still holds, so its counter
    // can go back. It does not reach 250, since undoing the first run left the counter alone.
    EXPECT_EQ(Saved("Init"), "251");
    EXPECT_EQ(dir.Read("src/b.jpg"), "two");
}

TEST_F(UndoRunnerTest, ARunThatCannotKeepAJournalDoesNothing) {
    dir.Write("src/a.jpg", "one");
    // A plain file at this path keeps the folders for the journal from being made. It is outside
    // the manifest, so it does not disturb the comparison.
    dir.Write("state", "a file where the state folder would be");
    WriteJob(0);
    const TreeManifest before = Manifest();
    const ProcessResult r = Run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the journal"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was done"), std::string::npos) << r.err;
    EXPECT_EQ(Manifest(), before);
    EXPECT_EQ(Saved("Init"), "250");

    // The same job succeeds without a journal, which shows that the journal alone held the first
    // attempt back.
    const ProcessResult unjournaled = Run({"--no-journal"});
    EXPECT_EQ(unjournaled.status, 0) << unjournaled.err;
    EXPECT_EQ(dir.Read("dst/IMG000250.jpg"), "one");
}

// Runs killed with SIGKILL at a random point (after a random number of completed operations), then
// undone: the tree must be what it was, every file and folder by name and content.
TEST(UndoKilledRunTest, ARunKilledAtRandomIsUndoneExactly) {
    // The remainder keeps the clock value within the range of unsigned. The seed is printed and
    // put into the failure traces; it fixes the random draws, but where a kill lands also depends
    // on timing.
    const unsigned seed = static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    std::cout << "[undo] SIGKILL seed " << seed << "\n";
    std::mt19937 random(seed);
    struct Scenario {
        const char* name;
        std::vector<std::string> rules;
        int partition;
        int folders;  // the files spread over this many folders (and subfolders)
        bool delFolder;
        int copyMode = 0;
        bool memory = false;  // on tmpfs, where flushing the copies costs nothing
    };
    // Removing a folder can take long on some disks, so kills tend to land there: the last
    // scenario removes none, to land among the moves.
    const Scenario scenarios[] = {
        {"move into numbered subfolders, emptied folders removed", {}, 7, 12, true},
        {"rules: trash the bak files, move the photos",
         {"1,1,3,0,0,bak", "1,3,3,0,0,jpg"},
         0,
         12,
         true},
        {"move into numbered subfolders, no folder removed", {}, 7, 2, false},
        {"copy then delete in batches, emptied folders removed", {}, 7, 12, true, 2, true},
    };
    // Four scenarios of six rounds make 24 runs, so the check at the end asks for at least 8 that
    // were killed before their end.
    constexpr int kRounds = 6;
    int kills = 0;
    int rounds = 0;
    for (const Scenario& s : scenarios) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(s.name) + ", round " + std::to_string(round) + ", seed " +
                         std::to_string(seed));
            const char* oldTmp = std::getenv("TMPDIR");
            // Copied because setenv may invalidate the pointer getenv returned; after that, oldTmp
            // is only compared with null.
            const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
            if (s.memory && ::access("/dev/shm", W_OK) == 0) {
                ::setenv("TMPDIR", "/dev/shm", 1);
            }
            TempDir dir;
            // Put back as soon as the folder is made, so the change does not reach later rounds. A
            // variable that was not set is removed again, not left empty.
            oldTmp != nullptr ? ::setenv("TMPDIR", savedTmp.c_str(), 1) : ::unsetenv("TMPDIR");
            dir.MakeDirs("dst");
            dir.MakeDirs("data/Trash/files");
            dir.MakeDirs("data/Trash/info");
            int files = 0;
            for (int f = 0; f < s.folders; ++f) {
                // Twelve folders get 50 files and two get 300, so there are 600 either way. The
                // file number runs on across folders, which keeps names and contents distinct.
                for (int i = 0; i < 600 / s.folders; ++i, ++files) {
                    // Odd files go into sub0 to sub2. The bak files have even numbers and lie
                    // directly in the f folders, so a job that takes only jpg files empties the
                    // subfolders but not their parents.
                    const std::string folder = "src/f" + std::to_string(f) +
                                               (i % 2 == 0 ? "" : "/sub" + std::to_string(i % 3));
                    dir.Write(
                        folder + "/p" + std::to_string(files) + (i % 4 == 0 ? ".bak" : ".jpg"),
                        "content " + std::to_string(files));
                }
            }
            std::string text = "[Parameter]\r\nTarget=0\r\nCopyMode=" + std::to_string(s.copyMode) +
                               "\r\nDelFolder=" + std::string(s.delFolder ? "1" : "0") +
                               "\r\nExtMode=" + std::string(s.rules.empty() ? "0" : "1") +
                               "\r\n[Strings]\r\nIMG\r\njpg\r\n" + "[Folders]\r\n1" + dir / "src" +
                               "\r\n[Items]\r\n";
            for (const std::string& rule : s.rules) {
                text += rule + "\r\n";
            }
            text += "[Target 0]\r\nPartition=" + std::to_string(s.partition) +
                    "\r\nNumbering=1\r\nOrder=6\r\nInit=0\r\nHead=IMG\r\nFolder=" + dir / "dst" +
                    "\r\n";
            dir.Write("Pelkano.ini", text);
            const std::vector<std::string> env = {"XDG_STATE_HOME=" + dir / "state",
                                                  "XDG_DATA_HOME=" + dir / "data"};
            const auto manifest = [&] {
                return testing::TakeTreeManifest({dir / "src", dir / "dst", dir / "data"});
            };
            const TreeManifest before = manifest();

            // Kill once `at` operations have said they completed.
            const int at = std::uniform_int_distribution<int>(1, files * 2 / 3)(random);
            const pid_t pid = testing::StartProcess(PELKANO_RUN, {"--dir", dir.path()}, env);
            ASSERT_GT(pid, 0);
            const std::string journals = dir / "state/pelkano/journal";
            // The journal as far as it was written, and how many lines in it say an operation
            // completed (read on from where the last look ended).
            const auto journal = [&] {
                // With an error code, a journal folder that does not exist yet reads as empty
                // instead of throwing. The first entry is enough, as a round has started only one
                // run by then, and the text ends at the first zero byte.
                std::error_code ec;
                for (const auto& entry : std::filesystem::directory_iterator(journals, ec)) {
                    std::ifstream in(entry.path(), std::ios::binary);
                    std::ostringstream read;
                    read << in.rdbuf();
                    const std::string whole = read.str();
                    return whole.substr(0, whole.find('\0'));
                }
                return std::string();
            };
            int done = 0;
            std::size_t counted = 0;
            int journalFd = -1;
            const auto countDone = [&] {
                // The journal may not exist during the first slices; the next call then tries
                // again. Once open, the descriptor is kept for the whole round.
                if (journalFd < 0) {
                    std::error_code ec;
                    for (const auto& entry : std::filesystem::directory_iterator(journals, ec)) {
                        journalFd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
                    }
                    if (journalFd < 0) {
                        return;
                    }
                }
                char buffer[1 << 16];
                for (;;) {
                    const ssize_t n =
                        ::pread(journalFd, buffer, sizeof buffer, static_cast<off_t>(counted));
                    if (n <= 0) {
                        return;
                    }
                    const std::string_view got(buffer, static_cast<std::size_t>(n));
                    // Only whole lines count, and nothing from a zero byte on. After
                    // "1\tdone\n2\tdo" the offset moves by 7, and the unfinished second line is
                    // read again at the next look, so no completion is missed or counted twice.
                    const std::size_t end = got.substr(0, got.find('\0')).rfind('\n');
                    if (end == std::string_view::npos) {
                        return;
                    }
                    const std::string_view lines = got.substr(0, end + 1);
                    for (std::size_t p = lines.find("\tdone"); p != std::string_view::npos;
                         p = lines.find("\tdone", p + 1)) {
                        ++done;
                    }
                    counted += end + 1;
                }
            };
            // The run goes in short slices between SIGSTOP and SIGCONT, so that the kill lands
            // where a slice ended: anywhere, in the middle of any operation.
            int status = 0;
            bool ended = false;
            std::uniform_int_distribution<int> slice(0, 300);
            while (!ended) {
                ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(std::chrono::microseconds(slice(random)));
                ::kill(pid, SIGSTOP);
                // WUNTRACED makes waitpid report a stop as well as an end, and it blocks until one
                // of them has happened. If the run has ended, this call has already collected it
                // and status holds how, so no signal may go to that pid afterwards.
                if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) {
                    ended = true;  // it ran to its end
                    break;
                }
                // Counted while the process is stopped, so the journal does not grow during the
                // reading and the kill falls at the very state that was counted.
                countDone();
                if (done >= at) {
                    ::kill(pid, SIGKILL);
                    ::kill(pid, SIGCONT);
                    ::waitpid(pid, &status, 0);
                    ended = true;
                }
            }
            if (journalFd >= 0) {
                ::close(journalFd);
            }
            ++rounds;
            // Killed before the run's closing lines.
            kills += WIFSIGNALED(status) && journal().find("\nended\t") == std::string::npos;

            // Undo is the first command after the kill, with no run in between to continue the
            // work. It must cope with an operation cut off halfway and still report full success.
            const ProcessResult undo =
                RunProcess(PELKANO_RUN, {"--dir", dir.path(), "--undo"}, env);
            EXPECT_EQ(undo.status, 0) << undo.err;
            const TreeManifest after = manifest();
            EXPECT_EQ(after, before) << testing::ManifestDifference(before, after) << undo.err;
        }
    }
    std::cout << "[undo] " << kills << " of " << rounds << " runs killed before their end (seed "
              << seed << ")\n";
    // The machine's load decides how far a run gets before the kill lands; most are cut short.
    EXPECT_GE(kills, rounds / 3) << "seed " << seed;
}

// A run killed after its copies of a copy then delete were complete, before it deleted their
// sources and saved its counter: the next runner run says what it continues, deletes the sources
// (the dry run first plans it), and saves the counter the killed run reached.
TEST_F(UndoRunnerTest, TheNextRunContinuesAKilledRunAndSaysSo) {
    WriteJob(0);
    std::string text = dir.Read("Pelkano.ini");
    // The 10 is the length of "CopyMode=0", the text WriteJob has just written; if that text
    // changes, this has to follow.
    text.replace(text.find("CopyMode=0"), 10, "CopyMode=2");
    dir.Write("Pelkano.ini", text);
    std::string settings = std::filesystem::canonical(dir.path()).string() + "/Pelkano.ini";
    // Written as a killed run leaves it: the counter it began from, 250, and no closing "ended"
    // line. The settings path is canonical, so a temporary folder reached through a symbolic link
    // is named by its real path.
    std::string journal = "pelkano-journal\t1\nrun\t20261216-101500\nsettings\t" + settings +
                          "\nstarted\t1\t-\nmode\t2\tcopy+delete\ntarget\t0\t250\t" + dir / "dst" +
                          "\nplace\t0\t250\n";
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(250 + i);
        const std::string src = "src/p" + std::to_string(i) + ".jpg";
        const std::string copy = "dst/IMG000" + n + ".jpg";
        dir.Write(src, "photo " + n);
        dir.Write(copy, "photo " + n);
        dir.SetMtime(src, 1600000000);
        dir.SetMtime(copy, 1600000000);
        // Size and modification time as the journal records them: "photo 250" is 9 bytes long and
        // the seconds repeat the SetMtime calls above. Changing the content or the time means
        // changing this too.
        const std::string stamp = "9\t1600000000.000000000";
        // The copy line and its done line share a number, so both copies count as completed and
        // only the deletion of their sources is left.
        journal += std::to_string(i + 1) + "\tcopy\t" + dir / src + "\t" + dir / copy + "\t5\t" +
                   stamp + "\n" + std::to_string(i + 1) + "\tdone\t6\t" + stamp + "\n";
    }
    // A photo the journal does not know. It must get number 252, which shows that the counter was
    // restored before new files were numbered; starting from the saved 250 would meet the existing
    // copy.
    dir.Write("src/later.jpg", "a later photo");
    dir.Write("state/pelkano/journal/20261216-101500.journal", journal);

    const ProcessResult planned = Run({"--dry-run"});
    EXPECT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.err.find("continued the run 20261216-101500: 2 copies completed, counter of "
                               "destination 0 restored to 252"),
              std::string::npos)
        << planned.err;
    EXPECT_NE(planned.out.find("finish " + dir / "src/p0.jpg"), std::string::npos) << planned.out;
    EXPECT_NE(planned.out.find("-> " + dir / "dst/IMG000252.jpg"), std::string::npos)
        << planned.out;
    // Planning only: the source is still there and the file still holds 250, although the message
    // speaks of 252.
    EXPECT_TRUE(dir.Exists("src/p0.jpg"));
    EXPECT_EQ(Saved("Init"), "250");

    const ProcessResult r = Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("continued the run 20261216-101500: 2 copies completed, counter of "
                         "destination 0 restored to 252"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(dir.Exists("src/p0.jpg"));
    EXPECT_FALSE(dir.Exists("src/p1.jpg"));
    EXPECT_EQ(dir.Read("dst/IMG000252.jpg"), "a later photo");
    // The killed run used 250 and 251, the later photo took 252, so 253 comes next.
    EXPECT_EQ(Saved("Init"), "253");
    // Undone, the continuing run gives the sources back and the counter it began from; so does
    // the killed one then, with the counter before it.
    EXPECT_EQ(Run({"--undo"}).status, 0);
    EXPECT_EQ(Saved("Init"), "252");
    // With the continuing run undone, the killed one is now the newest not undone, so a plain
    // --undo reaches it. The counter stands at 252, where that run had got to, and can therefore
    // go back to 250.
    const ProcessResult killed = Run({"--undo"});
    EXPECT_EQ(killed.status, 0) << killed.err;
    EXPECT_NE(killed.out.find("counter 1: 252 -> 250"), std::string::npos) << killed.out;
    EXPECT_EQ(Saved("Init"), "250");
    EXPECT_EQ(dir.Read("src/p0.jpg"), "photo 250");
    EXPECT_EQ(dir.Read("src/later.jpg"), "a later photo");
    // Undoing the killed run also removes the copies it made, now that their sources are back.
    EXPECT_FALSE(dir.Exists("dst/IMG000250.jpg"));
}

}  // namespace
}  // namespace pelkano
