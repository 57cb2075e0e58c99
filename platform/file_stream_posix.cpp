// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_stream.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::LastError;

namespace {

// Keeps the file just opened as fd only when it is a regular file, whose size it gives; anything
// else (a FIFO that would wait for a writer, a device) is closed and refused.
std::error_code KeepRegularFile(int fd, uint64_t& size) {
    // Asks about the open descriptor, not the name, so the answer holds for the very file that
    // will be used. Each failure below closes fd, so the callers must not close it again.
    struct stat st {};
    if (Sys().fstat(fd, &st) != 0) {
        // Read before the close, which may set errno itself.
        const auto ec = LastError();
        Sys().close(fd);
        return ec;
    }
    if (!S_ISREG(st.st_mode)) {
        Sys().close(fd);
        return std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                        : std::errc::invalid_argument);
    }
    size = static_cast<uint64_t>(st.st_size);
    return {};
}

}  // namespace

InputFile::~InputFile() {
    Close();
}

std::error_code InputFile::Open(int dirFd, const char* name) {
    Close();
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that KeepRegularFile
    // can refuse it.
    const int fd = Sys().openat(dirFd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        return LastError();
    }
    if (auto ec = KeepRegularFile(fd, size_)) {
        return ec;
    }
    // Set only after the check, so a failed Open leaves the object closed.
    fd_ = fd;
    return {};
}

std::error_code InputFile::Read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    auto* out = static_cast<char*>(buffer);
    // One read may give less than asked, so 100 bytes may come as 60 and then 40. Only a read of 0
    // bytes means the end. On an error, got still counts what arrived before it.
    while (got < size) {
        const ssize_t n = Sys().read(fd_, out + got, size - got);
        if (n < 0) {
            return LastError();
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return {};
}

void InputFile::Close() {
    if (fd_ >= 0) {
        Sys().close(fd_);
        fd_ = -1;
    }
}

// An error from this close is lost; call Close first to learn of it.
AppendFile::~AppendFile() {
    if (fd_ >= 0) {
        Sys().close(fd_);
    }
}

std::error_code AppendFile::Open(const std::string& path) {
    if (fd_ >= 0) {
        Sys().close(fd_);
        fd_ = -1;
    }
    // Opened for reading too, because the last byte is read back below.
    const int fd = Sys().openat(AT_FDCWD, path.c_str(),
                                O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return LastError();
    }
    if (auto ec = KeepRegularFile(fd, sizeAtOpen_)) {
        return ec;
    }
    endedWithNewline_ = false;
    if (sizeAtOpen_ > 0) {
        char last = 0;
        // In a file of 10 bytes the last one is at offset 9.
        const ssize_t n = Sys().pread(fd, &last, 1, static_cast<off_t>(sizeAtOpen_ - 1));
        if (n < 0) {
            const auto ec = LastError();
            Sys().close(fd);
            return ec;
        }
        // n is 0 when the file was shortened since its size was taken; that counts as no line
        // feed.
        endedWithNewline_ = n == 1 && last == '\n';
    }
    fd_ = fd;
    return {};
}

// sizeAtOpen_ and endedWithNewline_ stay as Open found them; appending does not update them.
std::error_code AppendFile::Append(std::string_view bytes) {
    return posix::WriteAll(fd_, bytes.data(), bytes.size());
}

std::error_code AppendFile::Sync() {
    if (Sys().fsync(fd_) != 0) {
        return LastError();
    }
    return {};
}

std::error_code AppendFile::Close() {
    const int fd = fd_;
    // Forgotten before the close, so that neither the destructor nor a second Close closes the
    // number again, when it may already belong to another file. On Linux the descriptor is gone
    // even when close reports EINTR, so that is not a failure.
    fd_ = -1;
    if (fd >= 0 && Sys().close(fd) != 0 && errno != EINTR) {
        return LastError();
    }
    return {};
}

}  // namespace pelkano::platform
