// SPDX-License-Identifier: GPL-3.0-or-later
// Files read and written whole (the settings file), and the lock that keeps two runs of one job
// apart. Every function reports failure through a std::error_code (empty on success) and never
// throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace pelkano::platform {

// Reads the whole file at path into out, following symbolic links. A file of more than limit bytes
// is not read to its end: the result is std::errc::file_too_large and out is left empty.
std::error_code ReadWholeFile(const std::string& path, std::string& out, std::size_t limit);

// Follows the symbolic links at path to the path they finally name (which need not exist); path
// itself when it is not a link. ELOOP after 40 links.
std::error_code ResolveLinks(const std::string& path, std::string& out);

// Replaces the file at path with bytes, atomically: a reader sees the old content or the new, never
// a mix, also when the process is killed. A symbolic link at path is written through: the file it
// finally names is replaced and the link stays. The new file keeps the old one's permission bits
// (and its owner where the process may set it); a new file gets 0666 under the umask.
//
// The content goes to a temporary file beside the final file, created exclusively under a name no
// other program can guess (path's name + ".tmp-" + 16 random hexadecimal digits), flushed, and
// renamed over the final file; then the folder is flushed. On failure the old file stays as it was
// and the temporary file is removed. Temporary files that killed saves left beside the file are
// removed by the next save; one that a live save is writing (it holds a lock on it) is left alone.
std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes);

// An exclusive lock on a lock file (flock). The kernel drops it when the process ends, however it
// ends, so a lock left by a killed process is never in the way.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens path (created with mode 0666 under the umask when missing; opened for reading only
    // where it cannot be written) and takes the lock without waiting. Fails with
    // std::errc::resource_unavailable_try_again when another open file holds it (in this process
    // or another), or with the reason the file cannot be opened.
    std::error_code TryLock(const std::string& path);
    void Unlock();
    bool held() const { return fd_ >= 0; }

    // The lock file's content, which the holder may keep notes in for the next holder. Empty
    // when nothing was written; more than limit bytes are not read (std::errc::file_too_large).
    std::error_code ReadContent(std::string& out, std::size_t limit) const;
    // Replaces the lock file's content. Fails with the reason when the lock is not held or the
    // file was opened for reading only.
    std::error_code ReplaceContent(std::string_view content);

  private:
    int fd_ = -1;
};

}  // namespace pelkano::platform
