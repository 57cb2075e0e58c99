// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "engine/journal/continuation.h"
#include "engine/journal/journal.h"
#include "engine/run/gather_run.h"
#include "engine/session/job_session.h"
#include "model/settings_file.h"
#include "platform/fs.h"
#include "platform/sys_calls.h"
#include "tests/fault/manifest.h"
#include "tests/support/image_mount.h"
#include "tests/support/process.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

namespace fs = std::filesystem;
using testing::Blob;
using testing::ImageMount;
using testing::Manifest;
using testing::ReadFile;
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

// Waits for the child's progress byte, or for its end, then kills it and reaps it; false when it
// could not be reaped. Closes progressFd.
bool KillAtItsStep(pid_t pid, int progressFd, int& status) {
    pollfd p{progressFd, POLLIN, 0};
    char byte;
    if (::poll(&p, 1, 120000) > 0 && ::read(progressFd, &byte, 1) < 0) {
        ADD_FAILURE() << "reading the child's progress";
    }
    ::kill(pid, SIGKILL);
    const bool reaped = ::waitpid(pid, &status, 0) == pid;
    ::close(progressFd);
    return reaped;
}

// Runs run in a child that stops before its file-system call numbered steps, kills it there (or
// reaps it when the run ended first) and gives its wait status; false when that failed.
bool RunKilledAtStep(long steps, const std::function<void()>& run, int& status) {
    int progress[2];
    if (::pipe2(progress, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(progress[0]);
        ::close(progress[1]);
        return false;
    }
    if (pid == 0) {
        ::close(progress[0]);
        gProgressFd = progress[1];
        gStopAt = steps;
        ReportEachStep();
        run();
        _exit(0);
    }
    ::close(progress[1]);
    return KillAtItsStep(pid, progress[0], status);
}

void RunJob(const std::string& src, const std::string& dst, int32_t mode,
            RunObserver& observer = IgnoredRunEvents(), bool companions = false) {
    JobTables tables;
    tables.parameters[kParamCopyMode] = mode;
    tables.parameters[kParamDelFolder] = 1;
    tables.AddFolder(src, 1);
    tables.targets()[0] = Target{5, 1, 6, 1, "IMG", "", dst};
    RunState state;
    RunOptions options = RunOptionsOf(tables);
    options.companions = companions;
    GatherRun search(tables, std::move(options), state, observer, std::make_unique<RealFileOps>());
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

enum class Where { kLocal, kFat32, kExfat };
const char* WhereName(Where w) {
    return w == Where::kLocal ? "ext4/tmpfs" : w == Where::kFat32 ? "FAT32" : "exFAT";
}
const char* ModeName(int32_t mode) {
    return mode == kCopyModeMove   ? "cross-device move"
           : mode == kCopyModeCopy ? "copy"
                                   : "copy+delete";
}
// The last part of a test's name: each file system and mode is run, or skipped, on its own.
std::string TestName(const char* where, int32_t mode) {
    return std::string(where) + (mode == kCopyModeMove   ? "_Move"
                                 : mode == kCopyModeCopy ? "_Copy"
                                                         : "_CopyDelete");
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

// With companions, some photos have a RAW beside them and some a sidecar, placed as groups.
void KillAndRunAgain(Where where, int32_t mode, std::mt19937& random, bool companions = false) {
    const std::string scenario =
        std::string(WhereName(where)) + ", " + ModeName(mode) + (companions ? ", companions" : "");
    SCOPED_TRACE(scenario);
    TempDir dir;
    std::unique_ptr<ImageMount> card;
    TmpfsFolder tmpfs;
    std::string dst = dir / "dst";
    if (where != Where::kLocal) {
        card = std::make_unique<ImageMount>(
            where == Where::kFat32 ? ImageMount::Kind::kFat32 : ImageMount::Kind::kExfat, 300);
        if (!card->mounted()) {
            GTEST_SKIP() << WhereName(where) << " not available: " << card->why();
        }
        dst = *card / "dst";
    } else if (mode == kCopyModeMove) {
        if (tmpfs.path().empty()) {
            GTEST_SKIP() << "no tmpfs at /dev/shm for a move across file systems";
        }
        dst = tmpfs.path() + "/dst";
    }
    const std::string src = dir / "src";
    std::set<std::string> contents;
    int total = 0;
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::vector<std::string> extensions{".jpg"};
            if (companions && i % 3 == 0) {
                extensions.push_back(".cr2");
            } else if (companions && i % 3 == 1) {
                extensions.push_back(".xmp");
            }
            for (const std::string& extension : extensions) {
                const unsigned n = static_cast<unsigned>(total++);
                const std::string bytes = Blob(n, kSmallest + (n * 7919u) % (72 * 1024));
                dir.Write("src/d" + std::to_string(f) + "/f" + std::to_string(i) + extension,
                          bytes);
                contents.insert(bytes);
            }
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
            EXPECT_EQ(contents.count(ReadFile(path)), 1u)
                << when << ": " << path << " is not a whole copy of any source";
        }
    };

    int killed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int remaining =
            mode == kCopyModeCopy ? total : static_cast<int>(RegularFiles(src).size());
        if (remaining == 0) {
            break;
        }
        // A copied file takes some ten steps (opens, pieces of content, times, claim, flush,
        // deletion): kill somewhere among them.
        const int steps = std::uniform_int_distribution<int>(1, 8 * remaining)(random);
        // Either the child waits at its step, or the pipe closes because the run ended first.
        int status = 0;
        ASSERT_TRUE(RunKilledAtStep(
            steps, [&] { RunJob(src, dst, mode, IgnoredRunEvents(), companions); }, status));
        killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : 0;
        expectOnlyWholeFiles("after a kill");
    }

    testing::Recorder rec;
    RunJob(src, dst, mode, rec, companions);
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
        EXPECT_EQ(RegularFiles(src).size(), static_cast<std::size_t>(total));
    } else {
        EXPECT_EQ(RegularFiles(src).size(), 0u);
        EXPECT_LE(verdict.duplicates, killed * kMostFilesPerBatch);
    }
    EXPECT_GE(killed, kRounds / 2) << "too few runs were still going when killed";
    std::cout << "[kill] " << scenario << ": " << killed << " runs killed, then one to the end; "
              << verdict.duplicates << " duplicates, " << rec.cleaned.size()
              << " folders held unfinished copies\n";
}

