/*
 * Drives Placement against real files in a temporary folder and checks what ends up on disk, in
 * the target's counter and in the recorder. A test fills target 0, writes a source below src/,
 * sends it through Place and then looks at dst/ and rec. The tables and the recorder live as long
 * as the fixture, so counters and records carry over between calls to Place within one test.
 * Failures that a real disk seldom gives are made by swapping entries of platform::Sys() while a
 * ScopedSysCalls is alive. The last test runs the bracketed name sequence alone, without files.
 */
#include "engine/placement.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/sys_calls.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::Recorder;

class PlacementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.MakeDirs("src");
        dir.MakeDirs("dst");
        // With partition and numbering both 0 a file keeps its own name and lands directly in
        // dst/, which is what tests that don't touch the target rely on. The digits matter once
        // numbering or partition is set.
        Target& t = tables.targets()[0];
        t.folder = dir / "dst";
        t.partition = 0;
        t.numbering = 0;
        t.digits = 6;
    }

    // Places src/name into target 0 the way a walk does: one file, then the folder's end.
    int Place(const std::string& name, int32_t copyMode = kCopyModeMove, FileOps* ops = nullptr) {
        RealFileOps real;
        platform::Directory src;
        EXPECT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
        FileFacts facts;
        const std::string folder = dir / "src";  // facts keep a view of it
        facts.Reset(src.fd(), name, folder);
        Placement placement(tables, copyMode, ops != nullptr ? *ops : real, &rec);
        const std::size_t mark = placement.BeginFolder();
        // The result is taken before the folder is finished: -1 when the file counts as gone, 0
        // when it stays. Look at the source after Place returns, when FinishFolder has run too,
        // since a deletion has to wait for a flush.
        const int result = placement.PlaceFile(facts, 0);
        placement.FinishFolder(mark);
        return result;
    }

    Target& target() { return tables.targets()[0]; }

    testing::TempDir dir;
    JobTables tables;
    Recorder rec;
};

