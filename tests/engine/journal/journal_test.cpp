// SPDX-License-Identifier: GPL-3.0-or-later
// The run journal: what it records and when, what survives a killed process, how a torn tail is
// read, how runs are counted and old journals pruned.

#include "engine/journal/journal.h"
#include "engine/run/gather_run.h"
#include "model/run_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "platform/clock.h"
#include "platform/journal_file.h"
#include "platform/sys_calls.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Gives the tests two targets whose counters start at 250 and 7, in copy-delete mode; the tests
// look for these values again in the journal. A test that needs one target passes an empty b. The
// resize has to come first, because the lines after it index into the vector.
void TwoTargets(JobTables& tables, const std::string& a, const std::string& b) {
    tables.targets().resize(2);
    tables.targets()[0].folder = a;
    tables.targets()[0].counter = 250;
    tables.targets()[1].folder = b;
    tables.targets()[1].counter = 7;
    tables.parameters[kParamCopyMode] = kCopyModeCopyDelete;
}

// The child appends in pieces and kills itself with the file still open; the parent then reads
// what is left. A killed process runs no destructors and flushes none of its own buffers, so bytes
// that Append had kept in memory would be missing here.
TEST(JournalFileTest, AppendedBytesOutliveAKilledProcess) {
    TempDir dir;
    const std::string path = dir / "log";
    // More than one room of 1 MiB, so that the kill comes after room was added on the way.
    std::string expected;
    // 3u << 19 is 1,572,864 bytes, one and a half times 1 MiB. The numbered lines make a lost,
    // repeated or swapped piece show up in the comparison.
    for (int i = 0; expected.size() < (3u << 19); ++i) {
        expected += "line " + std::to_string(i) + " of the appended text\n";
    }
    // SIGKILL cannot be caught, so a child has to take it, or the test program itself would die.
    // On its error paths the child leaves by _exit, which skips the exit handlers and stdio
    // buffers inherited from the parent.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::JournalFile file;
        // Create and Append return an error code that tests true on failure, so these branches are
        // the failing ones. Codes 3 and 4 tell the parent which call failed, and 5 that the signal
        // did not end the process.
        if (file.Create(path)) {
            ::_exit(3);
        }
        // substr shortens the last piece, so the end of the text needs no case of its own. 1 MiB
        // is not a multiple of 1000: the append of bytes 1,048,000 to 1,048,999 straddles the edge
        // at 1,048,576.
        for (std::size_t at = 0; at < expected.size(); at += 1000) {
            if (file.Append(std::string_view(expected).substr(at, 1000))) {
                ::_exit(4);
            }
        }
        ::raise(SIGKILL);  // no Close: nothing is written after the last append
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    const std::string text = ReadFile(path);
    EXPECT_GT(text.size(), expected.size());  // the room reserved ahead holds zero bytes
    EXPECT_EQ(text.substr(0, text.find('\0')), expected);
}

TEST(JournalFileTest, CloseCutsTheRoomAndOpenExistingAppendsAfterWhatIsKept) {
    TempDir dir;
    const std::string path = dir / "log";
    platform::JournalFile file;
    ASSERT_FALSE(file.Create(path));
    ASSERT_FALSE(file.Append("one\ntwo\n"));
    // The question is asked by the very process that holds the lock and still has to be answered
    // with true, so the lock must belong to the open file and not to the process.
    EXPECT_TRUE(platform::IsLockedByOther(path));
    ASSERT_FALSE(file.Close());
    EXPECT_FALSE(platform::IsLockedByOther(path));
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");

    platform::JournalFile again;
    ASSERT_FALSE(again.OpenExisting(path));
    platform::JournalFile third;
    EXPECT_EQ(third.OpenExisting(path), std::errc::operation_would_block);
    // Bytes 0 to 3 are "one\n", so CutTo(4) drops "two\n" and the next append must land at offset
    // 4. Were it still to go to the old end at offset 8, the two lines would not be adjacent.
    ASSERT_FALSE(again.CutTo(4));
    ASSERT_FALSE(again.Append("three\n"));
    ASSERT_FALSE(again.Close());
    EXPECT_EQ(ReadFile(path), "one\nthree\n");
}

