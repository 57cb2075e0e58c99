// SPDX-License-Identifier: GPL-3.0-or-later
// The fault battery: runs under stress, each checked against a manifest (path, size, SHA-256) of
// every file taken before and after. In every scenario no content may be lost, no file that was in
// a destination before may be replaced, and the runner's report and exit status must tell the
// truth: each failure listed on standard error, the summary's count matching, exit status 1 exactly
// when something failed.
//
// Where the machine allows it, faults are real: a small tmpfs mounted in a private mount namespace
// (unshare -m) for a full disk, permission bits for unwritable folders (when the tests run as root,
// the runner runs as nobody through setpriv, since root ignores permission bits). Elsewhere, and
// for races that cannot be timed from outside (a name taken between the check and the claim, a file
// vanishing or growing at a chosen moment), the platform's fault seam injects them into a run made
// in this process exactly as pelkano-run makes it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "engine/journal/journal.h"
#include "engine/run/gather_run.h"
#include "engine/run/run_summary.h"
#include "engine/session/job_session.h"
#include "model/settings_file.h"
#include "platform/sys_calls.h"
#include "tests/fault/manifest.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace pelkano {
namespace {

namespace fs = std::filesystem;
using testing::Blob;
using testing::CompareManifests;
using testing::Manifest;
using testing::ManifestVerdict;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TakeManifest;
using testing::TempDir;

constexpr uid_t kNobody = 65534;

bool CanMountTmpfs() {
    static const bool can = [] {
        TempDir probe;
        probe.MakeDirs("m");
        const ProcessResult r = RunProcess(
            "/usr/bin/unshare",
            {"-m", "/bin/sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$1\"", "sh", probe / "m"});
        return r.status == 0;
    }();
    return can;
}

bool CanDropPrivileges() {
    return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0;
}

// What a run said: exit status, the failures it listed and the count its summary gave.
struct Outcome {
    int status = -1;
    std::string err;
    int errorLines = 0;
    long summaryFailed = -1;
};

Outcome FromProcess(const ProcessResult& r) {
    Outcome o;
    o.status = r.status;
    o.err = r.err;
    std::size_t start = 0;
    while (start < r.err.size()) {
        std::size_t end = r.err.find('\n', start);
        if (end == std::string::npos) {
            end = r.err.size();
        }
        if (r.err.compare(start, 7, "error: ") == 0) {
            ++o.errorLines;
        }
        start = end + 1;
    }
    // The summary: "..., N failed; M folders removed".
    const std::size_t at = r.err.rfind(" failed; ");
    if (at != std::string::npos) {
        std::size_t digits = at;
        while (digits > 0 && r.err[digits - 1] >= '0' && r.err[digits - 1] <= '9') {
            --digits;
        }
        if (digits < at) {
            o.summaryFailed = std::stol(r.err.substr(digits, at - digits));
        }
    }
    return o;
}

// The runner's failure rule and list, for runs made in this process: one error line per failure
// the run's summary counts.
class Tally : public RunSummary {
  public:
    Tally() : RunSummary(std::numeric_limits<std::size_t>::max()) {}
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const RunFailure& f : KeptFailures()) {
            out.push_back(f.path + ": " + std::string(FailureStepName(f.step)) + ": " +
                          f.error.message());
        }
        return out;
    }
};

// One scenario's folders: src (searched), dst (target 0), job (the settings file).
class Scene {
  public:
    Scene() {
        dir.MakeDirs("src");
        dir.MakeDirs("dst");
        dir.MakeDirs("job");
    }
    std::string src() const { return dir / "src"; }
    std::string dst() const { return dst_.empty() ? dir / "dst" : dst_; }
    std::string job() const { return dir / "job"; }
    void SetTargetFolder(std::string path) { dst_ = std::move(path); }

    void WriteJob(int copyMode, int numbering = 1, int partition = 0) const {
        dir.Write("job/Pelkano.ini",
                  "[Parameter]\r\nTarget=0\r\nCopyMode=" + std::to_string(copyMode) +
                      "\r\nDelFolder=1\r\nExtMode=0\r\n[Strings]\r\nIMG\r\njpg\r\n[Folders]\r\n1" +
                      src() + "\r\n[Target 0]\r\nPartition=" + std::to_string(partition) +
                      "\r\nNumbering=" + std::to_string(numbering) +
                      "\r\nOrder=6\r\nInit=1\r\nHead=IMG\r\nFolder=" + dst() + "\r\n");
    }

    void Snapshot() { before = TakeManifest(roots()); }
    ManifestVerdict Verdict() const {
        return CompareManifests(before, TakeManifest(roots()), {dst()});
    }
    std::vector<std::string> roots() const {
        std::vector<std::string> r{src()};
        if (dst().compare(0, src().size() + 1, src() + "/") != 0) {
            r.push_back(dst());
        }
        return r;
    }

