// SPDX-License-Identifier: GPL-3.0-or-later
// A pass-through FUSE file system that answers every request after a chosen delay, as a share
// over a busy network or a slow card reader does: the benchmarks gather from it to see whether a
// run overlaps its waits. Requests are served on several threads, so waits can overlap when the
// program asking lets them. Attributes and names are not cached by the kernel (each look is a
// round trip), file contents are, within one open, as any file system's.
//
//   delay_fs SOURCE MOUNTPOINT DELAY_US [FUSE OPTIONS]   (unmount with fusermount3 -u)

#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string gSource;
std::chrono::microseconds gDelay{0};

void Wait() {
    if (gDelay.count() > 0) {
        std::this_thread::sleep_for(gDelay);
    }
}

std::string Real(const char* path) {
    return gSource + path;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    Wait();
    const int rc =
        fi != nullptr ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(Real(path).c_str(), st);
    return rc == 0 ? 0 : -errno;
}

int ReadLink(const char* path, char* buffer, size_t size) {
    Wait();
    const ssize_t n = ::readlink(Real(path).c_str(), buffer, size - 1);
    if (n < 0) {
        return -errno;
    }
    buffer[n] = '\0';
    return 0;
}

int OpenDir(const char* path, fuse_file_info* fi) {
    Wait();
    DIR* dir = ::opendir(Real(path).c_str());
    if (dir == nullptr) {
        return -errno;
    }
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
            fuse_readdir_flags) {
    Wait();
    DIR* dir = reinterpret_cast<DIR*>(fi->fh);
    ::rewinddir(dir);
    while (const dirent* d = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = d->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(d->d_type));
        if (fill(buffer, d->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi) {
    ::closedir(reinterpret_cast<DIR*>(fi->fh));
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    Wait();
    const int fd = ::open(Real(path).c_str(), fi->flags);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    Wait();
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int StatFs(const char* path, struct statvfs* st) {
    Wait();
    return ::statvfs(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: delay_fs SOURCE MOUNTPOINT DELAY_US [FUSE OPTIONS]\n");
        return 2;
    }
    char* real = ::realpath(argv[1], nullptr);
    if (real == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    gSource = real;
    std::free(real);
    gDelay = std::chrono::microseconds(std::atoll(argv[3]));

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.statfs = StatFs;

    // The program's name, the mount point, read-only, then whatever else was given.
    std::vector<char*> args{argv[0], argv[2], const_cast<char*>("-o"),
                            const_cast<char*>("ro,default_permissions")};
    for (int i = 4; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
