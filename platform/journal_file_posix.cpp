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

// Implements the append-only journal with two ways of writing: copying into a shared mapping of
// preallocated room, or plain positioned writes. Append calls Reserve, which calls Map when the
// current room is too small; Map switches to plain writes for good when room cannot be reserved or
// mapped. size_ is the logical length in both modes, while the file itself may be longer until
// Close cuts it. The exclusive lock is taken on opening and lasts as long as the descriptor.
constexpr uint64_t kChunk = 1u << 20;  // room reserved ahead at a time

uint64_t PageSize() {
    static const uint64_t size = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

// Tries a shared lock without waiting, which only an exclusive holder refuses. A file that cannot
// be opened counts as not locked.
bool IsLockedByOther(const std::string& path) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY));
    return fd.get() >= 0 && Sys().flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// Unlike Close, this does not cut the file, so reserved zero bytes may remain at its end.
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
    // Ownership moves to the object only after the lock is held; on earlier returns the guard
    // keeps the descriptor.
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
    // The lock comes before the size is read, so no other lock holder can be appending when size_
    // is set.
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
    // The mapping goes first: touching mapped pages beyond the new end of the file would raise
    // SIGBUS.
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

// Maps room from the page holding size_, since mmap offsets must be page aligned. With 4096-byte
// pages, size_ 5000 and need 100, start is 4096 and end 1052672. A larger need adds whole chunks.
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
    // The old room is dropped only once the new one is mapped. Bytes already stored there stay in
    // the file's shared pages.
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
    // Plain writes need no room ahead, and a mapping is kept while the request still fits, up to
    // exactly mapEnd_.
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
        // The file offset becomes an offset into the mapping: size_ 5000 with mapStart_ 4096
        // stores at byte 904.
        std::memcpy(map_ + (size_ - mapStart_), bytes.data(), bytes.size());
    }
    // Moves on only after the bytes are in place, so a failed append leaves the logical length
    // unchanged.
    size_ += bytes.size();
    return {};
}

std::error_code JournalFile::Sync() {
    if (fd_ < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    // On Linux this covers stores made through the shared mapping as well as plain writes, so both
    // modes need only this call.
    if (Sys().fdatasync(fd_) != 0) {
        return LastError();
    }
    return {};
}

std::error_code JournalFile::Close() {
    if (fd_ < 0) {
        return {};
    }
    // Unmapping comes before the cut so that no mapping reaches past the end of the file. Calling
    // Close again does nothing, as fd_ is then -1.
    Unmap();
    FdGuard fd(fd_);
    fd_ = -1;
    std::error_code ec;
    if (Sys().ftruncate(fd.get(), static_cast<off_t>(size_)) != 0) {
        ec = LastError();
    }
    const std::error_code closed = fd.Close();
    // The descriptor is closed even when the cut failed, and the cut's error is reported first.
    return ec ? ec : closed;
}

}  // namespace pelkano::platform
