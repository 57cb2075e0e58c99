// SPDX-License-Identifier: GPL-3.0-or-later
// The run journal's own file: an append-only file whose bytes outlive the process as soon as they
// are appended, and the lock that tells a journal still being written. Every function reports
// failure through a std::error_code and never throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace pelkano::platform {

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
