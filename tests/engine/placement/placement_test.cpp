// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/placement/placement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/digest/content_digest.h"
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
        Target& t = tables.targets()[0];
        t.folder = dir / "dst";
        t.partition = 0;
        t.numbering = 0;
        t.digits = 6;
    }

    // Places src/name into target 0 the way a walk does: one file, then the folder's end.
    SourceFate Place(const std::string& name, int32_t copyMode = kCopyModeMove,
                     FileOps* ops = nullptr) {
        RealFileOps real;
        platform::Directory src;
        EXPECT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
        FileFacts facts;
        const std::string folder = dir / "src";  // facts keep a view of it
        facts.Reset(src.fd(), name, folder);
        Placement placement(tables.targets(), static_cast<CopyMode>(copyMode),
                            ops != nullptr ? *ops : real, rec);
        const SourceFate result = placement.PlaceFile(facts, 0);
        placement.FinishFolder();
        return result;
    }

    // Place with the file's capture time as its content would give it (nullopt: none), the
    // name's tokens standing for values when given.
    SourceFate PlaceTaken(const std::string& name, std::optional<CaptureTime> taken,
                          const NameTokenValues* values = nullptr) {
        RealFileOps real;
        platform::Directory src;
        EXPECT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
        FileFacts facts;
        const std::string folder = dir / "src";
        facts.Reset(src.fd(), name, folder);
        facts.SetCaptureTime(taken);
        Placement placement(tables.targets(), kCopyModeMove, real, rec);
        const SourceFate result = placement.PlaceFile(facts, 0, values);
        placement.FinishFolder();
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
        target() =
            Target{c.partition, c.numbering, c.digits, c.counter, c.head, c.foot, dir / "dst"};
        EXPECT_EQ(Place(c.source), SourceFate::kGone);
        EXPECT_EQ(dir.Read(std::string("dst/") + c.expected), "data");
        EXPECT_FALSE(dir.Exists(std::string("src/") + c.source));
        EXPECT_EQ(target().counter, c.counter + 1);
    }
}

TEST_F(PlacementTest, ClashesGetBracketedNumbersBeforeTheFirstDot) {
    struct Case {
        const char* source;
        std::vector<const char*> existing;
        const char* expected;
    };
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
        const std::string dst = "dst" + std::to_string(n++) + "/";
        dir.MakeDirs(dst);
        target().folder = dir / dst;
        for (const char* e : c.existing) {
            std::string name = e;
            if (name.back() == '/') {
                dir.MakeDirs(dst + name);
            } else {
                dir.Write(dst + name, "old " + name);
            }
        }
        dir.Write(std::string("src/") + c.source, "new");
        EXPECT_EQ(Place(c.source), SourceFate::kGone);
        EXPECT_EQ(dir.Read(dst + c.expected), "new");
        for (const char* e : c.existing) {
            if (std::string(e).back() != '/') {
                EXPECT_EQ(dir.Read(dst + e), std::string("old ") + e);
            }
        }
    }
}

// Seconds since 1970 of noon UTC on a day (the tests run with TZ=UTC).
int64_t Noon(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const sys_days d =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    return duration_cast<seconds>(d.time_since_epoch()).count() + 12 * 3600;
}

TEST_F(PlacementTest, DateFoldersTakeEachFileByItsDayAndNumberInsideThem) {
    // A file without a capture date is filed by its last-write day, and the event says so. The
    // split is not applied while a pattern is set.
    target() = Target{2, 1, 4, 7, "IMG", "", dir / "dst"};
    target().folderPattern = "{YYYY}/{MM}-{DD}";
    struct Case {
        const char* name;
        int64_t written;
        const char* expected;  // below dst/
    };
    const Case cases[] = {
        {"a.jpg", Noon(2026, 12, 16), "2026/12-16/IMG0007.jpg"},
        {"b.jpg", Noon(2026, 12, 16), "2026/12-16/IMG0008.jpg"},
        {"c.mov", Noon(2026, 12, 17), "2026/12-17/IMG0009.mov"},
        {"d.jpg", Noon(2025, 1, 2), "2025/01-02/IMG0010.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dir.Write(std::string("src/") + c.name, c.name);
        dir.SetMtime(std::string("src/") + c.name, c.written);
        EXPECT_EQ(Place(c.name), SourceFate::kGone);
        EXPECT_EQ(dir.Read(std::string("dst/") + c.expected), c.name);
    }
    EXPECT_EQ(target().counter, 11);
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{
                  "dst/", "dst/2025/", "dst/2025/01-02/", "dst/2025/01-02/IMG0010.jpg", "dst/2026/",
                  "dst/2026/12-16/", "dst/2026/12-16/IMG0007.jpg", "dst/2026/12-16/IMG0008.jpg",
                  "dst/2026/12-17/", "dst/2026/12-17/IMG0009.mov", "src/"}));
    ASSERT_EQ(rec.files.size(), 4u);
    for (const auto& f : rec.files) {
        EXPECT_EQ(f.action, FileAction::kMoved);
        EXPECT_TRUE(f.byWriteTime) << f.source;
    }
}

TEST_F(PlacementTest, InsideADateFolderClashesGetSuffixesAndCopiesWorkAsElsewhere) {
    target().folderPattern = "{YYYY}{MM}{DD}";
    dir.Write("dst/20261216/photo.jpg", "old");
    for (const int32_t mode : {kCopyModeCopy, kCopyModeCopyDelete}) {
        dir.Write("src/photo.jpg", "new");
        dir.SetMtime("src/photo.jpg", Noon(2026, 12, 16));
        Place("photo.jpg", mode);
    }
    EXPECT_EQ(dir.Read("dst/20261216/photo.jpg"), "old");
    EXPECT_EQ(dir.Read("dst/20261216/photo[0].jpg"), "new");
    EXPECT_EQ(dir.Read("dst/20261216/photo[1].jpg"), "new");
    EXPECT_FALSE(dir.Exists("src/photo.jpg"));
    ASSERT_EQ(rec.files.size(), 2u);
    EXPECT_EQ(rec.files[1].action, FileAction::kCopiedDeleted);
    EXPECT_TRUE(rec.files[1].byWriteTime);
}

