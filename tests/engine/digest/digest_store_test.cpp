// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/digest/digest_store.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/sys_calls.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

// A digest that stands for content number n of the given size.
ContentDigest Digest(uint64_t n, uint64_t size = 1000, bool thumbnail = false) {
    ContentDigest d;
    d.size = size;
    // The multiplier is odd, so the product cut to 32 bits differs for any two n below 2^32: 0
    // gives 0, 1 gives 2654435761, 2 gives 1013904226. Two digests made here never share a leading
    // CRC by accident.
    d.leadingCrc = static_cast<uint32_t>(n * 2654435761u);
    // Seeded by n alone: the same n gives the same hash in any call and any process, and the size
    // has no part in it.
    std::mt19937_64 random(n);
    for (uint8_t& b : d.sha256.bytes) {
        b = static_cast<uint8_t>(random());
    }
    // Drawn after the content hash from the same sequence, so asking for a thumbnail leaves sha256
    // as it would be without one.
    if (thumbnail) {
        d.hasThumbnail = true;
        for (uint8_t& b : d.thumbnail.bytes) {
            b = static_cast<uint8_t>(random());
        }
    }
    return d;
}

// DigestLine gives the record without its line feed; it is added here, because a last line without
// one counts as torn when loaded.
std::string Line(const ContentDigest& d, const std::string& path = "/p") {
    return DigestLine(d, path) + "\n";
}

const std::string kHeader = "PELKANO-DIGEST 1\n";

TEST(DigestLine, RoundTripAndMalformedLines) {
    // The size needs more than 32 bits, and the path below holds a tab and a line feed, each of
    // which must come out as a question mark.
    const ContentDigest d = Digest(7, 123456789012ull, true);
    const std::string text = DigestLine(d, "/photos/a b\tc\n.jpg");
    EXPECT_EQ(text.find('\n'), std::string::npos);  // control characters never split a record
    EXPECT_NE(text.find(" /photos/a b?c?.jpg"), std::string::npos);
    ContentDigest back;
    ASSERT_TRUE(ParseDigestLine(text, back));
    EXPECT_EQ(back.size, d.size);
    EXPECT_EQ(back.leadingCrc, d.leadingCrc);
    EXPECT_EQ(back.sha256, d.sha256);
    EXPECT_TRUE(back.hasThumbnail);
    EXPECT_EQ(back.thumbnail, d.thumbnail);

    // A path too long for a line is cut there, at the start of a character (one of the two
    // would be cut inside one); the record stays.
    std::string accents;
    // Each é takes two bytes in UTF-8, so the path alone already fills the longest line and the
    // fields before it push the record over the limit.
    for (std::size_t i = 0; i < kLongestDigestLine / 2; ++i) {
        accents += "é";
    }
    // The extra slash moves every é by one byte, so for one of the paths the limit falls in the
    // middle of a character, whatever the length of the fields before it.
    for (const std::string& path : {"/" + accents, "//" + accents}) {
        const std::string longLine = DigestLine(d, path);
        EXPECT_LE(longLine.size(), kLongestDigestLine);
        // Dropping half a character costs one byte at most; a shorter line would mean that more of
        // the path was cut than needed.
        EXPECT_GE(longLine.size(), kLongestDigestLine - 1);
        EXPECT_EQ(longLine.substr(longLine.size() - 2), "é");
        ASSERT_TRUE(ParseDigestLine(longLine, back));
        EXPECT_EQ(back.sha256, d.sha256);
    }

    const std::string sha = ToHex(d.sha256);
    struct Case {
        std::string line;
        bool ok;
    };
    // The accepted lines show what may vary: the case of the CRC digits, a missing path, and a
    // dash or a hash in the fourth field. Each refused line breaks one thing, such as a sign, a
    // CRC of four digits, a hash one digit short or a doubled space.
    const Case cases[] = {
        {"5 0000abcd " + sha + " - /x", true},
        {"5 0000ABCD " + sha + " -", true},  // no path: it is for people only
        {"5 0000abcd " + sha + " " + sha + " /x", true},
        {"-5 0000abcd " + sha + " - /x", false},
        {"18446744073709551616 0000abcd " + sha + " - /x", false},  // past 64 bits
        {"5 abcd " + sha + " - /x", false},
        {"5 0000abcd " + sha.substr(1) + " - /x", false},
        {"5 0000abcd " + sha + " x /x", false},
        {"5  0000abcd " + sha + " - /x", false},
        {"5 0000abcd", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseDigestLine(c.line, back), c.ok);
    }
}

