// SPDX-License-Identifier: GPL-3.0-or-later
// Verified copies against a disk that lies: an ext4 file system on a loop device whose backing
// file lies on damaging_fs, which gives back every block holding a marker with a byte changed.
// What was written sits whole in the kernel's memory, so a check that reads the copy straight
// after writing it agrees; only a read from the storage sees the damage. With verification the
// marked file must fail and keep its source, and no copy of it may stay; without, the run deletes
// every source, as it always has.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

constexpr char kMarker[] = "PELKANO-DAMAGED-BLOCK-MARK-7f3a9c";

bool DeviceDiffers(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

// The lying disk, mounted at path(); taken down in the destructor, also when the test failed.
class DamagingDisk {
  public:
    DamagingDisk() {
        for (const char* tool : {DAMAGING_FS, "/usr/sbin/mkfs.ext4", "/usr/sbin/losetup",
                                 "/usr/bin/mount", "/usr/bin/umount", "/usr/bin/fusermount3"}) {
            if (::access(tool, X_OK) != 0) {
                why_ = std::string("missing ") + tool;
                return;
            }
        }
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 ||
            ::access("/dev/loop-control", R_OK | W_OK) != 0) {
            why_ = "needs root, /dev/fuse and loop devices";
            return;
        }
        dir_.MakeDirs("backing");
        dir_.MakeDirs("fuse");
        dir_.MakeDirs("disk");
        const std::string image = dir_ / "backing/image";
        dir_.Write("backing/image", "");
        if (::truncate(image.c_str(), 32 << 20) != 0 ||
            RunProcess("/usr/sbin/mkfs.ext4", {"-q", "-F", "-m", "0", image}).status != 0) {
            why_ = "cannot make the ext4 image";
            return;
        }
        if (RunProcess(DAMAGING_FS, {dir_ / "backing", dir_ / "fuse", kMarker}).status != 0 ||
            !WaitForMount(dir_ / "fuse")) {
            why_ = "cannot mount damaging_fs";
            return;
        }
        fuseMounted_ = true;
        const ProcessResult loop =
            RunProcess("/usr/sbin/losetup", {"-f", "--show", dir_ / "fuse/image"});
        if (loop.status != 0 || loop.out.empty()) {
            why_ = "no loop device: " + loop.err;
            return;
        }
        device_ = loop.out.substr(0, loop.out.find('\n'));
        const ProcessResult mount = RunProcess("/usr/bin/mount", {device_, dir_ / "disk"});
        if (mount.status != 0 || !DeviceDiffers(dir_ / "disk", dir_.path())) {
            why_ = "cannot mount the image: " + mount.err;
            return;
        }
        diskMounted_ = true;
    }
    ~DamagingDisk() {
        if (diskMounted_) {
            Retry("/usr/bin/umount", {dir_ / "disk"});
        }
        if (!device_.empty()) {
            RunProcess("/usr/sbin/losetup", {"-d", device_});
        }
        if (fuseMounted_) {
            Retry("/usr/bin/fusermount3", {"-u", dir_ / "fuse"});
        }
    }
    DamagingDisk(const DamagingDisk&) = delete;
    DamagingDisk& operator=(const DamagingDisk&) = delete;

    bool mounted() const { return diskMounted_; }
    const std::string& why() const { return why_; }
    std::string path() const { return dir_ / "disk"; }

  private:
    bool WaitForMount(const std::string& point) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!DeviceDiffers(point, dir_.path())) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // A mount may stay busy for a moment after its last user closed it.
    static void Retry(const std::string& program, const std::vector<std::string>& args) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (RunProcess(program, args).status != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::vector<std::string> lazy = args;
                lazy.insert(lazy.begin(), program.find("fusermount") != std::string::npos
                                              ? std::string("-z")
                                              : std::string("-l"));
                RunProcess(program, lazy);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    TempDir dir_;
    std::string device_;
    bool fuseMounted_ = false;
    bool diskMounted_ = false;
    std::string why_;
};

// A file's content as the storage gives it back: flushed, its cached pages dropped, then read.
std::string ReadFromTheDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "(cannot open)";
    }
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::string content;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

std::string LastLine(const std::string& text) {
    const std::size_t end = text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0);
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Photo(char fill, bool marked) {
    std::string content(200 * 1024, fill);
    if (marked) {
        // In every block of the file, wherever the file system puts it.
        for (std::size_t at = 100; at + sizeof kMarker < content.size(); at += 1024) {
            content.replace(at, sizeof kMarker - 1, kMarker);
        }
    }
    return content;
}

TEST(VerifiedCopy, ADiskThatGivesBackOtherBytesFailsTheMarkedFileAndKeepsItsSource) {
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "unverified");
        DamagingDisk disk;
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.why();
        }
        TempDir dir;
        const std::string names[] = {"a.jpg", "marked.jpg", "c.jpg"};
        const std::string contents[] = {Photo('a', false), Photo('m', true), Photo('c', false)};
        for (int i = 0; i < 3; ++i) {
            dir.Write("src/" + names[i], contents[i]);
        }
        const std::string dst = disk.path() + "/dst";
        ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
        dir.Write("Pelkano.ini", "[Parameter]\r\nTarget=0\r\nCopyMode=2\r\n" +
                                     std::string(verify ? "VerifyCopies=1\r\n" : "") +
                                     "[Strings]\r\nIGNORED\r\njpg\r\n[Folders]\r\n1" + dir / "src" +
                                     "\r\n[Target 0]\r\nFolder=" + dst + "\r\n");

        const ProcessResult r = RunProcess(PELKANO_RUN, {"--dir", dir.path()});

        if (verify) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("error: copy " + dir / "src/marked.jpg -> " + dst +
                                 "/marked.jpg: the copy read back from " + dst +
                                 " differs from what was read from the card"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("0 moved, 2 copied, 2 deleted, 0 trashed, 0 left, 1 failed"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("; 2 verified"), std::string::npos) << r.err;
            // The card (the search folder's file system, apart from the disk) is not to be
            // formatted, and the run's last line says why.
            EXPECT_NE(LastLine(r.err).find(" cannot be formatted yet: 1 failed"), std::string::npos)
                << r.err;
            // The marked file stays on the card, and no copy of it (named or not) on the disk.
            EXPECT_EQ(dir.Read("src/marked.jpg"), contents[1]);
            EXPECT_FALSE(dir.Exists("src/a.jpg"));
            EXPECT_FALSE(dir.Exists("src/c.jpg"));
            EXPECT_EQ(NamesIn(dst), (std::vector<std::string>{"a.jpg", "c.jpg"}));
        } else {
            // Today's behaviour: every source deleted, the run content, the copy damaged.
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(LastLine(r.err).find(" cannot be formatted yet: 3 not verified"),
                      std::string::npos)
                << r.err;
            for (const std::string& name : names) {
                EXPECT_FALSE(dir.Exists("src/" + name)) << name;
            }
            EXPECT_NE(ReadFromTheDisk(dst + "/marked.jpg"), contents[1]);
        }
        EXPECT_EQ(ReadFromTheDisk(dst + "/a.jpg"), contents[0]);
        EXPECT_EQ(ReadFromTheDisk(dst + "/c.jpg"), contents[2]);
    }
}

}  // namespace
}  // namespace pelkano
