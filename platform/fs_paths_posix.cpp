// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::FdGuard;
using posix::LastError;
using posix::OpenAt;
using posix::WriteAll;

// Path helpers that go through Sys() and turn a failed call into a std::error_code; the descriptor
// lookup instead answers with an empty string. Files are opened into an FdGuard, so an early
// return still closes them. The writers share WriteAll, which continues after short writes, and
// the two partial readers share ReadAt, which does the same for short reads. Creating a folder
// path works through ever longer prefixes: "/a/b" makes "/a", then "/a/b".
std::error_code MakeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    std::size_t at = path[0] == '/' ? 1 : 0;
    for (;;) {
        const std::size_t slash = path.find('/', at);
        const std::string part = path.substr(0, slash);
        if (!part.empty() && Sys().mkdirat(AT_FDCWD, part.c_str(), mode) != 0 && errno != EEXIST) {
            return LastError();
        }
        if (slash == std::string::npos) {
            break;
        }
        at = slash + 1;
    }
    struct stat st {};
    // EEXIST above may have stood for a plain file, so the finished path is checked. Flags of 0
    // follow symlinks: a link to a directory passes.
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) {
        return LastError();
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    return {};
}

std::error_code TouchFile(const std::string& path, int64_t seconds) {
    // Without O_TRUNC an existing file keeps its content; 0600 matters only when the file is
    // created.
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY, 0600));
    if (fd.get() < 0) {
        return LastError();
    }
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    if (Sys().futimens(fd.get(), times) != 0) {
        return LastError();
    }
    return {};
}

// Truncates in place, so a failed write leaves the file shortened; ReplaceFileQuickly keeps the
// old content until its rename.
std::error_code WriteSmallFile(const std::string& path, std::string_view bytes) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600));
    if (fd.get() < 0) {
        return LastError();
    }
    if (auto ec = WriteAll(fd.get(), bytes.data(), bytes.size())) {
        return ec;
    }
    return fd.Close();
}

std::error_code ReplaceFileQuickly(const std::string& path, std::string_view bytes) {
    // The temporary name sits beside path, which keeps the rename within one folder.
    const std::string temp = path + ".tmp-" + posix::RandomHex();
    FdGuard fd(
        OpenAt(AT_FDCWD, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        return LastError();
    }
    std::error_code ec = WriteAll(fd.get(), bytes.data(), bytes.size());
    // The close runs even after a failed write, but its error counts only if the write succeeded.
    if (const std::error_code closed = fd.Close(); !ec) {
        ec = closed;
    }
    if (!ec && Sys().renameat(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str()) != 0) {
        ec = LastError();
    }
    if (ec) {
        // ec already holds the failure, so this call may change errno freely.
        Sys().unlinkat(AT_FDCWD, temp.c_str(), 0);
    }
    return ec;
}

std::error_code ListNames(const std::string& folder, std::vector<std::string>& out) {
    return ListNames(AT_FDCWD, folder.c_str(), out);
}

std::error_code ListNames(int dirFd, const char* folder, std::vector<std::string>& out) {
    out.clear();
    Directory dir;
    if (auto ec = dir.Open(dirFd, folder)) {
        return ec;
    }
    DirEntry entry;
    std::error_code ec;
    // Next returns false both at the end and on a failure; only ec tells them apart. After a
    // failure out keeps the names read so far.
    while (dir.Next(entry, ec)) {
        out.emplace_back(entry.name, entry.nameLength);
    }
    return ec;
}

std::error_code RealPath(const std::string& path, std::string& out) {
    // Given a null buffer, realpath allocates the result, which must be freed after copying.
    char* resolved = Sys().realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return LastError();
    }
    out = resolved;
    std::free(resolved);
    return {};
}

std::string PathOfDescriptor(int dirFd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
    const ssize_t n = Sys().readlinkat(AT_FDCWD, link.c_str(), buffer, sizeof buffer);
    // readlinkat cuts long targets silently and adds no terminator, so a completely filled buffer
    // counts as possibly cut.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

namespace {

// Fills out (sized by the caller) from offset on; out ends where the file does. Cleared on an
// error.
std::error_code ReadAt(int fd, uint64_t offset, std::string& out) {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n =
            Sys().pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            out.clear();
            return LastError();
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Asked for 100 bytes of a 30-byte file, the loop gets 30, then 0, and out shrinks to 30.
    out.resize(got);
    return {};
}

}  // namespace

std::error_code ReadFileStart(const std::string& path, std::size_t size, std::string& out) {
    out.resize(size);
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY));
    if (fd.get() < 0) {
        out.clear();
        return LastError();
    }
    return ReadAt(fd.get(), 0, out);
}

std::error_code ReadFileEnd(const std::string& path, std::size_t size, std::string& out) {
    out.clear();
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY));
    if (fd.get() < 0) {
        return LastError();
    }
    struct stat st {};
    if (Sys().fstat(fd.get(), &st) != 0) {
        return LastError();
    }
    const auto length = static_cast<uint64_t>(st.st_size);
    // For size 30, a 100-byte file starts at 70 and a 20-byte file at 0, which avoids unsigned
    // wraparound.
    const uint64_t start = length > size ? length - size : 0;
    out.resize(static_cast<std::size_t>(length - start));
    return ReadAt(fd.get(), start, out);
}

}  // namespace pelkano::platform
