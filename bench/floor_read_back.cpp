// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for a verified copy, after `cp -r`: the least a program can do to read every copy of a
// tree back from its storage rather than from memory. For each file: put it on disk (fdatasync),
// drop its cached pages, then read it whole with O_DIRECT where the file system takes it, else as
// any read. No hashing, no decisions, no reports.
//
//   floor_read_back DIR

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "floor_walk.h"

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
char* buffer = nullptr;
long files = 0;
long long bytes = 0;

void ReadBack(int dirFd, const char* name) {
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    int in = openat(dirFd, name, O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (in < 0) {
        in = fd;
    }
    for (ssize_t n; (n = read(in, buffer, kBufferSize)) > 0;) {
        bytes += n;
    }
    if (in != fd) {
        close(in);
    }
    close(fd);
    ++files;
}

void Walk(int parentFd, const char* name) {
    auto readBack = [](int fd, const dirent* d) {
        if (d->d_type == DT_REG) {
            ReadBack(fd, d->d_name);
        }
    };
    WalkFloorTree(parentFd, name, readBack);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor_read_back DIR\n");
        return 2;
    }
    buffer = static_cast<char*>(std::aligned_alloc(4096, kBufferSize));
    Walk(AT_FDCWD, argv[1]);
    std::free(buffer);
    std::fprintf(stderr, "%ld files, %lld bytes read back\n", files, bytes);
    return files > 0 ? 0 : 1;
}