TEST_F(PlacementTest, ARefusedPatternLeavesEveryFileAndTheCounterAndIsNamedOnce) {
    target() = Target{0, 1, 6, 5, "", "", dir / "dst"};
    target().folderPattern = "{YYYY}/../../escape";
    dir.Write("src/a.jpg", "a");
    dir.Write("src/b.jpg", "b");
    RealFileOps real;
    platform::Directory src;
    ASSERT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
    const std::string folder = dir / "src";
    Placement placement(tables.targets(), kCopyModeMove, real, rec);
    for (const char* name : {"a.jpg", "b.jpg"}) {
        FileFacts facts;
        facts.Reset(src.fd(), name, folder);
        EXPECT_EQ(placement.PlaceFile(facts, 0), SourceFate::kStays);
    }
    placement.FinishFolder();
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"dst/", "src/", "src/a.jpg", "src/b.jpg"}));
    EXPECT_EQ(target().counter, 5);
    EXPECT_EQ(rec.refusedPatterns,
              (std::vector<std::string>{"0 {YYYY}/../../escape " +
                                        std::to_string(int(FolderPatternProblem::kDotName))}));
    ASSERT_EQ(rec.files.size(), 2u);
    for (const auto& f : rec.files) {
        EXPECT_EQ(f.action, FileAction::kFailed);
        EXPECT_EQ(f.step, FailureStep::kFolderPattern);
    }
}

TEST_F(PlacementTest, ADateFolderThatCannotBeMadeIsTheReasonGiven) {
    target().folderPattern = "{YYYY}/{MM}";
    dir.Write("dst/2026", "a file where the year's folder would be");
    dir.Write("src/a.jpg", "a");
    dir.SetMtime("src/a.jpg", Noon(2026, 12, 16));
    EXPECT_EQ(Place("a.jpg"), SourceFate::kGone);  // a failed move counts as gone, as elsewhere
    EXPECT_TRUE(dir.Exists("src/a.jpg"));
    ASSERT_EQ(rec.files.size(), 1u);
    EXPECT_EQ(rec.files[0].action, FileAction::kFailed);
    EXPECT_EQ(rec.files[0].step, FailureStep::kMakeFolder);
    EXPECT_EQ(rec.files[0].destination, dir / "dst/2026/12/a.jpg");
}

TEST_F(PlacementTest, ADryRunPlansDateFoldersWithoutMakingThem) {
    target().folderPattern = "{YYYY}/{MM}";
    dir.Write("src/a.jpg", "a");
    dir.SetMtime("src/a.jpg", Noon(2026, 12, 16));
    DryRunFileOps dry;
    // The file stays where it is, so planning it again meets the name planned the first time.
    Place("a.jpg", kCopyModeMove, &dry);
    Place("a.jpg", kCopyModeMove, &dry);
    EXPECT_FALSE(dir.Exists("dst/2026"));
    ASSERT_EQ(rec.files.size(), 2u);
    EXPECT_EQ(rec.files[0].destination, dir / "dst/2026/12/a.jpg");
    EXPECT_EQ(rec.files[1].destination, dir / "dst/2026/12/a[0].jpg");
    EXPECT_TRUE(rec.files[1].byWriteTime);
}

TEST_F(PlacementTest, SubfolderIsMadeOnFirstUseAndAtEachMultipleOfThePartition) {
    target() = Target{100, 1, 6, 98, "", "", dir / "dst"};
    for (int i = 0; i < 4; ++i) {
        dir.Write("src/f" + std::to_string(i) + ".jpg", "x");
        Place("f" + std::to_string(i) + ".jpg");
    }
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"dst/", "dst/000000/", "dst/000000/000098.jpg",
                                        "dst/000000/000099.jpg", "dst/000001/",
                                        "dst/000001/000100.jpg", "dst/000001/000101.jpg", "src/"}));
}

TEST_F(PlacementTest, CopyModesDecideWhetherTheFileCountsAsGone) {
    dir.Write("src/a.jpg", "A");
    dir.Write("src/b.jpg", "B");
    EXPECT_EQ(Place("a.jpg", kCopyModeCopy), SourceFate::kStays);
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    EXPECT_EQ(dir.Read("dst/a.jpg"), "A");
    EXPECT_EQ(Place("b.jpg", kCopyModeCopyDelete), SourceFate::kGone);
    EXPECT_FALSE(dir.Exists("src/b.jpg"));
    EXPECT_EQ(dir.Read("dst/b.jpg"), "B");
    ASSERT_EQ(rec.files.size(), 2u);
    EXPECT_EQ(rec.files[0].action, FileAction::kCopied);
    EXPECT_EQ(rec.files[1].action, FileAction::kCopiedDeleted);
}

// Sets the process's umask for a scope.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// The copy has the source's bits whatever the umask takes away from new files.
TEST_F(PlacementTest, CopyKeepsPermissionsAndLastWriteTime) {
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    const Case cases[] = {{022, 0640}, {022, 0755}, {077, 0644}, {077, 0600}, {027, 0604}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(c.mode));
        ScopedUmask mask(c.umask);
        ::unlink((dir / "dst/a.jpg").c_str());
        dir.Write("src/a.jpg", "A");
        ::chmod((dir / "src/a.jpg").c_str(), c.mode);
        dir.SetMtime("src/a.jpg", 1100000000);
        Place("a.jpg", kCopyModeCopy);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "dst/a.jpg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    }
}

TEST_F(PlacementTest, FailedOperationsStillAdvanceTheCounterAndLeaveTheFile) {
    target() = Target{0, 1, 6, 5, "", "", dir / "missing"};
    dir.Write("src/a.jpg", "A");
    EXPECT_EQ(Place("a.jpg", kCopyModeCopy), SourceFate::kStays);
    EXPECT_EQ(Place("a.jpg", kCopyModeMove),
              SourceFate::kGone);  // a move counts as gone even when it failed
    EXPECT_EQ(target().counter, 7);
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 2u);
    EXPECT_EQ(rec.files[0].error, std::errc::no_such_file_or_directory);
}