TEST(DigestStore, LoadsWhatTheFileHoldsAndRefusesWhatItCannotTrust) {
    TempDir dir;
    const ContentDigest a = Digest(1, 10);
    const ContentDigest b = Digest(2, 20, true);
    struct Case {
        const char* what;
        std::string content;  // "<dir>" makes a folder
        DigestStore::State state;
        std::size_t records;
        std::size_t skipped;
    };
    // An unfinished last line is not counted as skipped, while a malformed line that has its line
    // feed is. A repeated record is not counted as skipped either. Without a valid first line
    // nothing is loaded, even when good records follow.
    const Case cases[] = {
        {"does not exist", "<none>", DigestStore::State::kReady, 0, 0},
        {"empty file", "", DigestStore::State::kReady, 0, 0},
        {"header only", kHeader, DigestStore::State::kReady, 0, 0},
        {"header without its line feed", "PELKANO-DIGEST 1", DigestStore::State::kReady, 0, 0},
        {"two records", kHeader + Line(a) + Line(b), DigestStore::State::kReady, 2, 0},
        {"CR LF lines and comments",
         "PELKANO-DIGEST 1\r\n# note\r\n\r\n" + DigestLine(a, "/p") + "\r\n",
         DigestStore::State::kReady, 1, 0},
        {"a torn last line is passed over", kHeader + Line(a) + Line(b).substr(0, 50),
         DigestStore::State::kReady, 1, 0},
        {"a malformed line is passed over", kHeader + Line(a) + "garbage\n" + Line(b),
         DigestStore::State::kReady, 2, 1},
        {"a repeated record counts once", kHeader + Line(a) + Line(a, "/q"),
         DigestStore::State::kReady, 1, 0},
        {"a repeated header", kHeader + Line(a) + kHeader + Line(b), DigestStore::State::kReady, 2,
         0},
        {"some other file", "hello\n" + Line(a), DigestStore::State::kForeign, 0, 0},
        {"records without a header", Line(a), DigestStore::State::kForeign, 0, 0},
        {"a later version", "PELKANO-DIGEST 2\n" + Line(a), DigestStore::State::kForeign, 0, 0},
        {"a torn header", "PELKANO-DIG", DigestStore::State::kForeign, 0, 0},
        {"one long line", std::string(100000, 'x'), DigestStore::State::kForeign, 0, 0},
        {"a folder", "<dir>", DigestStore::State::kUnreadable, 0, 0},
    };
    // The position in the table becomes the file name, and the checks after the loop open d12 and
    // d13 by name: a case added or moved before those two changes what they load.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "d" + std::to_string(n++) + ".dgt";
        if (std::string(c.content) == "<dir>") {
            dir.MakeDirs(name);
        } else if (std::string(c.content) != "<none>") {
            dir.Write(name, c.content);
        }
        DigestStore store;
        store.Load(dir / name);
        EXPECT_EQ(store.state(), c.state);
        EXPECT_EQ(store.size(), c.records);
        EXPECT_EQ(store.skippedLines(), c.skipped);
        // A problem is reported exactly when the state is not ready, so callers may test either
        // one.
        EXPECT_EQ(store.problem().kind == DigestProblemKind::kNone,
                  c.state == DigestStore::State::kReady);
        // Every case with two records holds a and b, so this also shows that the lines around a
        // bad one or a second header were read correctly.
        if (c.records == 2) {
            EXPECT_TRUE(store.HasContent(a));
            EXPECT_TRUE(store.HasThumbnail(b.thumbnail));
        }
    }
    DigestStore later;
    later.Load(dir / "d12.dgt");
    // The number in the problem is the 2 that stands in the header line of that file.
    EXPECT_EQ(later.problem(), (DigestProblem{DigestProblemKind::kLaterVersion, 2}));
    DigestStore foreign;
    foreign.Load(dir / "d13.dgt");  // a torn header
    EXPECT_EQ(foreign.problem(), DigestProblem{DigestProblemKind::kNotDigest});
}