    Outcome Run(const std::vector<std::string>& prefix = {},
                const std::vector<std::string>& env = {}) const {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {PELKANO_RUN, "--dir", job()});
        const std::string program = args.front();
        args.erase(args.begin());
        return FromProcess(RunProcess(program, args, env));
    }
    // The runner as nobody (root ignores permission bits); the whole tree becomes nobody's, and
    // the run keeps its journal there.
    Outcome RunUnprivileged() const {
        dir.MakeDirs("state");
        EXPECT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
        }
        return Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                   {"XDG_STATE_HOME=" + dir / "state"});
    }
    // pelkano-run's steps in this process, so that the fault seam reaches them.
    Outcome RunInProcess() const {
        JobTables tables;
        FormValues form;
        EXPECT_EQ(LoadSettings(job(), tables, form), LoadStatus::kLoaded);
        RunOptions options = PrepareRun(tables, form, false);
        RunState state;
        Tally tally;
        JobSession session({job(), dir / "journal"}, state, tally);
        EXPECT_FALSE(session.Begin(tables, std::move(options)));
        session.Execute();
        session.End(tables);
        Outcome o;
        const bool journalFailed = session.journal() != nullptr && session.journal()->status();
        o.status = tally.AnyFailure() || journalFailed ? 1 : 0;
        const std::vector<std::string> errors = tally.Errors();
        o.errorLines = static_cast<int>(errors.size());
        o.summaryFailed = static_cast<long>(tally.failures());
        for (const std::string& e : errors) {
            o.err += "error: " + e + "\n";
        }
        return o;
    }

    TempDir dir;
    Manifest before;

  private:
    std::string dst_;
};

void ExpectTruthful(const Outcome& o, int failures) {
    SCOPED_TRACE(o.err);
    EXPECT_EQ(o.errorLines, failures);
    EXPECT_EQ(o.summaryFailed, failures);
    EXPECT_EQ(o.status, failures > 0 ? 1 : 0);
}

void ExpectNothingLost(const ManifestVerdict& v) {
    std::string details;
    for (const std::string& d : v.details) {
        details += d + "\n";
    }
    EXPECT_EQ(v.lost, 0) << details;
    EXPECT_EQ(v.overwritten, 0) << details;
    EXPECT_EQ(v.unknown, 0) << details;
}

void Report(const std::string& scenario, const ManifestVerdict& v, const std::string& how) {
    std::cout << "[fault] " << scenario << " (" << how << "): lost " << v.lost << ", overwritten "
              << v.overwritten << ", duplicates " << v.duplicates << ", unknown " << v.unknown
              << "\n";
}

// The fault seam's state for in-process runs. Plain globals: the seam holds plain function
// pointers.
struct Injected {
    std::string dstPrefix;         // paths below it are the destination
    long spaceLeft = -1;           // bytes the destination still takes; -1 no limit
    bool crossDevice = false;      // renames into the destination fail with EXDEV
    int deny = 0;                  // errno for writes into the destination (EACCES), or 0
    std::string srcPrefix;         // for denying changes in the source folder
    int denySource = 0;            // errno for unlinks and renames out of the source folder
    std::string vanishName;        // this source disappears just before it is opened or moved
    std::string growName;          // this source grows ...
    std::string growPath;          // (full path)
    bool growDuringCopy = false;   // ... while its content is copied
    bool growBeforeFlush = false;  // ... after its copy, before the copies are flushed
    std::string stealName;         // a destination whose name is taken just before the claim
    std::set<int> dstFds;
    int growFd = -1;
};
Injected gInjected;
const platform::SysCalls& Real() {
    return platform::RealSysCalls();
}

bool IsDestination(int dirFd, const char* path) {
    if (dirFd != AT_FDCWD || gInjected.dstPrefix.empty()) {
        return false;
    }
    const std::string_view p(path);
    // The destination folder itself counts: unnamed copies are made in it (O_TMPFILE).
    return p.starts_with(gInjected.dstPrefix) ||
           (p.size() + 1 == gInjected.dstPrefix.size() && gInjected.dstPrefix.starts_with(p));
}

void Grow() {
    const int fd = ::open(gInjected.growPath.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "+grown", 6), 6);
    ::close(fd);
    gInjected.growName.clear();
}

void Steal(const char* path) {
    if (!gInjected.stealName.empty() &&
        std::string_view(path).ends_with("/" + gInjected.stealName)) {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "intruder", 8), 8);
        ::close(fd);
        gInjected.stealName.clear();
    }
}

int SeamOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (creates && IsDestination(dirFd, path)) {
        if (gInjected.deny != 0) {
            errno = gInjected.deny;
            return -1;
        }
        Steal(path);
        const int fd = Real().openat(dirFd, path, flags, mode);
        if (fd >= 0) {
            gInjected.dstFds.insert(fd);
        }
        return fd;
    }
    if ((flags & O_DIRECTORY) == 0 && gInjected.vanishName == path) {
        Real().unlinkat(dirFd, path, 0);
        gInjected.vanishName.clear();
    }
    const int fd = Real().openat(dirFd, path, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY) == 0 && gInjected.growName == path) {
        gInjected.growFd = fd;
    }
    return fd;
}
int SeamClose(int fd) {
    gInjected.dstFds.erase(fd);
    return Real().close(fd);
}
bool TakeSpace(int fd, std::size_t& len) {
    if (gInjected.dstFds.count(fd) == 0 || gInjected.spaceLeft < 0) {
        return true;
    }
    if (gInjected.spaceLeft == 0) {
        errno = ENOSPC;
        return false;
    }
    len = std::min<std::size_t>(len, static_cast<std::size_t>(gInjected.spaceLeft));
    gInjected.spaceLeft -= static_cast<long>(len);
    return true;
}
ssize_t SeamWrite(int fd, const void* buf, size_t len) {
    if (!TakeSpace(fd, len)) {
        return -1;
    }
    return Real().write(fd, buf, len);
}
ssize_t SeamCopyFileRange(int in, off64_t* inOff, int out, off64_t* outOff, size_t len,
                          unsigned flags) {
    if (in == gInjected.growFd && gInjected.growDuringCopy && !gInjected.growName.empty()) {
        Grow();
    }
    if (!TakeSpace(out, len)) {
        return -1;
    }
    return Real().copy_file_range(in, inOff, out, outOff, len, flags);
}
int SeamRenameat2(int oldDir, const char* oldPath, int newDir, const char* newPath,
                  unsigned flags) {
    if (gInjected.vanishName == oldPath) {
        Real().unlinkat(oldDir, oldPath, 0);
        gInjected.vanishName.clear();
    }
    if (IsDestination(newDir, newPath)) {
        if (gInjected.deny != 0 || gInjected.denySource != 0) {
            errno = gInjected.deny != 0 ? gInjected.deny : gInjected.denySource;
            return -1;
        }
        if (gInjected.crossDevice) {
            errno = EXDEV;
            return -1;
        }
        Steal(newPath);
    }
    return Real().renameat2(oldDir, oldPath, newDir, newPath, flags);
}
// An unnamed copy gets its final name by a link.
int SeamLinkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags) {
    if (IsDestination(newDir, newPath)) {
        if (gInjected.deny != 0) {
            errno = gInjected.deny;
            return -1;
        }
        Steal(newPath);
    }
    return Real().linkat(oldDir, oldPath, newDir, newPath, flags);
}
int SeamUnlinkat(int dirFd, const char* path, int flags) {
    if (gInjected.denySource != 0 && dirFd != AT_FDCWD) {
        errno = gInjected.denySource;
        return -1;
    }
    return Real().unlinkat(dirFd, path, flags);
}
int SeamMkdirat(int dirFd, const char* path, mode_t mode) {
    if (gInjected.deny != 0 && IsDestination(dirFd, path)) {
        errno = gInjected.deny;
        return -1;
    }
    return Real().mkdirat(dirFd, path, mode);
}
int SeamSyncfs(int fd) {
    if (gInjected.growBeforeFlush && !gInjected.growName.empty()) {
        Grow();
    }
    return Real().syncfs(fd);
}

// Installs the seam for one in-process run and clears its state afterwards.
class Seam {
  public:
    Seam() {
        gInjected = Injected{};
        platform::SysCalls& s = platform::Sys();
        s.openat = SeamOpenat;
        s.close = SeamClose;
        s.write = SeamWrite;
        s.copy_file_range = SeamCopyFileRange;
        s.renameat2 = SeamRenameat2;
        s.linkat = SeamLinkat;
        s.unlinkat = SeamUnlinkat;
        s.mkdirat = SeamMkdirat;
        s.syncfs = SeamSyncfs;
    }
    ~Seam() { gInjected = Injected{}; }

  private:
    platform::ScopedSysCalls restore_;
};

// ---------------------------------------------------------------------------------------------

const char* ModeName(int copyMode) {
    return copyMode == kCopyModeMove ? "move" : copyMode == kCopyModeCopy ? "copy" : "copy+delete";
}

