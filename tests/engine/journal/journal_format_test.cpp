// SPDX-License-Identifier: GPL-3.0-or-later
// The journal as a file format: the exact bytes the writer and the undo marks put on disk, a
// journal as written by earlier versions read field by field, and the lines the reader refuses.
// Journals stay on users' disks across versions: any change these tests catch is a format change.

#include <gtest/gtest.h>

#include <sstream>

#include "engine/journal/journal.h"
#include "engine/journal/journal_format.h"
#include "engine/journal/undo.h"
#include "model/run_options.h"
#include "platform/clock.h"
#include "platform/journal_file.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::TempDir;

std::string StampText(const FileStamp& s) {
    return std::to_string(s.size) + "@" + std::to_string(s.seconds) + "." +
           std::to_string(s.nanoseconds);
}

// Everything a journal read holds, one field a line, so that two reads compare whole.
std::string Dump(const RunJournal& j) {
    // Paths go in unescaped, so a folder holding a newline spreads over two lines of the dump, as
    // "/dst/new" and "line" do in the expected text. A field left out here escapes each whole-read
    // comparison: verifiedHash is not printed, and the hash test looks at it separately.
    std::ostringstream out;
    out << "id=" << j.id << "\nsettings=" << j.settingsPath << "\nstarted=" << j.startedNs
        << "\nmode=" << j.copyMode << "\nended=" << j.ended << " " << j.endedNs
        << "\nundo=" << j.undoStarted << " undone=" << j.undone << " " << j.undoneNs
        << "\nvalid=" << j.validLength << "\n";
    for (const std::string& c : j.continues) {
        out << "continues=" << c << "\n";
    }
    for (const JournalTarget& t : j.targets) {
        out << "target " << t.index << " " << t.before << " " << t.folder << " after "
            << t.afterKnown << " " << t.after << " restored " << t.restored << " " << t.restoredFrom
            << "\n";
    }
    for (const JournalEntry& e : j.entries) {
        // The operation and outcome are printed as their enum numbers, so the expected dumps also
        // pin those values: move is 0, copy 1, delete 2, trash 3, mkdir 4 and rmdir 5. Reordering
        // the enum would fail these tests even with the file format unchanged.
        out << "entry " << e.seq << " op " << static_cast<int>(e.op) << " [" << e.source << "] ["
            << e.destination << "] began " << e.beganNs << " stamp " << e.stampKnown << " "
            << (e.stampKnown ? StampText(e.stamp) : "-") << " outcome "
            << static_cast<int>(e.outcome);
        // The end clock is printed for a done operation only. A failed or unfinished one goes
        // straight from its outcome number to "placed".
        if (e.outcome == OpOutcome::kDone) {
            out << " done " << e.doneNs;
        }
        out << " placed " << e.placedKnown << " " << (e.placedKnown ? StampText(e.placed) : "-")
            << " trash [" << e.trashEntry << "] failure [" << e.failure << "] placement "
            << e.target << "/" << e.counter << "\n";
    }
    return out.str();
}

// Nanoseconds since 1970, nineteen digits like the clocks the writer reads itself. These three are
// handed in by the tests, so they can be expected exactly instead of being masked.
constexpr int64_t kStart = 1765000000123456789;
constexpr int64_t kEnd = 1765000042000000001;
constexpr int64_t kUndoAt = 1765000100000000000;