// Bytes read through the system-call seam; past a budget reads fail, so that a loader that would
// read a huge file to its end stops and shows as kUnreadable.
std::size_t gBytesRead = 0;
constexpr std::size_t kReadBudget = 64u << 20;
ssize_t CountingRead(int fd, void* buffer, size_t length) {
    // Tested before the read, so the total may pass the budget by the length of one read before
    // the next call fails.
    if (gBytesRead > kReadBudget) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = platform::RealSysCalls().read(fd, buffer, length);
    // End of file and errors add nothing; a -1 converted to size_t would wreck the count.
    if (n > 0) {
        gBytesRead += static_cast<std::size_t>(n);
    }
    return n;
}

TEST(DigestStore, AFileThatIsNotTextOrHasAnEndlessLineIsRefusedWithoutReadingItAll) {
    TempDir dir;
    const ContentDigest a = Digest(1, 10);
    const std::string records = kHeader + Line(a);
    struct Case {
        const char* what;
        std::string content;
        uint64_t hole;  // bytes of a hole after the content (read as NULs)
    };
    // The 16 MiB contents are there to show an early stop; the short ones only show the refusal.
    // One byte above kLongestDigestLine refuses the whole file, unlike a short malformed line,
    // which is passed over.
    const Case cases[] = {
        {"NUL bytes after the header", kHeader + std::string(16u << 20, '\0'), 0},
        {"NUL bytes after a record", records + std::string(16u << 20, '\0'), 0},
        {"a NUL inside a record line", records + Line(a).insert(3, 1, '\0') + Line(a), 0},
        {"a line without an end", records + std::string(16u << 20, 'x'), 0},
        {"a line longer than any record",
         records + std::string(kLongestDigestLine + 1, 'x') + "\n" + Line(a), 0},
        // Last: a file system without room for it skips the rest.
        {"a hole of a TiB after the records", records, uint64_t{1} << 40},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "n" + std::to_string(n++) + ".dgt";
        dir.Write(name, c.content);
        uint64_t fileSize = c.content.size();
        if (c.hole != 0) {
            fileSize += c.hole;
            // Growing a file with truncate leaves a hole that reads as NULs, so a TiB needs hardly
            // any disk space.
            if (::truncate((dir / name).c_str(), static_cast<off_t>(fileSize)) != 0) {
                GTEST_SKIP() << "this file system takes no file of " << fileSize << " bytes";
            }
        }
        DigestStore store;
        // The budget is for each file, so the count starts anew before every load.
        gBytesRead = 0;
        {
            // The replaced read lives only in this block, around Load; the file work of the next
            // case goes through the real call again.
            platform::ScopedSysCalls scope;
            platform::Sys().read = CountingRead;
            store.Load(dir / name);
        }
        EXPECT_EQ(store.state(), DigestStore::State::kForeign);
        EXPECT_EQ(store.problem(), DigestProblem{DigestProblemKind::kNotDigest});
        // Good records that came before the bad bytes are dropped too: a refused file answers for
        // nothing.
        EXPECT_EQ(store.size(), 0u);
        // For 16 MiB this is the check that counts, since the read budget of 64 MiB would let the
        // whole file through. For the TiB file the budget is the tighter limit, and passing it
        // would already have changed the state above.
        if (fileSize > (8u << 20)) {
            EXPECT_LT(gBytesRead, fileSize / 2);  // stopped at what showed it is no digest
        }
    }
}