TEST_F(PlacementTest, ATargetWithoutAFolderPlacesNothingAndKeepsItsCounter) {
    for (const char* folder : {"", "relative/path"}) {
        SCOPED_TRACE(folder);
        target() = Target{0, 1, 6, 5, "", "", folder};
        dir.Write("src/a.jpg", "A");
        EXPECT_EQ(Place("a.jpg"), SourceFate::kStays);
        EXPECT_EQ(target().counter, 5);
        EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    }
    EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 2u);
}

TEST_F(PlacementTest, RootTargetAddsNoDoubleSlash) {
    target() = Target{100, 1, 6, 1, "IMG", "", "/"};
    dir.Write("src/a.jpg", "A");
    DryRunFileOps dry;
    Place("a.jpg", kCopyModeMove, &dry);
    target().partition = 0;
    Place("a.jpg", kCopyModeMove, &dry);
    ASSERT_EQ(rec.files.size(), 2u);
    EXPECT_EQ(rec.files[0].destination, "/000000/IMG000001.jpg");
    EXPECT_EQ(rec.files[1].destination, "/IMG000002.jpg");
    EXPECT_EQ(dir.Read("src/a.jpg"), "A");
}

// The destination's file system decides how long a name may be: a name it refuses is cut before
// its extension (at the start of a character) until it takes it; a width no name can hold fails.
TEST_F(PlacementTest, NamesTheFileSystemRefusesAsTooLongAreCut) {
    target() = Target{0, 0, 6, 1, "", "", dir / "dst"};
    // 83 three-byte characters and ".jpg": 253 bytes, and taken in the destination, so that its
    // "[0]" passes the 255 bytes ext4 takes. The cut must not split a character.
    std::string kanji;
    for (int i = 0; i < 83; ++i) {
        kanji += "\xe5\x86\x99";
    }
    dir.Write("src/" + kanji + ".jpg", "B");
    dir.Write("dst/" + kanji + ".jpg", "older");
    Place(kanji + ".jpg", kCopyModeMove);
    dir.Write("src/a.jpg", "A");
    target().numbering = 1;
    target().digits = 300;
    Place("a.jpg", kCopyModeCopy);
    EXPECT_EQ(dir.Read("dst/" + kanji.substr(0, 82 * 3) + "[0].jpg"), "B");
    EXPECT_EQ(dir.Read("dst/" + kanji + ".jpg"), "older");
    ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 1u);
    EXPECT_EQ(rec.Of(FileAction::kFailed)[0].error, std::errc::filename_too_long);
    EXPECT_EQ(dir.List(),
              (std::vector<std::string>{"dst/", "dst/" + kanji.substr(0, 82 * 3) + "[0].jpg",
                                        "dst/" + kanji + ".jpg", "src/", "src/a.jpg"}));
}

// Another program takes the chosen name between the choice and the move: the next suffix is used
// and the other program's file is left alone.
TEST_F(PlacementTest, ANameTakenJustBeforeTheClaimIsNeverReplaced) {
    static std::string intruder;
    intruder = dir / "dst/a.jpg";
    platform::ScopedSysCalls scope;
    platform::Sys().renameat2 = [](int od, const char* op, int nd, const char* np, unsigned fl) {
        if (intruder == np) {
            int fd = ::open(np, O_CREAT | O_WRONLY | O_EXCL, 0644);
            EXPECT_EQ(::write(fd, "theirs", 6), 6);
            ::close(fd);
        }
        return platform::RealSysCalls().renameat2(od, op, nd, np, fl);
    };
    platform::Sys().linkat = [](int od, const char* op, int nd, const char* np, int fl) {
        if (intruder == np) {
            int fd = ::open(np, O_CREAT | O_WRONLY | O_EXCL, 0644);
            EXPECT_EQ(::write(fd, "theirs", 6), 6);
            ::close(fd);
        }
        return platform::RealSysCalls().linkat(od, op, nd, np, fl);
    };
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
            DiskFullAfter::budget = 3;
            platform::Sys().write = DiskFullAfter::Write;
            platform::Sys().copy_file_range = DiskFullAfter::CopyRange;
            EXPECT_EQ(Place("big.jpg", mode), SourceFate::kStays);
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
    EXPECT_EQ(Place("a.jpg", kCopyModeMove), SourceFate::kGone);
    EXPECT_EQ(dir.Read("dst/a.jpg"), "A");
    EXPECT_FALSE(dir.Exists("src/a.jpg"));
    EXPECT_EQ(calls, (std::vector<std::string>{"syncfs", "unlink a.jpg"}));
    ASSERT_EQ(rec.files.size(), 1u);
    EXPECT_EQ(rec.files[0].action, FileAction::kMoved);
}

