// SPDX-License-Identifier: GPL-3.0-or-later
// Verified copies through the system-call seam: a copy is read back from its storage and compared
// with what was read from the source; one that reads back otherwise, or cannot be read back, is
// removed, fails, and keeps its source, whatever the copy mode.

#include "engine/placement/copy_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "engine/placement/placement.h"
#include "platform/sys_calls.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::Recorder;

// The descriptors that read a copy back: opened read-only on the copy without a name
// (/proc/self/fd/N) or on its temporary name. What they read is what the "storage" gives back.
struct ReadBackFault {
    // kFlipByte and kReadError act only on descriptors listed in readers, so reading the source
    // stays intact. kSyncError makes every fdatasync fail, whichever descriptor it is given.
    enum class Kind { kNone, kFlipByte, kReadError, kSyncError };
    // The hooks are static functions with no object behind them, so what they share is static too
    // and lasts from one run to the next until Install resets it.
    static inline Kind kind = Kind::kNone;
    static inline std::set<int> readers;
    static inline int readBacks = 0;

    // 14 is the length of "/proc/self/fd/", so any descriptor number after it matches. The
    // temporary name may stand anywhere in the path.
    static bool IsCopy(const char* path) {
        return std::strncmp(path, "/proc/self/fd/", 14) == 0 ||
               std::strstr(path, ".pelkano-copy-") != nullptr;
    }
    static int Open(int dirFd, const char* path, int flags, mode_t mode) {
        const int fd = platform::RealSysCalls().openat(dirFd, path, flags, mode);
        // O_RDONLY is zero on Linux and cannot be tested as a bit, so the access mode is masked
        // out first: O_RDONLY with O_CLOEXEC still counts, while the descriptor the copy is
        // written through does not.
        if (fd >= 0 && (flags & O_ACCMODE) == O_RDONLY && IsCopy(path)) {
            readers.insert(fd);
            ++readBacks;
        }
        return fd;
    }
    static int Close(int fd) {
        // The kernel hands out closed numbers again. An entry left behind would make a later
        // descriptor with that number, perhaps the source's, suffer the fault.
        readers.erase(fd);
        return platform::RealSysCalls().close(fd);
    }
    static ssize_t Read(int fd, void* buffer, size_t size) {
        if (readers.count(fd) == 0) {
            return platform::RealSysCalls().read(fd, buffer, size);
        }
        if (kind == Kind::kReadError) {
            errno = EIO;
            return -1;
        }
        const ssize_t n = platform::RealSysCalls().read(fd, buffer, size);
        if (n > 0 && kind == Kind::kFlipByte) {
            // One bit changes in the middle of each block and the length stays the same, so only
            // comparing content can notice it: 'p' (0x70) becomes 'P' (0x50). With n = 1 the index
            // is 0, and the end of the file (n = 0) passes unchanged.
            static_cast<char*>(buffer)[n / 2] ^= 0x20;
        }
        return n;
    }
    static int Fdatasync(int fd) {
        if (kind == Kind::kSyncError) {
            errno = EIO;
            return -1;
        }
        return platform::RealSysCalls().fdatasync(fd);
    }
    // Call this after a ScopedSysCalls has been created, since it overwrites entries of the shared
    // table. It leaves renameat2 alone; a test that needs a failing move sets that itself.
    static void Install(Kind k) {
        kind = k;
        readers.clear();
        readBacks = 0;
        platform::Sys().openat = Open;
        platform::Sys().close = Close;
        platform::Sys().read = Read;
        platform::Sys().fdatasync = Fdatasync;
    }
};

// A move whose destination lies on another file system.
int CrossDevice(int, const char*, int, const char*, unsigned) {
    // Source and destination share one temporary directory, where a real rename would succeed and
    // nothing would be copied. Failing with EXDEV, as the kernel does across file systems, forces
    // the copy.
    errno = EXDEV;
    return -1;
}

// GoogleTest builds a new fixture for each test, but the passes of a loop inside one test share
// it, so they have to renew the files and clear rec.files themselves.
class CopyCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.MakeDirs("src");
        dir.MakeDirs("dst");
        Target& t = tables.targets()[0];
        // With these settings the placed file keeps its own name, which is why the tests look for
        // dst/a.jpg.
        t.folder = dir / "dst";
        t.partition = 0;
        t.numbering = 0;
        t.digits = 6;
    }

    // Places src/name into target 0 as a walk does (one file, then the folder's end).
    void Place(const std::string& name, int32_t copyMode, bool verify) {
        RealFileOps ops(verify);
        platform::Directory src;
        // A failed ASSERT leaves only this helper, not the calling test. The callers then stop at
        // their own check that exactly one file was recorded.
        ASSERT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
        FileFacts facts;
        const std::string folder = dir / "src";
        facts.Reset(src.fd(), name, folder);
        Placement placement(tables.targets(), static_cast<CopyMode>(copyMode), ops, rec);
        placement.PlaceFile(facts, 0);
        placement.FinishFolder();
    }

    testing::TempDir dir;
    JobTables tables;
    Recorder rec;
};

