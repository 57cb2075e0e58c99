// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/image_mount.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/process.h"

namespace pelkano::testing {

// Makes a file system in an image file and mounts it in the constructor, then unmounts it in the
// destructor. The constructor picks the tools for the kind, checks devices and programs, sizes the
// image, formats it, mounts it and looks at the result. The first step that fails stores its
// reason through Fail and returns, which leaves an object that is not mounted instead of throwing.
const char* ImageMount::Name(Kind kind) {
    switch (kind) {
        case Kind::kFat32:
            return "FAT32";
        case Kind::kExfat:
            return "exFAT";
        case Kind::kExt4:
            return "ext4";
    }
    return "?";
}

ImageMount::ImageMount(Kind kind, int sizeMiB) : kind_(kind) {
    image_ = dir_ / "image";
    mountPoint_ = dir_ / "mnt";
    dir_.MakeDirs("mnt");
    struct Tools {
        const char* mkfs;
        std::vector<std::string> mkfsArgs;
        const char* mount;
    };
    // FAT32 needs at least 65525 clusters: the largest power-of-two cluster that leaves that many.
    int sectorsPerCluster = 1;
    // Each turn tests the doubled size before taking it, so the loop stops at the last size that
    // passed. With 256 MiB, 2 sectors give 131072 clusters and 4 give 65536, which is not above
    // 66000, so the result is 2. The cap of 64 sectors makes clusters of 32 KiB at most.
    while (sectorsPerCluster < 64 &&
           (static_cast<int64_t>(sizeMiB) << 20) / (512 * 2 * sectorsPerCluster) > 66000) {
        sectorsPerCluster *= 2;
    }
    const Tools tools =
        kind == Kind::kFat32
            ? Tools{"/usr/sbin/mkfs.vfat",
                    {"-F", "32", "-S", "512", "-s", std::to_string(sectorsPerCluster)},
                    "/usr/bin/fusefat"}
        : kind == Kind::kExfat
            ? Tools{"/usr/sbin/mkfs.exfat", {}, "/usr/sbin/mount.exfat-fuse"}
            : Tools{"/usr/sbin/mkfs.ext4", {"-q", "-F", "-m", "0"}, "/usr/bin/mount"};
    const bool fuse = kind != Kind::kExt4;
    if (fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        Fail("no usable /dev/fuse");
        return;
    }
    // FAT32 is left out because its driver gets the image file itself, while the other two kinds
    // go through a loop device.
    if (kind != Kind::kFat32 && ::access("/dev/loop-control", R_OK | W_OK) != 0) {
        Fail("no loop devices");
        return;
    }
    for (const char* tool : {tools.mkfs, tools.mount, "/usr/sbin/losetup", "/usr/bin/fusermount"}) {
        if (::access(tool, X_OK) != 0) {
            Fail(std::string("missing ") + tool + " (scripts/deps.sh installs it)");
            return;
        }
    }
    dir_.Write("image", "");
    // truncate needs an existing file, hence the empty write before it.
    if (::truncate(image_.c_str(), static_cast<off_t>(sizeMiB) << 20) != 0) {
        Fail("cannot size the image");
        return;
    }
    std::vector<std::string> mkfsArgs = tools.mkfsArgs;
    mkfsArgs.push_back(image_);
    const ProcessResult made = RunProcess(tools.mkfs, mkfsArgs);
    if (made.status != 0) {
        Fail(std::string(tools.mkfs) + " failed: " + made.err);
        return;
    }
    ProcessResult mount;
    if (kind == Kind::kFat32) {
        mount = RunProcess(tools.mount, {"-o", "rw+", image_, mountPoint_});
    } else if (kind == Kind::kExt4) {
        // mount's own loop device goes away with the unmount.
        mount = RunProcess(tools.mount, {"-o", "loop", image_, mountPoint_});
    } else {
        // exfat-fuse needs a block device.
        const ProcessResult loop = RunProcess("/usr/sbin/losetup", {"-f", "--show", image_});
        if (loop.status != 0 || loop.out.empty()) {
            Fail("no loop device: " + loop.err);
            return;
        }
        // losetup prints the device name and a newline, so "/dev/loop3\n" becomes "/dev/loop3".
        const std::string device = loop.out.substr(0, loop.out.find('\n'));
        mount = RunProcess(tools.mount, {device, mountPoint_});
        // Detaching a device in use makes the kernel detach it when the driver closes it, so it
        // goes away even when this process does not get to its destructor.
        RunProcess("/usr/sbin/losetup", {"-d", device});
    }
    struct stat inside {
    }, outside{};
    // An exit status of 0 is not taken as proof: a mounted file system has another device number
    // than the folder around it, so equal numbers mean that the mount point is still a plain
    // directory.
    if (mount.status != 0 || ::stat(mountPoint_.c_str(), &inside) != 0 ||
        ::stat(dir_.path().c_str(), &outside) != 0 || inside.st_dev == outside.st_dev) {
        Fail(std::string(tools.mount) + " could not mount the image: " + mount.err);
        return;
    }
    // Set only here, so after any earlier return the destructor has nothing to unmount.
    mounted_ = true;
}

// The unmount runs in the body, before the members are destroyed, so the file system is detached
// before dir_ goes.
ImageMount::~ImageMount() {
    if (!mounted_) {
        return;
    }
    const bool fuse = kind_ != Kind::kExt4;
    const std::string program = fuse ? "/usr/bin/fusermount" : "/usr/bin/umount";
    const std::vector<std::string> args =
        fuse ? std::vector<std::string>{"-u", mountPoint_} : std::vector<std::string>{mountPoint_};
    // A driver may still hold the mount busy for a moment after the test's last close.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // With 50 attempts and 100 ms between them, this waits about 5 seconds in all, plus the
        // time the program takes.
        if (RunProcess(program, args).status == 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The last resort is a lazy unmount: the mount point is detached now and the file system is
    // released once its last user closes it.
    RunProcess(program, fuse ? std::vector<std::string>{"-u", "-z", mountPoint_}
                             : std::vector<std::string>{"-l", mountPoint_});
}

}  // namespace pelkano::testing
