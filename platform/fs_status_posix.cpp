// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::LastError;

namespace {

// Fills FileStat records and answers small questions about paths through the Sys() call table.
// Both statx lookups pass through Fill and leave the output untouched on failure, while StatOf
// does the same conversion for callers that already hold a struct stat. The lookups differ mainly
// in how they treat symbolic links. Failures come back as error codes, except in the two yes-or-no
// queries, which answer false.
FileStat::Kind KindOf(mode_t mode) {
    const mode_t type = mode & S_IFMT;
    return type == S_IFREG   ? FileStat::Kind::kFile
           : type == S_IFDIR ? FileStat::Kind::kDirectory
           : type == S_IFLNK ? FileStat::Kind::kLink
                             : FileStat::Kind::kOther;
}

constexpr unsigned kStatxMask = STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_CTIME;

void Fill(const struct statx& sx, FileStat& out) {
    out.kind = KindOf(sx.stx_mode);
    out.size = sx.stx_size;
    out.updatedSeconds = sx.stx_mtime.tv_sec;
    out.updatedNanoseconds = sx.stx_mtime.tv_nsec;
    // Not every file system records a birth time; the returned mask tells, and the modification
    // time stands in when it is absent.
    out.createdSeconds =
        (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    out.changedSeconds = sx.stx_ctime.tv_sec;
    out.changedNanoseconds = sx.stx_ctime.tv_nsec;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

}  // namespace

// struct stat carries no birth time, so the creation time is the modification time here. A
// negative size becomes 0 rather than a huge unsigned number.
FileStat posix::StatOf(const struct stat& st) {
    FileStat out;
    out.kind = KindOf(st.st_mode);
    out.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    out.createdSeconds = st.st_mtim.tv_sec;
    out.updatedSeconds = st.st_mtim.tv_sec;
    out.updatedNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    out.changedSeconds = st.st_ctim.tv_sec;
    out.changedNanoseconds = static_cast<uint32_t>(st.st_ctim.tv_nsec);
    out.device = st.st_dev;
    return out;
}

// Follows links first, so a link is described by its target. AT_STATX_DONT_SYNC accepts cached
// attributes on network file systems.
std::error_code StatFile(int dirFd, const char* name, FileStat& out) {
    struct statx sx {};
    int rc = Sys().statx(dirFd, name, AT_STATX_DONT_SYNC, kStatxMask, &sx);
    // ENOENT may mean a dangling link: the second call describes the link itself, and fails again
    // if the name is really missing.
    if (rc != 0 && errno == ENOENT) {
        rc = Sys().statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kStatxMask, &sx);
    }
    if (rc != 0) {
        return LastError();
    }
    Fill(sx, out);
    return {};
}

// Describes the name itself and never follows a final link.
std::error_code StatEntry(int dirFd, const char* name, FileStat& out) {
    struct statx sx {};
    if (Sys().statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) !=
        0) {
        return LastError();
    }
    Fill(sx, out);
    return {};
}

std::error_code StatEntry(const std::string& path, FileStat& out) {
    return StatEntry(AT_FDCWD, path.c_str(), out);
}

std::error_code DirectoryId(const std::string& path, FileId& out) {
    struct stat st {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) {
        return LastError();
    }
    // Flags of 0 above follow links, so a link to a directory passes this test and yields the
    // target's identity.
    if (!S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    out = FileId{st.st_dev, st.st_ino};
    return {};
}

// A dangling link counts as existing. Any failure, such as a directory that may not be searched,
// reads as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return Sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// An allow list: an unlisted file system or a failed query gives false.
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

std::error_code FreeBytes(const std::string& path, uint64_t& out) {
    struct statvfs fs {};
    if (Sys().statvfs(path.c_str(), &fs) != 0) {
        return LastError();
    }
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. The cast widens before multiplying.
    out = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return {};
}

}  // namespace pelkano::platform
