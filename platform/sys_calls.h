// SPDX-License-Identifier: GPL-3.0-or-later
// The operating-system calls the file layer makes, gathered behind one table so that tests can
// force failures (ENOSPC midway through a copy, EXDEV on a rename, a name that appears just before
// it is claimed) without root or special mounts. Outside tests the table holds the real calls.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

namespace pelkano::platform {

struct SysCalls {
    int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    int (*mkdirat)(int dirFd, const char* path, mode_t mode);
    int (*unlinkat)(int dirFd, const char* path, int flags);
    int (*renameat2)(int oldDir, const char* oldPath, int newDir, const char* newPath,
                     unsigned flags);
    int (*linkat)(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags);
    ssize_t (*copy_file_range)(int in, off64_t* inOff, int out, off64_t* outOff, size_t len,
                               unsigned flags);
    ssize_t (*read)(int fd, void* buf, size_t len);
    ssize_t (*write)(int fd, const void* buf, size_t len);
    int (*fsync)(int fd);
    int (*syncfs)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*renameat)(int oldDir, const char* oldPath, int newDir, const char* newPath);
    ssize_t (*pread)(int fd, void* buf, size_t len, off_t offset);
    int (*fstat)(int fd, struct stat* st);
    int (*utimensat)(int dirFd, const char* path, const struct timespec times[2], int flags);
};

// The table in force. Tests may change entries and must restore them (ScopedSysCalls does).
SysCalls& Sys();

// The real calls.
const SysCalls& RealSysCalls();

// Restores the table when it goes out of scope.
class ScopedSysCalls {
  public:
    ScopedSysCalls() : saved_(Sys()) {}
    ~ScopedSysCalls() { Sys() = saved_; }
    ScopedSysCalls(const ScopedSysCalls&) = delete;
    ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;

  private:
    SysCalls saved_;
};

// Calls f until it does not fail with EINTR. The only place EINTR is retried.
template <typename F>
auto RetryOnEintr(F f) -> decltype(f()) {
    decltype(f()) result;
    do {
        result = f();
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace pelkano::platform