// A journal with one operation of each kind, paths holding the characters that need escaping.
class JournalWriteTest : public ::testing::Test {
  protected:
    // Writes eight operations, numbered 1 to 8 in this order. Begin hands the number back through
    // seq, and the outcome call has to use it before the next Begin replaces it. The method
    // returns void because the ASSERT_ macros need that; a fatal failure leaves this method but
    // not the test that called it.
    void WriteSample() {
        JobTables tables;
        TwoTargets(tables, "/dst/a\tb", "/dst/c");
        std::unique_ptr<JournalWriter> writer;
        ASSERT_FALSE(JournalWriter::Create(dir / "journal", "/jobs/Pelkano.ini", tables,
                                           RunOptionsOf(tables).copyMode,
                                           platform::NowNanoseconds(), writer));
        path = writer->path();
        // The two stamps differ in their last field alone, 5 against 0, so a reader that mixed up
        // the source's stamp and the placed file's would be caught.
        const FileStamp s{10, 1700000000, 5};
        const FileStamp placed{10, 1700000000, 0};
        uint64_t seq = 0;
        // A null stamp reads back as stampKnown false. The path holds a tab, which also separates
        // the fields of a line, so without escaping the line would split in the wrong place.
        ASSERT_FALSE(writer->Begin(JournalOp::kMakeFolder, "/dst/a\tb/000002", {}, nullptr, seq));
        writer->Done(seq);
        ASSERT_FALSE(
            writer->Begin(JournalOp::kMove, "/src/new\nline.jpg", "/dst/x\\y.jpg", nullptr, seq));
        writer->Done(seq);
        // This form of Begin takes the source as a folder and a name. The journal holds them
        // joined: "/src" and "c.jpg" read back as "/src/c.jpg".
        ASSERT_FALSE(writer->Begin(JournalOp::kCopy, "/src", "c.jpg", "/dst/c.jpg", &s, seq));
        // A copy is a new file with a stamp of its own. Handing that stamp to Done is what makes
        // placedKnown true for this entry.
        writer->Done(seq, &placed);
        ASSERT_FALSE(writer->Begin(JournalOp::kDelete, "/src/c.jpg", {}, &s, seq));
        writer->Done(seq);
        ASSERT_FALSE(writer->Begin(JournalOp::kTrash, "/src/d.bak", {}, &s, seq));
        writer->DoneTrash(seq, "/home/u/.local/share/Trash/files/d.bak");
        ASSERT_FALSE(writer->Begin(JournalOp::kMove, "/src/e.jpg", "/dst/e.jpg", &s, seq));
        writer->Failed(seq, std::make_error_code(std::errc::file_exists));
        ASSERT_FALSE(writer->Begin(JournalOp::kRemoveFolder, "/src/sub", {}, nullptr, seq));
        writer->Done(seq);
        ASSERT_FALSE(writer->Begin(JournalOp::kMove, "/src/f.jpg", "/dst/f.jpg", nullptr, seq));
        // no outcome: the run was cut short here
        tables.targets()[0].counter = 253;
        if (finish) {
            ASSERT_FALSE(writer->Finish(tables.targets(), platform::NowNanoseconds()));
        } else {
            writer.reset();  // as a killed run leaves it: never closed, so the room stays
        }
    }

    TempDir dir;
    std::string path;
    // Has to be set before WriteSample is called. False leaves out the end of the run, so the
    // journal reads back as not ended.
    bool finish = true;
};

TEST_F(JournalWriteTest, EveryRecordReadsBackAsWritten) {
    const int64_t before = platform::NowNanoseconds();
    WriteSample();
    RunJournal j;
    std::string error;
    ASSERT_FALSE(ReadJournal(path, j, error)) << error;
    EXPECT_EQ(j.settingsPath, "/jobs/Pelkano.ini");
    EXPECT_EQ(j.copyMode, kCopyModeCopyDelete);
    EXPECT_GE(j.startedNs, before);
    EXPECT_TRUE(j.ended);
    EXPECT_FALSE(j.undone);
    // A finished journal is valid to its last byte: closing has cut the reserved room, and no torn
    // line follows.
    EXPECT_EQ(j.validLength, ReadFile(path).size());
    ASSERT_EQ(j.targets.size(), 2u);
    EXPECT_EQ(j.targets[0].folder, "/dst/a\tb");
    EXPECT_EQ(j.targets[0].before, 250);
    EXPECT_EQ(j.targets[0].after, 253);
    EXPECT_EQ(j.targets[1].before, 7);
    EXPECT_EQ(j.targets[1].after, 7);

    struct Expected {
        JournalOp op;
        const char* source;
        const char* destination;
        OpOutcome outcome;
        bool stampKnown;
        bool placedKnown;
    };
    // One row for each Begin in WriteSample, in the same order. stampKnown is true where Begin was
    // given a stamp and placedKnown where Done was given one. The last row is kUnknown because no
    // outcome followed its Begin.
    const Expected expected[] = {
        {JournalOp::kMakeFolder, "/dst/a\tb/000002", "", OpOutcome::kDone, false, false},
        {JournalOp::kMove, "/src/new\nline.jpg", "/dst/x\\y.jpg", OpOutcome::kDone, false, false},
        {JournalOp::kCopy, "/src/c.jpg", "/dst/c.jpg", OpOutcome::kDone, true, true},
        {JournalOp::kDelete, "/src/c.jpg", "", OpOutcome::kDone, true, false},
        {JournalOp::kTrash, "/src/d.bak", "", OpOutcome::kDone, true, false},
        {JournalOp::kMove, "/src/e.jpg", "/dst/e.jpg", OpOutcome::kFailed, true, false},
        {JournalOp::kRemoveFolder, "/src/sub", "", OpOutcome::kDone, false, false},
        {JournalOp::kMove, "/src/f.jpg", "/dst/f.jpg", OpOutcome::kUnknown, false, false},
    };
    ASSERT_EQ(j.entries.size(), std::size(expected));
    for (std::size_t i = 0; i < j.entries.size(); ++i) {
        SCOPED_TRACE(i);
        const JournalEntry& e = j.entries[i];
        EXPECT_EQ(e.seq, i + 1);
        EXPECT_EQ(e.op, expected[i].op);
        EXPECT_EQ(e.source, expected[i].source);
        EXPECT_EQ(e.destination, expected[i].destination);
        EXPECT_EQ(e.outcome, expected[i].outcome);
        EXPECT_EQ(e.stampKnown, expected[i].stampKnown);
        EXPECT_EQ(e.placedKnown, expected[i].placedKnown);
        EXPECT_GE(e.beganNs, j.startedNs);
        if (e.outcome == OpOutcome::kDone) {
            EXPECT_GE(e.doneNs, e.beganNs);
        }
    }
    EXPECT_EQ(j.entries[2].stamp, (FileStamp{10, 1700000000, 5}));
    EXPECT_EQ(j.entries[2].placed, (FileStamp{10, 1700000000, 0}));
    EXPECT_EQ(j.entries[4].trashEntry, "/home/u/.local/share/Trash/files/d.bak");
    // The journal keeps a failure as text, so the comparison is with the message of the error code
    // and not with the code itself.
    EXPECT_EQ(j.entries[5].failure, std::make_error_code(std::errc::file_exists).message());
}

