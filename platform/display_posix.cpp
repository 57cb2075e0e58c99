// SPDX-License-Identifier: GPL-3.0-or-later
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

namespace {

// Display n listens at this port plus n: display 1 at 6001.
constexpr int kXTcpPort = 6000;

// path: a file system path, or with abstract set a name in Linux's abstract socket namespace.
DisplayReach ConnectLocal(const std::string& path, bool abstract) {
    // Zeroed because the copy below writes only the name: the zeros left over are the byte that
    // marks an abstract name, or the one that ends a path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    // One byte must stay free for that zero. A longer path cannot be tried at all, so the answer
    // is unknown rather than unreachable.
    if (path.size() + offset >= sizeof address.sun_path) {
        return DisplayReach::kUnknown;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name is exactly as long as this length says, so counting a closing zero would
    // name a different socket. Its leading zero is counted instead, so "/tmp/.X11-unix/X0" with
    // its 17 bytes adds 18 either way.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    posix::FdGuard socket(Sys().socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return DisplayReach::kUnknown;
    }
    const int rc = Sys().connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length);
    return rc == 0 ? DisplayReach::kReachable : DisplayReach::kUnreachable;
}

// One address: a non-blocking connect that waits at most timeoutMs.
DisplayReach ConnectTcp(const addrinfo& info, int timeoutMs) {
    posix::FdGuard socket(Sys().socket(
        info.ai_family, info.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, info.ai_protocol));
    // The system may lack this address family, which rules out this address but not the host's
    // others.
    if (socket.get() < 0) {
        return DisplayReach::kUnreachable;
    }
    if (Sys().connect(socket.get(), info.ai_addr, info.ai_addrlen) == 0) {
        return DisplayReach::kReachable;
    }
    // EINPROGRESS means the connection is still being made. Any other error is already the answer.
    if (errno != EINPROGRESS) {
        return DisplayReach::kUnreachable;
    }
    // The socket turns writable when the attempt ends, whether it succeeded or failed, so only
    // SO_ERROR below tells which.
    pollfd wait{socket.get(), POLLOUT, 0};
    // A signal that ends the wait early leaves the answer as unknown as a timeout does.
    const int ready = Sys().poll(&wait, 1, timeoutMs);
    if (ready == 0) {
        return DisplayReach::kUnknown;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (ready < 0 || Sys().getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return DisplayReach::kUnknown;
    }
    return error == 0 ? DisplayReach::kReachable : DisplayReach::kUnreachable;
}

// Tries the host's addresses in the order the resolver gives them, until one accepts.
DisplayReach ConnectHost(const std::string& host, int port, int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = Sys().getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    // The resolver failed for the moment only, which says nothing about the host.
    if (rc == EAI_AGAIN) {
        return DisplayReach::kUnknown;
    }
    if (rc != 0) {
        return DisplayReach::kUnreachable;
    }
    // One reachable address settles it. Otherwise a single unknown outweighs the unreachable ones,
    // before or after it, since a server may still be there.
    DisplayReach result = DisplayReach::kUnreachable;
    for (const addrinfo* info = found; info != nullptr; info = info->ai_next) {
        const DisplayReach reach = ConnectTcp(*info, timeoutMs);
        if (reach == DisplayReach::kReachable) {
            result = reach;
            break;
        }
        if (reach == DisplayReach::kUnknown) {
            result = reach;
        }
    }
    Sys().freeaddrinfo(found);
    return result;
}

}  // namespace

DisplayReach ProbeXDisplay(const std::string& display, int timeoutMs) {
    // The last colon, because an IPv6 host has colons of its own: "[::1]:0" splits into "[::1]"
    // and "0".
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) {
        return DisplayReach::kUnreachable;
    }
    std::string host = display.substr(0, colon);
    if (!host.empty() && host.front() == '/') {
        // A socket path followed by ":number", as some launchers set it.
        return ConnectLocal(host, false);
    }
    std::string protocol;
    // "tcp/host:0" gives the protocol "tcp" and the host "host".
    if (const std::size_t slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }
    if (!host.empty() && host.back() == ':') {
        return DisplayReach::kUnknown;  // "host::n", a network this probe does not speak
    }
    // The brackets only set an IPv6 address apart from the display number; the resolver wants
    // "::1" without them.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const char* digits = display.c_str() + colon + 1;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(digits, &end, 10);
    // Refuses a missing number, trailing text other than a screen (":0.1" stops at the dot and
    // passes), and numbers whose port would exceed 65535: the highest allowed is 59535.
    if (end == digits || (*end != '\0' && *end != '.') || errno != 0 || number < 0 ||
        number > 65535 - kXTcpPort) {
        return DisplayReach::kUnreachable;
    }
    const int port = kXTcpPort + static_cast<int>(number);
    if (host.empty() || host == "unix" || protocol == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        // The abstract socket comes first, then the one in the file system; either is enough.
        if (ConnectLocal(path, true) == DisplayReach::kReachable ||
            ConnectLocal(path, false) == DisplayReach::kReachable) {
            return DisplayReach::kReachable;
        }
        // Naming "unix" asks for a local socket and nothing else, so TCP is tried only when the
        // host was left empty.
        if (protocol == "unix" || host == "unix") {
            return DisplayReach::kUnreachable;
        }
        return ConnectHost("localhost", port, timeoutMs);
    }
    return ConnectHost(host, port, timeoutMs);
}

DisplayReach ProbeWaylandDisplay(const std::string& name, const std::string& runtimeDir) {
    if (name.empty()) {
        return DisplayReach::kUnreachable;
    }
    if (name.front() == '/') {
        return ConnectLocal(name, false);
    }
    // Joined to an empty folder, the name would wrongly become a path in the root directory.
    if (runtimeDir.empty()) {
        return DisplayReach::kUnreachable;
    }
    return ConnectLocal(runtimeDir + "/" + name, false);
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    // A std::string must not be built from a null pointer, which getenv returns for an unset
    // variable.
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace pelkano::platform
