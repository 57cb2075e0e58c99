// SPDX-License-Identifier: GPL-3.0-or-later
// The proof before a source is deleted, made on a real file with the platform's own flush and look
// (through the system-call seam): only a source flushed and found as it was before its copy may
// go; one that changed, even by a byte or a nanosecond, or whose copy cannot be flushed, stays; one
// that is gone says so.

#include "engine/placement/source_proof.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/sys_calls.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

// What befalls the source, and when.
enum class Event {
    kNone,
    kGrowsKeepingItsTime,  // grows before the flush, its last-write time set back
    kTouched,              // its last-write time one nanosecond later, before the flush
    kGrowsDuringTheFlush,  // written to while its copy is flushed
    kGone,                 // removed before the flush
    kGoesDuringTheFlush,   // removed while its copy is flushed
    kFlushRefused,         // the flush fails (EIO)
    kLookRefused,          // the look at it fails (EACCES)
};

std::string gSource;  // the source's path, for the seam's hooks
Event gEvent = Event::kNone;

void Append(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "+more", 5), 5);
    ::close(fd);
}

// Sets the last-write time of path to seconds.nanoseconds.
void SetWriteTime(const std::string& path, int64_t seconds, uint32_t nanoseconds) {
    const struct timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SourceProofTest, OnlyASourceFlushedAndFoundAsBeforeMayGo) {
    struct Case {
        const char* name;
        Event event;
        SourceVerdict verdict;
        std::errc error;   // std::errc{} for none
        bool looked;       // the source was looked at again
        FailureStep step;  // what a run reports when the source stays (kUnchanged: its deletion)
    };
    const Case cases[] = {
        {"unchanged", Event::kNone, SourceVerdict::kUnchanged, std::errc{}, true,
         FailureStep::kDeleteSource},
        {"grown, its time set back", Event::kGrowsKeepingItsTime, SourceVerdict::kChanged,
         std::errc::device_or_resource_busy, true, FailureStep::kSourceChanged},
        {"touched a nanosecond later", Event::kTouched, SourceVerdict::kChanged,
         std::errc::device_or_resource_busy, true, FailureStep::kSourceChanged},
        {"grows while its copy is flushed", Event::kGrowsDuringTheFlush, SourceVerdict::kChanged,
         std::errc::device_or_resource_busy, true, FailureStep::kSourceChanged},
        {"gone", Event::kGone, SourceVerdict::kGone, std::errc::no_such_file_or_directory, true,
         FailureStep::kDeleteSource},
        {"goes while its copy is flushed", Event::kGoesDuringTheFlush, SourceVerdict::kGone,
         std::errc::no_such_file_or_directory, true, FailureStep::kDeleteSource},
        {"the flush fails", Event::kFlushRefused, SourceVerdict::kFlushFailed, std::errc::io_error,
         false, FailureStep::kFlushCopy},
        {"it cannot be looked at", Event::kLookRefused, SourceVerdict::kLookFailed,
         std::errc::permission_denied, true, FailureStep::kDeleteSource},
    };
    testing::TempDir dir;
    dir.MakeDirs("src");
    // A file system that keeps whole seconds only cannot show the nanosecond case.
    dir.Write("src/probe", "p");
    SetWriteTime(dir / "src/probe", 1600000000, 1);
    platform::FileStat probe;
    ASSERT_FALSE(platform::StatEntry(dir / "src/probe", probe));
    if (probe.updatedNanoseconds != 1) {
        GTEST_SKIP() << "the temporary folder's file system keeps no nanoseconds";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gSource = dir / "src/a.jpg";
        gEvent = c.event;
        dir.Write("src/a.jpg", "photo");
        SetWriteTime(gSource, 1600000000, 500);
        platform::Directory src;
        ASSERT_FALSE(src.Open(AT_FDCWD, (dir / "src").c_str()));
        platform::FileStat before;
        ASSERT_FALSE(platform::StatFile(src.fd(), "a.jpg", before));
        if (c.event == Event::kGrowsKeepingItsTime) {
            Append(gSource);
            SetWriteTime(gSource, before.updatedSeconds, before.updatedNanoseconds);
        } else if (c.event == Event::kTouched) {
            SetWriteTime(gSource, before.updatedSeconds, before.updatedNanoseconds + 1);
        } else if (c.event == Event::kGone) {
            ASSERT_EQ(::unlink(gSource.c_str()), 0);
        }

        platform::ScopedSysCalls scope;
        platform::Sys().syncfs = [](int fd) {
            if (gEvent == Event::kFlushRefused) {
                errno = EIO;
                return -1;
            }
            if (gEvent == Event::kGrowsDuringTheFlush) {
                Append(gSource);
            } else if (gEvent == Event::kGoesDuringTheFlush) {
                ::unlink(gSource.c_str());
            }
            return platform::RealSysCalls().syncfs(fd);
        };
        platform::Sys().statx = [](int d, const char* p, int f, unsigned m, struct statx* out) {
            if (gEvent == Event::kLookRefused) {
                errno = EACCES;
                return -1;
            }
            return platform::RealSysCalls().statx(d, p, f, m, out);
        };
        bool looked = false;
        const SourceProof proof =
            ProveSource(before, {.flushCopy = [&] { return platform::SyncFileSystem(dir / "src"); },
                                 .lookAtSource =
                                     [&](platform::FileStat& now) {
                                         looked = true;
                                         return platform::StatFile(src.fd(), "a.jpg", now);
                                     }});
        EXPECT_EQ(proof.verdict, c.verdict);
        EXPECT_EQ(proof.deleteAllowed(), c.verdict == SourceVerdict::kUnchanged);
        if (c.error == std::errc{}) {
            EXPECT_FALSE(proof.error) << proof.error.message();
        } else {
            EXPECT_EQ(proof.error, c.error) << proof.error.message();
        }
        EXPECT_EQ(FailureStepOf(proof.verdict), c.step);
        EXPECT_EQ(looked, c.looked);
        if (c.verdict == SourceVerdict::kUnchanged) {
            EXPECT_EQ(proof.now.size, before.size);
        }
    }
}

}  // namespace
}  // namespace pelkano
