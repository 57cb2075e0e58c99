// SPDX-License-Identifier: GPL-3.0-or-later
// File-system services of the run journal and its undo: an append-only file whose bytes outlive
// the process as soon as they are appended, the state folder, listing, locking and the facts of a
// directory entry. Every function reports failure through a std::error_code and never throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pelkano::platform {

// Facts of one directory entry itself (a symbolic link is not followed).
struct EntryStat {
    enum class Kind { kFile, kDirectory, kLink, kOther };
    Kind kind = Kind::kOther;
    uint64_t size = 0;
    int64_t updatedSeconds = 0;  // last-write time
    uint32_t updatedNanoseconds = 0;
    int64_t changedSeconds = 0;  // last status change (a rename sets it on most file systems)
    uint32_t changedNanoseconds = 0;
    dev_t device = 0;
};
std::error_code StatEntry(int dirFd, const char* name, EntryStat& out);
std::error_code StatEntry(const std::string& path, EntryStat& out);

// $XDG_STATE_HOME, or $HOME/.local/state when that is unset or not an absolute path. Empty when
// neither is known.
std::string StateDirectory();

// Creates path and every missing parent with mode (under the umask). An existing folder is fine.
std::error_code MakeDirectories(const std::string& path, mode_t mode);

// The names in folder ("." and ".." left out), in the order the file system gives them.
std::error_code ListNames(const std::string& folder, std::vector<std::string>& out);

// Up to size bytes from the end of the file at path (its last bytes, in order).
std::error_code ReadFileEnd(const std::string& path, std::size_t size, std::string& out);

// Up to size bytes from the start of the file at path.
std::error_code ReadFileStart(const std::string& path, std::size_t size, std::string& out);

// The bytes an unprivileged process may still write on the file system that holds path (statvfs).
std::error_code FreeBytes(const std::string& path, uint64_t& out);

// Creates an empty file at path when there is none, and sets its last-write time to seconds.
std::error_code TouchFile(const std::string& path, int64_t seconds);

// True when path is a folder holding no entry at all.
bool IsEmptyDirectory(const std::string& path);

// The absolute path without symbolic links, "." or ".." (realpath).
std::error_code RealPath(const std::string& path, std::string& out);

// True when the file system holding path sets a file's status-change time whenever the file is
// written, renamed, linked or has its attributes changed, from the same clock as the system's
// (ext4, xfs, btrfs, f2fs, tmpfs and the like; not FAT, exFAT, NTFS or network file systems).
bool ChangeTimeIsReliable(const std::string& path);

// The path of the folder open as dirFd (the target of /proc/self/fd/N), or empty.
std::string PathOfDescriptor(int dirFd);

// The wall clock in nanoseconds since 1970.
int64_t NowNanoseconds();

// seconds as local time, "2025-03-14 10:15:00 +0900".
std::string LocalTimeText(int64_t seconds);

// True when another open file description holds the exclusive lock of path (a run still writing
// its journal, or an undo in progress).
bool IsLockedByOther(const std::string& path);

// A file that only grows. Appended bytes go straight into the file's pages (a shared mapping of
// room reserved ahead), so they survive a killed process without a system call per append; Sync
// puts them on the disk. Where room cannot be reserved ahead (a file system without fallocate),
// each append is one write. Until Close, the file may end in zero bytes beyond what was appended;
// readers stop at the first zero byte.
class JournalFile {
  public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Creates path exclusively (EEXIST when taken), mode 0600, and takes its exclusive lock.
    std::error_code Create(const std::string& path);
    // Opens an existing file to append to it and takes its exclusive lock without waiting
    // (EWOULDBLOCK when another holds it).
    std::error_code OpenExisting(const std::string& path);
    // Cuts the file to its first length bytes; appending goes on from there.
    std::error_code CutTo(uint64_t length);

    // Makes sure that the next size bytes can be appended without running out of room.
    std::error_code Reserve(std::size_t size);
    // Appends bytes (reserving room first when needed).
    std::error_code Append(std::string_view bytes);
    // Flushes what was appended to the disk.
    std::error_code Sync();
    // Cuts the file to what was appended and closes it (releasing the lock). What Sync did not
    // flush reaches the disk as the system writes back.
    std::error_code Close();

    bool IsOpen() const { return fd_ >= 0; }
    uint64_t size() const { return size_; }

  private:
    std::error_code Map(uint64_t need);
    void Unmap();

    int fd_ = -1;
    uint64_t size_ = 0;  // bytes appended (the file's logical length)
    char* map_ = nullptr;
    uint64_t mapStart_ = 0;  // file offset of map_
    uint64_t mapEnd_ = 0;    // file offset one past the mapped room
    bool writeMode_ = false;
};

}  // namespace pelkano::platform
