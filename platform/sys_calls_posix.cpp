// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/sys_calls.h"

namespace pelkano::platform {

namespace {

// Call, retried for as long as it fails with EINTR.
template <auto Call>
struct Retried;
// Fills the table of system calls with the real ones and hands it out. Calls that are to survive a
// signal go in through Retried, which repeats them on EINTR; the rest go in as they are. Retried
// takes the function as a template argument, so each Run is a plain function with the signature
// its table entry needs. Deducing kNoexcept lets it match library functions declared with or
// without noexcept. Sys gives the changeable copy that callers use, RealSysCalls the constant
// original.
template <typename R, typename... A, bool kNoexcept, R (*Call)(A...) noexcept(kNoexcept)>
struct Retried<Call> {
    static R Run(A... args) {
        R result;
        do {
            // The arguments are held by value, so each try passes the same ones. A short count,
            // say 100 of 16384 bytes, is a success and returns at once.
            result = Call(args...);
        } while (result == -1 && errno == EINTR);
        return result;
    }
};

// Wrappers where the library's declaration does not fit the table (a variadic mode, 64-bit
// offsets), or where the call is a macro in some C libraries.
int Openat(int dirFd, const char* path, int flags, mode_t mode) {
    // The kernel uses mode only when flags can create a file (O_CREAT or O_TMPFILE), so passing it
    // each time does no harm.
    return ::openat(dirFd, path, flags, mode);
}
int Renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned flags) {
    return ::renameat2(oldDir, oldPath, newDir, newPath, flags);
}
ssize_t CopyFileRange(int in, off64_t* inOff, int out, off64_t* outOff, size_t len,
                      unsigned flags) {
    return ::copy_file_range(in, inOff, out, outOff, len, flags);
}
int Statx(int dirFd, const char* path, int flags, unsigned mask, struct statx* out) {
    return ::statx(dirFd, path, flags, mask, out);
}
int Statfs(const char* path, struct statfs* out) {
    return ::statfs(path, out);
}
int Fstatfs(int fd, struct statfs* out) {
    return ::fstatfs(fd, out);
}
int Fcntl(int fd, int command, int argument) {
    return ::fcntl(fd, command, argument);
}
int Statvfs(const char* path, struct statvfs* out) {
    return ::statvfs(path, out);
}
int Fstatat(int dirFd, const char* path, struct stat* st, int flags) {
    return ::fstatat(dirFd, path, st, flags);
}
int Fstat(int fd, struct stat* st) {
    return ::fstat(fd, st);
}
int Pipe2(int fds[2], int flags) {
    return ::pipe2(fds, flags);
}
pid_t Waitpid(pid_t pid, int* status, int options) {
    return ::waitpid(pid, status, options);
}
int PosixFadvise(int fd, off_t offset, off_t length, int advice) {
    // posix_fadvise returns the error number itself and does not set errno. Turned into -1 with
    // errno, EBADF reaches callers the way it does from read, and the EINTR test in Retried can
    // work.
    const int error = ::posix_fadvise(fd, offset, length, advice);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}
ssize_t Getrandom(void* buf, size_t len, unsigned flags) {
    return ::getrandom(buf, len, flags);
}

// Entries must keep the order of the fields in SysCalls, as C++ asks of designated initializers. A
// field left out would be a null pointer and crash at its first call.
const SysCalls kReal = {
    .openat = Retried<Openat>::Run,
    .close = ::close,
    .read = Retried<::read>::Run,
    .write = Retried<::write>::Run,
    .pread = Retried<::pread>::Run,
    .pwrite = Retried<::pwrite>::Run,
    .lseek = ::lseek,
    .copy_file_range = Retried<CopyFileRange>::Run,
    .ftruncate = Retried<::ftruncate>::Run,
    .fallocate = Retried<::fallocate>::Run,
    .fsync = Retried<::fsync>::Run,
    .fdatasync = Retried<::fdatasync>::Run,
    .syncfs = Retried<::syncfs>::Run,
    .flock = Retried<::flock>::Run,
    .mmap = ::mmap,
    .munmap = ::munmap,
    .madvise = ::madvise,
    .fcntl = Retried<Fcntl>::Run,
    .readahead = ::readahead,
    .posix_fadvise = Retried<PosixFadvise>::Run,
    .mkdirat = Retried<::mkdirat>::Run,
    .unlinkat = Retried<::unlinkat>::Run,
    .renameat = Retried<::renameat>::Run,
    .renameat2 = Retried<Renameat2>::Run,
    .linkat = Retried<::linkat>::Run,
    .readlinkat = Retried<::readlinkat>::Run,
    .realpath = ::realpath,
    .getdents64 = Retried<::getdents64>::Run,
    .fstat = Retried<Fstat>::Run,
    .fstatat = Retried<Fstatat>::Run,
    .statx = Retried<Statx>::Run,
    .statfs = Retried<Statfs>::Run,
    .fstatfs = Retried<Fstatfs>::Run,
    .statvfs = Retried<Statvfs>::Run,
    .fchmod = Retried<::fchmod>::Run,
    .fchown = Retried<::fchown>::Run,
    .futimens = Retried<::futimens>::Run,
    .utimensat = Retried<::utimensat>::Run,
    .socket = ::socket,
    .connect = Retried<::connect>::Run,
    .poll = ::poll,
    .getsockopt = ::getsockopt,
    .getaddrinfo = ::getaddrinfo,
    .freeaddrinfo = ::freeaddrinfo,
    .pipe2 = Pipe2,
    .posix_spawn = ::posix_spawn,
    .waitpid = Retried<Waitpid>::Run,
    .kill = ::kill,
    .getrandom = Retried<Getrandom>::Run,
};

}  // namespace

SysCalls& Sys() {
    // Copied from kReal at the first call and shared by all threads. Entries are plain pointers
    // without a lock, so change them only while no other thread makes calls through the table.
    static SysCalls calls = kReal;
    return calls;
}

const SysCalls& RealSysCalls() {
    // A replacement placed in Sys() can forward to the real call through this table; going through
    // Sys() it would call itself.
    return kReal;
}

}  // namespace pelkano::platform
