// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run with digests: the usual table over a card inserted twice, --record-digest over an
// archive with links and a loop, and digest files that cannot be trusted.

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

// Record lines (neither the header nor comments) in a digest file's text.
int RecordLines(const std::string& text) {
    int n = 0;
    std::size_t start = 0;
    // Only lines that open with a digit count, so the header "PELKANO-DIGEST 1" is skipped because
    // it opens with a letter. Empty text never enters the loop and gives 0.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            ++n;
        }
        // A last line without a newline has been counted by now, since substr clips the oversized
        // length to what is left. The break is needed: npos + 1 wraps to 0 and the scan would
        // start over without end.
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return n;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count separately:
    // "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The items text is set straight in front of the [Target 0] header, so each rule in it must end
// with its own CRLF.
std::string Job(const TempDir& dir, const std::string& items) {
    return "[Parameter]\r\nExtMode=1\r\nCopyMode=1\r\n[Folders]\r\n1" + dir / "card" +
           "\r\n[Items]\r\n" + items + "[Target 0]\r\nNumbering=0\r\nFolder=" + dir / "photos" +
           "\r\n";
}

TEST(DigestRunnerTest, ARecordedCardIsGatheredOnce) {
    TempDir dir;
    dir.Write("card/DCIM/1.jpg", "first");
    dir.Write("card/DCIM/2.jpg", "second");
    dir.Write("card/DCIM/copy-of-1.jpg", "first");
    dir.MakeDirs("photos");
    // The usual table: what the digest knows is ignored, the rest is gathered.
    dir.Write("Pelkano.ini", Job(dir, "1,2,9,0,0,archive.dgt\r\n1,3,3,0,0,jpg\r\n"));

    // Two of the three files hold "first", so one of that pair and 2.jpg are copied. The other
    // twin is already known by the time it is reached, which shows that the digest takes effect
    // within the run that fills it.
    const ProcessResult first = RunProcess(PELKANO_RUN, {"--dir", dir.path()});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("2 copied"), std::string::npos) << first.err;
    ASSERT_TRUE(dir.Exists("archive.dgt"));  // beside the settings file
    EXPECT_EQ(RecordLines(dir.Read("archive.dgt")), 2);

    // The job copies, so the card is as full as before. Only the digest saved by the first run can
    // bring the count down to 0, and no record may be added for files already known.
    const ProcessResult second = RunProcess(PELKANO_RUN, {"--dir", dir.path()});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("0 copied"), std::string::npos) << second.err;
    EXPECT_EQ(RecordLines(dir.Read("archive.dgt")), 2);
}

TEST(DigestRunnerTest, RecordDigestWalksLinksEndsLoopsAndRecordsEachContentOnce) {
    TempDir dir;
    dir.Write("archive/2019/a.jpg", "a");
    dir.Write("archive/2019/a-again.jpg", "a");
    dir.Write("archive/2020/b.jpg", "b");
    dir.Write("elsewhere/c.jpg", "c");
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "archive/linked").c_str()), 0);
    // The target is relative to the link's own folder, archive/2020, so ".." is archive itself and
    // following it would walk the same tree again.
    ASSERT_EQ(::symlink("..", (dir / "archive/2020/loop").c_str()), 0);
    // Opening a pipe for reading blocks until a writer comes, so a walk that opened this one would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "archive/pipe").c_str(), 0600), 0);  // never opened

    const ProcessResult first =
        RunProcess(PELKANO_RUN,
                   {"--dir", dir.path(), "--verbose", "--record-digest", "d.dgt", dir / "archive"});
    EXPECT_EQ(first.status, 0) << first.err;
    // The walk meets four regular files, a.jpg, a-again.jpg, b.jpg and c.jpg, with three contents
    // between them: 3 recorded and 1 known already.
    EXPECT_NE(first.err.find("3 recorded, 1 recorded already, 0 failed"), std::string::npos)
        << first.err;
    EXPECT_EQ(Count(first.out, "record " + dir / "archive/linked/c.jpg\n"), 1) << first.out;
    EXPECT_EQ(Count(first.err, "loop passed over"), 1) << first.err;
    const std::string recorded = dir.Read("d.dgt");
    EXPECT_EQ(RecordLines(recorded), 3);

    // The digest is now named by its full path, where the first run gave "d.dgt" to be found under
    // --dir. Both mean the same file, so all 4 files are known and the digest must stay equal byte
    // for byte.
    const ProcessResult second = RunProcess(
        PELKANO_RUN, {"--dir", dir.path(), "--record-digest", dir / "d.dgt", dir / "archive"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("0 recorded, 4 recorded already"), std::string::npos) << second.err;
    EXPECT_EQ(dir.Read("d.dgt"), recorded);
}

TEST(DigestRunnerTest, ADigestThatCannotBeTrustedIsReportedOnceAndDeletesNothing) {
    // Some other file, and one that starts as a digest but is not text.
    const std::string contents[] = {"not a digest\n",
                                    "PELKANO-DIGEST 1\n" + std::string(8u << 20, '\0')};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        TempDir dir;
        for (int i = 0; i < 5; ++i) {
            dir.Write("card/" + std::to_string(i) + ".jpg", "photo");
        }
        dir.MakeDirs("photos");
        dir.Write("notes.dgt", content);
        // A digest match would delete: nothing may go on a digest that could not be read.
        dir.Write("Pelkano.ini", Job(dir, "1,0,9,0,0,notes.dgt\r\n1,2,3,0,0,jpg\r\n"));
        const ProcessResult run = RunProcess(PELKANO_RUN, {"--dir", dir.path()});
        EXPECT_EQ(run.status, 1) << run.err;
        // Five photos are checked against the same digest, yet the error may appear just once for
        // the whole run, not once per file.
        EXPECT_EQ(Count(run.err, "error: digest " + dir / "notes.dgt is not a digest file"), 1)
            << run.err;
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(dir.Exists("card/" + std::to_string(i) + ".jpg")) << i;
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing 8 MiB of content, as
        // EXPECT_EQ would.
        EXPECT_TRUE(dir.Read("notes.dgt") == content);

        // Recording into such a file is refused outright with status 2, while the job above ran on
        // and ended with 1. The file must not be overwritten in either case.
        const ProcessResult record = RunProcess(
            PELKANO_RUN, {"--dir", dir.path(), "--record-digest", "notes.dgt", dir / "card"});
        EXPECT_EQ(record.status, 2) << record.err;
        EXPECT_TRUE(dir.Read("notes.dgt") == content);
    }

    // A digest is named here but no folder to record, which counts as an argument error.
    const ProcessResult usage = RunProcess(PELKANO_RUN, {"--record-digest", "x.dgt"});
    EXPECT_EQ(usage.status, 2) << usage.err;
}

}  // namespace
}  // namespace pelkano