struct ModeCase {
    const char* name;
    int32_t mode;
    bool crossDevice;  // a move that has to copy
};
// A move within one file system is absent because it renames, leaving no copy to read back.
const ModeCase kCopyingModes[] = {
    {"copy", kCopyModeCopy, false},
    {"copy then delete", kCopyModeCopyDelete, false},
    {"move to another file system", kCopyModeMove, true},
};

TEST_F(CopyCheckTest, ACopyThatReadsBackOtherwiseOrNotAtAllIsRemovedAndItsSourceStays) {
    const std::string content(300 * 1024, 'p');
    struct Fault {
        const char* name;
        ReadBackFault::Kind kind;
        std::error_code error;
    };
    // Error codes compare equal only if value and category both match, so an EIO has to arrive in
    // the generic category, as make_error_code builds it.
    const Fault faults[] = {
        {"other bytes", ReadBackFault::Kind::kFlipByte,
         MakeError(CopyCheckError::kReadBackDiffers)},
        {"read error", ReadBackFault::Kind::kReadError, std::make_error_code(std::errc::io_error)},
        {"not put on disk", ReadBackFault::Kind::kSyncError,
         std::make_error_code(std::errc::io_error)},
    };
    for (const ModeCase& m : kCopyingModes) {
        for (const Fault& f : faults) {
            SCOPED_TRACE(std::string(m.name) + ", " + f.name);
            // Written anew for each pass, so that a pass that wrongly lost the source does not
            // spoil the following ones.
            dir.Write("src/a.jpg", content);
            rec.files.clear();
            {
                platform::ScopedSysCalls scope;
                ReadBackFault::Install(f.kind);
                if (m.crossDevice) {
                    platform::Sys().renameat2 = CrossDevice;
                }
                Place("a.jpg", m.mode, true);
            }
            // ASSERT rather than EXPECT, because the lines below index the first entry.
            ASSERT_EQ(rec.files.size(), 1u);
            EXPECT_EQ(rec.files[0].action, FileAction::kFailed);
            EXPECT_EQ(rec.files[0].error, f.error) << rec.files[0].error.message();
            EXPECT_FALSE(rec.files[0].verified);
            EXPECT_EQ(dir.Read("src/a.jpg"), content);
            // Neither the copy nor a temporary file of it is left.
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"dst/", "src/", "src/a.jpg"}));
        }
    }
}

TEST_F(CopyCheckTest, ACopyThatReadsBackTheSameIsVerifiedAndOnlyThenItsSourceGoes) {
    // The odd 17 bytes make the size no multiple of a power-of-two block, so the last read comes
    // back short.
    const std::string content(3 * 1024 * 1024 + 17, 'q');
    for (const ModeCase& m : kCopyingModes) {
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + (verify ? ", verified" : ", unverified"));
            dir.Write("src/a.jpg", content);
            // The previous pass left its copy under this name. On the first pass there is nothing
            // to remove, and the result is ignored.
            std::remove((dir / "dst/a.jpg").c_str());
            rec.files.clear();
            int readBacks = 0;
            {
                platform::ScopedSysCalls scope;
                ReadBackFault::Install(ReadBackFault::Kind::kNone);
                if (m.crossDevice) {
                    platform::Sys().renameat2 = CrossDevice;
                }
                Place("a.jpg", m.mode, verify);
                readBacks = ReadBackFault::readBacks;
            }
            ASSERT_EQ(rec.files.size(), 1u);
            EXPECT_NE(rec.files[0].action, FileAction::kFailed) << rec.files[0].error.message();
            // A copy made without verification succeeds too, but must not be reported as verified.
            EXPECT_EQ(rec.files[0].verified, verify);
            // Without verification nothing is read back: the copy costs what it always did.
            EXPECT_EQ(readBacks > 0, verify);
            EXPECT_EQ(dir.Read("dst/a.jpg"), content);
            // Only the plain copy keeps its source; the other two modes must have removed it by
            // now, verified or not.
            EXPECT_EQ(dir.Exists("src/a.jpg"), m.mode == kCopyModeCopy);
        }
    }
}