TEST_F(PlacementTest, ASourceIsKeptWhenItsCopyCannotBeFlushed) {
    platform::ScopedSysCalls scope;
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
        if (mode == kCopyModeMove) {
            platform::Sys().renameat2 = [](int, const char*, int, const char*, unsigned) {
                errno = EXDEV;
                return -1;
            };
        }
        // The flush before the deletions is the last moment before the source goes.
        platform::Sys().syncfs = [](int fd) {
            const int out = ::open(gGrowingSource.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(::write(out, "+more", 5), 5);
            ::close(out);
            return platform::RealSysCalls().syncfs(fd);
        };
        gGrowingSource = dir / "src/a.jpg";
        dir.Write("src/a.jpg", "A");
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
    if (::stat(dir.path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    char templ[] = "/dev/shm/pelkano-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string other = templ;
    target().folder = other;
    dir.Write("src/a.jpg", "cross");
    EXPECT_EQ(Place("a.jpg", kCopyModeMove), SourceFate::kGone);
    std::string moved;
    {
        FILE* f = std::fopen((other + "/a.jpg").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[16] = {};
        moved.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    ::unlink((other + "/a.jpg").c_str());
    ::rmdir(other.c_str());
    EXPECT_EQ(moved, "cross");
    EXPECT_FALSE(dir.Exists("src/a.jpg"));
}

// The names in dst that only this program's unfinished copies carry.
std::vector<std::string> StagingNames(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (platform::IsStagingName(e.path().filename().string())) {
            found.push_back(e.path().filename().string());
        }
    }
    return found;
}

// Watches the final name while a copy's bytes are written: a kill at any of those moments must not
// leave a short file that looks finished.
struct FinalNameWatch {
    static inline std::string finalPath;
    static inline std::string folder;
    static inline bool refuseUnnamed = false;
    static inline int writes = 0;
    static inline int finalSeen = 0;
    static inline int stagingSeen = 0;
    static void Look() {
        ++writes;
        finalSeen += ::access(finalPath.c_str(), F_OK) == 0 ? 1 : 0;
        stagingSeen += StagingNames(folder).empty() ? 0 : 1;
    }
    static ssize_t Write(int fd, const void* b, size_t n) {
        Look();
        return platform::RealSysCalls().write(fd, b, n);
    }
    static ssize_t CopyRange(int in, off64_t* io, int out, off64_t* oo, size_t n, unsigned f) {
        Look();
        return platform::RealSysCalls().copy_file_range(in, io, out, oo, n < 8192 ? n : 8192, f);
    }
    static int Openat(int d, const char* p, int fl, mode_t m) {
        if (refuseUnnamed && (fl & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;  // as FAT and exFAT answer
            return -1;
        }
        return platform::RealSysCalls().openat(d, p, fl, m);
    }
};

TEST_F(PlacementTest, ACopyAppearsUnderItsFinalNameOnlyWhenComplete) {
    const std::string content(100 * 1024, 'k');
    for (bool unnamed : {true, false}) {
        for (int32_t mode : {kCopyModeCopy, kCopyModeCopyDelete, kCopyModeMove}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "temporary name") + ", mode " +
                         std::to_string(mode));
            platform::ScopedSysCalls scope;
            FinalNameWatch::finalPath = dir / "dst/a.jpg";
            FinalNameWatch::folder = dir / "dst";
            FinalNameWatch::refuseUnnamed = !unnamed;
            FinalNameWatch::writes = FinalNameWatch::finalSeen = FinalNameWatch::stagingSeen = 0;
            platform::Sys().write = FinalNameWatch::Write;
            platform::Sys().copy_file_range = FinalNameWatch::CopyRange;
            platform::Sys().openat = FinalNameWatch::Openat;
            if (mode == kCopyModeMove) {
                // The move crosses file systems, so it copies.
                platform::Sys().renameat2 = [](int od, const char* op, int nd, const char* np,
                                               unsigned fl) {
                    if (od != AT_FDCWD) {
                        errno = EXDEV;
                        return -1;
                    }
                    return platform::RealSysCalls().renameat2(od, op, nd, np, fl);
                };
            }
            ::unlink((dir / "dst/a.jpg").c_str());
            dir.Write("src/a.jpg", content);
            rec.files.clear();
            Place("a.jpg", mode);
            ASSERT_EQ(rec.files.size(), 1u);
            EXPECT_NE(rec.files[0].action, FileAction::kFailed) << rec.files[0].error.message();
            EXPECT_GT(FinalNameWatch::writes, 1);
            EXPECT_EQ(FinalNameWatch::finalSeen, 0);
            // Where the file system has no unnamed files, the copy is written under a temporary
            // name, which is gone afterwards.
            EXPECT_EQ(FinalNameWatch::stagingSeen > 0, !unnamed);
            EXPECT_EQ(dir.Read("dst/a.jpg"), content);
            EXPECT_EQ(StagingNames(dir / "dst"), std::vector<std::string>{});
        }
    }
}

// FAT and exFAT through FUSE know neither RENAME_NOREPLACE nor hard links nor unnamed files: a
// staged copy and a move are still never put over an existing name.
TEST_F(PlacementTest, WithoutNoReplaceRenameOrLinksNothingIsReplaced) {
    platform::ScopedSysCalls scope;
    platform::Sys().renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EINVAL;
        return -1;
    };
    platform::Sys().linkat = [](int, const char*, int, const char*, int) {
        errno = EPERM;
        return -1;
    };
    platform::Sys().openat = [](int d, const char* p, int fl, mode_t m) {
        if ((fl & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return platform::RealSysCalls().openat(d, p, fl, m);
    };
    for (int32_t mode : {kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete}) {
        SCOPED_TRACE(mode);
        dir.Write("dst/a.jpg", "old");
        dir.Write("dst/a[0].jpg", "old 0");
        ::unlink((dir / "dst/a[1].jpg").c_str());
        dir.Write("src/a.jpg", "new");
        Place("a.jpg", mode);
        EXPECT_EQ(dir.Read("dst/a.jpg"), "old");
        EXPECT_EQ(dir.Read("dst/a[0].jpg"), "old 0");
        EXPECT_EQ(dir.Read("dst/a[1].jpg"), "new");
        EXPECT_EQ(dir.Exists("src/a.jpg"), mode == kCopyModeCopy);
        EXPECT_EQ(StagingNames(dir / "dst"), std::vector<std::string>{});
    }
    EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 0u);
}

// A copy ends where the source ends, whichever way it copies (the kernel's copy, or reading and
// writing where the file systems refuse that, fed to a hasher or not): at the size the source had
// when opened, or further when it grew meanwhile.
TEST_F(PlacementTest, ACopyEndsWhereItsSourceEndsEvenWhenItGrew) {
    static std::string grow;  // the source to grow at the first read of it, "" for none
    static bool refuseKernelCopy = false;
    static auto growOnce = [](int fd) {
        struct stat st {};
        struct stat target {};
        if (!grow.empty() && ::fstat(fd, &st) == 0 && ::stat(grow.c_str(), &target) == 0 &&
            st.st_ino == target.st_ino) {
            const int append = ::open(grow.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(::write(append, "+grown", 6), 6);
            ::close(append);
            grow.clear();
        }
    };
    struct Case {
        std::size_t size;
        bool kernelCopy;
        bool hashed;
        bool grows;
    };
    std::vector<Case> cases;
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{300 * 1024}}) {
        for (bool kernelCopy : {true, false}) {
            for (bool hashed : {false, true}) {
                for (bool grows : {false, true}) {
                    cases.push_back({size, kernelCopy, hashed, grows});
                }
            }
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.kernelCopy ? " kernel copy" : " read and write") +
                     (c.hashed ? ", hashed" : "") + (c.grows ? ", grows" : ""));
        platform::ScopedSysCalls scope;
        refuseKernelCopy = !c.kernelCopy;
        platform::Sys().copy_file_range = [](int in, off64_t* io, int out, off64_t* oo, size_t n,
                                             unsigned f) -> ssize_t {
            if (refuseKernelCopy) {
                errno = EXDEV;
                return -1;
            }
            growOnce(in);
            return platform::RealSysCalls().copy_file_range(in, io, out, oo, n, f);
        };
        platform::Sys().read = [](int fd, void* buffer, size_t n) -> ssize_t {
            growOnce(fd);
            return platform::RealSysCalls().read(fd, buffer, n);
        };
        const std::string content = testing::Blob(7, c.size);
        dir.Write("src/a.jpg", content);
        grow = c.grows ? dir / "src/a.jpg" : "";
        const std::string want = content + (c.grows ? "+grown" : "");
        ContentHasher hasher;
        platform::StagedCopy copy;
        ASSERT_FALSE(copy.Write(AT_FDCWD, (dir / "src/a.jpg").c_str(), dir / "dst",
                                c.hashed ? &hasher : nullptr));
        ::unlink((dir / "dst/a.jpg").c_str());
        ASSERT_FALSE(copy.Claim(dir / "dst/a.jpg"));
        EXPECT_EQ(dir.Read("dst/a.jpg"), want);
        if (c.hashed) {
            const ContentDigest digest = hasher.Finish();
            EXPECT_EQ(digest.size, want.size());
            EXPECT_EQ(digest.sha256, Sha256::Of(want.data(), want.size()));
        }
    }
}

// Permission bits are best effort (FAT refuses them); the last-write time is not.
TEST_F(PlacementTest, APermissionChangeTheFileSystemRefusesDoesNotFailTheCopy) {
    static int refusal = 0;
    static bool refuseTimes = false;
    struct Case {
        int error;
        bool times;  // refuse futimens instead
        bool placed;
    };
    const Case cases[] = {
        {EPERM, false, true}, {ENOSYS, false, true}, {EOPNOTSUPP, false, true},
        {EIO, false, false},  {EPERM, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + (c.times ? " from futimens" : " from fchmod"));
        platform::ScopedSysCalls scope;
        ScopedUmask mask(077);  // the copy needs its bits set: 0644 is made 0600
        refusal = c.error;
        refuseTimes = c.times;
        platform::Sys().fchmod = [](int fd, mode_t m) {
            if (!refuseTimes) {
                errno = refusal;
                return -1;
            }
            return platform::RealSysCalls().fchmod(fd, m);
        };
        platform::Sys().futimens = [](int fd, const struct timespec t[2]) {
            if (refuseTimes) {
                errno = refusal;
                return -1;
            }
            return platform::RealSysCalls().futimens(fd, t);
        };
        ::unlink((dir / "dst/a.jpg").c_str());
        dir.Write("src/a.jpg", "A");
        ::chmod((dir / "src/a.jpg").c_str(), 0644);
        dir.SetMtime("src/a.jpg", 1100000000);
        rec.files.clear();
        EXPECT_EQ(Place("a.jpg", kCopyModeCopyDelete),
                  c.placed ? SourceFate::kGone : SourceFate::kStays);
        EXPECT_EQ(dir.Exists("src/a.jpg"), !c.placed);
        ASSERT_EQ(rec.files.size(), 1u);
        if (c.placed) {
            EXPECT_EQ(dir.Read("dst/a.jpg"), "A");
            struct stat st {};
            ASSERT_EQ(::stat((dir / "dst/a.jpg").c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
        } else {
            EXPECT_EQ(rec.files[0].error.value(), c.error);
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"dst/", "src/", "src/a.jpg"}));
        }
    }
}

