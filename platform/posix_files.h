// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the POSIX sources of the platform layer; not for use outside platform/.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs.h"
#include "platform/sys_calls.h"

namespace pelkano::platform::posix {

inline std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Closes a descriptor when it goes out of scope.
class FdGuard {
  public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard() { Reset(); }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    FdGuard& operator=(FdGuard&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    int get() const { return fd_; }
    // Hands the descriptor over; this guard closes nothing any more.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset() {
        if (fd_ >= 0) {
            Sys().close(fd_);
            fd_ = -1;
        }
    }
    // Closes now and reports a failed close (a late write error on some file systems).
    std::error_code Close() {
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && Sys().close(fd) != 0 && errno != EINTR) {
            return LastError();
        }
        return {};
    }

  private:
    int fd_;
};

inline int OpenAt(int dirFd, const char* path, int flags, mode_t mode = 0) {
    return Sys().openat(dirFd, path, flags | O_CLOEXEC, mode);
}

// Writes all bytes; a write that makes no progress is an I/O error.
std::error_code WriteAll(int fd, const char* data, std::size_t size);
// The same at offset, leaving the file offset as it was (pwrite).
std::error_code WriteAllAt(int fd, const char* data, std::size_t size, uint64_t offset);

// The facts of a file as fstat and fstatat give them (no birth time: created is the last write).
FileStat StatOf(const struct stat& st);

// 16 random hexadecimal digits.
std::string RandomHex();

}  // namespace pelkano::platform::posix
