#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/fs.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// Closes a descriptor when it goes out of scope.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() { Reset(); }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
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

int OpenAt(int dirFd, const char* path, int flags, mode_t mode = 0) {
    return RetryOnEintr([&] { return Sys().openat(dirFd, path, flags | O_CLOEXEC, mode); });
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::error_code WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = RetryOnEintr([&] { return Sys().write(fd, data, size); });
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code CopyContent(int in, int out, uint64_t size) {
    bool useCopyFileRange = true;
    uint64_t done = 0;
    while (useCopyFileRange) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<uint64_t>(size > done ? size - done : 0, 1u << 30));
        if (chunk == 0) {
            // At the recorded size; a file that grew meanwhile is copied to its real end below.
            break;
        }
        const ssize_t n = RetryOnEintr(
            [&] { return Sys().copy_file_range(in, nullptr, out, nullptr, chunk, 0); });
        if (n < 0) {
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EPERM || errno == ETXTBSY) {
                if (done != 0) {
                    return LastError();
                }
                useCopyFileRange = false;
                break;
            }
            return LastError();
        }
        if (n == 0) {
            break;  // the file shrank: copy what there is
        }
        done += static_cast<uint64_t>(n);
    }
    // read/write for file systems without copy_file_range, and for whatever follows the recorded
    // size.
    std::vector<char> buffer(1 << 17);
    for (;;) {
        const ssize_t n =
            RetryOnEintr([&] { return Sys().read(in, buffer.data(), buffer.size()); });
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            return {};
        }
        if (auto ec = WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            return ec;
        }
    }
}

std::error_code SyncPath(const std::string& path) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) {
        return LastError();
    }
    if (RetryOnEintr([&] { return Sys().fsync(fd.get()); }) != 0) {
        return LastError();
    }
    return {};
}

}  // namespace

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string out;
    out.reserve(dir.size() + 1 + name.size());
    out.append(dir);
    if (out.empty() || out.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
    return out;
}

Directory::~Directory() {
    if (dir_ != nullptr) {
        ::closedir(static_cast<DIR*>(dir_));
    }
}

std::error_code Directory::Open(int parentFd, const char* name) {
    const int fd = OpenAt(parentFd, name, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return LastError();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const auto ec = LastError();
        Sys().close(fd);
        return ec;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const auto ec = LastError();
        Sys().close(fd);
        return ec;
    }
    dir_ = dir;
    fd_ = fd;
    id_ = FileId{st.st_dev, st.st_ino};
    return {};
}

bool Directory::Next(DirEntry& entry, std::error_code& ec) {
    ec.clear();
    auto* dir = static_cast<DIR*>(dir_);
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (d == nullptr) {
            if (errno != 0) {
                ec = LastError();
            }
            return false;
        }
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) {
            continue;
        }
        entry.name = n;
        entry.nameLength = std::char_traits<char>::length(n);
        switch (d->d_type) {
            case DT_REG:
                entry.type = EntryType::kFile;
                return true;
            case DT_DIR:
                entry.type = EntryType::kDirectory;
                return true;
            case DT_LNK:
            case DT_UNKNOWN: {
                struct stat st {};
                if (::fstatat(fd_, n, &st, 0) != 0 &&
                    ::fstatat(fd_, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    entry.type =
                        EntryType::kFile;  // vanished meanwhile: the caller's own calls will say so
                    return true;
                }
                entry.type = S_ISDIR(st.st_mode)                          ? EntryType::kDirectory
                             : S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? EntryType::kFile
                                                                          : EntryType::kOther;
                return true;
            }
            default:
                entry.type = EntryType::kOther;
                return true;
        }
    }
}

std::error_code StatFile(int dirFd, const char* name, FileStat& out) {
    struct statx sx {};
    int rc = ::statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_BTIME | STATX_MTIME | STATX_SIZE, &sx);
    if (rc != 0 && errno == ENOENT) {
        rc = ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                     STATX_BTIME | STATX_MTIME | STATX_SIZE, &sx);
    }
    if (rc != 0) {
        return LastError();
    }
    out.updatedSeconds = sx.stx_mtime.tv_sec;
    out.updatedNanoseconds = sx.stx_mtime.tv_nsec;
    out.createdSeconds =
        (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    out.size = sx.stx_size;
    return {};
}

std::error_code DirectoryId(const std::string& path, FileId& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return LastError();
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    out = FileId{st.st_dev, st.st_ino};
    return {};
}