// A name with a character FAT and exFAT cannot hold fails with ENOENT or EINVAL as if a folder
// were missing; the folder is there, so the report says what is wrong with the name.
TEST_F(PlacementTest, ANameTheFileSystemRefusesIsReportedAsSuch) {
    static int refusal = 0;
    for (int error : {EINVAL, ENOENT}) {
        for (int32_t mode : {kCopyModeMove, kCopyModeCopy}) {
            SCOPED_TRACE(std::to_string(error) + ", mode " + std::to_string(mode));
            platform::ScopedSysCalls scope;
            refusal = error;
            platform::Sys().renameat2 = [](int od, const char* op, int nd, const char* np,
                                           unsigned fl) {
                if (std::strchr(np, '?') != nullptr) {
                    errno = refusal;
                    return -1;
                }
                return platform::RealSysCalls().renameat2(od, op, nd, np, fl);
            };
            platform::Sys().linkat = [](int od, const char* op, int nd, const char* np, int fl) {
                if (std::strchr(np, '?') != nullptr) {
                    errno = refusal;
                    return -1;
                }
                return platform::RealSysCalls().linkat(od, op, nd, np, fl);
            };
            dir.Write("src/what?.jpg", "W");
            rec.files.clear();
            Place("what?.jpg", mode);
            ASSERT_EQ(rec.Of(FileAction::kFailed).size(), 1u);
            EXPECT_EQ(rec.files[0].error, platform::MakeError(platform::FsError::kNameNotAllowed));
            EXPECT_NE(rec.files[0].error.message().find("does not allow this name"),
                      std::string::npos);
            EXPECT_EQ(dir.Read("src/what?.jpg"), "W");
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"dst/", "src/", "src/what?.jpg"}));
        }
    }
}

