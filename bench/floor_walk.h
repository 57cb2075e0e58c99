// SPDX-License-Identifier: GPL-3.0-or-later
// The walk the floor programs share: the least a program can do to visit a tree. Each folder is
// opened from its parent's descriptor and read in the order the file system gives; every entry
// that is not a folder goes to onFile(folderFd, entry), folders are entered first as met.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cstring>

template <typename OnFile>
void WalkFloorTree(int parentFd, const char* name, OnFile& onFile) {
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
            WalkFloorTree(fd, d->d_name, onFile);
        } else {
            onFile(fd, d);
        }
    }
    closedir(dir);
}
