// SPDX-License-Identifier: GPL-3.0-or-later
// The operating-system calls the platform layer makes, gathered behind one table so that tests can
// force failures (ENOSPC midway through a copy, EXDEV on a rename, a name that appears just before
// it is claimed) without root or special mounts. Outside tests the table holds the real calls.
//
// Every real call that the kernel may interrupt is retried on EINTR inside the table, so callers
// never retry; this is the only place that does. Two are not retried: close, since on Linux the
// descriptor is gone even when close reports EINTR, and poll, since a wait that a signal should
// end has to see EINTR. A test's replacement is called exactly as it is.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cerrno>

namespace pelkano::platform {

struct SysCalls {
    // Descriptors and their content.
    int (*openat)(int dirFd, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t len);
    ssize_t (*write)(int fd, const void* buf, size_t len);
    ssize_t (*pread)(int fd, void* buf, size_t len, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buf, size_t len, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    ssize_t (*copy_file_range)(int in, off64_t* inOff, int out, off64_t* outOff, size_t len,
                               unsigned flags);
    int (*ftruncate)(int fd, off_t length);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*syncfs)(int fd);
    int (*flock)(int fd, int operation);
    void* (*mmap)(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void* addr, size_t length);
    int (*madvise)(void* addr, size_t length, int advice);
    // fcntl(2) with an integer argument (F_GETFL, F_SETFL).
    int (*fcntl)(int fd, int command, int argument);
    ssize_t (*readahead)(int fd, off64_t offset, size_t count);
    // posix_fadvise(2), answering as the other calls do: -1 with errno set on failure.
    int (*posix_fadvise)(int fd, off_t offset, off_t length, int advice);

    // Names in folders.
    int (*mkdirat)(int dirFd, const char* path, mode_t mode);
    int (*unlinkat)(int dirFd, const char* path, int flags);
    int (*renameat)(int oldDir, const char* oldPath, int newDir, const char* newPath);
    int (*renameat2)(int oldDir, const char* oldPath, int newDir, const char* newPath,
                     unsigned flags);
    int (*linkat)(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags);
    ssize_t (*readlinkat)(int dirFd, const char* path, char* buf, size_t size);
    // realpath(3): a resolved path in a buffer the caller frees, or null.
    char* (*realpath)(const char* path, char* resolved);

    // Listing folders.
    // getdents64(2): the entries of the folder open as fd, a bufferful at a time.
    ssize_t (*getdents64)(int fd, void* buffer, size_t size);

    // Status and attributes.
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int dirFd, const char* path, struct stat* st, int flags);
    int (*statx)(int dirFd, const char* path, int flags, unsigned mask, struct statx* out);
    int (*statfs)(const char* path, struct statfs* out);
    int (*fstatfs)(int fd, struct statfs* out);
    int (*statvfs)(const char* path, struct statvfs* out);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*utimensat)(int dirFd, const char* path, const struct timespec times[2], int flags);

    // Sockets and name lookup.
    int (*socket)(int domain, int type, int protocol);
    int (*connect)(int fd, const struct sockaddr* address, socklen_t length);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
    int (*getaddrinfo)(const char* node, const char* service, const struct addrinfo* hints,
                       struct addrinfo** found);
    void (*freeaddrinfo)(struct addrinfo* found);

    // Processes: the helper programs started for one file each.
    int (*pipe2)(int fds[2], int flags);
    int (*posix_spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    int (*kill)(pid_t pid, int signal);

    // Randomness.
    ssize_t (*getrandom)(void* buf, size_t len, unsigned flags);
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

}  // namespace pelkano::platform