TEST_F(PlacementTest, UnfinishedCopiesOfKilledRunsAreRemovedAtATargetsFirstUse) {
    const std::string stale = std::string(platform::kStagingPrefix) + "0123456789abcdef";
    target() = Target{100, 1, 6, 300, "", "", dir / "dst"};
    dir.Write("dst/" + stale, "partial");
    dir.Write("dst/000003/" + stale, "partial");             // the current subfolder
    dir.Write("dst/000004/" + stale, "partial");             // beyond it
    dir.Write("dst/000002/" + stale, "an older subfolder");  // before it: not ours this run
    dir.Write("dst/.pelkano-copy-not-ours", "kept");
    dir.Write("dst/000003/" + std::string(platform::kStagingPrefix) + "fedcba9876543210",
              "still being written");
    // Another live run still writes that one: it holds the lock.
    const int live = ::open(
        (dir / "dst/000003/" + std::string(platform::kStagingPrefix) + "fedcba9876543210").c_str(),
        O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    dir.Write("src/a.jpg", "A");
    Place("a.jpg", kCopyModeCopy);
    ::close(live);
    EXPECT_FALSE(dir.Exists("dst/" + stale));
    EXPECT_FALSE(dir.Exists("dst/000003/" + stale));
    EXPECT_FALSE(dir.Exists("dst/000004/" + stale));
    EXPECT_TRUE(dir.Exists("dst/000002/" + stale));
    EXPECT_TRUE(dir.Exists("dst/.pelkano-copy-not-ours"));
    EXPECT_TRUE(
        dir.Exists("dst/000003/" + std::string(platform::kStagingPrefix) + "fedcba9876543210"));
    EXPECT_EQ(dir.Read("dst/000003/000300.jpg"), "A");
    std::vector<std::string> cleaned = rec.cleaned;
    std::vector<std::string> expected{dir / "dst: 1", dir / "dst/000003: 1", dir / "dst/000004: 1"};
    std::sort(cleaned.begin(), cleaned.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cleaned, expected);
    // Only on first use: a second file of the same run does not look again.
    dir.Write("dst/" + stale, "partial");
    dir.Write("src/b.jpg", "B");
    Place("b.jpg", kCopyModeCopy);
    EXPECT_TRUE(dir.Exists("dst/" + stale));
}

// Copy-then-delete and moves across file systems flush and delete their sources in bounded
// batches, not only at the folder's end: a run killed in a big folder has copied at most one batch
// whose sources are still there.
TEST_F(PlacementTest, SourcesAreDeletedInBatchesWithinAFolder) {
    static int flushes = 0;
    struct Case {
        const char* name;
        BatchLimits limits;
        std::vector<bool> leftAfterEach;  // source i still there after placing files 0..4
        int flushesBeforeTheEnd;
    };
    const std::size_t size = 1000;
    const Case cases[] = {
        {"by size",
         BatchLimits{2 * size, std::chrono::hours(1)},
         {false, false, false, false, true},
         2},
        {"by time",
         BatchLimits{1ull << 40, std::chrono::milliseconds(0)},
         {false, false, false, false, false},
         5},
    };
    for (const Case& c : cases) {
        for (int32_t mode : {kCopyModeCopyDelete, kCopyModeMove}) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            platform::ScopedSysCalls scope;
            flushes = 0;
            platform::Sys().syncfs = [](int fd) {
                ++flushes;
                return platform::RealSysCalls().syncfs(fd);
            };
            platform::Sys().renameat2 = [](int, const char*, int, const char*, unsigned) {
                errno = EXDEV;
                return -1;
            };
            platform::Directory src;
            ASSERT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
            const std::string folder = dir / "src";
            RealFileOps ops;
            Placement placement(tables.targets(), static_cast<CopyMode>(mode), ops, rec);
            placement.SetBatchLimits(c.limits);
            std::vector<std::string> names;
            for (int i = 0; i < 5; ++i) {
                names.push_back("f" + std::to_string(i) + ".jpg");
                dir.Write("src/" + names.back(), std::string(size, static_cast<char>('a' + i)));
            }
            for (const std::string& name : names) {
                FileFacts facts;
                facts.Reset(src.fd(), name, folder);
                EXPECT_EQ(placement.PlaceFile(facts, 0), SourceFate::kGone);
            }
            std::vector<bool> left;
            for (const std::string& name : names) {
                left.push_back(dir.Exists("src/" + name));
            }
            EXPECT_EQ(left, c.leftAfterEach);
            EXPECT_EQ(flushes, c.flushesBeforeTheEnd);
            placement.FinishFolder();
            for (int i = 0; i < 5; ++i) {
                EXPECT_FALSE(dir.Exists("src/" + names[i]));
                EXPECT_EQ(dir.Read("dst/" + names[i]),
                          std::string(size, static_cast<char>('a' + i)));
                ::unlink((dir / "dst/" + names[i]).c_str());
            }
        }
    }
    EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 0u);
}

// With numbered subfolders on a destination that cannot be written, the folder's creation is what
// failed first; the "no such file" of each file that follows is only its consequence.
TEST_F(PlacementTest, ASubfolderThatCannotBeMadeIsTheReasonReported) {
    platform::ScopedSysCalls scope;
    platform::Sys().mkdirat = [](int, const char*, mode_t) {
        errno = EROFS;
        return -1;
    };
    target() = Target{100, 1, 6, 1, "IMG", "", dir / "dst"};
    for (int32_t mode : {kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete}) {
        SCOPED_TRACE(mode);
        target().prepared = false;  // each mode as a run of its own
        dir.Write("src/a.jpg", "A");
        rec.files.clear();
        Place("a.jpg", mode);
        ASSERT_EQ(rec.files.size(), 1u);
        EXPECT_EQ(rec.files[0].action, FileAction::kFailed);
        EXPECT_EQ(rec.files[0].what, "make folder");
        EXPECT_EQ(rec.files[0].error, std::errc::read_only_file_system);
        EXPECT_EQ(dir.Read("src/a.jpg"), "A");
    }
}