TEST(FaultBattery, DestinationDiskFullMidwayThroughCopiesAndCrossDeviceMoves) {
    // Eight files of 256 KiB into a destination of 1 MiB that already holds one file: some fit,
    // the copy that meets the full disk fails and leaves nothing behind, and every later one fails
    // too. Moves are across file systems, so they copy as well.
    for (int copyMode : {kCopyModeCopy, kCopyModeMove, kCopyModeCopyDelete}) {
        SCOPED_TRACE(ModeName(copyMode));
        Scene s;
        for (int i = 0; i < 8; ++i) {
            s.dir.Write(
                "src/" + std::string(i < 4 ? "a/" : "b/") + "f" + std::to_string(i) + ".jpg",
                Blob(i, 256 * 1024 - 100));
        }
        s.dir.Write("dst/IMG000001.jpg", Blob(99, 100 * 1024));  // in the way of the first name
        s.WriteJob(copyMode);
        s.Snapshot();
        Outcome o;
        std::string how;
        if (CanMountTmpfs()) {
            how = "tmpfs of 1 MiB";
            s.dir.MakeDirs("mnt");
            s.SetTargetFolder(s.dir / "mnt");
            s.WriteJob(copyMode);
            // The destination's files go onto the small file system before the run and come back
            // to dst afterwards, where the manifests look.
            o = FromProcess(RunProcess(
                "/usr/bin/unshare",
                {"-m", "/bin/sh", "-c",
                 "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 99; cp -a \"$2/.\" \"$1/\"; "
                 "\"$3\" --dir \"$4\"; status=$?; cp -a \"$1/.\" \"$2/\"; exit $status",
                 "sh", s.dir / "mnt", s.dir / "dst", PELKANO_RUN, s.job()}));
            s.SetTargetFolder({});
        } else {
            how = "fault seam, 1 MiB";
            Seam seam;
            gInjected.dstPrefix = s.dst() + "/";
            gInjected.spaceLeft = 1024 * 1024 - 100 * 1024;
            gInjected.crossDevice = true;
            o = s.RunInProcess();
        }
        const ManifestVerdict v = s.Verdict();
        Report(std::string("disk full, ") + ModeName(copyMode), v, how);
        ExpectNothingLost(v);
        EXPECT_GE(o.errorLines, 4);
        EXPECT_LE(o.errorLines, 6);
        EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
        ExpectTruthful(o, o.errorLines);
        // Every file whose copy failed is still in its source folder.
        int left = 0;
        for (const auto& e : fs::recursive_directory_iterator(s.src())) {
            left += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(left, copyMode == kCopyModeCopy ? 8 : o.errorLines);
    }
}

// Runs s with its destination (or source) folder unwritable: through permission bits when they
// bind, else through the seam.
Outcome RunWithFolderUnwritable(Scene& s, const std::string& folder, bool isDestination,
                                std::string& how) {
    if (::geteuid() != 0 || CanDropPrivileges()) {
        how = ::geteuid() == 0 ? "permission bits, run as nobody via setpriv" : "permission bits";
        const bool asNobody = ::geteuid() == 0;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_directory()) {
                ::chmod(e.path().c_str(), 0555);
            }
        }
        ::chmod(folder.c_str(), 0555);
        Outcome o = asNobody ? s.RunUnprivileged() : s.Run();
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_directory()) {
                ::chmod(e.path().c_str(), 0755);
            }
        }
        ::chmod(folder.c_str(), 0755);
        return o;
    }
    how = "fault seam, EACCES";
    Seam seam;
    gInjected.dstPrefix = s.dst() + "/";
    if (isDestination) {
        gInjected.deny = EACCES;
    } else {
        gInjected.denySource = EACCES;
    }
    return s.RunInProcess();
}

TEST(FaultBattery, UnwritableDestinationOrSourceFolders) {
    struct Case {
        bool destination;  // else the source folder is unwritable
        int copyMode;
        int failures;  // of 3 files
        int duplicates;
    };
    const Case cases[] = {
        {true, kCopyModeMove, 3, 0},        {true, kCopyModeCopy, 3, 0},
        {true, kCopyModeCopyDelete, 3, 0},  {false, kCopyModeMove, 3, 0},
        {false, kCopyModeCopyDelete, 3, 3},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.destination ? "destination" : "source") +
                                 " not writable, " + ModeName(c.copyMode);
        SCOPED_TRACE(name);
        Scene s;
        s.dir.Write("src/one.jpg", Blob(1, 5000));
        s.dir.Write("src/sub/two.jpg", Blob(2, 7000));
        s.dir.Write("src/sub/three.jpg", Blob(3, 1));
        s.dir.Write("dst/IMG000001.jpg", Blob(4, 300));
        s.WriteJob(c.copyMode);
        s.Snapshot();
        std::string how;
        const Outcome o =
            RunWithFolderUnwritable(s, c.destination ? s.dst() : s.src(), c.destination, how);
        const ManifestVerdict v = s.Verdict();
        Report(name, v, how);
        ExpectNothingLost(v);
        EXPECT_EQ(v.duplicates, c.duplicates);
        EXPECT_NE(o.err.find("ermission denied"), std::string::npos) << o.err;
        ExpectTruthful(o, c.failures);
    }
}

