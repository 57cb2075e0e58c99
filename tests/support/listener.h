// SPDX-License-Identifier: GPL-3.0-or-later
// Listening sockets for tests of code that connects to a server: a Unix socket at a path, or TCP
// on the loopback address. Connections are accepted by the kernel's backlog; nothing is read.
#pragma once

#include <string>

namespace pelkano::testing {

class Listener {
  public:
    // A Unix stream socket bound at path.
    static Listener Unix(const std::string& path);
    // A TCP socket on 127.0.0.1 at the first free port from first to last; port() tells which.
    static Listener Tcp(int first, int last);
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&&) = delete;
    ~Listener();
    bool ok() const { return fd_ >= 0; }
    int port() const { return port_; }
    void Close();

  private:
    Listener(int fd, int port) : fd_(fd), port_(port) {}
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace pelkano::testing