// The bytes of a journal as the writer and the undo marks write it, with every record kind, paths
// that need escaping, and the clock the writer reads itself shown as <clock>.
std::string ExpectedBytes() {
    // The text on disk follows the local time zone, so it is worked out when the test runs and not
    // spelled out. The division drops the fraction: 1765000000123456789 becomes second 1765000000.
    const std::string started = platform::LocalTimeText(kStart / 1000000000);
    const std::string ended = platform::LocalTimeText(kEnd / 1000000000);
    const std::string undo = platform::LocalTimeText(kUndoAt / 1000000000);
    // ID stands where the run's own id goes, and the byte test puts the real one in. A place line
    // appears only where the placement can't be worked out from the one before: counter 251 after
    // 250 on target 0 has none, and neither has the second move to "nowhere" before operation 9.
    return "pelkano-journal\t1\n"
           "run\tID\n"
           "settings\t/jobs/a\\tb\\\\Pelkano.ini\n"
           "started\t1765000000123456789\t" +
           started +
           "\n"
           "mode\t2\tcopy+delete\n"
           "target\t0\t250\t/dst/a\\tb\n"
           "target\t1\t7\t/dst/new\\nline\n"
           "restored\t1\t3\n"
           "continues\t20251201-101500\n"
           "continues\t20251201-101500-2\n"
           "1\tmkdir\t/dst/a\\tb/000250\t<clock>\n"
           "1\tdone\t<clock>\n"
           "place\t0\t250\n"
           "2\tmove\t/src/x\\\\y.jpg\t/dst/a\\tb/000250/IMG0250.jpg\t<clock>\n"
           "2\tdone\t<clock>\n"
           "3\tcopy\t/src/c.jpg\t/dst/a\\tb/000250/IMG0251.jpg\t<clock>\t10\t1700000000.000000005\n"
           "3\tdone\t<clock>\t10\t1700000000.000000000\n"
           "place\t1\t7\n"
           "4\tmove\t/src/e.jpg\t/dst/new\\nline/IMG7.jpg\t<clock>\t3\t-5.123456789\n"
           "4\tfailed\tFile exists\n"
           "place\t-1\t0\n"
           "5\tcopy\t/src/f.jpg\t/dst/f.jpg\t<clock>\n"
           "5\tdone\t<clock>\n"
           "6\tdelete\t/src/c.jpg\t<clock>\t10\t1700000000.000000005\n"
           "6\tdone\t<clock>\n"
           "7\ttrash\t/src/d\\r.bak\t<clock>\t1\t2.000000003\n"
           "7\tdone\t<clock>\t/home/u/.local/share/Trash/files/d\\r.bak\n"
           "8\trmdir\t/src/sub\t<clock>\n"
           "8\tdone\t<clock>\n"
           "9\tmove\t/src/g.jpg\t/dst/g.jpg\t<clock>\n"
           "ended\t1765000042000000001\t" +
           ended +
           "\n"
           "counter\t0\t252\n"
           "counter\t1\t7\n"
           "undo\t1765000100000000000\t" +
           undo +
           "\n"
           "undone\t1765000100000000000\t" +
           undo + "\n";
}

// Writes every record kind as a run and an undo of it do.
std::string WriteEveryRecordKind(const TempDir& dir) {
    JobTables tables;
    tables.targets().resize(2);
    tables.targets()[0].folder = "/dst/a\tb";
    // This becomes the number on the target line, the counter before the run. It is raised to 252
    // before Finish, so a mix-up of the counters before and after would show.
    tables.targets()[0].counter = 250;
    tables.targets()[1].folder = "/dst/new\nline";
    tables.targets()[1].counter = 7;
    std::unique_ptr<JournalWriter> writer;
    // The calls checked with EXPECT_FALSE return something that tests true on failure. ASSERT
    // can't be used in this helper, since gtest allows it only in functions that return void,
    // which is why a null writer is handled by hand below. The last argument supplies the two
    // continues lines and "restored 1 3".
    EXPECT_FALSE(JournalWriter::Create(
        dir / "journal", "/jobs/a\tb\\Pelkano.ini", tables, CopyMode{kCopyModeCopyDelete}, kStart,
        writer, ContinuedRuns{{"20251201-101500", "20251201-101500-2"}, {{1, 3}}}));
    if (writer == nullptr) {
        // The empty path tells the caller that no journal was made, and its ASSERT on the path
        // then stops the test.
        return {};
    }
    uint64_t seq = 0;
    const FileStamp source{10, 1700000000, 5};
    const FileStamp placed{10, 1700000000, 0};
    // Seconds before 1970 with a positive nanosecond part. The two are written side by side as
    // "-5.123456789", keeping the sign on the seconds alone.
    const FileStamp negative{3, -5, 123456789};
    // The 3 must reach the disk as "000000003". Without the padding it would read as three tenths
    // of a second.
    const FileStamp small{1, 2, 3};
    // Begin hands back the operation's number through seq, and the outcome calls that follow use
    // it to name the operation they close.
    EXPECT_FALSE(writer->Begin(JournalOp::kMakeFolder, "/dst/a\tb/000250", {}, nullptr, seq));
    writer->Done(seq);
    writer->Placing(0, 250);
    // The source is given as a folder and a name, and the file holds them as one path. The copy
    // below gives its folder as "/src/" with the slash already there, yet its line still has a
    // single slash.
    EXPECT_FALSE(writer->Begin(JournalOp::kMove, "/src", "x\\y.jpg", "/dst/a\tb/000250/IMG0250.jpg",
                               nullptr, seq));
    writer->Done(seq);
    writer->Placing(0, 251);  // the next counter of the same target: implied
    EXPECT_FALSE(writer->Begin(JournalOp::kCopy, "/src/", "c.jpg", "/dst/a\tb/000250/IMG0251.jpg",
                               &source, seq));
    // The placed stamp differs from the source's in its nanoseconds, 0 against 5, so the done line
    // shows whether the writer recorded the right one of the two.
    writer->Done(seq, &placed);
    writer->Placing(1, 7);
    EXPECT_FALSE(
        writer->Begin(JournalOp::kMove, "/src/e.jpg", "/dst/new\nline/IMG7.jpg", &negative, seq));
    // The journal keeps the error's message and not its number, so this line ends in "File
    // exists".
    writer->Failed(seq, std::make_error_code(std::errc::file_exists));
    writer->Placing(-1, 0);
    EXPECT_FALSE(writer->Begin(JournalOp::kCopy, "/src/f.jpg", "/dst/f.jpg", nullptr, seq));
    writer->Done(seq);
    EXPECT_FALSE(writer->Begin(JournalOp::kDelete, "/src", "c.jpg", {}, &source, seq));
    writer->Done(seq);
    EXPECT_FALSE(writer->Begin(JournalOp::kTrash, "/src/d\r.bak", {}, &small, seq));
    // A trashed file's done line carries the path of its trash entry where a copy's carries a
    // stamp. The carriage return in the name checks that this path is escaped too.
    writer->DoneTrash(seq, "/home/u/.local/share/Trash/files/d\r.bak");
    // A folder step carries no stamp even when given one.
    EXPECT_FALSE(writer->Begin(JournalOp::kRemoveFolder, "/src/sub", {}, &small, seq));
    writer->Done(seq);
    writer->Placing(-1, 0);
    // No outcome follows, so this move stays open in the journal, as when a run stops midway. The
    // reader must report it with outcome 0.
    EXPECT_FALSE(writer->Begin(JournalOp::kMove, "/src/g.jpg", "/dst/g.jpg", nullptr, seq));
    tables.targets()[0].counter = 252;
    // The ended line comes first, then a counter line for both targets, including target 1, whose
    // counter is still 7.
    EXPECT_FALSE(writer->Finish(tables.targets(), kEnd));
    const std::string path = writer->path();

    UndoMark mark;
    RunJournal journal;
    std::string error;
    // Lock fills the journal that Begin then takes, so the order of these three calls matters. The
    // writer object is still alive here, and the lock is expected to succeed once Finish has run.
    EXPECT_FALSE(mark.Lock(path, journal, error)) << error;
    EXPECT_FALSE(mark.Begin(journal, kUndoAt));
    EXPECT_FALSE(mark.Finish(kUndoAt));
    return path;
}