TEST(FaultBattery, SourcesThatVanishOrGrowDuringTheRun) {
    enum Event { kVanish, kGrowDuringCopy, kGrowBeforeFlush };
    struct Case {
        const char* name;
        Event event;
        int copyMode;
        bool crossDevice;
        int failures;
    };
    const Case cases[] = {
        {"vanishes, move", kVanish, kCopyModeMove, false, 1},
        {"vanishes, copy+delete", kVanish, kCopyModeCopyDelete, false, 1},
        {"grows while copied, copy", kGrowDuringCopy, kCopyModeCopy, false, 0},
        {"grows while copied, copy+delete", kGrowDuringCopy, kCopyModeCopyDelete, false, 1},
        {"grows after its copy, copy+delete", kGrowBeforeFlush, kCopyModeCopyDelete, false, 1},
        {"grows after its copy, cross-device move", kGrowBeforeFlush, kCopyModeMove, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.dir.Write("src/a.jpg", Blob(1, 3000));
        s.dir.Write("src/b.jpg", Blob(2, 200000));
        s.dir.Write("src/c.jpg", Blob(3, 10));
        s.WriteJob(c.copyMode);
        s.Snapshot();
        const std::string grown = Blob(2, 200000) + "+grown";
        if (c.event == kGrowDuringCopy) {
            // The content that must survive is the grown one; the copy may well hold it.
            s.before[s.dir / "src/b.jpg"] = {grown.size(), testing::Sha256Hex(grown)};
        } else if (c.event == kGrowBeforeFlush) {
            // Both must survive: the copy holds the first, the kept source the grown one.
            s.before[s.dir / "src/b.jpg (grown)"] = {grown.size(), testing::Sha256Hex(grown)};
        } else {
            s.before.erase(s.dir / "src/b.jpg");  // gone by another hand: not the run's loss
        }
        Outcome o;
        {
            Seam seam;
            gInjected.dstPrefix = s.dst() + "/";
            gInjected.crossDevice = c.crossDevice;
            if (c.event == kVanish) {
                gInjected.vanishName = "b.jpg";
            } else {
                gInjected.growName = "b.jpg";
                gInjected.growPath = s.dir / "src/b.jpg";
                gInjected.growDuringCopy = c.event == kGrowDuringCopy;
                gInjected.growBeforeFlush = c.event == kGrowBeforeFlush;
            }
            o = s.RunInProcess();
        }
        const ManifestVerdict v = s.Verdict();
        Report(std::string("source ") + c.name, v, "fault seam");
        ExpectNothingLost(v);
        ExpectTruthful(o, c.failures);
        if (c.failures > 0) {
            EXPECT_NE(o.err.find("/src/b.jpg"), std::string::npos) << o.err;
        }
    }
}

TEST(FaultBattery, ADestinationNameTakenBetweenTheCheckAndTheClaim) {
    for (int copyMode : {kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete}) {
        SCOPED_TRACE(ModeName(copyMode));
        Scene s;
        s.dir.Write("src/photo.jpg", Blob(1, 4000));
        s.WriteJob(copyMode, /*numbering=*/0);
        s.Snapshot();
        Outcome o;
        {
            Seam seam;
            gInjected.dstPrefix = s.dst() + "/";
            gInjected.stealName = "photo.jpg";
            o = s.RunInProcess();
        }
        // The intruder came after the first manifest: it must be there, untouched.
        EXPECT_EQ(s.dir.Read("dst/photo.jpg"), "intruder");
        EXPECT_EQ(s.dir.Read("dst/photo[0].jpg"), Blob(1, 4000));
        Manifest after = TakeManifest(s.roots());
        after.erase(s.dir / "dst/photo.jpg");
        const ManifestVerdict v = CompareManifests(s.before, after, {s.dst()});
        Report(std::string("name taken before the claim, ") + ModeName(copyMode), v, "fault seam");
        ExpectNothingLost(v);
        ExpectTruthful(o, 0);
    }
}

pid_t Spawn(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(FaultBattery, CopyDeleteRunKilledAtRandomPointsThenRunAgain) {
    Scene s;
    for (int i = 0; i < 48; ++i) {
        s.dir.Write("src/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".jpg",
                    Blob(i, 256 * 1024 + static_cast<std::size_t>(i)));
    }
    s.dir.Write("dst/000000/IMG000001.jpg", Blob(1000, 999));
    s.WriteJob(kCopyModeCopyDelete, 1, 10);
    s.Snapshot();
    // PELKANO_FAULT_SEED=<n> repeats the kill times of an earlier run.
    const char* given = std::getenv("PELKANO_FAULT_SEED");
    const unsigned seed =
        given != nullptr
            ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
            : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() &
                                    0xffffff);
    std::cout << "[fault] SIGKILL seed " << seed << " (PELKANO_FAULT_SEED=" << seed
              << " repeats it)\n";
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("PELKANO_FAULT_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayUs(0, 120000);
    int killed = 0;  // runs the signal ended, not ones that had ended on their own
    for (int round = 0; round < 12; ++round) {
        const pid_t pid = Spawn({PELKANO_RUN, "--dir", s.job()});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 1 : 0;
    }
    EXPECT_GT(killed, 0) << "no run was killed while it ran: the scenario tested nothing";
    const Outcome last = s.Run();
    const ManifestVerdict v = s.Verdict();
    std::cout << "[fault] SIGKILL: " << killed << " of 12 runs killed, then one to the end\n";
    Report("copy+delete killed at random points, run again", v, "SIGKILL");
    std::string details;
    for (const std::string& d : v.details) {
        details += d + "\n";
    }
    EXPECT_EQ(v.lost, 0) << details;
    EXPECT_EQ(v.overwritten, 0) << details;
    ExpectTruthful(last, 0);
    // The last run finished the job: no source is left.
    int left = 0;
    for (const auto& e : fs::recursive_directory_iterator(s.src())) {
        left += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(left, 0);
    ::testing::Test::RecordProperty("duplicates", v.duplicates);
    ::testing::Test::RecordProperty("partial_copies_left", v.unknown);
}

// ---------------------------------------------------------------------------------------------
// The names in folder (not below it), sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The journal's file running out of room, for runs made in this process: a file system without
// fallocate, so that every journal line is one positioned write, which the seam refuses with
// ENOSPC from a chosen line on (a full disk refuses everything after that, too).

struct JournalRoom {
    int fd = -1;                 // the journal file, once open
    int placesAllowed = 0;       // "move" and "copy" lines written before the disk fills
    bool allowThatLine = false;  // the next place line still fits; only its outcome does not
    int places = 0;
    bool full = false;
};
JournalRoom gJournalRoom;

int JournalOpenat(int dirFd, const char* path, int flags, mode_t mode) {
    const int fd = Real().openat(dirFd, path, flags, mode);
    if (fd >= 0 && std::string_view(path).ends_with(".journal")) {
        gJournalRoom.fd = fd;
    }
    return fd;
}
int JournalClose(int fd) {
    if (fd == gJournalRoom.fd) {
        gJournalRoom.fd = -1;
    }
    return Real().close(fd);
}
int JournalFallocate(int fd, int mode, off_t offset, off_t length) {
    if (fd == gJournalRoom.fd) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Real().fallocate(fd, mode, offset, length);
}
ssize_t JournalPwrite(int fd, const void* buf, size_t len, off_t offset) {
    if (fd == gJournalRoom.fd && !gJournalRoom.full) {
        const std::string_view line(static_cast<const char*>(buf), len);
        if (line.find("\tmove\t") != std::string_view::npos ||
            line.find("\tcopy\t") != std::string_view::npos) {
            if (gJournalRoom.places == gJournalRoom.placesAllowed && !gJournalRoom.allowThatLine) {
                gJournalRoom.full = true;
            }
            ++gJournalRoom.places;
        } else if (gJournalRoom.places > gJournalRoom.placesAllowed) {
            gJournalRoom.full = true;
        }
    }
    if (fd == gJournalRoom.fd && gJournalRoom.full) {
        errno = ENOSPC;
        return -1;
    }
    return Real().pwrite(fd, buf, len, offset);
}

TEST(FaultBattery, AJournalThatRunsOutOfRoomMidwayRefusesTheFilesItCannotRecord) {
    constexpr int kFiles = 5;
    constexpr int kRecorded = 2;  // files whose lines fit before the disk fills
    struct Case {
        int copyMode;
        bool placeLineFits;  // the next file's first line fits, only its outcome does not
    };
    const Case cases[] = {
        {kCopyModeMove, false},
        {kCopyModeMove, true},
        {kCopyModeCopy, false},
        {kCopyModeCopy, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ModeName(c.copyMode)) +
                     (c.placeLineFits ? ", outcome line refused" : ", first line refused"));
        Scene s;
        for (int i = 0; i < kFiles; ++i) {
            s.dir.Write("src/f" + std::to_string(i) + ".jpg", Blob(i, 1000 + i));
        }
        s.WriteJob(c.copyMode);
        s.Snapshot();

        JobTables tables;
        FormValues form;
        ASSERT_EQ(LoadSettings(s.job(), tables, form), LoadStatus::kLoaded);
        RunOptions options = PrepareRun(tables, form, false);
        Tally tally;
        std::shared_ptr<JournalWriter> journal;
        {
            platform::ScopedSysCalls restore;
            gJournalRoom = JournalRoom{};
            gJournalRoom.placesAllowed = kRecorded;
            gJournalRoom.allowThatLine = c.placeLineFits;
            platform::SysCalls& sys = platform::Sys();
            sys.openat = JournalOpenat;
            sys.close = JournalClose;
            sys.fallocate = JournalFallocate;
            sys.pwrite = JournalPwrite;
            std::unique_ptr<FileOps> ops = std::make_unique<RealFileOps>();
            ASSERT_FALSE(StartRunJournal(JournalFolder(), s.job(), tables, options.copyMode, ops,
                                         journal, {}));
            RunState state;
            GatherRun run(tables, std::move(options), state, tally, std::move(ops));
            run.Execute();
        }
        ASSERT_TRUE(gJournalRoom.full) << "the journal never ran out of room";

        // What the runner reports: the journal's failure, and one failure for each file refused.
        EXPECT_EQ(journal->status().value(), ENOSPC) << journal->status().message();
        const int placed = kRecorded + (c.placeLineFits ? 1 : 0);
        EXPECT_EQ(tally.failures(), static_cast<std::size_t>(kFiles - placed));
        for (const std::string& e : tally.Errors()) {
            EXPECT_NE(e.find(std::strerror(ENOSPC)), std::string::npos) << e;
        }

        // Nothing lost: the refused files are where they were, the others in the destination.
        const ManifestVerdict v = s.Verdict();
        ExpectNothingLost(v);
        EXPECT_EQ(NamesIn(s.dst()).size(), static_cast<std::size_t>(placed));
        EXPECT_EQ(NamesIn(s.src()).size(),
                  static_cast<std::size_t>(c.copyMode == kCopyModeCopy ? kFiles : kFiles - placed));

        // The journal holds what fitted: every file placed is recorded as begun, and done where
        // its outcome line fitted, so that an undo finds it.
        RunJournal recorded;
        std::string error;
        ASSERT_FALSE(ReadJournal(journal->path(), recorded, error)) << error;
        int begun = 0;
        int done = 0;
        for (const JournalEntry& e : recorded.entries) {
            if (e.op != JournalOp::kMove && e.op != JournalOp::kCopy) {
                continue;
            }
            ++begun;
            done += e.outcome == OpOutcome::kDone ? 1 : 0;
            EXPECT_TRUE(fs::exists(e.destination)) << e.destination;
        }
        EXPECT_EQ(begun, placed);
        EXPECT_EQ(done, kRecorded);
    }
}

// ---------------------------------------------------------------------------------------------
// The settings file's save at the run's end refused: the runner says so and exits 1, the old
// file stays whole, no temporary file is left beside it, and the run's files are where it put
// them.

// Three files to move, the job written and the scene's manifest taken: the settings file's text
// before the run.
std::string MoveThreeFiles(Scene& s) {
    for (int i = 0; i < 3; ++i) {
        s.dir.Write("src/f" + std::to_string(i) + ".jpg", Blob(i, 2000));
    }
    s.WriteJob(kCopyModeMove);
    const std::string before = s.dir.Read("job/Pelkano.ini");
    s.Snapshot();
    return before;
}

void ExpectSaveRefusedReported(const Scene& s, const Outcome& o, const std::string& before,
                               const std::string& after, const std::vector<std::string>& listing) {
    SCOPED_TRACE(o.err);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("error: cannot save "), std::string::npos);
    EXPECT_EQ(after, before);
    // The job's lock file may stay beside it; a temporary file may not.
    std::vector<std::string> left = listing;
    std::erase(left, "Pelkano.ini.lock");
    EXPECT_EQ(left, std::vector<std::string>{"Pelkano.ini"});
    ExpectNothingLost(s.Verdict());
    EXPECT_EQ(NamesIn(s.dst()).size(), 3u);
}

TEST(FaultBattery, ASettingsSaveWithoutRoomLeavesTheOldFileAndFailsTheRun) {
    if (!CanMountTmpfs()) {
        GTEST_SKIP() << "no private tmpfs mounts here (unshare -m as root)";
    }
    Scene s;
    const std::string before = MoveThreeFiles(s);
    s.dir.MakeDirs("mnt");
    // The job's folder on a small file system filled to the last block, then emptied of the
    // filler so that the listing shows what the run left there.
    const Outcome o = FromProcess(RunProcess(
        "/usr/bin/unshare",
        {"-m", "/bin/sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; cp \"$2/Pelkano.ini\" \"$1/\"; "
         "dd if=/dev/zero of=\"$1/fill\" bs=4096 2>/dev/null; \"$3\" --dir \"$1\"; status=$?; "
         "rm \"$1/fill\"; ls -A \"$1\" > \"$2/listing\"; cp \"$1/Pelkano.ini\" \"$2/after\"; "
         "exit $status",
         "sh", s.dir / "mnt", s.job(), PELKANO_RUN}));
    ASSERT_NE(o.status, 99) << "mount failed";
    std::vector<std::string> listing;
    std::istringstream names(s.dir.Read("job/listing"));
    for (std::string name; std::getline(names, name);) {
        listing.push_back(name);
    }
    EXPECT_NE(o.err.find(std::strerror(ENOSPC)), std::string::npos) << o.err;
    ExpectSaveRefusedReported(s, o, before, s.dir.Read("job/after"), listing);
}

TEST(FaultBattery, ASettingsSaveInAFolderWithoutWritePermissionLeavesTheOldFileAndFailsTheRun) {
    if (::geteuid() == 0 && !CanDropPrivileges()) {
        GTEST_SKIP() << "running as root without setpriv: permission bits do not bind";
    }
    Scene s;
    const std::string before = MoveThreeFiles(s);
    ASSERT_EQ(::chmod(s.job().c_str(), 0555), 0);
    const Outcome o = ::geteuid() == 0 ? s.RunUnprivileged() : s.Run();
    ASSERT_EQ(::chmod(s.job().c_str(), 0755), 0);
    EXPECT_NE(o.err.find(std::strerror(EACCES)), std::string::npos) << o.err;
    ExpectSaveRefusedReported(s, o, before, s.dir.Read("job/Pelkano.ini"), NamesIn(s.job()));
}

TEST(FaultBattery, SettingsFileKilledWhileSavedIsAlwaysTheOldOrTheNew) {
    TempDir dir;
    // Version k of the file: target 0's counter at k, its folder of a length that varies with k.
    struct Version {
        explicit Version(int k) {
            ApplyLoadedValues(tables, form);
            form.destination.counter = std::to_string(k);
            form.destination.folder = "/dst/" + std::string(static_cast<std::size_t>(k % 50), 'x');
            CollectSettings(tables, form, false);
        }
        JobTables tables;
        FormValues form;
    };
    auto bytes = [](int k) {
        const Version v(k);
        return WriteSettingsText(v.tables, v.form);
    };
    // Kills land anywhere within the first few saves: how long one takes here (flushes to disk
    // dominate) sets the range.
    const auto start = std::chrono::steady_clock::now();
    {
        const Version v(0);
        ASSERT_FALSE(SaveSettings(dir.path(), v.tables, v.form));
    }
    const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayUs(0, static_cast<int>(oneSave.count()) * 4 + 1000);
    int last = 0;
    for (int round = 0; round < 60; ++round) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int k = last + 1;; ++k) {
                const Version v(k);
                SaveSettings(dir.path(), v.tables, v.form);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);  // it saves until killed
        const std::string now = dir.Read("Pelkano.ini");
        JobTables tables;
        FormValues form;
        ReadSettingsText(now, tables, form);
        const int k = tables.targets()[0].counter;
        ASSERT_GE(k, last);
        ASSERT_EQ(now, bytes(k)) << "round " << round;  // a whole version, never a mix
        last = k;
    }
    int leftovers = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        leftovers += e.path().filename() != "Pelkano.ini" ? 1 : 0;
    }
    std::cout << "[fault] settings save killed 60 times: every file whole, " << last
              << " versions saved, " << leftovers << " temporary files left by killed saves\n";
    EXPECT_GT(last, 0) << "no save ended before its kill: the kills never met a rename";
    // The next save removes what killed saves left.
    {
        const Version v(last + 1);
        ASSERT_FALSE(SaveSettings(dir.path(), v.tables, v.form));
    }
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        after.push_back(e.path().filename());
    }
    EXPECT_EQ(after, std::vector<std::string>{"Pelkano.ini"});
}

