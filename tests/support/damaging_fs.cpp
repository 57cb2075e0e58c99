// SPDX-License-Identifier: GPL-3.0-or-later
// A pass-through FUSE file system whose reads give back other bytes than were written: every read
// that holds a marker string comes back with the marker's first byte changed, while writes reach
// the backing file as they were. A file system image kept in it and attached to a loop device is
// then a disk that accepts writes and gives back damaged data, as a failing drive or cable does.
// Its files are opened for direct I/O, so the kernel keeps none of their pages: every read is
// asked of this program.
//
//   damaging_fs BACKING MOUNTPOINT MARKER [FUSE OPTIONS]   (unmount with fusermount3 -u)

#define FUSE_USE_VERSION 35

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string gBacking;
std::string gMarker;

std::string Real(const char* path) {
    return gBacking + path;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    config->direct_io = 1;
    config->use_ino = 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    const int rc =
        fi != nullptr ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(Real(path).c_str(), st);
    return rc == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    DIR* dir = ::opendir(Real(path).c_str());
    if (dir == nullptr) {
        return -errno;
    }
    while (const dirent* d = ::readdir(dir)) {
        fill(buffer, d->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    ::closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    const int fd = ::open(Real(path).c_str(), fi->flags & ~(O_DIRECT | O_CREAT | O_EXCL));
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    if (n < 0) {
        return -errno;
    }
    // The damage: each marker read comes back with its first byte changed.
    std::string_view got(buffer, static_cast<std::size_t>(n));
    for (std::size_t at = got.find(gMarker); at != std::string_view::npos;
         at = got.find(gMarker, at + 1)) {
        buffer[at] = static_cast<char>(buffer[at] ^ 0x01);
    }
    return static_cast<int>(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Fsync(const char*, int dataOnly, fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    return (dataOnly != 0 ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : -errno;
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
    const int rc = fi != nullptr ? ::ftruncate(static_cast<int>(fi->fh), size)
                                 : ::truncate(Real(path).c_str(), size);
    return rc == 0 ? 0 : -errno;
}

int Release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int StatFs(const char* path, struct statvfs* st) {
    return ::statvfs(Real(path).c_str(), st) == 0 ? 0 : -errno;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argv[3][0] == '\0') {
        std::fprintf(stderr, "usage: damaging_fs BACKING MOUNTPOINT MARKER [FUSE OPTIONS]\n");
        return 2;
    }
    char* real = ::realpath(argv[1], nullptr);
    if (real == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    gBacking = real;
    std::free(real);
    gMarker = argv[3];

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.fsync = Fsync;
    ops.truncate = Truncate;
    ops.release = Release;
    ops.statfs = StatFs;

    std::vector<char*> args{argv[0], argv[2], const_cast<char*>("-o"),
                            const_cast<char*>("default_permissions")};
    for (int i = 4; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
