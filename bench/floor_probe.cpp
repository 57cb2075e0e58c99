// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for a run whose rules ask for image dimensions: the least a program can do to walk a
// tree and, for each file, stat it, open it and read its first BYTES bytes (default 4096). No
// decisions, no reports.
//
//   floor_probe DIR [BYTES]

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

long files = 0;
long bytes = 0;
std::vector<unsigned char> header;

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
        struct stat st {};
        if (fstatat(fd, d->d_name, &st, 0) != 0) {
            continue;
        }
        const int file = openat(fd, d->d_name, O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        const ssize_t n = read(file, header.data(), header.size());
        close(file);
        bytes += n > 0 ? n : 0;
        ++files;
    }
    closedir(dir);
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
