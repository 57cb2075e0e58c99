#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_stream.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::LastError;

InputFile::~InputFile() {
    Close();
}

std::error_code InputFile::Open(int dirFd, const char* name) {
    Close();
    const int fd = RetryOnEintr(
        [&] { return Sys().openat(dirFd, name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0); });
    if (fd < 0) {
        return LastError();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const auto ec = LastError();
        Sys().close(fd);
        return ec;
    }
    if (!S_ISREG(st.st_mode)) {
        Sys().close(fd);
        return std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                        : std::errc::invalid_argument);
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return {};
}

std::error_code InputFile::Read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    auto* out = static_cast<char*>(buffer);
    while (got < size) {
        const ssize_t n = RetryOnEintr([&] { return Sys().read(fd_, out + got, size - got); });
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
    const int fd = RetryOnEintr([&] {
        return Sys().openat(AT_FDCWD, path.c_str(),
                            O_RDWR | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    });
    if (fd < 0) {
        return LastError();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const auto ec = LastError();
        Sys().close(fd);
        return ec;
    }
    if (!S_ISREG(st.st_mode)) {
        Sys().close(fd);
        return std::make_error_code(std::errc::invalid_argument);
    }
    sizeAtOpen_ = static_cast<uint64_t>(st.st_size);
    endedWithNewline_ = false;
    if (sizeAtOpen_ > 0) {
        char last = 0;
        const ssize_t n = RetryOnEintr(
            [&] { return ::pread(fd, &last, 1, static_cast<off_t>(sizeAtOpen_ - 1)); });
        if (n < 0) {
            const auto ec = LastError();
            Sys().close(fd);
            return ec;
        }
        endedWithNewline_ = n == 1 && last == '\n';
    }
    fd_ = fd;
    return {};
}

std::error_code AppendFile::Append(std::string_view bytes) {
    return posix::WriteAll(fd_, bytes.data(), bytes.size());
}

std::error_code AppendFile::Sync() {
    if (RetryOnEintr([&] { return Sys().fsync(fd_); }) != 0) {
        return LastError();
    }
    return {};
}

std::error_code AppendFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && Sys().close(fd) != 0 && errno != EINTR) {
        return LastError();
    }
    return {};
}

}  // namespace pelkano::platform