TEST_F(PlacementTest, BuildsNumberedSubfoldersAndSequentialNames) {
    struct Case {
        const char* source;
        int32_t partition, numbering, digits, counter;
        const char* head;
        const char* foot;
        const char* expected;  // below dst/
    };
    // The subfolder is counter / partition and the name is head, counter, foot and extension, with
    // both numbers padded to the digits: 123 / 100 gives 000001 and IMG000123.JPG. Digits are a
    // minimum width, so 1234 with 3 digits stays whole. The extension starts at the last dot,
    // hence 05-v.gz from archive.tar.gz. The expected paths all differ, so no row clashes with an
    // earlier one.
    const Case cases[] = {
        {"photo.JPG", 100, 1, 6, 123, "IMG", "", "000001/IMG000123.JPG"},
        {"photo.JPG", 100, 0, 6, 123, "IMG", "", "000001/photo.JPG"},
        {"photo.JPG", 0, 1, 6, 123, "IMG", "", "IMG000123.JPG"},
        {"a.jpg", 0, 1, 3, 1234, "IMG", "", "IMG1234.jpg"},
        {"README", 0, 1, 4, 7, "doc", "_x", "doc0007_x"},
        {"archive.tar.gz", 0, 1, 2, 5, "", "-v", "05-v.gz"},
        {"b.png", 1, 1, 6, 1000000, "P", "", "1000000/P1000000.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        dir.Write(std::string("src/") + c.source, "data");
        // The whole target is replaced, so nothing of the previous row's counter or affixes
        // remains. The values follow the order of the fields in Target.
        target() =
            Target{c.partition, c.numbering, c.digits, c.counter, c.head, c.foot, dir / "dst"};
        EXPECT_EQ(Place(c.source), -1);
        EXPECT_EQ(dir.Read(std::string("dst/") + c.expected), "data");
        EXPECT_FALSE(dir.Exists(std::string("src/") + c.source));
        // The counter goes up by one even in the row with numbering 0, where it shows in the
        // subfolder but not in the file name.
        EXPECT_EQ(target().counter, c.counter + 1);
    }
}

TEST_F(PlacementTest, ClashesGetBracketedNumbersBeforeTheFirstDot) {
    struct Case {
        const char* source;
        std::vector<const char*> existing;
        const char* expected;
    };
    // A taken name gets [0] before its first dot, and a number already there is counted up until a
    // free name is found: photo[3].jpg and photo[4].jpg taken gives photo[5].jpg. Empty brackets
    // are filled rather than followed by a second pair. The first dot counts here, unlike in
    // numbered names, so archive.tar.gz keeps .tar.gz together.
    const Case cases[] = {
        {"photo.jpg", {"photo.jpg"}, "photo[0].jpg"},
        {"photo.jpg", {"photo.jpg", "photo[0].jpg"}, "photo[1].jpg"},
        {"photo[7].jpg", {"photo[7].jpg"}, "photo[8].jpg"},
        {"photo[3].jpg", {"photo[3].jpg", "photo[4].jpg"}, "photo[5].jpg"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive[0].tar.gz"},
        {"README", {"README"}, "README[0]"},
        {"x[].jpg", {"x[].jpg"}, "x[0].jpg"},
        {"dir.jpg", {"dir.jpg/"}, "dir[0].jpg"},  // a folder of that name counts as taken
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A folder per row keeps the files left by one row from being clashes in the next.
        const std::string dst = "dst" + std::to_string(n++) + "/";
        dir.MakeDirs(dst);
        target().folder = dir / dst;
        for (const char* e : c.existing) {
            std::string name = e;
            if (name.back() == '/') {
                dir.MakeDirs(dst + name);
            } else {
                // The content carries the file's name, so the check at the end notices an existing
                // file that was overwritten or swapped with another.
                dir.Write(dst + name, "old " + name);
            }
        }
        dir.Write(std::string("src/") + c.source, "new");
        EXPECT_EQ(Place(c.source), -1);
        EXPECT_EQ(dir.Read(dst + c.expected), "new");
        for (const char* e : c.existing) {
            if (std::string(e).back() != '/') {
                EXPECT_EQ(dir.Read(dst + e), std::string("old ") + e);
            }
        }
    }
}

TEST_F(PlacementTest, SubfolderIsMadeOnFirstUseAndAtEachMultipleOfThePartition) {
    // Starting at 98 puts the first use in the middle of a partition: 98 and 99 divided by 100
    // give folder 000000, while 100 and 101 give 000001. So a subfolder must also be made when the
    // counter is no multiple of the partition.
    target() = Target{100, 1, 6, 98, "", "", dir / "dst"};
    for (int i = 0; i < 4; ++i) {
        dir.Write("src/f" + std::to_string(i) + ".jpg", "x");
        Place("f" + std::to_string(i) + ".jpg");
    }
    // The listing is compared whole, so an extra folder or a source left behind fails the test as
    // well.
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"dst/", "dst/000000/", "dst/000000/000098.jpg",
                                        "dst/000000/000099.jpg", "dst/000001/",
                                        "dst/000001/000100.jpg", "dst/000001/000101.jpg", "src/"}));
}

TEST_F(PlacementTest, CopyModesDecideWhetherTheFileCountsAsGone) {
    dir.Write("src/a.jpg", "A");
    dir.Write("src/b.jpg", "B");
    // A plain copy returns 0 because the source is still there for whatever comes next, while
    // copy-then-delete returns -1 like a move.
    EXPECT_EQ(Place("a.jpg", kCopyModeCopy), 0);
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    EXPECT_EQ(dir.Read("dst/a.jpg"), "A");
    EXPECT_EQ(Place("b.jpg", kCopyModeCopyDelete), -1);
    EXPECT_FALSE(dir.Exists("src/b.jpg"));
    EXPECT_EQ(dir.Read("dst/b.jpg"), "B");
    ASSERT_EQ(rec.files.size(), 2u);
    EXPECT_EQ(rec.files[0].action, FileAction::kCopied);
    EXPECT_EQ(rec.files[1].action, FileAction::kCopiedDeleted);
}

TEST_F(PlacementTest, CopyKeepsPermissionsAndLastWriteTime) {
    dir.Write("src/a.jpg", "A");
    ::chmod((dir / "src/a.jpg").c_str(), 0640);
    // A time far in the past tells a carried-over time from the one a new file would get by
    // itself.
    dir.SetMtime("src/a.jpg", 1100000000);
    Place("a.jpg", kCopyModeCopy);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/a.jpg").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
}

TEST_F(PlacementTest, FailedOperationsStillAdvanceTheCounterAndLeaveTheFile) {
    // The target folder is absolute but doesn't exist, and it is not created on the way. Each of
    // the two failures uses up a number, so the counter goes from 5 to 7.
    target() = Target{0, 1, 6, 5, "", "", dir / "missing"};
    dir.Write("src/a.jpg", "A");
    EXPECT_EQ(Place("a.jpg", kCopyModeCopy), 0);
    EXPECT_EQ(Place("a.jpg", kCopyModeMove), -1);  // a move counts as gone even when it failed
    EXPECT_EQ(target().counter, 7);
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 2u);
    EXPECT_EQ(rec.files[0].error, std::errc::no_such_file_or_directory);
}

