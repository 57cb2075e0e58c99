// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/fs.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"
#include "platform/whole_file.h"

namespace pelkano::platform {

namespace {

constexpr std::string_view kTempInfix = ".tmp-";
constexpr int kMaxLinks = 40;

using posix::FdGuard;
using posix::LastError;
using posix::OpenAt;
using posix::WriteAll;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of saves of name that were killed: those nobody holds the lock on.
void RemoveStaleTemporaries(int dirFd, const std::string& name) {
    const std::string prefix = name + std::string(kTempInfix);
    std::vector<std::string> stale;
    ListNames(dirFd, ".", stale);  // what could be read
    std::erase_if(stale, [&](const std::string& entry) {
        return entry.size() <= prefix.size() || !entry.starts_with(prefix);
    });
    for (const std::string& entry : stale) {
        FdGuard fd(OpenAt(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        struct stat held {};
        struct stat named {};
        if (fd.get() < 0 || Sys().fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            Sys().flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;  // not ours to judge, or a live save is writing it
        }
        if (Sys().fstatat(dirFd, entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(held, named)) {
            Sys().unlinkat(dirFd, entry.c_str(), 0);
        }
    }
}

// Creates a temporary file beside name in dirFd, exclusively and under a fresh random name, and
// locks it, so that no other save takes it for a leftover while it is written.
std::error_code CreateTemporary(int dirFd, const std::string& name, FdGuard& fd,
                                std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = name + std::string(kTempInfix) + posix::RandomHex();
        fd = FdGuard(
            OpenAt(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0666));
        if (fd.get() < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return LastError();
        }
        // Another save may have taken the new file for a leftover in the instant before the lock:
        // then the name is gone, and another one is made.
        struct stat held {};
        struct stat named {};
        if (Sys().flock(fd.get(), LOCK_EX) == 0 && Sys().fstat(fd.get(), &held) == 0 &&
            (Sys().fstatat(dirFd, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
             !SameFile(held, named))) {
            fd.Reset();
            continue;
        }
        return {};
    }
    return std::make_error_code(std::errc::file_exists);
}

}  // namespace

std::error_code ReadWholeFile(const std::string& path, std::string& out, std::size_t limit) {
    out.clear();
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY));
    if (fd.get() < 0) {
        return LastError();
    }
    struct stat st {};
    if (Sys().fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) > limit) {
        return std::make_error_code(std::errc::file_too_large);
    }
    // Devices and files that grow while read are cut off at the limit as well.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = Sys().read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            const auto ec = LastError();
            out.clear();
            return ec;
        }
        if (n == 0) {
            return {};
        }
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            out.clear();
            out.shrink_to_fit();
            return std::make_error_code(std::errc::file_too_large);
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::error_code ResolveLinks(const std::string& path, std::string& out) {
    std::string current = path;
    std::vector<char> buffer(PATH_MAX + 1);
    for (int links = 0; links < kMaxLinks; ++links) {
        const ssize_t n = Sys().readlinkat(AT_FDCWD, current.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINVAL || errno == ENOENT) {
                out = current;  // not a link, or nothing there yet
                return {};
            }
            return LastError();
        }
        if (static_cast<std::size_t>(n) >= buffer.size()) {
            return std::make_error_code(std::errc::filename_too_long);
        }
        std::string target(buffer.data(), static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) {
                target = current.substr(0, slash + 1) + target;
            }
        }
        current = std::move(target);
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes) {
    std::string target;
    if (auto ec = ResolveLinks(path, target)) {
        return ec;
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    FdGuard dir(OpenAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (dir.get() < 0) {
        return LastError();
    }
    struct stat old {};
    const bool hasOld =
        Sys().fstatat(dir.get(), name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);

    RemoveStaleTemporaries(dir.get(), name);
    FdGuard fd;
    std::string temp;
    if (auto ec = CreateTemporary(dir.get(), name, fd, temp)) {
        return ec;
    }
    if (hasOld) {
        // Where the file system or the process cannot set them, the new file keeps what it got.
        // (a group alone may still be set where the owner cannot).
        if (Sys().fchown(fd.get(), old.st_uid, old.st_gid) != 0 &&
            Sys().fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0) {
            // Kept as created.
        }
        Sys().fchmod(fd.get(), old.st_mode & 07777);
    }
    std::error_code ec = WriteAll(fd.get(), bytes.data(), bytes.size());
    if (!ec && Sys().fsync(fd.get()) != 0) {
        ec = LastError();
    }
    if (!ec) {
        ec = fd.Close();
    }
    if (!ec && Sys().renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
        ec = LastError();
    }
    if (ec) {
        fd.Reset();
        Sys().unlinkat(dir.get(), temp.c_str(), 0);
        return ec;
    }
    // The rename is on disk only once the folder is; a failure here no longer endangers the old
    // content.
    Sys().fsync(dir.get());
    return {};
}

std::error_code FileLock::TryLock(const std::string& path) {
    Unlock();
    int fd = OpenAt(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY | O_NOFOLLOW);
    }
    if (fd < 0) {
        return LastError();
    }
    if (Sys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const auto ec = errno == EWOULDBLOCK
                            ? std::make_error_code(std::errc::resource_unavailable_try_again)
                            : LastError();
        Sys().close(fd);
        return ec;
    }
    fd_ = fd;
    return {};
}

std::error_code FileLock::ReadContent(std::string& out, std::size_t limit) const {
    out.clear();
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = Sys().pread(fd_, buffer, sizeof buffer, static_cast<off_t>(out.size()));
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            return {};
        }
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            out.clear();
            return std::make_error_code(std::errc::file_too_large);
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::error_code FileLock::ReplaceContent(std::string_view content) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (Sys().ftruncate(fd_, 0) != 0) {
        return LastError();
    }
    return posix::WriteAllAt(fd_, content.data(), content.size(), 0);
}

void FileLock::Unlock() {
    if (fd_ >= 0) {
        Sys().close(fd_);  // closing the only descriptor drops the lock
        fd_ = -1;
    }
}

}  // namespace pelkano::platform
