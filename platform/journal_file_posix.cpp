// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fs.h"
#include "platform/journal_file.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::FdGuard;
using posix::LastError;
using posix::OpenAt;

namespace {

constexpr uint64_t kChunk = 1u << 20;  // room reserved ahead at a time

uint64_t PageSize() {
    static const uint64_t size = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

std::error_code StatEntry(int dirFd, const char* name, EntryStat& out) {
    struct statx sx {};
    if (Sys().statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                    STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_CTIME, &sx) != 0) {
        return LastError();
    }
    const mode_t type = sx.stx_mode & S_IFMT;
    out.kind = type == S_IFREG   ? EntryStat::Kind::kFile
               : type == S_IFDIR ? EntryStat::Kind::kDirectory
               : type == S_IFLNK ? EntryStat::Kind::kLink
                                 : EntryStat::Kind::kOther;
    out.size = sx.stx_size;
    out.updatedSeconds = sx.stx_mtime.tv_sec;
    out.updatedNanoseconds = sx.stx_mtime.tv_nsec;
    out.changedSeconds = sx.stx_ctime.tv_sec;
    out.changedNanoseconds = sx.stx_ctime.tv_nsec;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return {};
}

std::error_code StatEntry(const std::string& path, EntryStat& out) {
    return StatEntry(AT_FDCWD, path.c_str(), out);
}

std::string StateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return state;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        std::string path(home);
        if (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path + "/.local/state";
    }
    return {};
}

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
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) {
        return LastError();
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    return {};
}

std::error_code ListNames(const std::string& folder, std::vector<std::string>& out) {
    out.clear();
    Directory dir;
    if (auto ec = dir.Open(AT_FDCWD, folder.c_str())) {
        return ec;
    }
    DirEntry entry;
    std::error_code ec;
    while (dir.Next(entry, ec)) {
        out.emplace_back(entry.name, entry.nameLength);
    }
    return ec;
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
    out.resize(got);
    return {};
}

}  // namespace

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
    const uint64_t start = length > size ? length - size : 0;
    out.resize(static_cast<std::size_t>(length - start));
    return ReadAt(fd.get(), start, out);
}

std::error_code FreeBytes(const std::string& path, uint64_t& out) {
    struct statvfs fs {};
    if (Sys().statvfs(path.c_str(), &fs) != 0) {
        return LastError();
    }
    out = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return {};
}

std::error_code TouchFile(const std::string& path, int64_t seconds) {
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

std::error_code ReadFileStart(const std::string& path, std::size_t size, std::string& out) {
    out.resize(size);
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY));
    if (fd.get() < 0) {
        out.clear();
        return LastError();
    }
    return ReadAt(fd.get(), 0, out);
}

bool IsEmptyDirectory(const std::string& path) {
    Directory dir;
    if (dir.Open(AT_FDCWD, path.c_str())) {
        return false;
    }
    DirEntry entry;
    std::error_code ec;
    return !dir.Next(entry, ec) && !ec;
}

std::error_code RealPath(const std::string& path, std::string& out) {
    char* resolved = Sys().realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return LastError();
    }
    out = resolved;
    std::free(resolved);
    return {};
}

bool ChangeTimeIsReliable(const std::string& path) {
    struct statfs fs {};
    if (Sys().statfs(path.c_str(), &fs) != 0) {
        return false;
    }
    switch (static_cast<uint64_t>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0xF2F52010:  // f2fs
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0x2FC12FC1:  // zfs
        case 0xCA451A4E:  // bcachefs
        case 0x3153464A:  // jfs
        case 0x52654973:  // reiserfs
            return true;
        default:
            return false;
    }
}

std::string PathOfDescriptor(int dirFd) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(dirFd);
    const ssize_t n = Sys().readlinkat(AT_FDCWD, link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

int64_t NowNanoseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string LocalTimeText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) {
        return "?";
    }
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

bool IsLockedByOther(const std::string& path) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY));
    return fd.get() >= 0 && Sys().flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

JournalFile::~JournalFile() {
    Unmap();
    if (fd_ >= 0) {
        Sys().close(fd_);
    }
}

std::error_code JournalFile::Create(const std::string& path) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    if (fd.get() < 0) {
        return LastError();
    }
    if (Sys().flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return LastError();
    }
    fd_ = fd.Release();
    size_ = 0;
    writeMode_ = false;
    return {};
}

std::error_code JournalFile::OpenExisting(const std::string& path) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDWR));
    if (fd.get() < 0) {
        return LastError();
    }
    struct stat st {};
    if (Sys().flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || Sys().fstat(fd.get(), &st) != 0) {
        return LastError();
    }
    fd_ = fd.Release();
    size_ = static_cast<uint64_t>(st.st_size);
    writeMode_ = true;  // a few lines are added to a finished file: plain writes will do
    return {};
}

std::error_code JournalFile::CutTo(uint64_t length) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    Unmap();
    if (Sys().ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        return LastError();
    }
    size_ = length;
    writeMode_ = true;
    return {};
}

void JournalFile::Unmap() {
    if (map_ != nullptr) {
        Sys().munmap(map_, mapEnd_ - mapStart_);
        map_ = nullptr;
    }
    mapStart_ = mapEnd_ = 0;
}

std::error_code JournalFile::Map(uint64_t need) {
    const uint64_t start = size_ / PageSize() * PageSize();
    uint64_t end = start + kChunk;
    while (end < size_ + need) {
        end += kChunk;
    }
    // Room is allocated before it is mapped: a store into a page the file system cannot back would
    // end the process with SIGBUS.
    const int rc =
        Sys().fallocate(fd_, 0, static_cast<off_t>(start), static_cast<off_t>(end - start));
    if (rc != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) {
            Unmap();
            writeMode_ = true;
            return {};
        }
        return LastError();
    }
    void* p = Sys().mmap(nullptr, end - start, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                         static_cast<off_t>(start));
    if (p == MAP_FAILED) {
        const auto ec = LastError();
        // Without a mapping every append is a write; the zero room behind size_ goes.
        Unmap();
        writeMode_ = true;
        if (Sys().ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
            return ec;
        }
        return {};
    }
    // One call makes every page of the room writable, instead of one fault per page later.
    Sys().madvise(p, end - start, MADV_POPULATE_WRITE);
    Unmap();
    map_ = static_cast<char*>(p);
    mapStart_ = start;
    mapEnd_ = end;
    return {};
}

std::error_code JournalFile::Reserve(std::size_t size) {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (writeMode_ || (map_ != nullptr && size_ + size <= mapEnd_)) {
        return {};
    }
    return Map(size);
}

std::error_code JournalFile::Append(std::string_view bytes) {
    if (auto ec = Reserve(bytes.size())) {
        return ec;
    }
    if (writeMode_) {
        if (auto ec = posix::WriteAllAt(fd_, bytes.data(), bytes.size(), size_)) {
            return ec;
        }
    } else {
        std::memcpy(map_ + (size_ - mapStart_), bytes.data(), bytes.size());
    }
    size_ += bytes.size();
    return {};
}

std::error_code JournalFile::Sync() {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (Sys().fdatasync(fd_) != 0) {
        return LastError();
    }
    return {};
}

std::error_code JournalFile::Close() {
    if (fd_ < 0) {
        return {};
    }
    Unmap();
    FdGuard fd(fd_);
    fd_ = -1;
    std::error_code ec;
    if (Sys().ftruncate(fd.get(), static_cast<off_t>(size_)) != 0) {
        ec = LastError();
    }
    const std::error_code closed = fd.Close();
    return ec ? ec : closed;
}

}  // namespace pelkano::platform
