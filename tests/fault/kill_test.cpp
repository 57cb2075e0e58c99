// Runs killed with SIGKILL at random points while they copy, copy and delete, or move across file
// systems, onto FAT32 and exFAT cards (through FUSE) and onto ext4 and tmpfs, each kill followed by
// a new run. After every kill no file under a final name may be short or hold other bytes than a
// source did; after the last, complete run no file is lost or replaced, no unfinished copy is left
// anywhere, and a kill has duplicated at most one batch of files.
//
// Each run is the engine's run in a forked child that reports each file-system call it makes down a
// pipe; the parent kills it after a random number of them and a random short delay, so kills land
// inside copies, claims, flushes and deletions alike. The seed is printed;
// PELKANO_FAULT_SEED=<n> repeats an earlier sequence.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <set>

#include "engine/run/gather_run.h"
#include "platform/fs.h"
#include "platform/sys_calls.h"
#include "tests/fault/manifest.h"
#include "tests/support/image_mount.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

namespace fs = std::filesystem;
using testing::ImageMount;
using testing::Manifest;
using testing::TempDir;

constexpr int kFolders = 3;
constexpr int kFilesPerFolder = 14;
constexpr int kRounds = 6;
constexpr std::size_t kSmallest = 24 * 1024;
// Batches of at most 192 KiB: with files of at least 24 KiB, eight files at most.
const BatchLimits kLimits{192 * 1024, std::chrono::seconds(2)};
constexpr int kMostFilesPerBatch = 8;

unsigned Seed() {
    const char* given = std::getenv("PELKANO_FAULT_SEED");
    return given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                            : std::random_device{}() & 0xffffff;
}

std::string Blob(unsigned seed, std::size_t size) {
    std::string out(size, '\0');
    std::minstd_rand r(seed + 1u);
    for (char& c : out) {
        c = static_cast<char>(r() & 0xff);
    }
    return out;
}

// In the child: the file-system calls the run makes are counted, and before the one numbered
// gStopAt the child tells the parent and waits to be killed there. The kill then lands between
// the same two calls however busy the machine is; a run with fewer calls ends first.
int gProgressFd = -1;
long gSteps = 0;
long gStopAt = 0;
const platform::SysCalls& Real() {
    return platform::RealSysCalls();
}
void Step() {
    if (++gSteps < gStopAt) {
        return;
    }
    if (::write(gProgressFd, "s", 1) != 1) {
        _exit(3);
    }
    for (;;) {
        ::pause();
    }
}
void ReportEachStep() {
    platform::SysCalls& s = platform::Sys();
    s.openat = [](int d, const char* p, int f, mode_t m) {
        return Step(), Real().openat(d, p, f, m);
    };
    s.mkdirat = [](int d, const char* p, mode_t m) { return Step(), Real().mkdirat(d, p, m); };
    s.unlinkat = [](int d, const char* p, int f) { return Step(), Real().unlinkat(d, p, f); };
    s.renameat2 = [](int od, const char* op, int nd, const char* np, unsigned f) {
        return Step(), Real().renameat2(od, op, nd, np, f);
    };
    s.renameat = [](int od, const char* op, int nd, const char* np) {
        return Step(), Real().renameat(od, op, nd, np);
    };
    s.linkat = [](int od, const char* op, int nd, const char* np, int f) {
        return Step(), Real().linkat(od, op, nd, np, f);
    };
    s.copy_file_range = [](int in, off64_t* io, int out, off64_t* oo, size_t n, unsigned f) {
        // In small pieces, so that kills also land inside a file's content.
        return Step(), Real().copy_file_range(in, io, out, oo, n < 16384 ? n : 16384, f);
    };
    s.write = [](int fd, const void* b, size_t n) {
        return Step(), Real().write(fd, b, n < 16384 ? n : 16384);
    };
    s.syncfs = [](int fd) { return Step(), Real().syncfs(fd); };
    s.fchmod = [](int fd, mode_t m) { return Step(), Real().fchmod(fd, m); };
    s.futimens = [](int fd, const struct timespec t[2]) { return Step(), Real().futimens(fd, t); };
}

