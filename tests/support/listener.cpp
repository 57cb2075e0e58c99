// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace pelkano::testing {

// Opens stream sockets that listen but never accept, so a client can connect while the test does
// nothing more. Both factories report failure as a Listener with descriptor -1, which ok() turns
// into false. The object owns its descriptor and closes it once, in Close or in the destructor.
Listener Listener::Unix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) {
        return {-1, 0};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return {-1, 0};
    }
    return {fd, 0};
}

Listener Listener::Tcp(int first, int last) {
    for (int port = first; port <= last; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // No socket at all ends the search, while a port that cannot be bound just leads to the
        // next one.
        if (fd < 0) {
            return {-1, 0};
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 8) == 0) {
            return {fd, port};
        }
        ::close(fd);
    }
    return {-1, 0};
}

Listener::Listener(Listener&& other) noexcept : fd_(other.fd_), port_(other.port_) {
    // The source gives up the descriptor, or its destructor would close the socket under the new
    // owner.
    other.fd_ = -1;
}

Listener::~Listener() {
    Close();
}

void Listener::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second Close, or the destructor after it, do nothing.
        fd_ = -1;
    }
}

}  // namespace pelkano::testing