TEST_F(PlacementTest, ATargetWithoutAFolderPlacesNothingAndKeepsItsCounter) {
    // An empty or relative folder is turned down before a number is used, so the counter stays at
    // 5, unlike with an absolute folder that is missing. Even the default move mode returns 0
    // here.
    for (const char* folder : {"", "relative/path"}) {
        SCOPED_TRACE(folder);
        target() = Target{0, 1, 6, 5, "", "", folder};
        dir.Write("src/a.jpg", "A");
        EXPECT_EQ(Place("a.jpg"), 0);
        EXPECT_EQ(target().counter, 5);
        EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    }
    // The recorder isn't cleared between the rounds, so this counts one failure for each of the
    // two folders.
    EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 2u);
}

TEST_F(PlacementTest, RootTargetAddsNoDoubleSlash) {
    target() = Target{100, 1, 6, 1, "IMG", "", "/"};
    dir.Write("src/a.jpg", "A");
    // The dry run yields the chosen destinations in the records without writing to the real root
    // folder. The source stays, so the same file can be placed twice.
    DryRunFileOps dry;
    Place("a.jpg", kCopyModeMove, &dry);
    // The dry run has moved the counter on from 1 to 2, so the second name is IMG000002, now
    // without a subfolder.
    target().partition = 0;
    Place("a.jpg", kCopyModeMove, &dry);
    ASSERT_EQ(rec.files.size(), 2u);
    EXPECT_EQ(rec.files[0].destination, "/000000/IMG000001.jpg");
    EXPECT_EQ(rec.files[1].destination, "/IMG000002.jpg");
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
}

TEST_F(PlacementTest, NamesBeyondThePlatformLimitAreNeverBuiltCut) {
    // 250 letters, 6 digits and ".jpg" make 260 bytes, more than the 255 that common Linux file
    // systems allow for one name.
    target() = Target{0, 1, 6, 1, std::string(250, 'h'), "", dir / "dst"};
    dir.Write("src/a.jpg", "A");
    Place("a.jpg", kCopyModeCopy);
    target().head.clear();
    target().foot.clear();
    // With head and foot empty, the padding alone makes the name too long. It must be refused too,
    // since a cut number could repeat an earlier name.
    target().digits = 300;
    Place("a.jpg", kCopyModeCopy);
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"dst/", "src/", "src/a.jpg"}));
    ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 2u);
    EXPECT_EQ(rec.files[0].error, std::errc::filename_too_long);
}

// Another program takes the chosen name between the choice and the move: the next suffix is used
// and the other program's file is left alone.
TEST_F(PlacementTest, ANameTakenJustBeforeTheClaimIsNeverReplaced) {
    // Static because a lambda without captures can still reach it, and the replaced calls are such
    // lambdas. The same goes for the other tests that share data with their replacements.
    static std::string intruder;
    intruder = dir / "dst/a.jpg";
    platform::ScopedSysCalls scope;
    platform::Sys().renameat2 = [](int od, const char* op, int nd, const char* np, unsigned fl) {
        // This compares the text of the path, so the file is planted for the first choice alone
        // and a[0].jpg passes through untouched.
        if (intruder == np) {
            int fd = ::open(np, O_CREAT | O_WRONLY | O_EXCL, 0644);
            EXPECT_EQ(::write(fd, "theirs", 6), 6);
            ::close(fd);
        }
        return platform::RealSysCalls().renameat2(od, op, nd, np, fl);
    };
    platform::Sys().openat = [](int d, const char* p, int fl, mode_t m) {
        // openat also serves opens that create nothing, such as that of the source. The one with
        // O_CREAT is where a copy claims its name.
        if (intruder == p && (fl & O_CREAT) != 0) {
            // Going through platform::Sys() here would enter this same lambda again without end.
            int fd =
                platform::RealSysCalls().openat(AT_FDCWD, p, O_CREAT | O_WRONLY | O_EXCL, 0644);
            EXPECT_EQ(::write(fd, "theirs", 6), 6);
            ::close(fd);
        }
        return platform::RealSysCalls().openat(d, p, fl, m);
    };
    // A move claims its name in renameat2 and a copy in openat, so the two modes exercise one
    // replacement each. Both destination names are removed first; otherwise the second round would
    // meet an ordinary clash and the planting with O_EXCL would fail.
    for (int32_t mode : {kCopyModeMove, kCopyModeCopy}) {
        SCOPED_TRACE(mode);
        ::unlink(intruder.c_str());
        ::unlink((dir / "dst/a[0].jpg").c_str());
        dir.Write("src/a.jpg", "mine");
        Place("a.jpg", mode);
        EXPECT_EQ(dir.Read("dst/a.jpg"), "theirs");
        EXPECT_EQ(dir.Read("dst/a[0].jpg"), "mine");
    }
}