// The folder that failed is compared with the file's path after its name was appended; a long
// destination and a long name make that append move the path's buffer (found under ASan).
TEST_F(PlacementTest, AFolderFailureIsReportedWhenTheNameOutgrowsThePathsBuffer) {
    platform::ScopedSysCalls scope;
    const std::string deep = "dst/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    dir.MakeDirs(deep);
    platform::Sys().mkdirat = [](int, const char*, mode_t) {
        errno = EROFS;
        return -1;
    };
    struct Case {
        const char* what;
        int32_t partition;
        const char* pattern;
    };
    for (const Case& c : {Case{"numbered subfolder", 100, ""}, Case{"date folder", 0, "{YYYY}"}}) {
        SCOPED_TRACE(c.what);
        target() = Target{c.partition, 1, 6, 1, std::string(150, 'h'), "", dir / deep};
        target().folderPattern = c.pattern;
        dir.Write("src/a.jpg", "A");
        rec.files.clear();
        Place("a.jpg", kCopyModeCopy);
        ASSERT_EQ(rec.files.size(), 1u);
        EXPECT_EQ(rec.files[0].what, "make folder");
        EXPECT_EQ(rec.files[0].error, std::errc::read_only_file_system);
    }
}

// The "[n]" search ends: a name taken up to the largest suffix fails, and a name that can never be
// made (a NUL byte from a damaged settings file) fails at once.
TEST_F(PlacementTest, TheSearchForAFreeSuffixAlwaysEnds) {
    static int claims = 0;
    platform::ScopedSysCalls scope;
    // Stops an endless search after many claims, so that a regression fails instead of hanging.
    platform::Sys().renameat2 = [](int od, const char* op, int nd, const char* np, unsigned fl) {
        if (++claims > 1000) {
            errno = EIO;
            return -1;
        }
        return platform::RealSysCalls().renameat2(od, op, nd, np, fl);
    };
    platform::Sys().linkat = [](int od, const char* op, int nd, const char* np, int fl) {
        if (++claims > 1000) {
            errno = EIO;
            return -1;
        }
        return platform::RealSysCalls().linkat(od, op, nd, np, fl);
    };
    struct Case {
        const char* name;
        std::string source;
        std::string head;
        int32_t numbering;
        std::vector<std::string> taken;
        std::errc error;
    };
    const Case cases[] = {
        {"largest suffix taken",
         "p[2147483646].jpg",
         "",
         0,
         {"p[2147483646].jpg", "p[2147483647].jpg"},
         std::errc::file_exists},
        {"NUL in the head", "a.jpg", std::string("IM\0G", 4), 1, {}, std::errc::invalid_argument},
    };
    for (const Case& c : cases) {
        for (int32_t mode : {kCopyModeMove, kCopyModeCopy}) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            claims = 0;
            target() = Target{0, c.numbering, 6, 1, c.head, "", dir / "dst"};
            for (const std::string& t : c.taken) {
                dir.Write("dst/" + t, "taken");
            }
            dir.Write("src/" + c.source, "mine");
            rec.files.clear();
            Place(c.source, mode);
            ASSERT_EQ(rec.files.size(), 1u);
            EXPECT_EQ(rec.files[0].action, FileAction::kFailed);
            EXPECT_EQ(rec.files[0].error, c.error) << rec.files[0].error.message();
            EXPECT_LE(claims, 3);
            EXPECT_EQ(dir.Read("src/" + c.source), "mine");
        }
    }
}

// The prefix and suffix name a file by the moment it was taken (its last-write time when it
// records none, as date folders do) and by its own stem; any other text stays as typed.
TEST_F(PlacementTest, TokensNameTheFileByTheMomentItWasTakenAndByItsStem) {
    const CaptureTime taken{2026, 12, 16, 14, 30, 12, std::nullopt};
    const int64_t written = Noon(2025, 1, 2) + 3600 + 62;  // 13:01:02 UTC
    struct Case {
        const char* source;
        bool hasCapture;
        const char* head;
        const char* foot;
        const char* pattern;
        const char* expected;  // below dst/
        bool byWriteTime;
    };
    const Case cases[] = {
        {"IMG_0001.JPG", true, "{YYYY}{MM}{DD}_", "", "", "20261216_0007.JPG", false},
        {"IMG_0001.CR2", true, "{YYYY}{MM}{DD}-{hh}{mm}{ss}_", "", "", "20261216-143012_0008.CR2",
         false},
        {"shot.png", false, "{YYYY}{MM}{DD}-{hh}{mm}{ss}_", "", "", "20250102-130102_0009.png",
         true},
        {"DSC.0001.tif", true, "{YY}-", "_{name}", "", "26-0010_DSC.0001.tif", false},
        {"notes", false, "{name}.", "", "", "notes.0011", false},
        // Date folders and the name agree on the moment.
        {"a.jpg", true, "{hh}{mm}_", "", "{YYYY}/{MM}-{DD}", "2026/12-16/1430_0012.jpg", false},
        {"b.jpg", false, "{DD}_", "", "{YYYY}/{MM}-{DD}", "2025/01-02/02_0013.jpg", true},
        // What is no token stays as typed, byte for byte.
        {"c.jpg", true, "{x}{", "{yyyy}{NAME}", "", "{x}{0014{yyyy}{NAME}.jpg", false},
        {"d.jpg", true, "IMG", "}", "", "IMG0015}.jpg", false},
    };
    int32_t counter = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dir.Write(std::string("src/") + c.source, c.source);
        dir.SetMtime(std::string("src/") + c.source, written);
        target() = Target{0, 1, 4, counter++, c.head, c.foot, dir / "dst"};
        target().folderPattern = c.pattern;
        rec.files.clear();
        EXPECT_EQ(
            PlaceTaken(c.source, c.hasCapture ? std::optional<CaptureTime>(taken) : std::nullopt),
            SourceFate::kGone);
        EXPECT_EQ(dir.Read(std::string("dst/") + c.expected), c.source);
        ASSERT_EQ(rec.files.size(), 1u);
        EXPECT_EQ(rec.files[0].destination, dir / (std::string("dst/") + c.expected));
        EXPECT_EQ(rec.files[0].byWriteTime, c.byWriteTime);
    }
    EXPECT_EQ(target().counter, counter);
}

