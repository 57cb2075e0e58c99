// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/notification_service.h"

#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "tests/support/process.h"

namespace pelkano::testing {

namespace {

// Runs a notification service on a private bus and hands the calls it gets to the test. The
// constructor starts the daemon, connects, registers the handler and takes the service name, then
// leaves the bus to a thread that runs Serve. There sd-bus calls OnMessage, which passes each
// Notify to Keep, and Keep wakes WaitFor on the test's thread. The received list is shared by both
// threads under mutex_.
int OnMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
    if (sd_bus_message_is_method_call(message, "org.freedesktop.Notifications", "Notify") == 0) {
        // Zero tells sd-bus that the message was not handled here.
        return 0;
    }
    const char* app = nullptr;
    uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    if (sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body) < 0) {
        return sd_bus_reply_method_errorf(message, SD_BUS_ERROR_INVALID_ARGS, "bad arguments");
    }
    // The strings belong to the message, so they are copied into a Received before the handler
    // returns.
    static_cast<NotificationService*>(userdata)->Keep({app, summary, body});
    return sd_bus_reply_method_return(message, "u", uint32_t{1});
}

}  // namespace

NotificationService::NotificationService() {
    const std::string socket = dir_ / "bus";
    address_ = "unix:path=" + socket;
    const char* daemon = "/usr/bin/dbus-daemon";
    if (::access(daemon, X_OK) != 0) {
        why_ = "dbus-daemon is not installed";
        return;
    }
    daemon_ =
        StartProcess(daemon, {"--session", "--nofork", "--nopidfile", "--address=" + address_});
    if (daemon_ < 0) {
        why_ = "dbus-daemon could not be started";
        return;
    }
    // The daemon creates its socket some time after it starts; this waits up to 500 times 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i) {
        ::usleep(10'000);
    }
    // Each step runs only if the one before it succeeded, so r keeps the first negative errno for
    // the message below.
    int r = sd_bus_new(&bus_);
    if (r >= 0) {
        r = sd_bus_set_address(bus_, address_.c_str());
    }
    if (r >= 0) {
        r = sd_bus_set_bus_client(bus_, 1);
    }
    if (r >= 0) {
        r = sd_bus_start(bus_);
    }
    if (r >= 0) {
        r = sd_bus_add_object(bus_, nullptr, "/org/freedesktop/Notifications", OnMessage, this);
    }
    if (r >= 0) {
        r = sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0);
    }
    if (r < 0) {
        why_ = "the private session bus cannot be used: " +
               std::error_code(-r, std::generic_category()).message();
        return;
    }
    started_ = true;
    // Started last, so the constructor and the thread never use the connection at the same time.
    thread_ = std::thread([this] { Serve(); });
}

NotificationService::~NotificationService() {
    stop_.store(true);
    if (thread_.joinable()) {
        // The thread must be finished before the connection it uses is released.
        thread_.join();
    }
    sd_bus_flush_close_unref(bus_);
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
        ::waitpid(daemon_, nullptr, 0);
    }
}

void NotificationService::Serve() {
    while (!stop_.load()) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r > 0) {
            continue;
        }
        if (r < 0) {
            return;
        }
        // Waits at most 50 ms, so a set stop_ is noticed soon even on a quiet bus.
        sd_bus_wait(bus_, 50'000);
    }
}

void NotificationService::Keep(Received received) {
    {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(received));
    }
    arrived_.notify_all();
}

std::vector<NotificationService::Received> NotificationService::WaitFor(
    std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition also covers notifications that came before the call; on timeout the list may
    // hold fewer than count.
    arrived_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    return received_;
}

}  // namespace pelkano::testing
