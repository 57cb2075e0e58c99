// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for a moving run: the least a program can do to walk a tree and rename every file into
// numbered subfolders of a destination. No checks, no clash handling, no reports.
//
//   floor_move SRC DST PARTITION

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "floor_walk.h"

namespace {

long counter = 0;
long partition = 100;
std::string dst;

void MoveFile(int fd, const dirent* d) {
    char path[4096];
    const long sub = counter / partition;
    if (counter % partition == 0) {
        std::snprintf(path, sizeof path, "%s/%06ld", dst.c_str(), sub);
        mkdir(path, 0777);
    }
    std::snprintf(path, sizeof path, "%s/%06ld/%06ld", dst.c_str(), sub, counter);
    renameat(fd, d->d_name, AT_FDCWD, path);
    ++counter;
}

void Walk(int parentFd, const char* name) {
    WalkFloorTree(parentFd, name, MoveFile);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_move SRC DST PARTITION\n");
        return 2;
    }
    dst = argv[2];
    partition = std::atol(argv[3]);
    Walk(AT_FDCWD, argv[1]);
    return 0;
}
