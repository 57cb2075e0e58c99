// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for a moving run: the least a program can do to walk a tree and rename every file into
// numbered subfolders of a destination. No checks, no clash handling, no reports.
//
//   floor_move SRC DST PARTITION

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long counter = 0;
long partition = 100;
std::string dst;

void Walk(int parentFd, const char* name) {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* dir = fdopendir(fd);
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) {
            continue;
        }
        if (d->d_type == DT_DIR) {
            Walk(fd, d->d_name);
            continue;
        }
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
    closedir(dir);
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