TEST(DigestStore, AnswersBySizeContentLeadingPartAndThumbnail) {
    // Many records of one size, and more than the index's first room.
    auto digest = [](uint64_t i) { return Digest(i, i % 3 == 0 ? 4096 : 100000 + i, i % 2 == 0); };
    TempDir dir;
    DigestStore added;
    added.Load(dir / "d.dgt");
    for (uint64_t i = 0; i < 5000; ++i) {
        ASSERT_TRUE(added.Add(digest(i), "/p", true));
    }
    // Close writes what is pending, so the file is complete before it is loaded below. The closed
    // store keeps its records in memory and still answers.
    ASSERT_FALSE(added.Close());
    DigestStore loaded;
    loaded.Load(dir / "d.dgt");
    // Records added in a run and records read from the file answer alike.
    for (const DigestStore* store : {&added, &loaded}) {
        SCOPED_TRACE(store == &added ? "added" : "loaded");
        EXPECT_EQ(store->size(), 5000u);
        for (uint64_t i = 0; i < 5000; ++i) {
            const ContentDigest d = digest(i);
            ASSERT_TRUE(store->HasSize(d.size));
            ASSERT_TRUE(store->HasContent(d));
            ASSERT_TRUE(store->HasLeading(d.size, d.leadingCrc));
            ASSERT_EQ(store->HasThumbnail(d.thumbnail), d.hasThumbnail);
            // The same hash under another size, another hash under the same size and CRC.
            ContentDigest other = d;
            // The new size may itself be recorded: record 1 has 100001 bytes, and 100002 belongs
            // to record 2. The answer must still be no, because size and hash have to come from
            // the same record.
            other.size += 1;
            ASSERT_FALSE(store->HasContent(other));
            ASSERT_FALSE(store->HasLeading(other.size, d.leadingCrc));
            other = d;
            // Size and leading CRC still match a record here, so only the full hash can tell the
            // two apart.
            other.sha256 = Digest(i + 100000).sha256;
            ASSERT_FALSE(store->HasContent(other));
            ASSERT_FALSE(store->HasLeading(d.size, d.leadingCrc + 1));
        }
        EXPECT_FALSE(store->HasSize(4097));
        EXPECT_FALSE(store->HasSize(0));
    }
    // Recorded already, whether loaded or added.
    EXPECT_FALSE(added.Add(digest(3), "/again", false));
    EXPECT_FALSE(loaded.Add(digest(3), "/again", false));
    EXPECT_TRUE(loaded.Add(digest(6000), "/new", false));
    EXPECT_TRUE(loaded.HasContent(digest(6000)));
    // 6000 is even and divisible by three, so this record joins the crowded size 4096 and brings a
    // thumbnail: an index built by loading must take both.
    EXPECT_TRUE(loaded.HasThumbnail(digest(6000).thumbnail));
    EXPECT_EQ(loaded.size(), 5001u);
}

