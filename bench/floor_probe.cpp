// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for a run whose rules ask for image dimensions: the least a program can do to walk a
// tree and, for each file, stat it, open it and read its first BYTES bytes (default 4096). No
// decisions, no reports.
//
//   floor_probe DIR [BYTES]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "floor_walk.h"

namespace {

long files = 0;
long bytes = 0;
std::vector<unsigned char> header;

void Probe(int fd, const dirent* d) {
    struct stat st {};
    if (fstatat(fd, d->d_name, &st, 0) != 0) {
        return;
    }
    const int file = openat(fd, d->d_name, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return;
    }
    const ssize_t n = read(file, header.data(), header.size());
    close(file);
    bytes += n > 0 ? n : 0;
    ++files;
}

void Walk(int parentFd, const char* name) {
    WalkFloorTree(parentFd, name, Probe);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: floor_probe DIR [BYTES]\n");
        return 2;
    }
    header.resize(argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 4096);
    Walk(AT_FDCWD, argv[1]);
    std::printf("%ld files, %ld bytes\n", files, bytes);
    return 0;
}
