// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications through the freedesktop notification service on the session bus (D-Bus
// org.freedesktop.Notifications), as a desktop's own programs send them.
#pragma once

#include <string>
#include <system_error>

namespace pelkano::platform {

// Shows a notification from "Pelkano" with summary and body (plain text) for the desktop's usual
// time. Returns the reason when it could not be delivered: std::errc::not_connected when there is
// no session bus (DBUS_SESSION_BUS_ADDRESS unset and none at the usual place), else why the
// notification service could not be reached or what it answered.
// Waits at most a few seconds for the service's answer.
std::error_code ShowDesktopNotification(const std::string& summary, const std::string& body);

}  // namespace pelkano::platform
