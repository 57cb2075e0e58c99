// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/mount_id_linux.h"
#include "platform/mount_table.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::LastError;
using posix::OpenAt;

// Reads the kernel's mount table, waits on it, and finds the mount a folder lies on. Read and Wait
// share the one descriptor that Open stores, so Open must succeed before either is of use. A
// caller reads, then waits, then reads again after kChanged. PlaceOfFolder and
// BootClockNanoseconds need no open table.
std::error_code MountTable::Open(const std::string& path) {
    Close();
    const int fd = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY);
    if (fd < 0) {
        return LastError();
    }
    fd_ = fd;
    return {};
}

void MountTable::Close() {
    if (fd_ >= 0) {
        Sys().close(fd_);
        fd_ = -1;
    }
}

std::error_code MountTable::Read(std::string& text) {
    text.clear();
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    // The kernel builds the text anew for a read from offset 0; pread keeps no offset between
    // calls, and the table is read as one sequence of reads from its start.
    if (Sys().lseek(fd_, 0, SEEK_SET) < 0) {
        return LastError();
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = Sys().read(fd_, buffer, sizeof buffer);
        if (n < 0) {
            return LastError();
        }
        // Only 0 ends the table. A short read, say 4000 bytes into the 16384 of buffer, is
        // appended and the loop asks again.
        if (n == 0) {
            return {};
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

MountTable::Wake MountTable::Wait(int stopFd) const {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd_, POLLPRI, 0}};
    for (;;) {
        // Without stopFd, poll gets only the second entry but still fills fds[1], so the checks
        // below hold in both cases.
        const int n = Sys().poll(stopFd >= 0 ? fds : fds + 1, stopFd >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) {
                // A signal: its handler may have made stopFd readable.
                if (stopFd >= 0) {
                    continue;
                }
                // With no stopFd, a signal is what can stop the wait, so it counts as the stop.
                return Wake::kStopped;
            }
            return Wake::kFailed;
        }
        if (stopFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            return Wake::kStopped;
        }
        if ((fds[1].revents & (POLLPRI | POLLERR)) != 0) {
            return Wake::kChanged;
        }
        if ((fds[1].revents & POLLNVAL) != 0) {
            return Wake::kFailed;
        }
    }
}

std::error_code PlaceOfFolder(const std::string& path, FolderPlace& out) {
    out = FolderPlace();
    char* resolved = Sys().realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return LastError();
    }
    // Copied before the free: realpath allocated this buffer and the caller owns it.
    out.realPath = resolved;
    std::free(resolved);
    if (!linux_statx::MountIdsOf(out.realPath.c_str(), out.mountId, out.uniqueMountId)) {
        return LastError();
    }
    return {};
}

int64_t BootClockNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace pelkano::platform