// A caller that names files together gives the stem and the moment they share.
TEST_F(PlacementTest, TheTokensStandForTheValuesACallerGives) {
    target() = Target{0, 1, 4, 8, "{name}-{YYYY}{MM}{DD}-{hh}{mm}{ss}_", "", dir / "dst"};
    dir.Write("src/IMG_0002.xmp", "edits");
    const NameTokenValues shared{NameMoment{2026, 12, 16, 14, 30, 12}, "IMG_0002"};
    EXPECT_EQ(PlaceTaken("IMG_0002.xmp", std::nullopt, &shared), SourceFate::kGone);
    EXPECT_EQ(dir.Read("dst/IMG_0002-20261216-143012_0008.xmp"), "edits");
    ASSERT_EQ(rec.files.size(), 1u);
    EXPECT_FALSE(rec.files[0].byWriteTime);
}

// Renames fail with ENAMETOOLONG for a last name longer than kLimit bytes, and statvfs says so.
struct ShortNames {
    static constexpr std::size_t kLimit = 40;
    static bool TooLong(const char* path) {
        const char* slash = std::strrchr(path, '/');
        return std::strlen(slash == nullptr ? path : slash + 1) > kLimit;
    }
    static int Rename(int od, const char* op, int nd, const char* np, unsigned fl) {
        if (TooLong(np)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        return platform::RealSysCalls().renameat2(od, op, nd, np, fl);
    }
    static int Statvfs(const char* path, struct statvfs* out) {
        const int r = platform::RealSysCalls().statvfs(path, out);
        out->f_namemax = kLimit;
        return r;
    }
};

// A name longer than the destination takes loses the end of its {name} part, whole characters
// only, and keeps its number and extension.
TEST_F(PlacementTest, ANameTooLongShortensItsStem) {
    platform::ScopedSysCalls scope;
    platform::Sys().renameat2 = ShortNames::Rename;
    platform::Sys().statvfs = ShortNames::Statvfs;
    std::string kanji;  // 15 characters of 3 bytes
    for (int i = 0; i < 15; ++i) {
        kanji += "\xe5\x86\x99";
    }
    const std::string ten = kanji.substr(0, 30);
    struct Case {
        const char* head;
        const char* foot;
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        // 54 bytes: the stem gives up 14, which is 5 whole characters.
        {"{name}_", "", kanji + ".jpg", ten + "_0001.jpg"},
        // 58 bytes: two stems share the cut, 9 bytes each, which is 3 whole characters.
        {"{name}-", "-{name}", kanji.substr(0, 24) + ".jpg",
         kanji.substr(0, 15) + "-0002-" + kanji.substr(0, 15) + ".jpg"},
        // An ASCII stem is cut to the byte.
        {"x{name}", "", std::string(50, 'a') + ".JPG", "x" + std::string(31, 'a') + "0003.JPG"},
    };
    int32_t counter = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        target() = Target{0, 1, 4, counter++, c.head, c.foot, dir / "dst"};
        dir.Write("src/" + c.source, "S");
        rec.files.clear();
        EXPECT_EQ(Place(c.source), SourceFate::kGone);
        ASSERT_EQ(rec.files.size(), 1u);
        EXPECT_EQ(rec.files[0].action, FileAction::kMoved) << rec.files[0].error.message();
        EXPECT_EQ(rec.files[0].destination, dir / "dst" + "/" + c.expected);
        EXPECT_LE(c.expected.size(), ShortNames::kLimit);
        EXPECT_EQ(dir.Read("dst/" + c.expected), "S");
    }
}

// Makes every folder look as if it lay on FAT.
int FatStatfs(const char* path, struct statfs* out) {
    const int r = platform::RealSysCalls().statfs(path, out);
    out->f_type = 0x4d44;  // MSDOS_SUPER_MAGIC
    return r;
}

// On FAT and exFAT a stem's characters those refuse become "_"; the typed text stays as it is,
// and on other file systems the stem stays whole.
TEST_F(PlacementTest, OnFatAStemLosesTheCharactersFatRefuses) {
    for (const bool fat : {false, true}) {
        SCOPED_TRACE(fat);
        platform::ScopedSysCalls scope;
        if (fat) {
            platform::Sys().statfs = FatStatfs;
        }
        const std::string dst = fat ? "fat" : "ext";
        dir.MakeDirs(dst);
        target() = Target{0, 1, 2, 1, "{name}_", "-{name}", dir / dst};
        // The suffix's stem ends the second name, which FAT would cut at its trailing space.
        dir.Write("src/a:b?c|.", "1");
        dir.Write("src/end ", "2");
        Place("a:b?c|.");
        Place("end ");
        EXPECT_EQ(dir.Read(dst + (fat ? "/a_b_c__01-a_b_c_." : "/a:b?c|_01-a:b?c|.")), "1");
        EXPECT_EQ(dir.Read(dst + (fat ? "/end _02-end_" : "/end _02-end ")), "2");
    }
}

TEST(UniqueNameSequence, ReplacesAnExistingSuffix) {
    std::string path = "/d/photo[3].jpg";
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

TEST(UniqueNameSequence, EndsAfterTheLargestSuffix) {
    std::string path = "/d/a[2147483646].jpg";
    UniqueNameSequence seq(path);
    EXPECT_TRUE(seq.Next());
    EXPECT_TRUE(seq.Next());
    EXPECT_EQ(path, "/d/a[2147483647].jpg");
    EXPECT_FALSE(seq.Next());
    EXPECT_EQ(path, "/d/a[2147483647].jpg");
}

}  // namespace
}  // namespace pelkano
