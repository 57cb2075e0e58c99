// SPDX-License-Identifier: GPL-3.0-or-later
// Sequential file access: reading a file from its start to its end, and appending whole batches of
// lines to a file that other processes may append to at the same time. Every call reports failure
// through a std::error_code and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace pelkano::platform {

// Receives a file's bytes in order while a copy reads them, so that the copy's one read of the file
// also serves whoever needs its content.
class ContentSink {
  public:
    virtual ~ContentSink() = default;
    // The copy starts from the first byte (again, after an attempt that failed).
    virtual void Begin() = 0;
    // Where the copy should read its next bytes: a buffer of the sink's own, so that bytes fed
    // from it need not be copied again. Empty (the default) when the copy reads into its own.
    virtual std::span<char> Space() { return {}; }
    // The next bytes of the file. They stay untouched until the next Space or Feed, or the copy's
    // end.
    virtual void Feed(const void* data, std::size_t size) = 0;
};

// A regular file open for reading.
class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens dirFd/name (dirFd may be AT_FDCWD and name absolute), following symbolic links.
    // Anything but a regular file is refused (EINVAL), so a FIFO or a device is never read.
    std::error_code Open(int dirFd, const char* name);
    // Fills buffer as far as the file reaches: got < size only at the end of the file.
    std::error_code Read(void* buffer, std::size_t size, std::size_t& got);
    // The size when the file was opened.
    uint64_t size() const { return size_; }
    void Close();

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// A file open for appending. Each Append is one write() on a descriptor opened with O_APPEND, so
// batches of whole lines from several processes never interleave on a local file system.
class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens path for appending, creating it (mode 0666 under the umask) when it does not exist.
    std::error_code Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    // The file's size when it was opened, and whether its last byte was a line feed then (false for
    // an empty file).
    uint64_t sizeAtOpen() const { return sizeAtOpen_; }
    bool endedWithNewline() const { return endedWithNewline_; }
    // Appends bytes at the end of the file with one write (a short write is completed by more).
    std::error_code Append(std::string_view bytes);
    // Flushes the file to disk.
    std::error_code Sync();
    // Closes the file, reporting a late write error.
    std::error_code Close();

  private:
    int fd_ = -1;
    uint64_t sizeAtOpen_ = 0;
    bool endedWithNewline_ = false;
};

}  // namespace pelkano::platform
