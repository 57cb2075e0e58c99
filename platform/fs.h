// SPDX-License-Identifier: GPL-3.0-or-later
// File-system services for the model and the engine. Every function reports failure through a
// std::error_code (empty on success) and never throws. Paths are UTF-8 byte strings; "relative"
// names are resolved against a directory descriptor, never against the process's current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_stream.h"

namespace pelkano::platform {

// dir + "/" + name, without doubling a "/" when dir already ends in one.
std::string JoinPath(std::string_view dir, std::string_view name);

// The folder that holds path: what stands before its last "/" ("/" for "/name"), or "." for a bare
// name, which the current directory holds.
std::string ParentFolder(std::string_view path);

// The last name of path: what stands after its last "/" (a bare name whole; empty for a path
// ending in "/"). JoinPath(ParentFolder(path), NameOf(path)) is path again when it holds a "/".
std::string NameOf(std::string_view path);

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
    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    FileId id() const { return id_; }

    // The next entry, or false at the end (ec set when reading failed); once false, always false.
    bool Next(DirEntry& entry, std::error_code& ec);

  private:
    void Close();

    static constexpr std::size_t kBufferBytes = 32 * 1024;
    std::unique_ptr<char[]> buffer_;  // entries as the kernel gives them
    std::size_t filled_ = 0;          // bytes of buffer_ holding entries
    std::size_t at_ = 0;              // where the next entry starts
    bool ended_ = false;              // the end was reached, or a read failed
    int fd_ = -1;
    FileId id_;
};

// Facts of a file-system entry.
struct FileStat {
    enum class Kind { kFile, kDirectory, kLink, kOther };
    Kind kind = Kind::kOther;
    uint64_t size = 0;
    // Birth time where the file system keeps one, else the last-write time.
    int64_t createdSeconds = 0;
    int64_t updatedSeconds = 0;  // last-write time
    uint32_t updatedNanoseconds = 0;
    int64_t changedSeconds = 0;  // last status change (a rename sets it on most file systems)
    uint32_t changedNanoseconds = 0;
    dev_t device = 0;
};

// The facts of dirFd/name, following symbolic links (a dangling link reports the link itself).
// Asks the file system not to synchronise attributes first (network file systems), as a walk wants.
std::error_code StatFile(int dirFd, const char* name, FileStat& out);

// The facts of the entry itself: a symbolic link is reported as kLink, never followed.
std::error_code StatEntry(int dirFd, const char* name, FileStat& out);
std::error_code StatEntry(const std::string& path, FileStat& out);

// The identity of the directory at path (following links).
std::error_code DirectoryId(const std::string& path, FileId& out);

// True when the file system holding path sets a file's status-change time whenever the file is
// written, renamed, linked or has its attributes changed, from the same clock as the system's
// (ext4, xfs, btrfs, f2fs, tmpfs and the like; not FAT, exFAT, NTFS or network file systems).
bool ChangeTimeIsReliable(const std::string& path);

// The bytes an unprivileged process may still write on the file system that holds path (statvfs).
std::error_code FreeBytes(const std::string& path, uint64_t& out);

// The names in folder ("." and ".." left out), in the order the file system gives them; on a
// failed read, the names read before it. folder may be relative to the folder open as dirFd.
std::error_code ListNames(const std::string& folder, std::vector<std::string>& out);
std::error_code ListNames(int dirFd, const char* folder, std::vector<std::string>& out);

// The absolute path without symbolic links, "." or ".." (realpath).
std::error_code RealPath(const std::string& path, std::string& out);

// The path of the folder open as dirFd (the target of /proc/self/fd/N), or empty.
std::string PathOfDescriptor(int dirFd);

// True when any directory entry (file, folder, link, dangling or not) exists at path.
bool Exists(const std::string& path);

// mkdir with mode 0777 under the umask.
std::error_code MakeDirectory(const std::string& path);

// Creates path and every missing parent with mode (under the umask). An existing folder is fine.
std::error_code MakeDirectories(const std::string& path, mode_t mode);

// Creates an empty file at path when there is none, and sets its last-write time to seconds.
std::error_code TouchFile(const std::string& path, int64_t seconds);

