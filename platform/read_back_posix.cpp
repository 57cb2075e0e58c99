// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a file back from its storage rather than from the kernel's memory of it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/fs.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::FdGuard;
using posix::LastError;
using posix::OpenAt;

namespace {

// Direct reads need a buffer, an offset and a size aligned to the device's block; 4 KiB covers
// every common one, and every read here starts where a whole number of buffers ended.
constexpr std::size_t kAlignment = 4096;
constexpr std::size_t kBufferSize = 1 << 20;

struct FreeAligned {
    void operator()(char* p) const { std::free(p); }
};

// Drops the cached pages of the file open as fd: clean ones go, so the next read asks the storage.
std::error_code DropCachedPages(int fd) {
    if (Sys().posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        return LastError();
    }
    return {};
}

// Reads fd from its start to its end into sink. EINVAL from the first read of a direct
// descriptor means the file system took O_DIRECT at the open but not for reading.
std::error_code ReadAll(int fd, char* buffer, ContentSink& sink) {
    sink.Begin();
    for (;;) {
        const ssize_t n = Sys().read(fd, buffer, kBufferSize);
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            return {};
        }
        sink.Feed(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::error_code ReadFromStorage(int fd, const char* path, ContentSink& sink) {
    if (Sys().fdatasync(fd) != 0) {
        return LastError();
    }
    if (auto ec = DropCachedPages(fd)) {
        return ec;
    }
    // One buffer per thread, kept: a fresh one for each small file would cost more than its read.
    thread_local std::unique_ptr<char, FreeAligned> buffer(
        static_cast<char*>(std::aligned_alloc(kAlignment, kBufferSize)));
    if (!buffer) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    FdGuard direct(OpenAt(AT_FDCWD, path, O_RDONLY | O_NOCTTY | O_DIRECT));
    if (direct.get() >= 0) {
        const std::error_code ec = ReadAll(direct.get(), buffer.get(), sink);
        if (ec != std::errc::invalid_argument) {
            return ec;
        }
    } else if (errno != EINVAL) {
        return LastError();
    }
    // No direct reads here: a plain read finds the storage's bytes, the pages having been dropped.
    FdGuard plain(OpenAt(AT_FDCWD, path, O_RDONLY | O_NOCTTY));
    if (plain.get() < 0) {
        return LastError();
    }
    return ReadAll(plain.get(), buffer.get(), sink);
}

std::error_code ReadFileFromStorage(const std::string& path, ContentSink& sink) {
    FdGuard fd(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY));
    if (fd.get() < 0) {
        return LastError();
    }
    return ReadFromStorage(fd.get(), path.c_str(), sink);
}

}  // namespace pelkano::platform