class KillTest : public ::testing::TestWithParam<std::tuple<Where, CopyMode, bool>> {};

TEST_P(KillTest, RunsKilledAtRandomPointsLoseAndDamageNothing) {
    const unsigned seed = Seed();
    std::cout << "[kill] seed " << seed << " (PELKANO_FAULT_SEED=" << seed << " repeats it)\n";
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("PELKANO_FAULT_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    KillAndRunAgain(std::get<0>(GetParam()), std::get<1>(GetParam()), random,
                    std::get<2>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(
    OnEachFileSystem, KillTest,
    ::testing::Combine(::testing::Values(Where::kLocal, Where::kFat32, Where::kExfat),
                       ::testing::Values(kCopyModeCopy, kCopyModeCopyDelete, kCopyModeMove),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Where, CopyMode, bool>>& param) {
        const Where where = std::get<0>(param.param);
        return TestName(where == Where::kLocal   ? "Ext4AndTmpfs"
                        : where == Where::kFat32 ? "Fat32"
                                                 : "Exfat",
                        std::get<1>(param.param)) +
               (std::get<2>(param.param) ? "_Companions" : "");
    });

// The promise: a job killed at any moment and started again, any number of times, ends with
// exactly the tree one uninterrupted run makes, and the same counter in Pelkano.ini; the runs
// then undone newest first, each undo whole, give back the card and the counter as they were
// before the first and leave nothing in the destination. The files are named by their moment and
// stem besides their number, so a continued run must give each file the name one uninterrupted
// run gives it. Each run is the runner's: the settings file read, killed runs continued, the
// journal kept, the walk, the settings saved; kills land between any two of its file-system
// calls. The uninterrupted run works on a copy of the same card, made alongside it, into a folder
// beside the destination.

// The runner's run of the job in dir, as pelkano-run makes it.
void RunJobAsRunner(const std::string& dir) {
    JobTables tables;
    FormValues form;
    if (LoadSettings(dir, tables, form) != LoadStatus::kLoaded) {
        _exit(4);
    }
    RunOptions options = PrepareRun(tables, form, false);
    RunObserver quiet;
    RunState state;
    JobSessionSetup setup{dir, JournalFolder()};
    setup.batchLimits = &kLimits;
    JobSession session(std::move(setup), state, quiet);
    if (session.Begin(tables, std::move(options))) {
        _exit(5);
    }
    session.Execute();
    const int32_t counter = session.End(tables);
    form.destination.counter = FormatNumber(counter);
    CollectSettings(tables, form, false);
    SaveSettings(dir, tables, form);
}

void WriteJob(const std::string& dir, const std::string& src, const std::string& dst, int32_t mode,
              bool companions = false) {
    fs::create_directories(dir);
    FILE* f = std::fopen((dir + "/Pelkano.ini").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = "[Parameter]\r\nTarget=0\r\nCopyMode=" + std::to_string(mode) +
                             "\r\nDelFolder=1\r\nExtMode=0\r\n" +
                             (companions ? "Companions=1\r\n" : "") + "[Strings]\r\nIMG\r\n" +
                             (companions ? "jpg;cr2" : "jpg") +
                             "\r\n[Folders]"
                             "\r\n1" +
                             src +
                             "\r\n[Target 0]\r\nPartition=5\r\nNumbering=1\r\nOrder=6\r\n"
                             "Init=1\r\nHead={YYYY}{MM}{DD}-{hh}{mm}{ss}_\r\n"
                             "Foot=_{name}\r\nFolder=" +
                             dst + "\r\n";
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// Every file and folder under root, by relative path: a file's content, "/" for a folder.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) {
        return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string relative = e.path().string().substr(root.size());
        out[relative] = e.is_directory() ? "/" : ReadFile(e.path().string());
    }
    return out;
}

std::string SavedCounter(const std::string& dir) {
    const std::string text = ReadFile(dir + "/Pelkano.ini");
    const std::size_t at = text.find("Init=");
    return at == std::string::npos ? "" : text.substr(at + 5, text.find('\r', at) - at - 5);
}

enum class Dest { kSameDevice, kExt4, kFat32, kExfat };

// The files of the promise's card: photos named P<i>.jpg in a few folders; with companions, some
// with a RAW beside them and sidecars of both spellings.
struct PromiseCard {
    bool companions = false;
    int folders = 3;
    int files = 7;
};

std::vector<std::string> PromiseNames(const PromiseCard& card, int i) {
    const std::string stem = "P" + std::to_string(i);
    if (!card.companions) {
        return {stem + ".jpg"};
    }
    switch (i % 3) {
        case 0:
            return {stem + ".cr2", stem + ".jpg"};
        case 1:
            return {stem + ".jpg", stem + ".xmp"};
        default:
            return {stem + ".cr2", stem + ".cr2.xmp", stem + ".jpg"};
    }
}

// Kills: at the given steps, one after the other (then one run to the end), or, when none are
// given, at random points of a few rounds.
void KilledJobEndsAsIfNeverKilled(Dest where, int32_t mode, std::mt19937& random,
                                  const PromiseCard& cardFiles = {},
                                  const std::vector<long>& killSteps = {},
                                  int* killedRuns = nullptr) {
    const char* whereName = where == Dest::kSameDevice ? "same device"
                            : where == Dest::kExt4     ? "ext4"
                            : where == Dest::kFat32    ? "FAT32"
                                                       : "exFAT";
    const std::string scenario = std::string(whereName) + ", " + ModeName(mode);
    SCOPED_TRACE(scenario);
    TempDir dir;
    std::unique_ptr<ImageMount> card;
    std::string dstRoot = dir / "out";
    if (where != Dest::kSameDevice) {
        card = std::make_unique<ImageMount>(where == Dest::kFat32   ? ImageMount::Kind::kFat32
                                            : where == Dest::kExfat ? ImageMount::Kind::kExfat
                                                                    : ImageMount::Kind::kExt4,
                                            64);
        if (!card->mounted()) {
            GTEST_SKIP() << whereName << " not available: " << card->why();
        }
        dstRoot = card->path();
    }
    // Journals of this scenario only.
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    // The card and its twin, made file by file alike so that both are walked in the same order.
    unsigned n = 0;
    for (int f = 0; f < cardFiles.folders; ++f) {
        for (int i = 0; i < cardFiles.files; ++i) {
            for (const std::string& name : PromiseNames(cardFiles, i)) {
                const std::string bytes = Blob(n, 8 * 1024 + (n * 7919u) % (40 * 1024));
                for (const char* side : {"card", "twin"}) {
                    const std::string rel =
                        std::string(side) + "/DCIM/d" + std::to_string(f) + "/" + name;
                    dir.Write(rel, bytes);
                    dir.SetMtime(rel, 1600000000 + 2 * n);  // even: FAT keeps 2-second steps
                }
                ++n;
            }
        }
    }
    const std::string job = dir / "job";
    const std::string twinJob = dir / "twinjob";
    const std::string dst = dstRoot + "/dst";
    const std::string twinDst = dstRoot + "/twin";
    fs::create_directories(dst);
    fs::create_directories(twinDst);
    WriteJob(job, dir / "card", dst, mode, cardFiles.companions);
    WriteJob(twinJob, dir / "twin", twinDst, mode, cardFiles.companions);
    const auto cardBefore = Tree(dir / "card");
    const std::string counterBefore = SavedCounter(job);

    // How many file-system calls a whole run makes: counted on a third copy of the card, so that
    // the kills spread over the whole run.
    long wholeRun = 0;
    {
        std::error_code ec;
        fs::copy(dir / "card", dir / "probe", fs::copy_options::recursive, ec);
        const std::string probeDst = dstRoot + "/probe";
        fs::create_directories(probeDst);
        WriteJob(dir / "probejob", dir / "probe", probeDst, mode, cardFiles.companions);
        int count[2];
        ASSERT_EQ(::pipe2(count, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(count[0]);
            gStopAt = LONG_MAX;
            ReportEachStep();
            RunJobAsRunner(dir / "probejob");
            if (::write(count[1], &gSteps, sizeof gSteps) != sizeof gSteps) {
                _exit(3);
            }
            _exit(0);
        }
        ::close(count[1]);
        ASSERT_EQ(::read(count[0], &wholeRun, sizeof wholeRun),
                  static_cast<ssize_t>(sizeof wholeRun));
        ::close(count[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        fs::remove_all(probeDst, ec);
    }

    int killed = 0;
    bool finished = false;  // a run went to its end: the job is done, nothing starts it again
    const int rounds = killSteps.empty() ? 5 : static_cast<int>(killSteps.size());
    for (int round = 0; round < rounds && !finished; ++round) {
        // Early rounds kill anywhere in a whole run; later ones sooner, as less is left to do.
        const long steps = !killSteps.empty()
                               ? killSteps[static_cast<std::size_t>(round)]
                               : std::uniform_int_distribution<long>(
                                     1, std::max(1L, wholeRun / (round + 1)))(random);
        int status = 0;
        ASSERT_TRUE(RunKilledAtStep(
            steps, [&] { RunJobAsRunner(job); }, status));
        const bool wasKilled = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        killed += wasKilled ? 1 : 0;
        finished = !wasKilled;
        ASSERT_TRUE(wasKilled || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    }
    // The last run goes to its end; the twin's one run is never interrupted.
    for (const std::string& which :
         finished ? std::vector<std::string>{twinJob} : std::vector<std::string>{job, twinJob}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RunJobAsRunner(which);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << which;
    }
    const auto made = Tree(dst);
    const auto expected = Tree(twinDst);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(made.size(), expected.size());
    for (const auto& [path, content] : expected) {
        const auto found = made.find(path);
        EXPECT_TRUE(found != made.end() && found->second == content)
            << path << (found == made.end() ? " is missing" : " holds other bytes");
    }
    for (const auto& [path, content] : made) {
        EXPECT_EQ(expected.count(path), 1u) << path << " is one the uninterrupted run did not make";
    }
    EXPECT_EQ(Tree(dir / "card"), Tree(dir / "twin")) << "the cards differ after the runs";
    EXPECT_EQ(SavedCounter(job), SavedCounter(twinJob));
    if (killedRuns != nullptr) {
        *killedRuns = killed;
    } else {
        EXPECT_GE(killed, 1) << "no run was still going when killed";
    }
    std::cout << "[promise] " << scenario << ": " << killed << " of " << rounds
              << " runs killed, then one to the end; " << made.size() << " entries as "
              << expected.size() << ", counter " << SavedCounter(job) << "\n";

    // The runner's undo of each run of the chain, newest first: each gives back its own part
    // whole, and the last leaves the card and the counter as they were before the first run.
    const std::size_t runs = RunsOf(JournalFolder(), JournalSettingsPath(job)).size();
    EXPECT_GE(runs, 1u);
    for (std::size_t i = 0; i < runs; ++i) {
        const testing::ProcessResult undo =
            testing::RunProcess(PELKANO_RUN, {"--dir", job, "--undo"});
        EXPECT_EQ(undo.status, 0) << "undo " << i + 1 << " of " << runs << ":\n" << undo.err;
    }
    EXPECT_EQ(testing::RunProcess(PELKANO_RUN, {"--dir", job, "--undo"}).status, 2)
        << "a run of the chain was not undone";
    EXPECT_EQ(Tree(dir / "card"), cardBefore) << "the card differs after the undo of the chain";
    EXPECT_EQ(Tree(dst), (std::map<std::string, std::string>{}))
        << "the destination holds files or folders of the runs";
    EXPECT_EQ(SavedCounter(job), counterBefore);
}

class PromiseTest : public ::testing::TestWithParam<std::tuple<Dest, CopyMode, bool>> {};

TEST_P(PromiseTest, AJobKilledAtRandomPointsEndsAsIfNeverKilled) {
    const unsigned seed = Seed();
    std::cout << "[promise] seed " << seed << " (PELKANO_FAULT_SEED=" << seed << " repeats it)\n";
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("PELKANO_FAULT_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string savedState = state != nullptr ? state : "";
    PromiseCard card;
    card.companions = std::get<2>(GetParam());
    KilledJobEndsAsIfNeverKilled(std::get<0>(GetParam()), std::get<1>(GetParam()), random, card);
    ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    OnEachFileSystem, PromiseTest,
    ::testing::Combine(::testing::Values(Dest::kSameDevice, Dest::kExt4, Dest::kFat32,
                                         Dest::kExfat),
                       ::testing::Values(kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Dest, CopyMode, bool>>& param) {
        const Dest where = std::get<0>(param.param);
        return TestName(where == Dest::kSameDevice ? "SameDevice"
                        : where == Dest::kExt4     ? "Ext4"
                        : where == Dest::kFat32    ? "Fat32"
                                                   : "Exfat",
                        std::get<1>(param.param)) +
               (std::get<2>(param.param) ? "_Companions" : "");
    });

// A group of companions killed between any two steps of its placement: the continued run gives
// the members still to place the number and suffix of those placed, as one run would.
class CompanionsKilledTest : public ::testing::TestWithParam<CopyMode> {};

TEST_P(CompanionsKilledTest, AGroupKilledAtEachStepEndsAsOneRunPlacesIt) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const std::string savedState = state != nullptr ? state : "";
    std::mt19937 unused;
    // One folder: P0.cr2 P0.jpg, P1.jpg P1.xmp, P2.cr2 P2.cr2.xmp P2.jpg.
    const PromiseCard card{true, 1, 3};
    int killed = 1;
    long step = 1;
    // Until a run is no longer killed: the step lies past its end.
    for (; killed > 0 && !HasFailure(); ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        KilledJobEndsAsIfNeverKilled(Dest::kSameDevice, GetParam(), unused, card, {step}, &killed);
    }
    EXPECT_GT(step, 20) << "a run of seven files ended within a few steps";
    ::setenv("XDG_STATE_HOME", savedState.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(EachMode, CompanionsKilledTest,
                         ::testing::Values(kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete),
                         [](const ::testing::TestParamInfo<CopyMode>& param) {
                             return TestName("SameDevice", param.param);
                         });

}  // namespace
}  // namespace pelkano
