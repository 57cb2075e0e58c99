// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a window system can be reached, asked before the window toolkit starts. Qt aborts the
// process when its platform plugin cannot connect, so the program asks first and explains instead.
// The probes only open and close a connection to the server's socket; no protocol is spoken, so a
// server that refuses the client later (authorisation) still counts as reachable here.
#pragma once

#include <string>

namespace pelkano::platform {

enum class DisplayReach {
    kReachable,    // something accepts connections where the server should be
    kUnreachable,  // nothing does, or the name cannot name a server
    kUnknown,      // could not be told in time (a remote host that does not answer)
};

// An X display as DISPLAY names it: "[protocol/][host]:number[.screen]". A local display (no host,
// or "unix") is tried at its abstract socket, at /tmp/.X11-unix/X<number> and at TCP port
// 6000 + number on the loopback address; a display on a host at TCP port 6000 + number there,
// waiting at most timeoutMs for an answer.
DisplayReach ProbeXDisplay(const std::string& display, int timeoutMs = 3000);

// A Wayland compositor as WAYLAND_DISPLAY names it: an absolute socket path, or a socket name in
// runtimeDir (XDG_RUNTIME_DIR). A relative name without a runtime folder is unreachable.
DisplayReach ProbeWaylandDisplay(const std::string& name, const std::string& runtimeDir);

// The value of an environment variable; "" when it is not set (or set to "").
std::string EnvironmentValue(const char* name);

}  // namespace pelkano::platform