TEST_F(JournalWriteTest, AJournalLeftOpenIsReadUpToItsLastWholeLine) {
    finish = false;
    WriteSample();
    const std::string text = ReadFile(path);
    RunJournal whole;
    std::string error;
    ASSERT_TRUE(ParseJournal(text, whole, error)) << error;
    EXPECT_FALSE(whole.ended);
    EXPECT_EQ(whole.entries.size(), 8u);
    EXPECT_LT(whole.validLength, text.size());  // zero room behind the lines

    // Cut anywhere, as a crash may leave it: no line is read from a piece of itself, and every
    // entry read is the entry written, or the same entry still waiting for its outcome.
    const std::string header = text.substr(0, text.find("\n1\t") + 1);
    for (std::size_t cut = header.size(); cut <= whole.validLength; ++cut) {
        SCOPED_TRACE(cut);
        for (const bool zeros : {false, true}) {
            const std::string torn = text.substr(0, cut) + (zeros ? std::string(100, '\0') : "");
            RunJournal j;
            ASSERT_TRUE(ParseJournal(torn, j, error));
            // Searching back from cut - 1 finds the last newline among the bytes kept. With
            // newlines at offsets 99 and 140, a cut of 120 gives a valid length of 100, and a cut
            // of 141 gives 141.
            EXPECT_EQ(j.validLength, text.rfind('\n', cut - 1) + 1);
            ASSERT_LE(j.entries.size(), whole.entries.size());
            for (std::size_t i = 0; i < j.entries.size(); ++i) {
                const JournalEntry& e = j.entries[i];
                const JournalEntry& w = whole.entries[i];
                EXPECT_EQ(e.seq, w.seq);
                EXPECT_EQ(e.source, w.source);
                EXPECT_EQ(e.destination, w.destination);
                EXPECT_EQ(e.beganNs, w.beganNs);
                EXPECT_EQ(e.stamp, w.stamp);
                // A cut between an operation's line and its outcome line leaves the entry
                // kUnknown, though the whole text knows more. Once the outcome line is there in
                // full, everything read from it has to match.
                if (e.outcome != OpOutcome::kUnknown) {
                    EXPECT_EQ(e.outcome, w.outcome);
                    EXPECT_EQ(e.doneNs, w.doneNs);
                    EXPECT_EQ(e.trashEntry, w.trashEntry);
                }
            }
        }
    }
}