TEST(FaultBattery, NamesWithLineBreaksInvalidUtf8AndTheLongestNames) {
    Scene s;
    const std::string longName = std::string(251, 'n') + ".jpg";  // 255 bytes
    const std::string names[] = {"cr\rname.jpg", "lf\nname.jpg", "bad\xff\xfe.jpg",
                                 "\xe5\x86\x99\xe7\x9c\x9f.jpg", longName};
    int i = 0;
    for (const std::string& n : names) {
        s.dir.Write("src/" + n, Blob(i++, 100));
    }
    s.dir.Write("src/sub/" + longName, Blob(i++, 200));
    // The second long name clashes, and its "[0]" would pass the 255 bytes ext4 takes: that name
    // is cut before its suffix, and the file goes there.
    s.WriteJob(kCopyModeMove, /*numbering=*/0);
    s.Snapshot();
    const Outcome o = s.Run();
    const ManifestVerdict v = s.Verdict();
    Report("CR, LF, invalid UTF-8 and 255-byte names", v, "real");
    ExpectNothingLost(v);
    ExpectTruthful(o, 0);
    for (const std::string& n : names) {
        EXPECT_TRUE(s.dir.Exists("dst/" + n)) << n;
    }
    EXPECT_TRUE(s.dir.Exists("dst/" + std::string(248, 'n') + "[0].jpg"));
    EXPECT_FALSE(s.dir.Exists("src/" + longName));
    EXPECT_FALSE(s.dir.Exists("src/sub/" + longName));
}

