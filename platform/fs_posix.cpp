// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/fs.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::FdGuard;
using posix::LastError;
using posix::OpenAt;
using posix::RandomHex;
using posix::WriteAll;

namespace posix {

namespace {

// Calls writeSome(data, size, done) until every byte is written.
template <typename WriteSome>
std::error_code WriteEvery(const char* data, std::size_t size, WriteSome writeSome) {
    uint64_t done = 0;
    while (size > 0) {
        const ssize_t n = writeSome(data, size, done);
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        done += static_cast<uint64_t>(n);
    }
    return {};
}

}  // namespace

std::error_code WriteAll(int fd, const char* data, std::size_t size) {
    return WriteEvery(data, size, [fd](const char* at, std::size_t left, uint64_t) {
        return Sys().write(fd, at, left);
    });
}

std::error_code WriteAllAt(int fd, const char* data, std::size_t size, uint64_t offset) {
    return WriteEvery(data, size, [fd, offset](const char* at, std::size_t left, uint64_t done) {
        return Sys().pwrite(fd, at, left, static_cast<off_t>(offset + done));
    });
}

std::string RandomHex() {
    uint64_t value = 0;
    if (Sys().getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        value = (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
                (static_cast<uint64_t>(::getpid()) << 40);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace posix

namespace {

// Gives the file open as fd the permission bits mode; false on a failure other than a file system
// that cannot hold them (FAT and exFAT refuse, and their bits are best effort).
bool SetPermissions(int fd, mode_t mode) {
    return Sys().fchmod(fd, mode) == 0 || errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP;
}

// Reads in to its end and writes out, feeding sink on the way (null: nothing is fed). Where the
// file's size is known (size), a read that falls short at that size is its end, as a file that grew
// fills the read; otherwise the end is the read that gives nothing.
std::error_code CopyByReading(int in, int out, ContentSink* sink,
                              uint64_t size = std::numeric_limits<uint64_t>::max()) {
    // One buffer per thread, kept: filling a fresh megabyte with zeros for every small file would
    // cost more than copying it.
    thread_local std::vector<char> buffer(1 << 20);
    if (sink != nullptr) {
        sink->Begin();
    }
    uint64_t done = 0;
    for (;;) {
        // Read straight into the sink's buffer where it lends one: the bytes are then written
        // and hashed from where they were read.
        std::span<char> space = sink != nullptr ? sink->Space() : std::span<char>();
        if (space.empty()) {
            space = buffer;
        }
        const ssize_t n = Sys().read(in, space.data(), space.size());
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            return {};
        }
        if (sink != nullptr) {
            sink->Feed(space.data(), static_cast<std::size_t>(n));
        }
        if (auto ec = WriteAll(out, space.data(), static_cast<std::size_t>(n))) {
            return ec;
        }
        done += static_cast<uint64_t>(n);
        if (done == size && static_cast<std::size_t>(n) < space.size()) {
            return {};
        }
    }
}

std::error_code CopyContent(int in, int out, uint64_t size, ContentSink* sink) {
    if (sink != nullptr) {
        return CopyByReading(in, out, sink, size);
    }
    bool useCopyFileRange = true;
    uint64_t done = 0;
    while (useCopyFileRange) {
        // One byte more than the recorded size is asked for: a file that grew meanwhile shows by
        // filling it (and is copied to its real end below), one that did not by falling short.
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<uint64_t>(size > done ? size - done + 1 : 1, 1u << 30));
        const ssize_t n = Sys().copy_file_range(in, nullptr, out, nullptr, chunk, 0);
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
            return {};  // at the end, or the file shrank: what there was is copied
        }
        done += static_cast<uint64_t>(n);
        if (done > size) {
            break;  // the file grew
        }
        if (done == size && static_cast<std::size_t>(n) < chunk) {
            return {};  // the end, where it was recorded
        }
    }
    // read/write for file systems without copy_file_range (from the start: the recorded size is
    // known), and for whatever follows the recorded size of a file that grew.
    return CopyByReading(in, out, nullptr,
                         useCopyFileRange ? std::numeric_limits<uint64_t>::max() : size);
}

}  // namespace

std::string ParentFolder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string NameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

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
    Close();
}

void Directory::Close() {
    if (fd_ >= 0) {
        Sys().close(fd_);
        fd_ = -1;
    }
    filled_ = 0;
    at_ = 0;
    ended_ = false;
}