// Replaces the content of the file at path (made 0600 when new) with bytes, with one write and no
// flush: for small notes whose loss or a kill midway costs only time.
std::error_code WriteSmallFile(const std::string& path, std::string_view bytes);

// Replaces the file at path with bytes (mode 0600) so that a reader sees the old file or the whole
// new one: written under a temporary name beside it (path + ".tmp-" + 16 random hexadecimal
// digits), then renamed over it. No flush: for caches, whose loss costs only time. On failure the
// temporary file is removed.
std::error_code ReplaceFileQuickly(const std::string& path, std::string_view bytes);

// Failures that no errno value names. Their codes belong to FsCategory().
enum class FsError {
    kNameNotAllowed = 1,  // the destination's file system does not allow this name
    kNoTrash,             // no usable trash on the file's own file system
    kFolderMoved,         // the folder is no longer at the path the run knows it by
};
const std::error_category& FsCategory();
std::error_code MakeError(FsError e);

// Gives oldDir/oldName the name newDir/newName, never replacing anything there (EEXIST when the
// name is taken). Uses renameat2(RENAME_NOREPLACE); where the file system refuses the flag, a hard
// link and the removal of the old name; where it has no hard links either (FAT and exFAT through
// FUSE), a plain rename right after checking that the new name is free. The last step cannot see a
// name that another program creates in that very instant; nothing else on these file systems can.
std::error_code RenameNoReplace(int oldDir, const char* oldName, int newDir, const char* newName);

// Moves dirFd/name to dest, never replacing anything at dest (EEXIST when dest is taken), as
// RenameNoReplace does. Returns EXDEV when dest lies on another file system: the caller then
// copies. A name the destination's file system cannot hold gives FsError::kNameNotAllowed.
std::error_code MoveNoReplace(int dirFd, const char* name, const std::string& dest);

// Temporary files of copies in the making are named kStagingPrefix followed by 16 hexadecimal
// digits, in the folder the copy goes to. Only this program makes such names.
inline constexpr std::string_view kStagingPrefix = ".pelkano-copy-";
bool IsStagingName(std::string_view name);

// True when every request to the file system that holds fd may wait a round trip: a network
// share (NFS, SMB, 9P, AFS, Ceph) or a FUSE file system, whose every request passes through
// another process. False where it cannot be told.
bool RequestsTravelFar(int fd);

// A file opened ahead of its copy, so that on a far file system the next files are opened, and
// their content asked for, while the current one is copied. Keeps the file's identity, size and
// last-write time as they were at the open. StagedCopy::Write copies from it only when the name
// still leads to that same file, unchanged; otherwise it opens the name itself, as without it.
class SourceAhead {
  public:
    SourceAhead() = default;
    ~SourceAhead();
    SourceAhead(const SourceAhead&) = delete;
    SourceAhead& operator=(const SourceAhead&) = delete;

    // Opens dirFd/name (a regular file; anything else is refused with EINVAL, and a FIFO does not
    // block the open) and asks the file system for its first bytes (up to kAheadBytes).
    std::error_code Open(int dirFd, const char* name);
    bool IsOpen() const { return fd_ >= 0; }
    // The file's identity, size and last-write time at the open.
    FileId id() const { return id_; }
    const FileStat& facts() const { return facts_; }
    // Hands the descriptor over (-1 when not open); the object then holds nothing.
    int Release();

    static constexpr uint64_t kAheadBytes = 4u << 20;

  private:
    int fd_ = -1;
    FileId id_;
    FileStat facts_;
};