TEST(JournalBytesTest, EveryRecordKindIsWrittenByteForByteAsBefore) {
    TempDir dir;
    const std::string path = WriteEveryRecordKind(dir);
    ASSERT_FALSE(path.empty());
    std::string text = testing::ReadFile(path);
    // The clock read as each operation begins and ends: nineteen digits on operation lines.
    const std::string id = text.substr(text.find("run\t") + 4, 15);
    std::string masked;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Operation and outcome lines are the ones that begin with a digit. The started, ended and
        // undo lines also hold nineteen-digit clocks, but those were given by the test and must
        // stay visible to be compared.
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            std::vector<std::string> fields;
            std::size_t start = 0;
            // A tab inside a path is written as a backslash and a t, so a real tab can only be a
            // separator and a plain split is enough.
            for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
                 start = tab + 1) {
                fields.push_back(line.substr(start, tab - start));
            }
            // The loop stops at the last tab, so the last field is added here, even when it is
            // empty.
            fields.push_back(line.substr(start));
            for (std::string& f : fields) {
                // Only a whole field of exactly nineteen digits is masked. Sizes are far shorter
                // and stamp times hold a dot, so both are still compared as written.
                if (f.size() == 19 && f.find_first_not_of("0123456789") == std::string::npos) {
                    f = "<clock>";
                }
            }
            line.clear();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                line += (i == 0 ? "" : "\t") + fields[i];
            }
        }
        masked += line + "\n";
    }
    std::string expected = ExpectedBytes();
    // Replaces the six characters of "run", tab and "ID" with the id read from the file.
    expected.replace(expected.find("run\tID"), 6, "run\t" + id);
    EXPECT_EQ(masked, expected);
    // The loop above ends each line with a newline whether or not the file did, so a missing last
    // newline would pass the comparison. It has to be checked on the raw text.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