TEST(DigestStore, WritesWholeLinesAndStartsAfterATornOne) {
    TempDir dir;
    const std::string path = dir / "sub.dgt";
    {
        DigestStore store;
        store.Load(path);
        ASSERT_TRUE(store.usable());
        EXPECT_TRUE(store.Add(Digest(1), "/one", true));
        EXPECT_FALSE(store.Add(Digest(1), "/same", true));
        EXPECT_TRUE(store.Add(Digest(2), "/two", true));
        EXPECT_FALSE(dir.Exists("sub.dgt"));  // nothing written before WritePending
        // WritePending and Close return an error code, so false means that the write succeeded.
        ASSERT_FALSE(store.WritePending());
        ASSERT_FALSE(store.Close());
    }
    const std::string written = dir.Read("sub.dgt");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(written.rfind(kHeader, 0), 0u) << written;
    EXPECT_EQ(
        written.substr(written.size() - (Line(Digest(1), "/one") + Line(Digest(2), "/two")).size()),
        Line(Digest(1), "/one") + Line(Digest(2), "/two"));

    // A crash left half a line; the next run's first batch starts on a line of its own.
    dir.Write("sub.dgt", written + Line(Digest(3)).substr(0, 40));
    {
        DigestStore store;
        store.Load(path);
        EXPECT_EQ(store.size(), 2u);
        EXPECT_TRUE(store.Add(Digest(4), "/four", true));
        ASSERT_FALSE(store.Close());
    }
    DigestStore reread;
    reread.Load(path);
    EXPECT_TRUE(reread.usable());
    // One, two and four. Digest 3 was cut off at 40 characters and is lost, but it takes no
    // neighbour with it.
    EXPECT_EQ(reread.size(), 3u);
    EXPECT_EQ(reread.skippedLines(), 1u);  // the torn piece, now a malformed line
    EXPECT_TRUE(reread.HasContent(Digest(4)));
}

TEST(DigestStore, NeverWritesIntoAFileItCouldNotRead) {
    TempDir dir;
    dir.Write("other.txt", "my notes\n");
    DigestStore store;
    store.Load(dir / "other.txt");
    ASSERT_FALSE(store.usable());
    store.Add(Digest(1), "/one", true);
    // Leaving a foreign file alone is no failure: Close reports no error although the added record
    // goes nowhere.
    EXPECT_FALSE(store.Close());
    EXPECT_EQ(dir.Read("other.txt"), "my notes\n");

    // A digest whose folder does not exist cannot be created: the failure comes back every time.
    DigestStore lost;
    lost.Load(dir / "missing/lost.dgt");
    // Load cannot tell a missing folder from a digest not made yet, so the store is usable and the
    // error first shows when writing.
    ASSERT_TRUE(lost.usable());
    lost.Add(Digest(1), "/one", true);
    EXPECT_EQ(lost.WritePending(), std::errc::no_such_file_or_directory);
    lost.Add(Digest(2), "/two", true);
    EXPECT_EQ(lost.Close(), std::errc::no_such_file_or_directory);
}

TEST(DigestStore, TwoProcessesAppendingAtOnceNeverMixTheirLines) {
    TempDir dir;
    const std::string path = dir / "shared.dgt";
    constexpr int kWriters = 2;
    constexpr int kRecords = 3000;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit: returning would run the rest of the test a second
        // time, and the destructors of its copies, such as that of dir, on what the parent still
        // uses.
        if (pid == 0) {
            DigestStore store;
            store.Load(path);
            for (int i = 0; i < kRecords; ++i) {
                // Writer 0 records numbers 0 to 2999 and writer 1 numbers 3000 to 5999, so no
                // record is a duplicate. Paths of 0 to 199 characters give lines of many lengths.
                store.Add(Digest(static_cast<uint64_t>(w * kRecords + i)),
                          std::string(static_cast<std::size_t>(i % 200), 'p'), true);
                // The first write comes at i = 0, when both processes may find no file yet; later
                // batches hold seven records, and Close writes the last three.
                if (i % 7 == 0 && store.WritePending()) {
                    ::_exit(1);
                }
            }
            ::_exit(store.Close() ? 1 : 0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child ended by a signal has no exit status, so WIFEXITED is tested first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    DigestStore store;
    store.Load(path);
    ASSERT_TRUE(store.usable());
    // Two lines run into each other would show here as a malformed line, or below as a missing
    // record.
    EXPECT_EQ(store.skippedLines(), 0u);
    EXPECT_EQ(store.size(), std::size_t{kWriters * kRecords});
}

}  // namespace
}  // namespace pelkano