TEST(FaultBattery, SymbolicLinkLoopsEnd) {
    Scene s;
    s.dir.Write("src/a/one.jpg", Blob(1, 10));
    s.dir.Write("src/a/b/two.jpg", Blob(2, 20));
    fs::create_directory_symlink("..", s.dir / "src/a/b/up");
    fs::create_directory_symlink(".", s.dir / "src/self");
    fs::create_directory_symlink(s.dir / "src", s.dir / "src/a/root");
    s.WriteJob(kCopyModeCopy);
    s.Snapshot();
    const Outcome o = s.Run();
    const ManifestVerdict v = s.Verdict();
    Report("symbolic-link loop", v, "real");
    ExpectNothingLost(v);
    ExpectTruthful(o, 0);
    EXPECT_EQ(v.duplicates, 2);  // each file copied once, however many ways lead to it
    EXPECT_NE(o.err.find("passed over"), std::string::npos) << o.err;
}

TEST(FaultBattery, ATargetFolderInsideASearchFolder) {
    for (int copyMode : {kCopyModeMove, kCopyModeCopy, kCopyModeCopyDelete}) {
        SCOPED_TRACE(ModeName(copyMode));
        Scene s;
        s.SetTargetFolder(s.dir / "src/sorted");
        s.dir.Write("src/sorted/IMG000001.jpg", Blob(100, 50));
        for (int i = 0; i < 5; ++i) {
            s.dir.Write("src/in/f" + std::to_string(i) + ".jpg", Blob(i, 1000));
        }
        s.WriteJob(copyMode, 1, 2);
        s.Snapshot();
        const Outcome o = s.Run();
        const ManifestVerdict v = s.Verdict();
        Report(std::string("target inside a search folder, ") + ModeName(copyMode), v, "real");
        ExpectNothingLost(v);
        ExpectTruthful(o, 0);
        EXPECT_EQ(v.duplicates, copyMode == kCopyModeCopy ? 5 : 0);
        int placed = 0;
        for (const auto& e : fs::recursive_directory_iterator(s.dst())) {
            placed += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(placed, 6);  // each file placed once, none met again
    }
}

}  // namespace
}  // namespace pelkano