// Makes the n-th write or copy_file_range of a copy fail with ENOSPC, as a full disk does.
struct DiskFullAfter {
    // Shared by both calls, as a copy may use either. The old value is tested, so a budget of 3
    // lets three calls through and fails the fourth and those after it.
    static inline std::atomic<int> budget{0};
    static ssize_t Write(int fd, const void* b, size_t n) {
        if (budget-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return platform::RealSysCalls().write(fd, b, n);
    }
    static ssize_t CopyRange(int in, off64_t* io, int out, off64_t* oo, size_t n, unsigned f) {
        if (budget-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        // Without the cap one call could copy the whole file before the budget runs out. At 4096
        // bytes a call, 64 KiB needs 16 calls, so the failure comes after at most 12288 bytes.
        return platform::RealSysCalls().copy_file_range(in, io, out, oo, n < 4096 ? n : 4096, f);
    }
};

TEST_F(PlacementTest, ACopyThatFailsMidwayLeavesNoPartialFileAndKeepsTheSource) {
    const std::string content(64 * 1024, 'c');
    for (int32_t mode : {kCopyModeCopy, kCopyModeCopyDelete}) {
        SCOPED_TRACE(mode);
        dir.Write("src/big.jpg", content);
        {
            platform::ScopedSysCalls scope;
            // Set again in each round, because the round before has used it up.
            DiskFullAfter::budget = 3;
            platform::Sys().write = DiskFullAfter::Write;
            platform::Sys().copy_file_range = DiskFullAfter::CopyRange;
            // Copy-then-delete returns 0 here although it returns -1 on success: without a full
            // copy the source must not count as gone.
            EXPECT_EQ(Place("big.jpg", mode), 0);
        }
        EXPECT_EQ(dir.Read("src/big.jpg"), content);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"dst/", "src/", "src/big.jpg"}));
    }
    ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 2u);
    EXPECT_EQ(rec.files[0].error, std::errc::no_space_on_device);
}

TEST_F(PlacementTest, AMoveAcrossFileSystemsCopiesFlushesAndOnlyThenDeletes) {
    static std::vector<std::string> calls;
    calls.clear();
    platform::ScopedSysCalls scope;
    // EXDEV is how a rename reports that the two paths lie on different file systems, which makes
    // the move fall back to copying.
    platform::Sys().renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EXDEV;
        return -1;
    };
    platform::Sys().syncfs = [](int fd) {
        calls.push_back("syncfs");
        return platform::RealSysCalls().syncfs(fd);
    };
    platform::Sys().unlinkat = [](int d, const char* p, int f) {
        calls.push_back(std::string("unlink ") + p);
        return platform::RealSysCalls().unlinkat(d, p, f);
    };
    dir.Write("src/a.jpg", "A");
    EXPECT_EQ(Place("a.jpg", kCopyModeMove), -1);
    EXPECT_EQ(dir.Read("dst/a.jpg"), "A");
    EXPECT_FALSE(dir.Exists("src/a.jpg"));
    // Once the source is unlinked the copy is the sole one, so it has to reach the disk first; a
    // crash in between would otherwise lose the file. The record still says moved, not copied and
    // deleted.
    EXPECT_EQ(calls, (std::vector<std::string>{"syncfs", "unlink a.jpg"}));
    ASSERT_EQ(rec.files.size(), 1u);
    EXPECT_EQ(rec.files[0].action, FileAction::kMoved);
}

TEST_F(PlacementTest, ASourceIsKeptWhenItsCopyCannotBeFlushed) {
    platform::ScopedSysCalls scope;
    // The copy itself succeeds and stays in dst/. Just the deletion is given up, and the file's
    // single record is the failure.
    platform::Sys().syncfs = [](int) {
        errno = EIO;
        return -1;
    };
    dir.Write("src/a.jpg", "A");
    Place("a.jpg", kCopyModeCopyDelete);
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    EXPECT_EQ(dir.Read("dst/a.jpg"), "A");
    ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 1u);
    EXPECT_EQ(rec.files[0].error, std::errc::io_error);
}