// A digest recorded from the copy gets its bytes from the same read of the source that the copy
// and its hash are made from: the source is opened and read once.
TEST_F(CopyCheckTest, ADigestIsFedFromTheOneReadThatTheVerifiedCopyIsMadeFrom) {
    // One object plays both parts: as recorder it returns itself from BeforePlace, and as sink it
    // then receives the bytes of the copy.
    struct Collect : PlacedFileRecorder, platform::ContentSink {
        std::string got;
        platform::ContentSink* BeforePlace(FileFacts&, bool) override { return this; }
        void Placed(FileFacts&, const std::string&) override {}
        void Begin() override { got.clear(); }
        void Feed(const void* data, std::size_t size) override {
            got.append(static_cast<const char*>(data), size);
        }
    } digest;
    // Static, so that the lambdas below can use them without a capture. They are reset by hand
    // because they outlive a single run of the test.
    static int sourceOpens;
    static int sourceFd;
    static uint64_t sourceBytesRead;
    sourceOpens = 0;
    sourceFd = -1;
    sourceBytesRead = 0;
    const std::string content(2 * 1024 * 1024 + 5, 'd');
    dir.Write("src/a.jpg", content);
    {
        platform::ScopedSysCalls scope;
        platform::Sys().openat = [](int dirFd, const char* path, int flags, mode_t mode) {
            const int fd = platform::RealSysCalls().openat(dirFd, path, flags, mode);
            // The source is opened by its bare name relative to its folder, so the path is
            // compared whole.
            if (std::strcmp(path, "a.jpg") == 0) {
                ++sourceOpens;
                sourceFd = fd;
            }
            return fd;
        };
        platform::Sys().read = [](int fd, void* buffer, size_t size) {
            const ssize_t n = platform::RealSysCalls().read(fd, buffer, size);
            if (fd == sourceFd && n > 0) {
                sourceBytesRead += static_cast<uint64_t>(n);
            }
            return n;
        };
        RealFileOps ops(true);
        platform::Directory src;
        ASSERT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
        FileFacts facts;
        const std::string folder = dir / "src";
        facts.Reset(src.fd(), "a.jpg", folder);
        Placement placement(tables.targets(), kCopyModeCopy, ops, rec);
        // The recorder has to be set before PlaceFile asks it for a sink, so this test builds its
        // Placement itself instead of calling Place.
        placement.SetRecorder(&digest);
        placement.PlaceFile(facts, 0);
        placement.FinishFolder();
    }
    ASSERT_EQ(rec.files.size(), 1u);
    EXPECT_TRUE(rec.files[0].verified);
    EXPECT_EQ(digest.got, content);
    EXPECT_EQ(sourceOpens, 1);
    // One pass gives 2097157 bytes; a second one, for the hash or the digest, would double that.
    EXPECT_EQ(sourceBytesRead, content.size());
    EXPECT_EQ(dir.Read("dst/a.jpg"), content);
}

TEST(CopyHash, HashesWhatPassesAndHandsItOnWithTheNextSinksBuffer) {
    struct Collect : platform::ContentSink {
        std::string got;
        char buffer[8];
        int begins = 0;
        void Begin() override {
            got.clear();
            ++begins;
        }
        std::span<char> Space() override { return buffer; }
        void Feed(const void* data, std::size_t size) override {
            got.append(static_cast<const char*>(data), size);
        }
    } next;
    HashingSink sink(&next);
    HashingSink alone;
    sink.Begin();
    // The same address means that a reader fills the next sink's own buffer, with no copy in
    // between. With no next sink the span is empty.
    EXPECT_EQ(sink.Space().data(), next.buffer);
    EXPECT_TRUE(alone.Space().empty());
    // Fed in two pieces here and in one below: the hash must depend on the bytes, not on how they
    // were divided.
    sink.Feed("abc", 3);
    sink.Feed("def", 3);
    alone.Begin();
    alone.Feed("abcdef", 6);
    EXPECT_EQ(next.got, "abcdef");
    EXPECT_EQ(sink.Result(), alone.Result());
    CopyHash back;
    ASSERT_TRUE(CopyHash::FromHex(sink.Result().Hex(), back));
    EXPECT_EQ(back, sink.Result());
    // 31 digits are one too few; the next line has the full 32, but ends in a character that is
    // not hexadecimal.
    EXPECT_FALSE(CopyHash::FromHex("99aa06d3014798d86001c324468d497", back));
    EXPECT_FALSE(CopyHash::FromHex("99aa06d3014798d86001c324468d497g", back));
    // Nothing fed: XXH3-128 of no bytes as xxhsum -H2 writes it, the high half first.
    HashingSink empty;
    // Result is taken without Begin, so a new sink must already be in its starting state.
    EXPECT_EQ(empty.Result().Hex(), "99aa06d3014798d86001c324468d497f");
    // A new beginning forgets what was fed.
    sink.Begin();
    sink.Feed("x", 1);
    alone.Begin();
    alone.Feed("x", 1);
    EXPECT_EQ(sink.Result(), alone.Result());
    // Begin was called twice on sink, and each call must have been passed on once.
    EXPECT_EQ(next.begins, 2);
}

}  // namespace
}  // namespace pelkano