// A journal as earlier versions wrote it, read into every field.
TEST(JournalBytesTest, AJournalWrittenBeforeReadsIntoEveryField) {
    std::string text = ExpectedBytes();
    // Distinct clocks, in the order the writer read them.
    for (int64_t n = 1765000000200000000;; n += 1000) {
        const std::size_t at = text.find("<clock>");
        if (at == std::string::npos) {
            break;
        }
        text.replace(at, 7, std::to_string(n));
    }
    RunJournal j;
    std::string error;
    ASSERT_TRUE(ParseJournal(text, j, error)) << error;
    // Placements show what the reader works out for itself: after "place 0 250", entry 2 gets
    // 0/250 and entry 3 gets 0/251 without a line of its own. Entry 1 comes before the first place
    // line and gets -1/0. The valid length is the whole text, although operation 9 has no outcome.
    const std::string expected =
        "id=ID\nsettings=/jobs/a\tb\\Pelkano.ini\nstarted=1765000000123456789\nmode=2\n"
        "ended=1 1765000042000000001\nundo=1 undone=1 1765000100000000000\nvalid=" +
        std::to_string(text.size()) +
        "\n"
        "continues=20251201-101500\ncontinues=20251201-101500-2\n"
        "target 0 250 /dst/a\tb after 1 252 restored 0 0\n"
        "target 1 7 /dst/new\nline after 1 7 restored 1 3\n"
        "entry 1 op 4 [/dst/a\tb/000250] [] began 1765000000200000000 stamp 0 - outcome 1 done "
        "1765000000200001000 placed 0 - trash [] failure [] placement -1/0\n"
        "entry 2 op 0 [/src/x\\y.jpg] [/dst/a\tb/000250/IMG0250.jpg] began 1765000000200002000 "
        "stamp 0 - outcome 1 done 1765000000200003000 placed 0 - trash [] failure [] "
        "placement 0/250\n"
        "entry 3 op 1 [/src/c.jpg] [/dst/a\tb/000250/IMG0251.jpg] began 1765000000200004000 "
        "stamp 1 10@1700000000.5 outcome 1 done 1765000000200005000 placed 1 10@1700000000.0 "
        "trash [] failure [] placement 0/251\n"
        "entry 4 op 0 [/src/e.jpg] [/dst/new\nline/IMG7.jpg] began 1765000000200006000 stamp 1 "
        "3@-5.123456789 outcome 2 placed 0 - trash [] failure [File exists] placement 1/7\n"
        "entry 5 op 1 [/src/f.jpg] [/dst/f.jpg] began 1765000000200007000 stamp 0 - outcome 1 "
        "done 1765000000200008000 placed 0 - trash [] failure [] placement -1/0\n"
        "entry 6 op 2 [/src/c.jpg] [] began 1765000000200009000 stamp 1 10@1700000000.5 outcome "
        "1 done 1765000000200010000 placed 0 - trash [] failure [] placement -1/0\n"
        "entry 7 op 3 [/src/d\r.bak] [] began 1765000000200011000 stamp 1 1@2.3 outcome 1 done "
        "1765000000200012000 placed 0 - trash [/home/u/.local/share/Trash/files/d\r.bak] "
        "failure [] placement -1/0\n"
        "entry 8 op 5 [/src/sub] [] began 1765000000200013000 stamp 0 - outcome 1 done "
        "1765000000200014000 placed 0 - trash [] failure [] placement -1/0\n"
        "entry 9 op 0 [/src/g.jpg] [/dst/g.jpg] began 1765000000200015000 stamp 0 - outcome 0 "
        "placed 0 - trash [] failure [] placement -1/0\n";
    EXPECT_EQ(Dump(j), expected);
}

