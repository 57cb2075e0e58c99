// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop notification service for one test: a private session bus (dbus-daemon --session on a
// socket in a temporary folder) and, on its own thread, a service that owns
// org.freedesktop.Notifications there and keeps every Notify call. Where dbus-daemon is missing
// or the bus cannot be reached, started() is false and why() says what failed, for the test to
// skip with.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

struct sd_bus;

namespace pelkano::testing {

class NotificationService {
  public:
    struct Received {
        std::string appName;
        std::string summary;
        std::string body;
    };

    NotificationService();
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    bool started() const { return started_; }
    const std::string& why() const { return why_; }
    // The bus's address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

    // Waits until count notifications arrived, or timeout passed; returns those that did.
    std::vector<Received> WaitFor(std::size_t count, std::chrono::milliseconds timeout);

    // Called from the bus thread with a Notify call.
    void Keep(Received received);

  private:
    void Serve();

    TempDir dir_;
    std::string address_;
    pid_t daemon_ = -1;
    sd_bus* bus_ = nullptr;
    bool started_ = false;
    std::string why_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Received> received_;
};

}  // namespace pelkano::testing
