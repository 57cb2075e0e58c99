#include "ui/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/listener.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

struct SwitchCase {
    const char* text;
    bool expected;
};

TEST(StartupTest, HomeSwitch) {
    const SwitchCase cases[] = {
        {"-h", true},    {"/h", true},     {"-H", true},    {"/H", true},      {"-h more", true},
        {"x -h", true},  {"a/h", true},    {"x-h y", true}, {"-hx", false},    {"-h\tx", false},
        {"h", false},    {"", false},      {"-", false},    {"--h", true},     {"- h", false},
        {"-x -h", true}, {"-hh -h", true}, {"-hh", false},  {"--help", false}, {"/home/h", true},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HasHomeSwitch(c.text), c.expected);
    }
}

TEST(StartupTest, ArgumentTextJoinsWithBlanks) {
    const char* argv[] = {"/usr/bin/pelkano", "a", "-h", "b c"};
    EXPECT_EQ(ArgumentText(4, argv), "a -h b c");
    EXPECT_EQ(ArgumentText(1, argv), "");
    // A switch split over two arguments is not one: "-" and "h" are joined by a blank.
    const char* split[] = {"pelkano", "-", "h"};
    EXPECT_FALSE(HasHomeSwitch(ArgumentText(3, split)));
}

TEST(StartupTest, ProgramFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/local/bin/pelkano", "/usr/local/bin"},
        {"/pelkano", "/"},
        {"/opt/表示/pelkano", "/opt/表示"},
        {"pelkano", ""},
    };
    for (const auto& [path, folder] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ProgramFolder(path), folder);
    }
}

TEST(StartupTest, DisplayProblem) {
    testing::TempDir dir;
    testing::Listener compositor = testing::Listener::Unix(dir / "wayland-1");
    ASSERT_TRUE(compositor.ok());
    struct Case {
        const char* name;
        DisplaySetting setting;
        const char* problem;  // "" when the window may open
    };
    const Case cases[] = {
        {"nothing named", {}, "there is no display here"},
        {"a platform chosen by the user", {"offscreen", "", "", ""}, ""},
        {"a compositor that answers", {"", "", "wayland-1", dir.path()}, ""},
        {"one of two answers", {"", ":4711", "wayland-1", dir.path()}, ""},
        {"neither answers",
         {"", ":4711", "wayland-2", dir.path()},
         "the display cannot be opened (DISPLAY=:4711, WAYLAND_DISPLAY=wayland-2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = DisplayProblem(c.setting, "/opt/p/pelkano-run");
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_NE(problem.find("/opt/p/pelkano-run --help\n"), std::string::npos) << problem;
        EXPECT_EQ(problem.back(), '\n');
    }
}

}  // namespace
}  // namespace pelkano