void RunJob(const std::string& src, const std::string& dst, int32_t mode,
            RunObserver& observer = IgnoredRunEvents()) {
    JobTables tables;
    tables.parameters[kParamCopyMode] = mode;
    tables.parameters[kParamDelFolder] = 1;
    tables.AddFolder(src, 1);
    tables.targets()[0] = Target{5, 1, 6, 1, "IMG", "", dst};
    RunState state;
    GatherRun search(tables, RunOptionsOf(tables), state, observer,
                     std::make_unique<RealFileOps>());
    search.SetBatchLimits(kLimits);
    search.Execute();
}

std::vector<std::string> RegularFiles(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            out.push_back(e.path().string());
        }
    }
    return out;
}

std::string ReadAll(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return {};
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
    }
    std::fclose(f);
    return out;
}

enum class Where { kLocal, kFat32, kExfat };
const char* WhereName(Where w) {
    return w == Where::kLocal ? "ext4/tmpfs" : w == Where::kFat32 ? "FAT32" : "exFAT";
}
const char* ModeName(int32_t mode) {
    return mode == kCopyModeMove   ? "cross-device move"
           : mode == kCopyModeCopy ? "copy"
                                   : "copy+delete";
}

// A folder on tmpfs, another file system than the temporary folder's, for moves across them.
class TmpfsFolder {
  public:
    TmpfsFolder() {
        struct stat tmp {
        }, shm{};
        char templ[] = "/dev/shm/pelkano-kill-XXXXXX";
        if (::stat(fs::temp_directory_path().c_str(), &tmp) == 0 && ::stat("/dev/shm", &shm) == 0 &&
            tmp.st_dev != shm.st_dev && ::mkdtemp(templ) != nullptr) {
            path_ = templ;
        }
    }
    ~TmpfsFolder() {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void KillAndRunAgain(Where where, int32_t mode, std::mt19937& random) {
    const std::string scenario = std::string(WhereName(where)) + ", " + ModeName(mode);
    SCOPED_TRACE(scenario);
    TempDir dir;
    std::unique_ptr<ImageMount> card;
    TmpfsFolder tmpfs;
    std::string dst = dir / "dst";
    if (where != Where::kLocal) {
        card = std::make_unique<ImageMount>(
            where == Where::kFat32 ? ImageMount::Kind::kFat32 : ImageMount::Kind::kExfat, 300);
        if (!card->mounted()) {
            std::cout << "[kill] skipped " << scenario << ": " << card->why() << "\n";
            return;
        }
        dst = *card / "dst";
    } else if (mode == kCopyModeMove) {
        if (tmpfs.path().empty()) {
            std::cout << "[kill] skipped " << scenario << ": no tmpfs at /dev/shm\n";
            return;
        }
        dst = tmpfs.path() + "/dst";
    }
    const std::string src = dir / "src";
    std::set<std::string> contents;
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const unsigned n = static_cast<unsigned>(f * kFilesPerFolder + i);
            const std::string bytes = Blob(n, kSmallest + (n * 7919u) % (72 * 1024));
            dir.Write("src/d" + std::to_string(f) + "/f" + std::to_string(i) + ".jpg", bytes);
            contents.insert(bytes);
        }
    }
    // A photo already in the destination, in the way of the first numbered name.
    fs::create_directories(dst + "/000000");
    {
        FILE* f = std::fopen((dst + "/000000/IMG000001.jpg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("older photo", f);
        std::fclose(f);
    }
    contents.insert("older photo");
    const Manifest before = testing::TakeManifest({src, dst});
    // A moved file no longer holds a move's source: the check below accepts any source's bytes.
    auto expectOnlyWholeFiles = [&](const char* when) {
        for (const std::string& path : RegularFiles(dst)) {
            const std::string name = fs::path(path).filename().string();
            if (platform::IsStagingName(name)) {
                continue;
            }
            EXPECT_EQ(contents.count(ReadAll(path)), 1u)
                << when << ": " << path << " is not a whole copy of any source";
        }
    };

    int killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int remaining = mode == kCopyModeCopy ? kFolders * kFilesPerFolder
                                                    : static_cast<int>(RegularFiles(src).size());
        if (remaining == 0) {
            break;
        }
        // A copied file takes some ten steps (opens, pieces of content, times, claim, flush,
        // deletion): kill somewhere among them.
        const int steps = std::uniform_int_distribution<int>(1, 8 * remaining)(random);
        int progress[2];
        ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(progress[0]);
            gProgressFd = progress[1];
            gStopAt = steps;
            ReportEachStep();
            RunJob(src, dst, mode);
            _exit(0);
        }
        ::close(progress[1]);
        // Either the child waits at its step, or the pipe closes because the run ended first.
        pollfd p{progress[0], POLLIN, 0};
        char byte;
        if (::poll(&p, 1, 120000) > 0) {
            (void)::read(progress[0], &byte, 1);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(progress[0]);
        killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : 0;
        expectOnlyWholeFiles("after a kill");
    }

    testing::Recorder rec;
    RunJob(src, dst, mode, rec);
    EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 0u);
    expectOnlyWholeFiles("after the last run");
    std::vector<std::string> leftovers;
    for (const std::string& path : RegularFiles(dst)) {
        if (platform::IsStagingName(fs::path(path).filename().string())) {
            leftovers.push_back(path);
        }
    }
    EXPECT_EQ(leftovers, std::vector<std::string>{}) << "unfinished copies left after the last run";
    const auto verdict =
        testing::CompareManifests(before, testing::TakeManifest({src, dst}), {dst});
    std::string details;
    for (const std::string& d : verdict.details) {
        details += d + "\n";
    }
    EXPECT_EQ(verdict.lost, 0) << details;
    EXPECT_EQ(verdict.overwritten, 0) << details;
    EXPECT_EQ(verdict.unknown, 0) << details;
    if (mode == kCopyModeCopy) {
        EXPECT_EQ(RegularFiles(src).size(), static_cast<std::size_t>(kFolders * kFilesPerFolder));
    } else {
        EXPECT_EQ(RegularFiles(src).size(), 0u);
        EXPECT_LE(verdict.duplicates, killed * kMostFilesPerBatch);
    }
    EXPECT_GE(killed, kRounds / 2) << "too few runs were still going when killed";
    std::cout << "[kill] " << scenario << ": " << killed << " runs killed, then one to the end; "
              << verdict.duplicates << " duplicates, " << rec.cleaned.size()
              << " folders held unfinished copies\n";
}

class KillTest : public ::testing::TestWithParam<Where> {};

TEST_P(KillTest, RunsKilledAtRandomPointsLoseAndDamageNothing) {
    const unsigned seed = Seed();
    std::cout << "[kill] seed " << seed << " (PELKANO_FAULT_SEED=" << seed << " repeats it)\n";
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("PELKANO_FAULT_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    for (int32_t mode : {kCopyModeCopy, kCopyModeCopyDelete, kCopyModeMove}) {
        KillAndRunAgain(GetParam(), mode, random);
    }
}

INSTANTIATE_TEST_SUITE_P(OnEachFileSystem, KillTest,
                         ::testing::Values(Where::kLocal, Where::kFat32, Where::kExfat),
                         [](const ::testing::TestParamInfo<Where>& param) {
                             return std::string(param.param == Where::kLocal   ? "Ext4AndTmpfs"
                                                : param.param == Where::kFat32 ? "Fat32"
                                                                               : "Exfat");
                         });

}  // namespace
}  // namespace pelkano