// A copy that appears under its final name only when complete. Write puts the whole content into
// the destination folder without a name (O_TMPFILE) or, where the file system cannot do that,
// under a temporary name (kStagingPrefix), locked (flock) while it is written; Claim then gives it
// its final name without replacing anything. A copy never claimed is removed by Discard or the
// destructor; one left by a killed process is removed by RemoveUnfinishedCopies.
class StagedCopy {
  public:
    StagedCopy() = default;
    ~StagedCopy() { Discard(); }
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    // Copies dirFd/name into folder: content, last-write time, and permission bits where the file
    // system can hold them (a refused fchmod is ignored; a refused futimens is a failure). On
    // failure nothing is left in folder. Discards an earlier copy first. With a sink, the content
    // passes through it on its way (read and written here, not by the kernel's own copy). ahead,
    // when open, is the source opened earlier: it is used (and closed) when dirFd/name, looked up
    // now, is still that file with the same size and last-write time; otherwise the name is opened
    // anew, so the copy is always of what the name holds at this call. readBack, when given (with
    // a sink), receives the copy as ReadFromStorage reads it back once it is written; a read-back
    // that fails fails the Write. Comparing the two is the caller's.
    std::error_code Write(int dirFd, const char* name, const std::string& folder,
                          ContentSink* sink = nullptr, SourceAhead* ahead = nullptr,
                          ContentSink* readBack = nullptr);
    // Gives the written copy the path dest (in the folder given to Write). EEXIST when dest is
    // taken: the copy stays written, ready for another name. A name the file system cannot hold
    // gives FsError::kNameNotAllowed. Once claimed, the copy is no longer this object's.
    std::error_code Claim(const std::string& dest);
    bool IsWritten() const { return written_; }
    void Discard();
    // The size and last-write time of the source the last Write copied, as it had them when it
    // was opened (valid once Write succeeded).
    const FileStat& source() const { return source_; }
    // The size and last-write time of the copy the last Claim named, looked up on the open copy
    // before it was closed; false when they were not (a copy named by a rename).
    bool ClaimedStat(FileStat& out) const {
        out = claimed_;
        return claimedKnown_;
    }

  private:
    int fd_ = -1;       // the unnamed copy (O_TMPFILE), open until claimed
    std::string temp_;  // full path of the named temporary copy, or empty
    bool written_ = false;
    struct timespec times_[2] = {};  // the source's access and last-write times
    mode_t mode_ = 0;                // the source's permission bits, given the copy once named
    FileStat source_;
    FileStat claimed_;
    bool claimedKnown_ = false;
};

// Reads the file open as fd back from its storage, not from the kernel's memory of it, into sink:
// its data is put on disk (fdatasync) and its cached pages dropped, then it is read through a
// descriptor of its own opened at path, with O_DIRECT where the file system takes it.
std::error_code ReadFromStorage(int fd, const char* path, ContentSink& sink);
// ReadFromStorage for the file at path, opened here (following links).
std::error_code ReadFileFromStorage(const std::string& path, ContentSink& sink);

// Removes the temporary copies (kStagingPrefix) that killed runs left in folder; one still being
// written by a live process (it holds the lock) is left alone. removed receives the count.
std::error_code RemoveUnfinishedCopies(const std::string& folder, std::size_t& removed);

// True when the folder at path (or, when it does not exist yet, its nearest existing ancestor)
// finds names without regard to case, as FAT and exFAT do. Found out without writing anything:
// by looking up an existing name there with its case changed, else by the file system's type (for
// FUSE, the driver its mount entry names, or the signature at the start of its volume).
bool NamesIgnoreCase(const std::string& path);

// True when the folder at path (or, when it does not exist yet, its nearest existing ancestor)
// lies on FAT or exFAT, which refuse some characters in names and drop a name's trailing dots and
// spaces. Told by the file system's type (for FUSE, the driver its mount entry names, or the
// signature at the start of its volume).
bool IsFatFileSystem(const std::string& path);

// The longest name, in bytes, that the file system holding folder says it takes (statvfs's
// f_namemax; 255 when it cannot be asked). Some count otherwise (exFAT takes 255 UTF-16 units,
// up to 765 bytes, and reports 255): only the call's answer is certain.
std::size_t NameLengthLimit(const std::string& folder);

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
    // Closes the file now; the object can be opened again.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Reads up to size bytes at offset with one call; got receives the count, which falls short of
    // size only at the end of the file.
    std::error_code ReadAt(uint64_t offset, void* buffer, std::size_t size, std::size_t& got);
    // The file's size now.
    std::error_code Size(uint64_t& out);

  private:
    int fd_ = -1;
};

// Up to size bytes from the start of the file at path.
std::error_code ReadFileStart(const std::string& path, std::size_t size, std::string& out);

// Up to size bytes from the end of the file at path (its last bytes, in order).
std::error_code ReadFileEnd(const std::string& path, std::size_t size, std::string& out);

// The running program's own file (the target of /proc/self/exe), or empty.
std::string ExecutablePath();

}  // namespace pelkano::platform
