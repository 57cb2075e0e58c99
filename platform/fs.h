// File-system services for the model and the engine. Every function reports failure through a
// std::error_code (empty on success) and never throws. Paths are UTF-8 byte strings; "relative"
// names are resolved against a directory descriptor, never against the process's current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace pelkano::platform {

// dir + "/" + name, without doubling a "/" when dir already ends in one.
std::string JoinPath(std::string_view dir, std::string_view name);

// Identity of a file-system object.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

enum class EntryType { kFile, kDirectory, kOther };

struct DirEntry {
    const char* name = nullptr;
    std::size_t nameLength = 0;
    EntryType type = EntryType::kFile;
};

// An open directory and its enumeration. Entries come in the order the file system gives them,
// every entry included (names starting with "." too) except "." and "..". A symbolic link is
// reported as what it points to (a link to a folder is a folder); a link that points nowhere is a
// file. Sockets, FIFOs and devices are kOther.
class Directory {
  public:
    Directory() = default;
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Opens parentFd/name (parentFd may be AT_FDCWD and name absolute), following symbolic links.
    std::error_code Open(int parentFd, const char* name);
    bool IsOpen() const { return dir_ != nullptr; }
    int fd() const { return fd_; }
    FileId id() const { return id_; }

    // The next entry, or false at the end (ec set when reading failed).
    bool Next(DirEntry& entry, std::error_code& ec);

  private:
    void* dir_ = nullptr;  // DIR*
    int fd_ = -1;
    FileId id_;
};

// Facts of a file, following symbolic links (a dangling link reports the link itself).
struct FileStat {
    int64_t createdSeconds =
        0;  // birth time where the file system keeps one, else the last-write time
    int64_t updatedSeconds = 0;  // last-write time
    uint32_t updatedNanoseconds = 0;
    uint64_t size = 0;
};
std::error_code StatFile(int dirFd, const char* name, FileStat& out);

// The identity of the directory at path (following links).
std::error_code DirectoryId(const std::string& path, FileId& out);

// Calendar day of a time in the local time zone, packed as (year << 16) | (month << 8) | day.
uint32_t LocalPackedDate(int64_t seconds);

// True when any directory entry (file, folder, link, dangling or not) exists at path.
bool Exists(const std::string& path);

// mkdir with mode 0777 under the umask.
std::error_code MakeDirectory(const std::string& path);

// Moves dirFd/name to dest, never replacing anything at dest (EEXIST when dest is taken). Uses
// renameat2(RENAME_NOREPLACE); where the file system refuses the flag, link + unlink. Returns EXDEV
// when dest lies on another file system: the caller then copies.
std::error_code MoveNoReplace(int dirFd, const char* name, const std::string& dest);

// Copies dirFd/name to a new file dest, created exclusively (EEXIST when dest is taken). Content,
// permission bits and last-write time are kept. On any failure nothing is left at dest. With
// durable, the copy and its folder are flushed to disk before returning.
std::error_code CopyNoReplace(int dirFd, const char* name, const std::string& dest, bool durable);

// unlink / rmdir relative to a directory descriptor.
std::error_code RemoveFile(int dirFd, const char* name);
std::error_code RemoveDirectory(int dirFd, const char* name);

// Flushes the whole file system that holds path (syncfs).
std::error_code SyncFileSystem(const std::string& path);

// A file open for positioned reads (pread), which move no file position, so reads may come in any
// order. Closed when the object goes.
class ReadOnlyFile {
  public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens dirFd/name for reading; a FIFO or device found there does not block the open.
    std::error_code Open(int dirFd, const char* name);
    // Reads up to size bytes at offset with one call; got receives the count, which falls short of
    // size only at the end of the file.
    std::error_code ReadAt(uint64_t offset, void* buffer, std::size_t size, std::size_t& got);
    // The file's size now.
    std::error_code Size(uint64_t& out);

  private:
    int fd_ = -1;
};

// Whole-file helpers for the settings file.
std::error_code ReadWholeFile(const std::string& path, std::string& out);
// Writes a temporary file beside path, flushes it, renames it over path and flushes the folder. On
// failure the file at path stays as it was and no temporary file is left.
std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes);

std::string CurrentDirectory();
// The running program's own file (the target of /proc/self/exe), or empty.
std::string ExecutablePath();

}  // namespace pelkano::platform