// A verified copy's hash follows its outcome line; journals written before have none, and a hash
// for an operation that was not made is passed over.
TEST(JournalBytesTest, AVerifiedCopyKeepsItsHashAndEarlierJournalsReadWithout) {
    // Plain text to the writer and the reader here: the test works out no hash, and the files
    // named below need not exist.
    const std::string hex = "99aa06d3014798d86001c324468d497f";
    TempDir dir;
    JobTables tables;
    tables.targets().resize(1);
    tables.targets()[0].folder = "/dst";
    std::unique_ptr<JournalWriter> writer;
    ASSERT_FALSE(JournalWriter::Create(dir / "journal", "/jobs/Pelkano.ini", tables,
                                       CopyMode{kCopyModeCopy}, kStart, writer, {}));
    uint64_t seq = 0;
    writer->Placing(0, 0);
    ASSERT_FALSE(writer->Begin(JournalOp::kCopy, "/src/a.jpg", "/dst/a.jpg", nullptr, seq));
    writer->Done(seq);
    // Called after Done, since the hash line belongs to an operation that already has its outcome.
    // The second copy gets none, so its entry must read back with an empty hash.
    writer->Verified(seq, hex);
    ASSERT_FALSE(writer->Begin(JournalOp::kCopy, "/src/b.jpg", "/dst/b.jpg", nullptr, seq));
    writer->Done(seq);
    ASSERT_FALSE(writer->Finish(tables.targets(), kEnd));
    const std::string text = testing::ReadFile(writer->path());
    // The newlines on both sides make this match a whole line and not a part of one.
    EXPECT_NE(text.find("\n1\tverified\t" + hex + "\n"), std::string::npos) << text;

    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> hashes;  // of each entry
    };
    // Two ways a hash has nothing to vouch for: operation 1 has failed, and operation 2 has no
    // outcome at all when its verified line comes. Both entries must keep an empty hash.
    const std::string failed =
        "pelkano-journal\t1\nrun\tR\nstarted\t5\t-\n"
        "1\tcopy\t/s/a\t/d/a\t10\n1\tfailed\tFile exists\n"
        "1\tverified\t" +
        hex +
        "\n"
        "2\tcopy\t/s/b\t/d/b\t12\n2\tverified\t" +
        hex + "\n";
    std::string before = ExpectedBytes();
    // One clock does for every mark here, since this test compares hashes alone.
    for (std::size_t at; (at = before.find("<clock>")) != std::string::npos;) {
        before.replace(at, 7, "1765000000200000000");
    }
    // The third case expects nine empty strings, one for each operation in the expected bytes. As
    // whole vectors are compared, a lost or extra entry fails too.
    const Case cases[] = {
        {"written now", text, {hex, ""}},
        {"for a copy refused or not made", failed, {"", ""}},
        {"written before", before, std::vector<std::string>(9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunJournal j;
        std::string error;
        ASSERT_TRUE(ParseJournal(c.text, j, error)) << error;
        std::vector<std::string> hashes;
        for (const JournalEntry& e : j.entries) {
            hashes.push_back(e.verifiedHash);
        }
        EXPECT_EQ(hashes, c.hashes);
    }
}

// Lines that do not parse are passed over: the journal reads as if they were not there.
TEST(JournalBytesTest, MalformedLinesArePassedOver) {
    // Each bad line goes between the start of operation 1 and its done line in the tail. Operation
    // 1 is therefore still open, and a bad done line wrongly accepted would take the place of the
    // real outcome at clock 11.
    const std::string head =
        "pelkano-journal\t1\nrun\tR\nstarted\t5\t-\ntarget\t0\t250\t/dst\n"
        "1\tmove\t/s/a\t/d/a\t10\n";
    const std::string tail = "1\tdone\t11\n2\tcopy\t/s/b\t/d/b\t12\t4\t1.000000000\n";
    struct Case {
        const char* name;
        const char* line;
    };
    // Not all of these are badly formed in themselves. "7 done 13" has the shape of a good line
    // and is passed over only because operation 7 never began, and a second operation 1 because
    // that number is taken. Such rules need the whole journal, so they are tested here and not on
    // single lines.
    const Case cases[] = {
        {"unknown key", "frobnicate\t1"},
        {"empty line", ""},
        {"nine fields", "3\tmove\t/a\t/b\t1\t2\t3\t4\t5"},
        {"run without id", "run"},
        {"run with two fields", "run\ta\tb"},
        {"settings with two fields", "settings\ta\tb"},
        {"target with three fields", "target\t1\t2"},
        {"target index not a number", "target\tx\t2\t/f"},
        {"counter with two fields", "counter\t0"},
        {"counter not a number", "counter\t0\tx"},
        {"place below -1", "place\t-2\t5"},
        {"place not a number", "place\t0\tx"},
        {"continues with two fields", "continues\ta\tb"},
        {"restored with two fields", "restored\t0"},
        {"restored not a number", "restored\t0\tx"},
        {"operation number zero", "0\tmove\t/s/z\t/d/z\t12"},
        {"operation number far ahead", "2000000\tmove\t/s/z\t/d/z\t12"},
        {"operation number taken", "1\tmove\t/s/z\t/d/z\t12"},
        {"operation too short", "3\tmove"},
        {"move without destination", "3\tmove\t/s/z\t12"},
        {"operation clock not a number", "3\tdelete\t/s/z\tx"},
        {"operation clock missing", "3\tdelete\t/s/z"},
        {"operation with one stamp field", "3\tdelete\t/s/z\t12\t4"},
        {"stamp time without nine digits", "3\tdelete\t/s/z\t12\t4\t1.5"},
        {"folder step with a stamp", "3\tmkdir\t/d/z\t12\t4\t1.000000000"},
        {"unknown operation number", "7\tdone\t13"},
        {"unknown outcome", "1\tmaybe\t13"},
        {"done clock not a number", "1\tdone\tx"},
        {"done with one stamp field", "1\tdone\t13\t4"},
        {"done with a bad stamp", "1\tdone\t13\t4\t1.5"},
        {"done with six fields", "1\tdone\t13\t4\t1.000000000\tx"},
    };
    RunJournal plain;
    std::string error;
    ASSERT_TRUE(ParseJournal(head + tail, plain, error));
    // Makes sure the baseline really holds both operations. If the good lines were lost as well,
    // every comparison below would match for the wrong reason.
    ASSERT_EQ(plain.entries.size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = head + c.line + "\n" + tail;
        RunJournal j;
        ASSERT_TRUE(ParseJournal(text, j, error));
        // The added line makes the text longer, so the valid length is the one field allowed to
        // differ. It is set equal to keep the comparison of everything else whole.
        j.validLength = plain.validLength;
        EXPECT_EQ(Dump(j), Dump(plain));
    }
    // An outcome comes once: a second one is passed over.
    RunJournal twice;
    ASSERT_TRUE(ParseJournal(head + tail + "1\tfailed\tlate\n", twice, error));
    // The late line names operation 1, already done in the tail. Neither the outcome nor the
    // failure text may change, as either alone would leave the entry contradicting itself.
    EXPECT_EQ(twice.entries[0].outcome, OpOutcome::kDone);
    EXPECT_EQ(twice.entries[0].failure, "");
}

// Fields not set afterwards keep their defaults, and the round trip relies on that: a field the
// line doesn't carry must come back with the same default.
JournalRecord Record(RecordKind kind) {
    JournalRecord r;
    r.kind = kind;
    return r;
}

JournalRecord Operation(uint64_t seq, JournalOp op, std::string_view path,
                        std::string_view destination, const FileStamp* stamp) {
    JournalRecord r = Record(RecordKind::kOperation);
    r.seq = seq;
    r.op = op;
    r.text = path;
    r.destination = destination;
    // The last digit shows a loss of precision: a double near this size can only step by 256, so a
    // clock passed through one would not come back ending in 7.
    r.clock = 1765000000000000007;
    // A null stamp leaves stampKnown unset, and the line then ends at the clock.
    if (stamp != nullptr) {
        r.stampKnown = true;
        r.stamp = *stamp;
    }
    return r;
}

// Each record kind written, then read back into the same fields.
TEST(JournalCodecTest, EveryRecordKindReadsBackAsWritten) {
    const FileStamp stamp{12, 1700000000, 42};
    // Must come back as -3 and 999999999, the two parts as they were given, and not as one decimal
    // number.
    const FileStamp before1970{1, -3, 999999999};
    // Takes the record by value and returns it changed, so each row of the const table below can
    // be built in place.
    auto with = [](JournalRecord r, auto&& change) {
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        JournalRecord record;
        std::string line;
    };
    // The clocks of 5000000001 used below are five seconds and one nanosecond. The nanosecond
    // stays in the number but is dropped from the local time.
    const std::string epoch5 = platform::LocalTimeText(5);
    // Some rows sit at the limits: 2147483647 is the largest 32-bit signed number, and
    // 18446744073709551615 the largest 64-bit unsigned one. The refusal test below tries the next
    // number up from the latter.
    const Case cases[] = {
        {"run", with(Record(RecordKind::kRun), [](auto& r) { r.text = "20251201-101500"; }),
         "run\t20251201-101500\n"},
        {"settings, escaped",
         with(Record(RecordKind::kSettings), [](auto& r) { r.text = "/a\\b\tc/Pelkano.ini"; }),
         "settings\t/a\\\\b\\tc/Pelkano.ini\n"},
        {"started", with(Record(RecordKind::kStarted), [](auto& r) { r.clock = 5000000001; }),
         "started\t5000000001\t" + epoch5 + "\n"},
        {"mode move", with(Record(RecordKind::kMode), [](auto& r) { r.number = 0; }),
         "mode\t0\tmove\n"},
        {"mode copy", with(Record(RecordKind::kMode), [](auto& r) { r.number = 1; }),
         "mode\t1\tcopy\n"},
        {"mode copy then delete", with(Record(RecordKind::kMode), [](auto& r) { r.number = 2; }),
         "mode\t2\tcopy+delete\n"},
        {"target",
         with(Record(RecordKind::kTarget),
              [](auto& r) {
                  r.index = 3;
                  r.number = -7;
                  r.text = "/dst/new\nline\r";
              }),
         "target\t3\t-7\t/dst/new\\nline\\r\n"},
        {"continues", with(Record(RecordKind::kContinues), [](auto& r) { r.text = "x-2"; }),
         "continues\tx-2\n"},
        {"restored",
         with(Record(RecordKind::kRestored),
              [](auto& r) {
                  r.index = 1;
                  r.number = -4;
              }),
         "restored\t1\t-4\n"},
        {"place nowhere",
         with(Record(RecordKind::kPlace),
              [](auto& r) {
                  r.index = -1;
                  r.number = 0;
              }),
         "place\t-1\t0\n"},
        {"place",
         with(Record(RecordKind::kPlace),
              [](auto& r) {
                  r.index = 2;
                  r.number = 2147483647;
              }),
         "place\t2\t2147483647\n"},
        {"move with its stamp", Operation(1, JournalOp::kMove, "/s/a", "/d/a", &stamp),
         "1\tmove\t/s/a\t/d/a\t1765000000000000007\t12\t1700000000.000000042\n"},
        {"copy without", Operation(2, JournalOp::kCopy, "/s/b", "/d/\tb", nullptr),
         "2\tcopy\t/s/b\t/d/\\tb\t1765000000000000007\n"},
        {"delete, before 1970", Operation(3, JournalOp::kDelete, "/s/c", "", &before1970),
         "3\tdelete\t/s/c\t1765000000000000007\t1\t-3.999999999\n"},
        {"trash", Operation(4, JournalOp::kTrash, "/s/d", "", &stamp),
         "4\ttrash\t/s/d\t1765000000000000007\t12\t1700000000.000000042\n"},
        {"mkdir", Operation(5, JournalOp::kMakeFolder, "/d/000001", "", nullptr),
         "5\tmkdir\t/d/000001\t1765000000000000007\n"},
        {"rmdir", Operation(18446744073709551615u, JournalOp::kRemoveFolder, "/s/x", "", nullptr),
         "18446744073709551615\trmdir\t/s/x\t1765000000000000007\n"},
        {"done",
         with(Record(RecordKind::kDone),
              [](auto& r) {
                  r.seq = 1;
                  r.clock = 8;
              }),
         "1\tdone\t8\n"},
        {"done with the placed file's stamp",
         with(Record(RecordKind::kDone),
              [&](auto& r) {
                  r.seq = 2;
                  r.clock = 9;
                  r.stampKnown = true;
                  r.stamp = stamp;
              }),
         "2\tdone\t9\t12\t1700000000.000000042\n"},
        {"done into the trash",
         with(Record(RecordKind::kDone),
              [](auto& r) {
                  r.seq = 4;
                  r.clock = 10;
                  r.op = JournalOp::kTrash;
                  r.text = "/t/files/d\\";
              }),
         "4\tdone\t10\t/t/files/d\\\\\n"},
        {"done into the trash, entry unknown",
         with(Record(RecordKind::kDone),
              [](auto& r) {
                  r.seq = 4;
                  r.clock = 10;
                  r.op = JournalOp::kTrash;
              }),
         "4\tdone\t10\t\n"},
        {"verified",
         with(Record(RecordKind::kVerified),
              [](auto& r) {
                  r.seq = 3;
                  r.text = "99aa06d3014798d86001c324468d497f";
              }),
         "3\tverified\t99aa06d3014798d86001c324468d497f\n"},
        {"failed",
         with(Record(RecordKind::kFailed),
              [](auto& r) {
                  r.seq = 3;
                  r.text = "No space left on device";
              }),
         "3\tfailed\tNo space left on device\n"},
        {"ended", with(Record(RecordKind::kEnded), [](auto& r) { r.clock = 5000000001; }),
         "ended\t5000000001\t" + epoch5 + "\n"},
        {"counter",
         with(Record(RecordKind::kCounter),
              [](auto& r) {
                  r.index = 0;
                  r.number = 260;
              }),
         "counter\t0\t260\n"},
        {"undo", with(Record(RecordKind::kUndo), [](auto& r) { r.clock = 5000000001; }),
         "undo\t5000000001\t" + epoch5 + "\n"},
        {"undone", with(Record(RecordKind::kUndone), [](auto& r) { r.clock = 5000000001; }),
         "undone\t5000000001\t" + epoch5 + "\n"},
    };
    // Sized by the layout table, so a new record kind with no row above leaves its flag false and
    // fails the check at the end.
    bool seen[std::size(kRecordLayouts)] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        AppendRecord(line, c.record);
        EXPECT_EQ(line, c.line);
        JournalRecord read;
        // The decoder takes a line without its newline, as the refusal test passes them too, so
        // the last character is cut off here.
        ASSERT_TRUE(DecodeRecord(std::string_view(line).substr(0, line.size() - 1), read));
        seen[static_cast<std::size_t>(read.kind)] = true;
        EXPECT_EQ(read.kind, c.record.kind);
        EXPECT_EQ(read.seq, c.record.seq);
        // A done line doesn't name its operation, so the decoder tells a trash step by the line's
        // shape: one field after the clock, even an empty one, reads as kTrash, while two are a
        // stamp. For other kinds op means nothing and isn't compared.
        if (read.kind == RecordKind::kOperation || read.kind == RecordKind::kDone) {
            EXPECT_EQ(read.op, c.record.op);
        }
        // Decoding leaves the escapes in the text, so whoever uses a decoded record has to call
        // Unescaped before treating the text as a path.
        EXPECT_EQ(Unescaped(read.text), c.record.text);
        EXPECT_EQ(Unescaped(read.destination), c.record.destination);
        EXPECT_EQ(read.clock, c.record.clock);
        EXPECT_EQ(read.index, c.record.index);
        EXPECT_EQ(read.number, c.record.number);
        EXPECT_EQ(read.stampKnown, c.record.stampKnown);
        EXPECT_EQ(read.stamp, c.record.stamp);
        // The table knows each kind by the key it writes.
        if (c.record.kind != RecordKind::kOperation) {
            // Lines with an operation number have the key after the first tab, so in "1 done 8" it
            // starts at position 2; the others start with it. Operation lines are left out because
            // their key changes with the operation, from move to rmdir.
            EXPECT_EQ(line.find(LayoutOf(c.record.kind).key),
                      c.record.seq != 0 ? line.find('\t') + 1 : 0u);
        }
    }
    for (std::size_t kind = 0; kind < std::size(seen); ++kind) {
        EXPECT_TRUE(seen[kind]) << "record kind " << kind << " not covered";
    }
}