// A source written to after its copy was made (still being downloaded, say) must not be deleted
// with the copy lacking the new bytes: copy-then-delete and moves across file systems keep it.
std::string gGrowingSource;
TEST_F(PlacementTest, ASourceThatChangedAfterItsCopyIsKept) {
    for (int32_t mode : {kCopyModeCopyDelete, kCopyModeMove}) {
        SCOPED_TRACE(mode);
        platform::ScopedSysCalls scope;
        // A plain rename would take the file along with its later bytes, so the move is forced
        // onto the copying path, where the change matters.
        if (mode == kCopyModeMove) {
            platform::Sys().renameat2 = [](int, const char*, int, const char*, unsigned) {
                errno = EXDEV;
                return -1;
            };
        }
        // The flush before the deletions is the last moment before the source goes.
        platform::Sys().syncfs = [](int fd) {
            // Appending grows the source from 1 byte to 6, so the change shows in its size even if
            // the clock of the file times is too coarse to tell.
            const int out = ::open(gGrowingSource.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(::write(out, "+more", 5), 5);
            ::close(out);
            return platform::RealSysCalls().syncfs(fd);
        };
        gGrowingSource = dir / "src/a.jpg";
        dir.Write("src/a.jpg", "A");
        // Cleared so that the first record below belongs to this round's mode.
        rec.files.clear();
        Place("a.jpg", mode);
        EXPECT_EQ(dir.Read("src/a.jpg"), "A+more");
        EXPECT_EQ(dir.Read("dst/a.jpg"), "A");
        ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 1u);
        EXPECT_EQ(rec.files[0].error, std::errc::device_or_resource_busy);
        ::unlink((dir / "dst/a.jpg").c_str());
    }
}

TEST_F(PlacementTest, FileSystemWithoutNoReplaceRenameLinksInstead) {
    platform::ScopedSysCalls scope;
    // EINVAL is the answer of a file system that doesn't know the no-replace flag. Making a hard
    // link fails on a taken name as well, so the old dst/a.jpg survives and the next suffix is
    // tried.
    platform::Sys().renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EINVAL;
        return -1;
    };
    dir.Write("src/a.jpg", "new");
    dir.Write("dst/a.jpg", "old");
    Place("a.jpg", kCopyModeMove);
    EXPECT_EQ(dir.Read("dst/a.jpg"), "old");
    EXPECT_EQ(dir.Read("dst/a[0].jpg"), "new");
    EXPECT_FALSE(dir.Exists("src/a.jpg"));
}

// A real second file system, where one is at hand.
TEST_F(PlacementTest, RealCrossDeviceMoveToDevShm) {
    struct stat tmp {
    }, shm{};
    // With equal device numbers a rename would simply succeed and the copying path would not be
    // tested.
    if (::stat(dir.path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char templ[] = "/dev/shm/pelkano-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string other = templ;
    target().folder = other;
    dir.Write("src/a.jpg", "cross");
    EXPECT_EQ(Place("a.jpg", kCopyModeMove), -1);
    std::string moved;
    {
        FILE* f = std::fopen((other + "/a.jpg").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[16] = {};
        // The content is read into a string first and compared after the folder is removed, since
        // this folder lies outside dir and is cleaned up by hand.
        moved.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    ::unlink((other + "/a.jpg").c_str());
    ::rmdir(other.c_str());
    EXPECT_EQ(moved, "cross");
    EXPECT_FALSE(dir.Exists("src/a.jpg"));
}

TEST(UniqueNameSequence, ReplacesAnExistingSuffix) {
    std::string path = "/d/photo[3].jpg";
    // The sequence edits the string it was given in place. A name with a number yields that same
    // number first and then counts on, 3 then 4, while a name without one begins at [0].
    UniqueNameSequence seq(path);
    seq.Next();
    EXPECT_EQ(path, "/d/photo[3].jpg");
    seq.Next();
    EXPECT_EQ(path, "/d/photo[4].jpg");
    std::string dotted = "/d.x/name";
    UniqueNameSequence seq2(dotted);
    seq2.Next();
    EXPECT_EQ(dotted, "/d.x/name[0]");  // only the last component's "." counts
}

}  // namespace
}  // namespace pelkano
