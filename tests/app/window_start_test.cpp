// SPDX-License-Identifier: GPL-3.0-or-later
// The window program started where no window can open: it explains and exits 1 instead of letting
// Qt abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::RunProcess;
using testing::TempDir;

TEST(WindowStartTest, WithoutADisplayItSaysSoAndPointsToTheRunner) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* reason;
    };
    const Case cases[] = {
        {"nothing set", {}, "there is no display here"},
        {"a display nobody serves",
         {"DISPLAY=:4711"},
         "the display cannot be opened (DISPLAY=:4711)"},
        {"a compositor nobody serves",
         {"WAYLAND_DISPLAY=wayland-4711", "XDG_RUNTIME_DIR=" + dir.path()},
         "WAYLAND_DISPLAY=wayland-4711"},
        // Chosen by the user, so Qt itself finds out; its fatal message is replaced.
        {"Qt finds out", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"}, "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ProcessResult result =
            RunProcess(PELKANO, {}, c.env,
                       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("pelkano-run --help"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Reinstalling"), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace pelkano