uint32_t LocalPackedDate(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return (static_cast<uint32_t>(local.tm_year + 1900) << 16) +
           (static_cast<uint32_t>(local.tm_mon + 1) << 8) + static_cast<uint32_t>(local.tm_mday);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::error_code MakeDirectory(const std::string& path) {
    if (RetryOnEintr([&] { return Sys().mkdirat(AT_FDCWD, path.c_str(), 0777); }) != 0) {
        return LastError();
    }
    return {};
}

std::error_code MoveNoReplace(int dirFd, const char* name, const std::string& dest) {
    if (Sys().renameat2(dirFd, name, AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return LastError();
    }
    // The file system does not know RENAME_NOREPLACE: a hard link claims the name without replacing
    // anything.
    if (Sys().linkat(dirFd, name, AT_FDCWD, dest.c_str(), 0) != 0) {
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
            // No hard links here (FAT, for example): the caller copies instead.
            return std::make_error_code(std::errc::cross_device_link);
        }
        return LastError();
    }
    if (Sys().unlinkat(dirFd, name, 0) != 0) {
        const auto ec = LastError();
        Sys().unlinkat(AT_FDCWD, dest.c_str(), 0);  // the source stays: undo the second name
        return ec;
    }
    return {};
}

std::error_code CopyNoReplace(int dirFd, const char* name, const std::string& dest, bool durable) {
    FdGuard in(OpenAt(dirFd, name, O_RDONLY | O_NOCTTY));
    if (in.get() < 0) {
        return LastError();
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        return LastError();
    }
    if (!S_ISREG(st.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    FdGuard out(OpenAt(AT_FDCWD, dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600));
    if (out.get() < 0) {
        return LastError();
    }
    std::error_code ec = CopyContent(in.get(), out.get(), static_cast<uint64_t>(st.st_size));
    if (!ec && Sys().fchmod(out.get(), st.st_mode & 07777) != 0) {
        ec = LastError();
    }
    if (!ec) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (Sys().futimens(out.get(), times) != 0) {
            ec = LastError();
        }
    }
    if (!ec && durable && RetryOnEintr([&] { return Sys().fsync(out.get()); }) != 0) {
        ec = LastError();
    }
    if (!ec) {
        ec = out.Close();
    }
    if (!ec && durable) {
        ec = SyncPath(ParentOf(dest));
    }
    if (ec) {
        out.Reset();
        Sys().unlinkat(AT_FDCWD, dest.c_str(), 0);
    }
    return ec;
}

std::error_code RemoveFile(int dirFd, const char* name) {
    if (Sys().unlinkat(dirFd, name, 0) != 0) {
        return LastError();
    }
    return {};
}

std::error_code RemoveDirectory(int dirFd, const char* name) {
    if (Sys().unlinkat(dirFd, name, AT_REMOVEDIR) != 0) {
        return LastError();
    }
    return {};
}

std::error_code SyncFileSystem(const std::string& path) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) {
        return LastError();
    }
    if (Sys().syncfs(fd.get()) != 0) {
        return LastError();
    }
    return {};
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) {
        Sys().close(fd_);
    }
}

std::error_code ReadOnlyFile::Open(int dirFd, const char* name) {
    if (fd_ >= 0) {
        Sys().close(fd_);
    }
    fd_ = OpenAt(dirFd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    return fd_ < 0 ? LastError() : std::error_code();
}

std::error_code ReadOnlyFile::ReadAt(uint64_t offset, void* buffer, std::size_t size,
                                     std::size_t& got) {
    got = 0;
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    const ssize_t n =
        RetryOnEintr([&] { return Sys().pread(fd_, buffer, size, static_cast<off_t>(offset)); });
    if (n < 0) {
        return LastError();
    }
    got = static_cast<std::size_t>(n);
    return {};
}

std::error_code ReadOnlyFile::Size(uint64_t& out) {
    struct stat st {};
    if (Sys().fstat(fd_, &st) != 0) {
        return LastError();
    }
    out = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    return {};
}

std::error_code ReadWholeFile(const std::string& path, std::string& out) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY));
    if (fd.get() < 0) {
        return LastError();
    }
    out.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = RetryOnEintr([&] { return Sys().read(fd.get(), buffer, sizeof buffer); });
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            return {};
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".tmp-" + std::to_string(::getpid());
    FdGuard fd(OpenAt(AT_FDCWD, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666));
    if (fd.get() < 0) {
        return LastError();
    }
    std::error_code ec = WriteAll(fd.get(), bytes.data(), bytes.size());
    if (!ec && RetryOnEintr([&] { return Sys().fsync(fd.get()); }) != 0) {
        ec = LastError();
    }
    if (!ec) {
        ec = fd.Close();
    }
    if (!ec && Sys().renameat(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str()) != 0) {
        ec = LastError();
    }
    if (ec) {
        fd.Reset();
        Sys().unlinkat(AT_FDCWD, temp.c_str(), 0);
        return ec;
    }
    // The rename is on disk only once the folder is; a failure here no longer endangers the old
    // content.
    SyncPath(ParentOf(path));
    return {};
}

std::string CurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    return std::string(buffer.data());
}

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace pelkano::platform
