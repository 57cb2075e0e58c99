// SPDX-License-Identifier: GPL-3.0-or-later
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>

#include "platform/desktop_notification.h"

namespace pelkano::platform {

namespace {

// In microseconds, the unit sd_bus_call takes, so 5 seconds.
constexpr uint64_t kAnswerTimeoutMicroseconds = 5'000'000;

// Releases the bus connection, the message and the error however the call ends.
struct BusCall {
    sd_bus* bus = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error{};  // all empty, as SD_BUS_ERROR_NULL (a C compound literal) makes it
    // The release functions accept null, so this holds at whichever step the call stopped. The
    // messages go before the bus they were made on.
    ~BusCall() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
    }
};

// sd-bus reports failure as a negative errno value, which is turned positive here: -5 becomes code
// 5. A result that is not negative has no such value and becomes EIO.
std::error_code FromResult(int r) {
    return {r < 0 ? -r : EIO, std::generic_category()};
}

}  // namespace

std::error_code ShowDesktopNotification(const std::string& summary, const std::string& body) {
    BusCall c;
    int r = sd_bus_open_user(&c.bus);
    if (r < 0) {
        return std::make_error_code(std::errc::not_connected);
    }
    r = sd_bus_message_new_method_call(c.bus, &c.call, "org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    // From here on each step runs only if the one before succeeded, so r keeps the first failure
    // until the check at the end.
    if (r >= 0) {
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
        // service's own).
        r = sd_bus_message_append(c.call, "susss", "Pelkano", uint32_t{0}, "pelkano",
                                  summary.c_str(), body.c_str());
    }
    if (r >= 0) {
        // An array is passed as its element count and then its elements, so 0 alone is an empty
        // list of actions.
        r = sd_bus_message_append(c.call, "as", 0);
    }
    if (r >= 0) {
        // One dictionary entry: its key, then the variant's own type "s", then the value of that
        // type.
        r = sd_bus_message_append(c.call, "a{sv}", 1, "desktop-entry", "s", "pelkano");
    }
    if (r >= 0) {
        r = sd_bus_message_append(c.call, "i", int32_t{-1});
    }
    if (r >= 0) {
        r = sd_bus_call(c.bus, c.call, kAnswerTimeoutMicroseconds, &c.error, &c.reply);
    }
    if (r < 0) {
        // An error that came with the call's failure says more than r, so its errno value is
        // preferred, negated because FromResult expects it so. When building the message failed,
        // c.error is still empty and r is used.
        return FromResult(sd_bus_error_get_errno(&c.error) != 0 ? -sd_bus_error_get_errno(&c.error)
                                                                : r);
    }
    return {};
}

}  // namespace pelkano::platform
