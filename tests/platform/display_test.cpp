// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/display.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/listener.h"
#include "tests/support/temp_dir.h"

namespace pelkano::platform {
namespace {

using testing::Listener;
using testing::TempDir;

// A bare name is looked up in the folder given as second argument, while a full path needs no
// folder. With an empty folder the bare "wayland-7" has nowhere to be looked up, so it is
// unreachable although its socket is listening.
TEST(DisplayTest, WaylandSocketByNameOrPath) {
    TempDir dir;
    Listener compositor = Listener::Unix(dir / "wayland-7");
    ASSERT_TRUE(compositor.ok());
    EXPECT_EQ(ProbeWaylandDisplay("wayland-7", dir.path()), DisplayReach::kReachable);
    EXPECT_EQ(ProbeWaylandDisplay(dir / "wayland-7", ""), DisplayReach::kReachable);
    EXPECT_EQ(ProbeWaylandDisplay("wayland-8", dir.path()), DisplayReach::kUnreachable);
    EXPECT_EQ(ProbeWaylandDisplay("wayland-7", ""), DisplayReach::kUnreachable);
    // A regular file at the right path must not count as a display: existence alone proves
    // nothing.
    dir.Write("plain-file", "");
    EXPECT_EQ(ProbeWaylandDisplay("plain-file", dir.path()), DisplayReach::kUnreachable);
    compositor.Close();  // the socket file stays, nobody listens
    EXPECT_EQ(ProbeWaylandDisplay("wayland-7", dir.path()), DisplayReach::kUnreachable);
}

TEST(DisplayTest, XDisplayOnAHostByTcp) {
    // X servers listen at 6000 + the display number.
    Listener server = Listener::Tcp(6000 + 4200, 6000 + 4299);
    ASSERT_TRUE(server.ok());
    // Turns the port the listener got back into a display number: port 10203 gives display 4203.
    const std::string number = std::to_string(server.port() - 6000);
    for (const std::string& name : {"127.0.0.1:" + number, "127.0.0.1:" + number + ".0",
                                    "tcp/127.0.0.1:" + number, "localhost:" + number}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProbeXDisplay(name), DisplayReach::kReachable);
    }
    // A local name falls back to the loopback port when there is no socket file.
    EXPECT_EQ(ProbeXDisplay(":" + number), DisplayReach::kReachable);
    // The "unix:" prefix rules out the loopback fallback that the bare ":" form gets, so this
    // fails while the TCP listener is still up.
    EXPECT_EQ(ProbeXDisplay("unix:" + number), DisplayReach::kUnreachable);
    // The same names must fail once the listener is gone, which shows that the successes above
    // came from it.
    server.Close();
    EXPECT_EQ(ProbeXDisplay("127.0.0.1:" + number), DisplayReach::kUnreachable);
    EXPECT_EQ(ProbeXDisplay(":" + number), DisplayReach::kUnreachable);
}

TEST(DisplayTest, XDisplayAtASocketPath) {
    TempDir dir;
    Listener server = Listener::Unix(dir / "X0");
    ASSERT_TRUE(server.ok());
    // "/" binds tighter than "+", so the display suffix is appended to the finished path, as in
    // "<dir>/X0:0".
    EXPECT_EQ(ProbeXDisplay(dir / "X0" + ":0"), DisplayReach::kReachable);
    EXPECT_EQ(ProbeXDisplay(dir / "X1" + ":0"), DisplayReach::kUnreachable);
}

TEST(DisplayTest, NamesThatNameNoServer) {
    // ":99999" is a proper number, but 6000 + 99999 = 105999 lies beyond the highest TCP port,
    // 65535.
    for (const char* name : {"", "no-colon", ":", ":x", ":-1", ":1x", "localhost:", ":99999"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ProbeXDisplay(name), DisplayReach::kUnreachable);
    }
    EXPECT_EQ(ProbeWaylandDisplay("", "/run/user/0"), DisplayReach::kUnreachable);
}

}  // namespace
}  // namespace pelkano::platform