// A journal that records nothing would stand in front of the run an undo is meant for.
TEST(JournalFinishTest, ARunThatDidNothingLeavesNoJournal) {
    struct Case {
        const char* what;
        bool tryAnOperation;  // one that failed: the run may have touched something
        bool moveACounter;
        bool kept;
    };
    const Case cases[] = {
        {"nothing done, counters as they were", false, false, false},
        {"an operation tried", true, false, true},
        {"a counter moved", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        JobTables tables;
        TwoTargets(tables, "/dst/a", "/dst/b");
        std::unique_ptr<JournalWriter> writer;
        ASSERT_FALSE(JournalWriter::Create(dir / "journal", "/jobs/Pelkano.ini", tables,
                                           RunOptionsOf(tables).copyMode,
                                           platform::NowNanoseconds(), writer));
        // Asked for before Finish, which may remove the file this path names.
        const std::string path = writer->path();
        if (c.tryAnOperation) {
            uint64_t seq = 0;
            ASSERT_FALSE(writer->Begin(JournalOp::kMove, "/src/a.jpg", "/dst/a.jpg", nullptr, seq));
            writer->Failed(seq, std::make_error_code(std::errc::permission_denied));
        }
        if (c.moveACounter) {
            // The second counter goes from 7 to 8 while the first stays at 250: a change in one
            // target is enough to keep the journal.
            tables.targets()[1].counter += 1;
        }
        // Finish reports no error in any of the cases. Removing an empty journal is a normal end,
        // and kept() is how a caller learns whether the path still names a file.
        EXPECT_FALSE(writer->Finish(tables.targets(), platform::NowNanoseconds()));
        EXPECT_EQ(writer->kept(), c.kept);
        EXPECT_EQ(std::filesystem::exists(path), c.kept);
        if (c.kept) {
            RunJournal j;
            std::string error;
            ASSERT_FALSE(ReadJournal(path, j, error)) << error;
            EXPECT_TRUE(j.ended);
        }
    }
}

TEST(JournalParseTest, TextThatIsNoJournalIsRefused) {
    RunJournal j;
    std::string error;
    for (const char* text : {"", "pelkano-journal\t2\n", "[Parameter]\r\nTarget=0\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseJournal(text, j, error));
    }
}

TEST(JournalCountTest, ACopyWhoseSourceWasDeletedCountsByTheCopyMode) {
    // Copy 1 and delete 2 share the source /s/a and so make a pair. Copy 3 has no delete and
    // delete 4 has no copy, so each counts as what it is. Move 6 failed and counts nowhere, while
    // move 10 has no outcome line and counts as unconfirmed.
    const std::string text =
        "pelkano-journal\t1\nstarted\t1\n"
        "1\tcopy\t/s/a\t/d/a\t5\t1\t1.000000000\n1\tdone\t6\n"
        "2\tdelete\t/s/a\t7\t1\t1.000000000\n2\tdone\t8\n"  // completes copy 1
        "3\tcopy\t/s/b\t/d/b\t9\t1\t1.000000000\n3\tdone\t10\n"
        "4\tdelete\t/s/c\t11\t1\t1.000000000\n4\tdone\t12\n"  // deleted at once
        "5\tmove\t/s/d\t/d/d\t13\n5\tdone\t14\n"
        "6\tmove\t/s/e\t/d/e\t15\n6\tfailed\tFile exists\n"
        "7\ttrash\t/s/f\t16\t1\t1.000000000\n7\tdone\t17\t/t/files/f\n"
        "8\tmkdir\t/d/000001\t18\n8\tdone\t19\n"
        "9\trmdir\t/s/x\t20\n9\tdone\t21\n"
        "10\tmove\t/s/g\t/d/g\t22\n";  // cut short
    struct Case {
        const char* mode;
        uint64_t moved, copied, copiedDeleted;
    };
    // In mode 0 the pair of copy 1 and delete 2 counts as a move, which with move 5 makes two. In
    // mode 2 the same pair counts as copied and deleted, leaving move 5 as the one move. Copy 3 is
    // the single plain copy in both.
    for (const Case& c : {Case{"0", 2, 1, 0}, Case{"2", 1, 1, 1}}) {
        SCOPED_TRACE(c.mode);
        RunJournal j;
        std::string error;
        ASSERT_TRUE(ParseJournal(text + "mode\t" + c.mode + "\n", j, error));
        const JournalCounts n = CountOperations(j);
        EXPECT_EQ(n.moved, c.moved);
        EXPECT_EQ(n.copied, c.copied);
        EXPECT_EQ(n.copiedDeleted, c.copiedDeleted);
        EXPECT_EQ(n.deleted, 1u);
        EXPECT_EQ(n.trashed, 1u);
        EXPECT_EQ(n.foldersMade, 1u);
        EXPECT_EQ(n.foldersRemoved, 1u);
        EXPECT_EQ(n.unconfirmed, 1u);
    }
}

TEST(JournalPruneTest, ReadsWhenARunBeganFromItsJournalsName) {
    struct Case {
        const char* name;
        bool valid;
        const char* time;
        int sequence;
    };
    // A name without a suffix stands for sequence 1, the first run of its second. The refused
    // names each break one part: the ending, the separator, a digit of the time, or a suffix that
    // is empty, not a number or six digits long.
    const Case cases[] = {
        {"20250314-101500.journal", true, "20250314-101500", 1},
        {"20250314-101500-2.journal", true, "20250314-101500", 2},
        {"20250314-101500-1000.journal", true, "20250314-101500", 1000},
        {"20250314-101500", false, "", 0},
        {"20250314-101500.journal.part", false, "", 0},
        {"20250314_101500.journal", false, "", 0},
        {"2025031x-101500.journal", false, "", 0},
        {"20250314-101500-.journal", false, "", 0},
        {"20250314-101500-x2.journal", false, "", 0},
        {"20250314-101500-123456.journal", false, "", 0},
        {"notes.journal", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view time;
        int sequence = 0;
        ASSERT_EQ(JournalNameTime(c.name, time, sequence), c.valid);
        // time and sequence are compared for valid names alone, so a caller has to look at the
        // returned flag before using either.
        if (c.valid) {
            EXPECT_EQ(time, c.time);
            EXPECT_EQ(sequence, c.sequence);
        }
    }
}

// Journals are judged by their names and sizes alone: their content is never read (these hold
// none worth reading).
TEST(JournalPruneTest, KeepsTheNewestRunsAndRemovesTheOldOnesAndThoseBeyondTheBudget) {
    constexpr int64_t kDay = 86400;
    const int64_t now = 1765000000;  // December 2025
    // Builds a journal name from local time, so the ages in the cases hold in whatever time zone
    // the tests run. Sequence 1 gets no suffix, as the name of the first run in a second has none.
    auto nameAt = [](int64_t seconds, int sequence) {
        const time_t t = static_cast<time_t>(seconds);
        struct tm local {};
        ::localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
        return std::string(text) + (sequence > 1 ? "-" + std::to_string(sequence) : "") +
               ".journal";
    };
    struct Case {
        const char* what;
        int count;
        int oldFrom;  // runs from this index on (newest first) are 100 days old
        JournalKeeping keeping;
        int removed;  // the oldest ones
    };
    // An empty keeping stands for the defaults, which spare the newest hundred whatever their age:
    // of 103 journals with old ones from index 50 on, 50 to 99 stay and 100 to 102 go. Each
    // journal is 1000 bytes, so a budget of 105 * 1000 holds 105 of 110. A budget of 1000 would
    // hold one, yet a hundred stay and 10 go.
    const Case cases[] = {
        {"all old, beyond the newest hundred", 104, 0, {}, 4},
        {"all young", 104, 104, {}, 0},
        {"old ones among the newest hundred", 103, 50, {}, 3},
        {"a hundred or fewer", 100, 0, {}, 0},
        {"young, beyond a budget of 105 journals", 110, 110, {.maxBytes = 105 * 1000}, 5},
        {"the newest hundred kept beyond the budget", 110, 110, {.maxBytes = 1000}, 10},
        {"a budget of the free space", 110, 110, {.freePercent = 0}, 10},
        {"a small number kept", 5, 0, {.keepNewest = 2}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> names;  // newest first
        for (int i = 0; i < c.count; ++i) {
            // Two runs in some seconds: "-2" is the later one, "-10" later still.
            const int64_t started = (i >= c.oldFrom ? now - 100 * kDay : now) - i / 3 * 60;
            const int sequence = i % 3 == 0 ? 10 : i % 3 == 1 ? 2 : 1;
            names.push_back(nameAt(started, sequence));
            dir.Write(names.back(), std::string(1000, 'j'));
        }
        dir.Write("notes.txt", "kept");
        dir.Write("broken.journal", "not named as a journal");
        PruneJournals(dir.path(), now * 1000000000, c.keeping);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(dir.Exists(names[i]), i < c.count - c.removed) << names[i];
        }
        EXPECT_TRUE(dir.Exists("notes.txt"));
        EXPECT_TRUE(dir.Exists("broken.journal"));
        // Looked over within the hour (when more than the newest were kept): the folder is left as
        // it is, even far beyond the budget.
        const bool lookedOver = c.count > static_cast<int>(c.keeping.keepNewest);
        const std::string older = nameAt(now - 200 * kDay, 1);
        dir.Write(older, "an old one");
        PruneJournals(dir.path(), (now + 3599) * 1000000000, {.keepNewest = 0, .maxBytes = 0});
        EXPECT_EQ(dir.Exists(older), lookedOver);
        // An hour later it is pruned again.
        PruneJournals(dir.path(), (now + 3600) * 1000000000, {.keepNewest = 0, .maxBytes = 0});
        EXPECT_FALSE(dir.Exists(older));
    }
}

// File operations that look at the journal on disk while they run.
// Counts the journals opened (for their headers) while it lives; with refuseNotes, the job's note
// cannot be written.
class JournalOpens {
  public:
    explicit JournalOpens(bool refuseNotes = false) {
        count = 0;
        refuse = refuseNotes;
        // The replacement is a lambda without captures, so what it needs lives in static members.
        // The constructor resets them, which means two of these objects must not be alive
        // together. scope_ is constructed before this body runs, so the hook is set inside its
        // scope.
        platform::Sys().openat = [](int dirFd, const char* path, int flags, mode_t mode) {
            const std::string_view p(path);
            // An open with O_CREAT is a new journal being made and is not counted; the tests are
            // after the reads of existing ones.
            if (p.ends_with(".journal") && (flags & O_CREAT) == 0) {
                ++count;
            }
            if (refuse && p.find("/.newest-") != std::string_view::npos && (flags & O_CREAT) != 0) {
                errno = ENOSPC;
                return -1;
            }
            // Has to go to the real table. Calling through Sys() here would reach this same lambda
            // again and never end.
            return platform::RealSysCalls().openat(dirFd, path, flags, mode);
        };
    }
    static inline int count = 0;
    static inline bool refuse = false;

  private:
    platform::ScopedSysCalls scope_;
};

// A run's start finds its job's newest run from the note that run left, opening no journal
// however many other jobs' journals are kept; without a usable note it reads every header.
TEST(JournalNewestTest, ARunFindsItsJobsNewestRunFromTheNoteItLeft) {
    const std::string jobA = "/jobs/a/Pelkano.ini";
    const std::string jobB = "/jobs/b/Pelkano.ini";
    enum class Note { kLeft, kRemoved, kEmpty, kOfAnotherJob, kRefused, kJournalGone };
    struct Case {
        const char* what;
        Note note;
        int opensAtMost;  // journals opened for their headers
    };
    // 1000 means no real limit, since the folder holds 32 journals at the time: one older run and
    // one newest run of job A with 30 runs of job B between them. 0 means that the note alone must
    // give the answer.
    const Case cases[] = {
        {"the note as the run left it", Note::kLeft, 0},
        {"no note (an earlier version's journals)", Note::kRemoved, 1000},
        {"a note cut short", Note::kEmpty, 1000},
        {"a note naming another job's settings", Note::kOfAnotherJob, 1000},
        {"a note the newest run could not write", Note::kRefused, 1000},
        {"the newest run's journal removed", Note::kJournalGone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = dir / "journal";
        JobTables tables;
        TwoTargets(tables, "/dst/a", "/dst/b");
        const int64_t base = 1765000000;
        // Leaves a journal without calling Finish, which would remove it again because the run did
        // nothing. The writer goes out of scope on return, so its file is no longer held open when
        // the next one is made.
        const auto create = [&](const std::string& job, int64_t seconds) {
            std::unique_ptr<JournalWriter> writer;
            EXPECT_FALSE(JournalWriter::Create(folder, job, tables, kCopyModeMove,
                                               seconds * 1000000000, writer));
            return writer ? writer->path() : std::string();
        };
        const std::string older = create(jobA, base);
        std::string newestOfB;
        for (int i = 1; i <= 30; ++i) {
            newestOfB = create(jobB, base + 60 * i);  // another job's runs since
        }
        std::string newest;
        {
            JournalOpens refusing(c.note == Note::kRefused);
            newest = create(jobA, base + 3600);
        }
        std::string noteOfA;
        // The note's file name does not show which job it belongs to, so it is found by its
        // content, which holds the path of the job's settings file.
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            if (e.path().filename().string().starts_with(".newest-") &&
                ReadFile(e.path()).find(jobA) != std::string::npos) {
                noteOfA = e.path();
            }
        }
        if (c.note == Note::kRefused) {
            // The note naming the older run is gone with the failed write, not left stale.
            EXPECT_TRUE(noteOfA.empty());
        } else {
            ASSERT_FALSE(noteOfA.empty());
        }
        if (c.note == Note::kRemoved) {
            std::filesystem::remove(noteOfA);
        } else if (c.note == Note::kEmpty) {
            dir.Write("journal/" + std::filesystem::path(noteOfA).filename().string(), "");
        } else if (c.note == Note::kOfAnotherJob) {
            // The journal named is the right one and just the settings path is another job's. The
            // note must be refused for that alone, and the headers read instead.
            dir.Write("journal/" + std::filesystem::path(noteOfA).filename().string(),
                      std::filesystem::path(newest).stem().string() + "\t" + jobB + "\n");
        } else if (c.note == Note::kJournalGone) {
            std::filesystem::remove(newest);
        }
        JournalOpens opens;
        // In the case of the removed journal the answer is still that journal's path, found
        // without opening anything. A caller therefore has to expect a path whose file no longer
        // exists.
        EXPECT_EQ(NewestJournalOf(folder, jobA), newest);
        EXPECT_LE(JournalOpens::count, c.opensAtMost);
        if (c.opensAtMost > 0) {
            EXPECT_GE(JournalOpens::count, 30);  // every header was read
        }
        EXPECT_EQ(NewestJournalOf(folder, jobB), newestOfB);
    }
}

// Stands in for the real file operations and touches no file. Each recorded call notes what the
// journal's last line was at that moment, which shows whether the record was on file before the
// operation began.
class PeekingOps : public FileOps {
  public:
    explicit PeekingOps(std::string path) : path_(std::move(path)) {}

    std::error_code MakeDirectory(const std::string& path) override { return Op("mkdir", path); }
    std::error_code Move(int, const char* name, const std::string&) override {
        return Op("move", name);
    }
    // Staging is not recorded in seen: the copy gets its line in the journal when ClaimCopy gives
    // it its final name.
    std::error_code StageCopy(int, const char*, const std::string&, platform::ContentSink*,
                              platform::SourceAhead*) override {
        return {};
    }
    std::error_code ClaimCopy(const std::string& dest) override { return Op("claim", dest); }
    void DiscardCopy() override {}
    std::error_code RemoveUnfinishedCopies(const std::string&, std::size_t& removed) override {
        removed = 0;
        return {};
    }
    std::error_code Flush(const std::string&) override { return {}; }
    std::error_code Delete(int, const char* name) override { return Op("delete", name); }
    std::error_code Trash(int, const char* name, std::string_view, std::string* entry) override {
        *entry = "/t/files/x";
        return Op("trash", name);
    }
    std::error_code RemoveDirectory(int, const char* name) override { return Op("rmdir", name); }

    std::vector<std::string> seen;  // the journal's last line as each operation began
    std::error_code fail;
    // False skips reading the journal on each call, for a test that makes thousands of moves and
    // needs just their number.
    bool peek = true;

  private:
    std::error_code Op(const std::string& what, const std::string& name) {
        if (!peek) {
            seen.push_back(what);
            return fail;
        }
        std::string text = ReadFile(path_);
        // The journal is still open, so zero bytes of reserved room follow its text. After they
        // are cut, the final newline is dropped too, so that rfind meets the newline before the
        // last line: "a\nb\n" becomes "a\nb" and gives "b".
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        text.pop_back();
        const std::string last = text.substr(text.rfind('\n') + 1);
        seen.push_back(what + " " + name + " | " + last);
        return fail;
    }
    std::string path_;
};

// A journal for a run into dir/dst, and journaling operations over ones that peek at it, with
// dir/src (holding a.jpg) open as a folder of the walk.
class JournalingFileOpsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.Write("src/a.jpg", "photo");
        TwoTargets(tables, dir / "dst", "");
        std::unique_ptr<JournalWriter> created;
        ASSERT_FALSE(JournalWriter::Create(dir / "journal", dir / "Pelkano.ini", tables,
                                           RunOptionsOf(tables).copyMode,
                                           platform::NowNanoseconds(), created));
        writer = std::move(created);
        // inner is a plain pointer into the object that ops owns from here on, so it is good for
        // as long as ops is. The writer is shared, because the test asks it for its path and
        // status while ops writes through it.
        auto peeking = std::make_unique<PeekingOps>(writer->path());
        inner = peeking.get();
        ops = std::make_unique<JournalingFileOps>(std::move(peeking), writer);
        ASSERT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
        // An operation gets a folder descriptor and a bare name. This call ties the descriptor to
        // its path, so that "a.jpg" can be journaled as the full path of the file.
        ops->FolderOpened(src.fd(), dir / "src");
    }

    TempDir dir;
    JobTables tables;
    std::shared_ptr<JournalWriter> writer;
    PeekingOps* inner = nullptr;
    std::unique_ptr<JournalingFileOps> ops;
    platform::Directory src;
};

TEST_F(JournalingFileOpsTest, EachOperationIsOnRecordBeforeItIsMadeAndItsOutcomeAfter) {
    dir.Write("src/b.jpg", "photo");

    std::string entry;
    EXPECT_FALSE(ops->MakeDirectory(dir / "dst/000001"));
    EXPECT_FALSE(ops->Move(src.fd(), "a.jpg", dir / "dst/000001/IMG1.jpg"));
    EXPECT_FALSE(ops->Trash(src.fd(), "b.jpg", dir / "src", &entry));
    EXPECT_EQ(entry, "/t/files/x");
    EXPECT_FALSE(ops->StageCopy(src.fd(), "b.jpg", dir / "dst", nullptr, nullptr));
    EXPECT_FALSE(ops->ClaimCopy(dir / "dst/b.jpg"));
    inner->fail = std::make_error_code(std::errc::file_exists);
    EXPECT_EQ(ops->Move(src.fd(), "b.jpg", dir / "dst/000001/IMG2.jpg"), std::errc::file_exists);
    ops->RunEnded(tables.targets());

    // The / of TempDir binds tighter than +, so each path is joined before the strings are put
    // together. StageCopy has no row, which is why the claim has number 4. The inner operations
    // leave b.jpg in place, so it can be trashed, copied and moved in turn.
    const std::vector<std::string> expected = {
        "mkdir " + dir / "dst/000001" + " | 1\tmkdir\t" + dir / "dst/000001",
        "move a.jpg | 2\tmove\t" + dir / "src/a.jpg" + "\t" + dir / "dst/000001/IMG1.jpg",
        "trash b.jpg | 3\ttrash\t" + dir / "src/b.jpg",
        "claim " + dir / "dst/b.jpg" + " | 4\tcopy\t" + dir / "src/b.jpg" + "\t" +
            dir / "dst/b.jpg",
        "move b.jpg | 5\tmove\t" + dir / "src/b.jpg" + "\t" + dir / "dst/000001/IMG2.jpg",
    };
    ASSERT_EQ(inner->seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The last line is the operation's own, up to its clock time and file facts.
        EXPECT_EQ(inner->seen[i].substr(0, expected[i].size()), expected[i]);
    }
    RunJournal j;
    std::string error;
    ASSERT_FALSE(ReadJournal(writer->path(), j, error)) << error;
    ASSERT_EQ(j.entries.size(), 5u);
    EXPECT_EQ(j.entries[0].outcome, OpOutcome::kDone);
    EXPECT_EQ(j.entries[1].outcome, OpOutcome::kDone);
    EXPECT_EQ(j.entries[2].trashEntry, "/t/files/x");
    EXPECT_TRUE(j.entries[2].stampKnown);
    EXPECT_EQ(j.entries[3].outcome, OpOutcome::kDone);
    EXPECT_TRUE(j.entries[3].stampKnown);  // the source, as it was staged
    EXPECT_EQ(j.entries[4].outcome, OpOutcome::kFailed);
    EXPECT_TRUE(j.ended);
}

TEST_F(JournalingFileOpsTest, NothingIsDoneWhenItsRecordCannotBeWritten) {
    inner->peek = false;

    // The journal may not grow beyond its first room: the operation that needs more is refused.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Lowers the soft limit alone, so the saved value can be put back afterwards. SIGXFSZ has to
    // be ignored as well: its default action ends the process, whereas an ignored one lets the
    // write fail with an error.
    small.rlim_cur = 1u << 20;
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The long name fills the room in fewer moves. With at least 200 bytes for each, 1,048,576
    // bytes are used up within 5,243 moves, far below the loop's bound of 100,000, which is there
    // to end the loop if no refusal comes.
    const std::string dest = dir / "dst/" + std::string(200, 'n') + ".jpg";
    std::error_code ec;
    int made = 0;
    while (!ec && made < 100000) {
        ec = ops->Move(src.fd(), "a.jpg", dest);
        made += ec ? 0 : 1;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    // The category tells a failure of the journal from one of the file operation itself, which
    // here reports success each time it is called.
    EXPECT_EQ(ec.category(), JournalCategory());
    EXPECT_NE(ec.message().find("cannot write the journal"), std::string::npos);
    EXPECT_EQ(inner->seen.size(), static_cast<std::size_t>(made));  // the refused one never ran
    EXPECT_EQ(writer->status(), ec);
}

// The journal's records of a batch of copies must be on the disk before any of their sources is
// deleted: when the journal cannot be flushed, every source of the batch stays, each file fails as
// a copy that could not be flushed, and the journal's status names the failure.
TEST(JournalSyncTest, AJournalThatCannotBeFlushedKeepsTheBatchsSources) {
    TempDir dir;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        dir.Write(std::string("src/") + name, name);
    }
    dir.MakeDirs("dst");
    JobTables tables;
    tables.AddFolder(dir / "src", 1);
    TwoTargets(tables, dir / "dst", "");
    tables.targets()[0].numbering = 0;
    RunOptions options = RunOptionsOf(tables, "jpg");
    std::unique_ptr<FileOps> ops = std::make_unique<RealFileOps>();
    std::shared_ptr<JournalWriter> journal;
    ASSERT_FALSE(
        StartRunJournal(dir / "journal", dir.path(), tables, options.copyMode, ops, journal));

    platform::ScopedSysCalls scope;
    // Set after StartRunJournal, so the journal is created normally and the first flush to fail is
    // one made during the run.
    platform::Sys().fdatasync = [](int) {
        errno = EIO;
        return -1;
    };
    RunState state;
    testing::Recorder rec;
    // The run is a temporary that takes the operations with it when the statement ends. The test's
    // own share in the journal keeps the writer alive for the status checks below.
    GatherRun(tables, std::move(options), state, rec, std::move(ops)).Execute();

    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dir.Read(std::string("src/") + name), name);
    }
    ASSERT_EQ(rec.files.size(), 3u);
    for (const auto& f : rec.files) {
        EXPECT_EQ(f.action, FileAction::kFailed) << f.source;
        EXPECT_EQ(f.step, FailureStep::kFlushCopy) << f.source;
    }
    EXPECT_EQ(journal->status().category(), JournalCategory());
    EXPECT_EQ(journal->status().value(), EIO);
}

}  // namespace
}  // namespace pelkano