// A path given as a folder and a name is written as one path.
TEST(JournalCodecTest, AFolderAndANameAreJoinedByOneSlash) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    };
    // One slash is put in unless the folder already ends with one, and an empty folder still gets
    // it. An empty name adds nothing, so "/src" stays without a slash at its end. Both parts are
    // escaped.
    const Case cases[] = {
        {"/src", "a.jpg", "/src/a.jpg"},
        {"/src/", "a.jpg", "/src/a.jpg"},
        {"/", "a.jpg", "/a.jpg"},
        {"", "a.jpg", "/a.jpg"},
        {"/src\t", "a\nb", "/src\\t/a\\nb"},
        {"/src", "", "/src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        JournalRecord r = Operation(1, JournalOp::kDelete, c.folder, "", nullptr);
        r.name = c.name;
        std::string line;
        AppendRecord(line, r);
        EXPECT_EQ(line, std::string("1\tdelete\t") + c.path + "\t1765000000000000007\n");
    }
}

// Lines the reader refuses, and the few it takes as they are although they look odd.
TEST(JournalCodecTest, MalformedLinesAreRefused) {
    struct Case {
        const char* line;
        bool read;
    };
    // The rows marked true must go on being read. Among the refused, "3 move /s 12" fails because
    // 12 fills the destination and leaves no clock, 18446744073709551616 is one past the largest
    // operation number, and a stamp time needs exactly nine digits after the dot, so ten are
    // refused like one. The journal's first line is refused as well: it is no record.
    const Case cases[] = {
        {"", false},
        {"frobnicate\t1", false},
        {"pelkano-journal\t1", false},
        {"3\tmove\t/a\t/b\t1\t2\t3\t4\t5", false},
        {"run", false},
        {"run\ta\tb", false},
        {"settings\ta\tb", false},
        {"continues", false},
        {"started", false},
        {"started\tx", false},
        {"started\t12x", false},
        {"started\t5", true},  // the local time is for people only
        {"started\t5\t-\tmore", true},
        {"mode\tx\tcopy", false},
        {"mode\t1", true},
        {"target\t1\t2", false},
        {"target\tx\t2\t/f", false},
        {"target\t1\t2\t/f\tx", false},
        {"counter\t0", false},
        {"counter\t0\tx", false},
        {"place\t-2\t5", false},
        {"place\t0\tx", false},
        {"ended\t12x", false},
        {"undone\tx", false},
        {"undo\tx", true},  // an undo began: its clock is not needed
        {"done\t1\t2", false},
        {"failed\t1\tx", false},
        {"-1\tmove\t/s\t/d\t1", false},
        {"+1\tmove\t/s\t/d\t1", false},
        {"18446744073709551616\tmove\t/s\t/d\t1", false},
        {"3\tmove", false},
        {"3\tmove\t/s", false},
        {"3\tmove\t/s\t12", false},
        {"3\tmove\t/s\t/d", false},
        {"3\tdelete\t/s\tx", false},
        {"3\tdelete\t/s", false},
        {"3\tdelete\t/s\t12\t4", false},
        {"3\tdelete\t/s\t12\t4\t1.5", false},
        {"3\tdelete\t/s\t12\t4\t1.0000000000", false},
        {"3\tdelete\t/s\t12\t-4\t1.000000000", false},
        {"3\tdelete\t/s\t12\t4\t1.000000000\tx", false},
        {"3\tmkdir\t/d\t12\t4\t1.000000000", false},
        {"3\tmaybe\t13", false},
        {"3\tdone", false},
        {"3\tdone\tx", false},
        {"3\tdone\t13\t4\t1.5", false},
        {"3\tdone\t13\t4\t1.000000000\tx", false},
        {"3\tfailed\treason\tmore", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        JournalRecord r;
        // Only the verdict is checked. What a refused line leaves in the record is not tested, so
        // callers should not count on it.
        EXPECT_EQ(DecodeRecord(c.line, r), c.read);
    }
}

}  // namespace
}  // namespace pelkano