std::error_code Directory::Open(int parentFd, const char* name) {
    Close();
    FdGuard fd(OpenAt(parentFd, name, O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) {
        return LastError();
    }
    struct stat st {};
    if (Sys().fstat(fd.get(), &st) != 0) {
        return LastError();
    }
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    }
    fd_ = fd.Release();
    id_ = FileId{st.st_dev, st.st_ino};
    return {};
}

bool Directory::Next(DirEntry& entry, std::error_code& ec) {
    ec.clear();
    for (;;) {
        if (at_ >= filled_) {
            if (ended_) {
                return false;
            }
            const ssize_t n = Sys().getdents64(fd_, buffer_.get(), kBufferBytes);
            if (n <= 0) {
                if (n < 0) {
                    ec = LastError();
                }
                ended_ = true;  // at the end, or failed: the listing stays ended
                return false;
            }
            filled_ = static_cast<std::size_t>(n);
            at_ = 0;
        }
        // The kernel aligns every record for struct dirent64.
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
        at_ += d->d_reclen;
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
                if (Sys().fstatat(fd_, n, &st, 0) != 0 &&
                    Sys().fstatat(fd_, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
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

std::error_code MakeDirectory(const std::string& path) {
    if (Sys().mkdirat(AT_FDCWD, path.c_str(), 0777) != 0) {
        return LastError();
    }
    return {};
}

namespace {

// The file system does not know RENAME_NOREPLACE.
bool RefusesNoReplace(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The file system has no hard links (FAT, exFAT) or refuses this one.
bool RefusesLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

bool IsDirectoryAt(int dirFd, const char* path) {
    struct stat st {};
    return Sys().fstatat(dirFd, path, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT or EINVAL from making a name in a folder that exists: the name itself was refused (a
// character or a trailing dot that FAT and exFAT cannot hold, for example). Where the caller has
// just made a file in that folder, EPERM means the same (fusefat's answer).
std::error_code ExplainNameError(std::error_code ec, int newDir, const char* newName,
                                 bool madeFileThere = false) {
    if (ec != std::errc::no_such_file_or_directory && ec != std::errc::invalid_argument &&
        !(madeFileThere && ec == std::errc::operation_not_permitted)) {
        return ec;
    }
    const std::string folder = ParentFolder(newName);
    if (!IsDirectoryAt(newDir, folder.c_str())) {
        return ec;
    }
    return MakeError(FsError::kNameNotAllowed);
}

class FsErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "pelkano-fs"; }
    std::string message(int value) const override {
        switch (static_cast<FsError>(value)) {
            case FsError::kNameNotAllowed:
                return "the destination's file system does not allow this name";
            case FsError::kNoTrash:
                return "no trash on the file's own file system can take it";
            case FsError::kFolderMoved:
                return "the folder is no longer at the path the run walked";
        }
        return "unknown error";
    }
};

}  // namespace

const std::error_category& FsCategory() {
    static const FsErrorCategory category;
    return category;
}

std::error_code MakeError(FsError e) {
    return {static_cast<int>(e), FsCategory()};
}

std::error_code RenameNoReplace(int oldDir, const char* oldName, int newDir, const char* newName) {
    if (Sys().renameat2(oldDir, oldName, newDir, newName, RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (!RefusesNoReplace(errno)) {
        return LastError();
    }
    // A hard link claims the name without replacing anything.
    if (Sys().linkat(oldDir, oldName, newDir, newName, 0) == 0) {
        if (Sys().unlinkat(oldDir, oldName, 0) != 0) {
            const auto ec = LastError();
            Sys().unlinkat(newDir, newName, 0);  // the old name stays: undo the second name
            return ec;
        }
        return {};
    }
    if (!RefusesLinks(errno)) {
        return LastError();
    }
    struct stat st {};
    if (Sys().fstatat(newDir, newName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    if (Sys().renameat(oldDir, oldName, newDir, newName) != 0) {
        return LastError();
    }
    return {};
}

std::error_code MoveNoReplace(int dirFd, const char* name, const std::string& dest) {
    const std::error_code ec = RenameNoReplace(dirFd, name, AT_FDCWD, dest.c_str());
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::invalid_argument) {
        struct stat st {};
        if (Sys().fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            return ExplainNameError(ec, AT_FDCWD, dest.c_str());
        }
    }
    return ec;
}

bool IsStagingName(std::string_view name) {
    if (name.size() != kStagingPrefix.size() + 16 || !name.starts_with(kStagingPrefix)) {
        return false;
    }
    for (const char c : name.substr(kStagingPrefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool RequestsTravelFar(int fd) {
    struct statfs fs {};
    if (Sys().fstatfs(fd, &fs) != 0) {
        return false;
    }
    constexpr unsigned long kFar[] = {
        0x65735546,  // FUSE
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x01021997,  // 9P
        0x5346414F,  // AFS
        0x00C36400,  // Ceph
        0x73757245,  // Coda
    };
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    return std::find(std::begin(kFar), std::end(kFar), type) != std::end(kFar);
}

SourceAhead::~SourceAhead() {
    if (fd_ >= 0) {
        Sys().close(fd_);
    }
}

std::error_code SourceAhead::Open(int dirFd, const char* name) {
    FdGuard in(OpenAt(dirFd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (in.get() < 0) {
        return LastError();
    }
    struct stat st {};
    if (Sys().fstat(in.get(), &st) != 0) {
        return LastError();
    }
    if (!S_ISREG(st.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // O_NONBLOCK only kept a FIFO from blocking the open; the copy reads as from any open.
    const int flags = Sys().fcntl(in.get(), F_GETFL, 0);
    if (flags < 0 || Sys().fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return LastError();
    }
    // Only asks: the pages come in while the file before this one is copied.
    Sys().readahead(in.get(), 0,
                    static_cast<std::size_t>(
                        std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kAheadBytes)));
    if (fd_ >= 0) {
        Sys().close(fd_);
    }
    fd_ = in.Release();
    id_ = FileId{st.st_dev, st.st_ino};
    facts_ = posix::StatOf(st);
    return {};
}

int SourceAhead::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// Whether dirFd/name, looked up now, is still the file opened ahead, unchanged; st then receives
// the name's facts as they are now. The lookup asks the file system afresh (one round trip where
// opening the name costs two and its fstat a third).
bool StillTheFileOpenedAhead(const SourceAhead& ahead, int dirFd, const char* name,
                             struct stat& st) {
    struct statx sx {};
    if (Sys().statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_BASIC_STATS, &sx) != 0) {
        return false;
    }
    const FileId now{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
    const FileStat& then = ahead.facts();
    if (now != ahead.id() || !S_ISREG(sx.stx_mode) || sx.stx_size != then.size ||
        sx.stx_mtime.tv_sec != then.updatedSeconds ||
        sx.stx_mtime.tv_nsec != then.updatedNanoseconds) {
        return false;
    }
    st = {};
    st.st_dev = now.device;
    st.st_ino = now.inode;
    st.st_mode = sx.stx_mode;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    return true;
}

// Reads the copy open as fd (without a name, or named temp) back from its storage.
std::error_code ReadBack(int fd, const std::string& temp, ContentSink& sink) {
    if (!temp.empty()) {
        return ReadFromStorage(fd, temp.c_str(), sink);
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ReadFromStorage(fd, self, sink);
}

}  // namespace

std::error_code StagedCopy::Write(int dirFd, const char* name, const std::string& folder,
                                  ContentSink* sink, SourceAhead* ahead, ContentSink* readBack) {
    Discard();
    if (readBack != nullptr && sink == nullptr) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    struct stat st {};
    FdGuard in;
    if (ahead != nullptr && ahead->IsOpen()) {
        const bool same = StillTheFileOpenedAhead(*ahead, dirFd, name, st);
        FdGuard opened(ahead->Release());
        if (same) {
            in = std::move(opened);
        }
    }
    if (in.get() < 0) {
        in = FdGuard(OpenAt(dirFd, name, O_RDONLY | O_NOCTTY));
        if (in.get() < 0) {
            return LastError();
        }
        if (Sys().fstat(in.get(), &st) != 0) {
            return LastError();
        }
    }
    if (!S_ISREG(st.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Without a name where the file system allows it: a kill then leaves nothing behind. Such a
    // copy is made with the source's permission bits, which the umask usually leaves whole (Claim
    // sets them where it did not); a named one stays private until it is complete.
    mode_ = st.st_mode & 07777;
    FdGuard out(OpenAt(AT_FDCWD, folder.c_str(), O_TMPFILE | O_WRONLY | O_NOCTTY, mode_));
    std::string temp;
    if (out.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR) {
            return LastError();
        }
        for (int attempt = 0; out.get() < 0; ++attempt) {
            temp = JoinPath(folder, std::string(kStagingPrefix) + RandomHex());
            out = FdGuard(
                OpenAt(AT_FDCWD, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600));
            if (out.get() < 0 && (errno != EEXIST || attempt == 8)) {
                return LastError();
            }
        }
        // Tells RemoveUnfinishedCopies of another run that this one is still being written.
        Sys().flock(out.get(), LOCK_EX | LOCK_NB);
    }
    auto fail = [&](std::error_code ec) {
        out.Reset();
        if (!temp.empty()) {
            Sys().unlinkat(AT_FDCWD, temp.c_str(), 0);
        }
        return ec;
    };
    if (auto ec = CopyContent(in.get(), out.get(), static_cast<uint64_t>(st.st_size), sink)) {
        return fail(ec);
    }
    if (!temp.empty() && !SetPermissions(out.get(), mode_)) {
        return fail(LastError());
    }
    times_[0] = st.st_atim;
    times_[1] = st.st_mtim;
    source_ = posix::StatOf(st);
    if (Sys().futimens(out.get(), times_) != 0) {
        return fail(LastError());
    }
    if (readBack != nullptr) {
        if (auto ec = ReadBack(out.get(), temp, *readBack)) {
            return fail(ec);
        }
    }
    if (temp.empty()) {
        fd_ = out.Release();
    } else if (auto ec = out.Close()) {
        return fail(ec);
    }
    temp_ = std::move(temp);
    written_ = true;
    return {};
}

namespace {

// Whether linkat(fd, "", AT_EMPTY_PATH) names an unnamed file for this process: -1 not known yet,
// 1 it does (newer kernels allow it to the file's opener; privileges do everywhere), 0 it does
// not, and the link goes through /proc/self/fd, which costs a longer path lookup.
std::atomic<int> gLinksByDescriptor{-1};

// Gives the unnamed file open as fd the path dest.
std::error_code LinkUnnamed(int fd, const std::string& dest) {
    const int byDescriptor = gLinksByDescriptor.load(std::memory_order_relaxed);
    if (byDescriptor != 0) {
        if (Sys().linkat(fd, "", AT_FDCWD, dest.c_str(), AT_EMPTY_PATH) == 0) {
            gLinksByDescriptor.store(1, std::memory_order_relaxed);
            return {};
        }
        // Refused without privileges (ENOENT on older kernels): the /proc path may still work.
        if (byDescriptor == 1 || (errno != ENOENT && errno != EPERM)) {
            return LastError();
        }
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (Sys().linkat(AT_FDCWD, self, AT_FDCWD, dest.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return LastError();
    }
    gLinksByDescriptor.store(0, std::memory_order_relaxed);
    return {};
}

}  // namespace

std::error_code StagedCopy::Claim(const std::string& dest) {
    if (!written_) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    claimedKnown_ = false;
    if (fd_ >= 0) {
        if (auto ec = LinkUnnamed(fd_, dest)) {
            return ExplainNameError(ec, AT_FDCWD, dest.c_str());
        }
        // The copy as its file system keeps it (coarse times round the last-write time), with
        // the source's permission bits where the umask took some away.
        struct stat st {};
        bool stated = Sys().fstat(fd_, &st) == 0;
        if (stated && (st.st_mode & 07777) != mode_) {
            if (!SetPermissions(fd_, mode_)) {
                const auto ec = LastError();
                Discard();
                Sys().unlinkat(AT_FDCWD, dest.c_str(), 0);
                return ec;
            }
            stated = Sys().fstat(fd_, &st) == 0;
        }
        if (stated) {
            claimed_ = posix::StatOf(st);
            claimedKnown_ = true;
        }
        const int fd = fd_;
        fd_ = -1;
        written_ = false;
        if (Sys().close(fd) != 0 && errno != EINTR) {
            const auto ec = LastError();
            Sys().unlinkat(AT_FDCWD, dest.c_str(), 0);
            return ec;
        }
        return {};
    }
    if (auto ec = RenameNoReplace(AT_FDCWD, temp_.c_str(), AT_FDCWD, dest.c_str())) {
        return ExplainNameError(ec, AT_FDCWD, dest.c_str(), true);
    }
    temp_.clear();
    written_ = false;
    // fusefat gives a renamed file the time of the rename: set the source's again.
    if (Sys().utimensat(AT_FDCWD, dest.c_str(), times_, AT_SYMLINK_NOFOLLOW) != 0) {
        const auto ec = LastError();
        Sys().unlinkat(AT_FDCWD, dest.c_str(), 0);
        return ec;
    }
    return {};
}

void StagedCopy::Discard() {
    if (fd_ >= 0) {
        Sys().close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        Sys().unlinkat(AT_FDCWD, temp_.c_str(), 0);
        temp_.clear();
    }
    written_ = false;
}

std::error_code RemoveUnfinishedCopies(const std::string& folder, std::size_t& removed) {
    removed = 0;
    Directory dir;
    if (auto ec = dir.Open(AT_FDCWD, folder.c_str())) {
        return ec;
    }
    DirEntry entry;
    std::error_code ec;
    while (dir.Next(entry, ec)) {
        if (entry.type == EntryType::kDirectory ||
            !IsStagingName(std::string_view(entry.name, entry.nameLength))) {
            continue;
        }
        FdGuard fd(OpenAt(dir.fd(), entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        // A copy whose writer still lives holds its lock.
        if (fd.get() >= 0 && Sys().flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
            Sys().unlinkat(dir.fd(), entry.name, 0) == 0) {
            ++removed;
        }
    }
    return ec;
}

namespace {

bool HasAsciiLetter(std::string_view name) {
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return true;
        }
    }
    return false;
}

std::string SwapAsciiCase(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// True when the folder dirFd lists an entry of exactly this name.
bool Lists(int dirFd, const std::string& name) {
    Directory dir;
    if (dir.Open(dirFd, ".")) {
        return false;
    }
    DirEntry entry;
    std::error_code ec;
    while (dir.Next(entry, ec)) {
        if (std::string_view(entry.name, entry.nameLength) == name) {
            return true;
        }
    }
    return false;
}

// The mount entry of the file system numbered device (/proc/self/mountinfo): its type and its
// source. False when there is none.
bool MountEntryOf(dev_t device, std::string& type, std::string& source) {
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (f == nullptr) {
        return false;
    }
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%u:%u", major(device), minor(device));
    char* line = nullptr;
    std::size_t room = 0;
    bool found = false;
    while (!found && ::getline(&line, &room, f) > 0) {
        // "36 35 98:0 /root /mnt opts - type source superopts": fields split by spaces, the
        // optional ones end at " - ".
        const std::string_view text(line);
        std::size_t a = text.find(' ');
        a = a == std::string_view::npos ? a : text.find(' ', a + 1);
        if (a == std::string_view::npos) {
            continue;
        }
        const std::size_t b = text.find(' ', a + 1);
        if (text.substr(a + 1, b - a - 1) != numbers) {
            continue;
        }
        const std::size_t dash = text.find(" - ");
        if (dash == std::string_view::npos) {
            continue;
        }
        const std::string_view rest = text.substr(dash + 3);
        const std::size_t t = rest.find(' ');
        const std::size_t u = t == std::string_view::npos ? t : rest.find(' ', t + 1);
        if (u == std::string_view::npos) {
            continue;
        }
        type = std::string(rest.substr(0, t));
        source = std::string(rest.substr(t + 1, u - t - 1));
        found = true;
    }
    std::free(line);
    std::fclose(f);
    return found;
}

// For a FUSE file system, whether the driver behind it finds names without regard to case: by the
// subtype its mount entry names (fuse.fusefat, fuseblk.exfat), else by the signature at the start
// of its source, a device or image (an exFAT or FAT boot sector). -1 when neither tells.
int FuseIgnoresCase(dev_t device) {
    std::string type;
    std::string source;
    if (!MountEntryOf(device, type, source)) {
        return -1;
    }
    const std::size_t dot = type.find('.');
    if (dot != std::string::npos) {
        const std::string subtype = type.substr(dot + 1);
        for (const char* name : {"exfat", "fusefat", "vfat", "msdos", "fat", "fat32"}) {
            if (subtype == name) {
                return 1;
            }
        }
    }
    if (source.empty() || source[0] != '/') {
        return -1;
    }
    FdGuard fd(OpenAt(AT_FDCWD, source.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    char sector[90] = {};
    if (fd.get() < 0 || Sys().pread(fd.get(), sector, sizeof sector, 0) != sizeof sector) {
        return -1;
    }
    const std::string_view boot(sector, sizeof sector);
    if (boot.substr(3, 8) == "EXFAT   " || boot.substr(82, 5) == "FAT32" ||
        boot.substr(54, 5) == "FAT12" || boot.substr(54, 5) == "FAT16") {
        return 1;
    }
    return 0;
}

// Looks name, which dirFd holds, up with its case swapped: 1 when that finds it (case ignored), 0
// when it finds nothing or another entry of that very name, -1 when it cannot tell. Inode numbers
// cannot decide it: FUSE drivers may number each name they are asked for anew.
int FoundUnderSwappedCase(int dirFd, std::string_view name) {
    const std::string swapped = SwapAsciiCase(name);
    struct stat st {};
    if (swapped == name ||
        Sys().fstatat(dirFd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    if (Sys().fstatat(dirFd, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    return Lists(dirFd, swapped) ? 0 : 1;
}

// The folder at path, or its nearest existing ancestor, with its status; false when none is found.
bool NearestFolder(const std::string& path, std::string& folder, struct stat& st) {
    folder = path.empty() ? "/" : path;
    while (Sys().fstatat(AT_FDCWD, folder.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
        if (folder == "/" || folder == ".") {
            return false;
        }
        folder = ParentFolder(folder);
    }
    return true;
}

// Whether the file system of folder (whose device is device) is FAT or exFAT by its type: the
// kernel's drivers say what they are; behind FUSE the mount entry or the volume's own signature
// does.
bool FatByType(const std::string& folder, dev_t device) {
    struct statfs fs {};
    if (Sys().statfs(folder.c_str(), &fs) != 0) {
        return false;
    }
    constexpr long kMsdosMagic = 0x4d44;
    constexpr long kExfatMagic = 0x2011BAB0;
    constexpr long kFuseMagic = 0x65735546;
    if (fs.f_type == kFuseMagic) {
        return FuseIgnoresCase(device) == 1;
    }
    return fs.f_type == kMsdosMagic || fs.f_type == kExfatMagic;
}

}  // namespace

bool NamesIgnoreCase(const std::string& path) {
    std::string folder;
    struct stat st {};
    if (!NearestFolder(path, folder, st)) {
        return false;
    }
    // A name that is there, looked up with its case changed.
    {
        Directory dir;
        if (!dir.Open(AT_FDCWD, folder.c_str())) {
            std::vector<std::string> names;
            DirEntry entry;
            std::error_code ec;
            while (names.size() < 16 && dir.Next(entry, ec)) {
                const std::string_view name(entry.name, entry.nameLength);
                if (HasAsciiLetter(name)) {
                    names.emplace_back(name);
                }
            }
            for (const std::string& name : names) {
                const int found = FoundUnderSwappedCase(dir.fd(), name);
                if (found >= 0) {
                    return found == 1;
                }
            }
        }
    }
    // The folder's own name and those of its ancestors on the same file system, looked up in
    // their parents.
    for (std::string cur = folder; cur != "/" && cur != ".";) {
        const std::string parent = ParentFolder(cur);
        struct stat ps {};
        if (Sys().fstatat(AT_FDCWD, parent.c_str(), &ps, 0) != 0 || ps.st_dev != st.st_dev) {
            break;
        }
        const std::string_view base = std::string_view(cur).substr(cur.rfind('/') + 1);
        if (HasAsciiLetter(base)) {
            FdGuard parentFd(OpenAt(AT_FDCWD, parent.c_str(), O_RDONLY | O_DIRECTORY));
            const int found =
                parentFd.get() >= 0 ? FoundUnderSwappedCase(parentFd.get(), base) : -1;
            if (found >= 0) {
                return found == 1;
            }
        }
        cur = parent;
    }
    // Nothing to compare with: the file system's type tells.
    return FatByType(folder, st.st_dev);
}

bool IsFatFileSystem(const std::string& path) {
    std::string folder;
    struct stat st {};
    return NearestFolder(path, folder, st) && FatByType(folder, st.st_dev);
}

std::size_t NameLengthLimit(const std::string& folder) {
    struct statvfs vfs {};
    if (Sys().statvfs(folder.empty() ? "/" : folder.c_str(), &vfs) != 0 || vfs.f_namemax == 0) {
        return 255;
    }
    return static_cast<std::size_t>(vfs.f_namemax);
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
    Close();
    fd_ = OpenAt(dirFd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    return fd_ < 0 ? LastError() : std::error_code();
}

void ReadOnlyFile::Close() {
    if (fd_ >= 0) {
        Sys().close(fd_);
        fd_ = -1;
    }
}

std::error_code ReadOnlyFile::ReadAt(uint64_t offset, void* buffer, std::size_t size,
                                     std::size_t& got) {
    got = 0;
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    const ssize_t n = Sys().pread(fd_, buffer, size, static_cast<off_t>(offset));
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

std::string ExecutablePath() {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n =
        Sys().readlinkat(AT_FDCWD, "/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace pelkano::platform
