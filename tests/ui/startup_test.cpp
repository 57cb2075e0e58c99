// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/listener.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

// Tests what is decided before a window opens: how the command line is read, which folder the
// program lies in and whether a display can be reached. Tables of cases are walked in loops, with
// SCOPED_TRACE naming the row so that a failure tells which one broke. The arguments are also
// joined into one text, because the home switch is looked for in that text and not argument by
// argument.
struct SwitchCase {
    const char* text;
    bool expected;
};

TEST(StartupTest, HomeSwitch) {
    // The switch is - or / followed by h in either case, then a blank or the end of the text; what
    // stands before it does not matter. So a/h and /home/h count, while a tab after -h does not
    // end the switch. A near miss does not stop the search: in "-hh -h" the second one is found.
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
    // The program's own path at index 0 is left out.
    EXPECT_EQ(ArgumentText(4, argv), "a -h b c");
    EXPECT_EQ(ArgumentText(1, argv), "");
    // A switch split over two arguments is not one: "-" and "h" are joined by a blank.
    const char* split[] = {"pelkano", "-", "h"};
    EXPECT_FALSE(HasHomeSwitch(ArgumentText(3, split)));
}

TEST(StartupTest, ProgramFolder) {
    // The folder is what comes before the last slash. The root keeps its slash, and a bare name
    // gives an empty folder.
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
    // Must stay alive through the loop, since the cases naming wayland-1 need a socket that
    // answers.
    testing::Listener compositor = testing::Listener::Unix(dir / "wayland-1");
    ASSERT_TRUE(compositor.ok());
    struct Case {
        const char* name;
        DisplaySetting setting;
        const char* problem;  // "" when the window may open
    };
    // The four values are the platform, the X display, the Wayland display and the folder in which
    // its socket is looked for. One display that answers is enough.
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

TEST(StartupTest, StartOptions) {
    using P = platform::SettingsPlace;
    struct Case {
        std::vector<const char*> args;
        P place;
        const char* dir;
        bool homeSwitch;
        const char* error;
    };
    // When --user and --dir are both given, the place is kUser in either order and the folder is
    // still filled in, so the conflict shows in the error text alone.
    const Case cases[] = {
        {{}, P::kCurrentDirectory, "", false, ""},
        {{"-h"}, P::kCurrentDirectory, "", true, ""},
        {{"--user"}, P::kUser, "", false, ""},
        {{"--dir", "/jobs/a"}, P::kGiven, "/jobs/a", false, ""},
        {{"--dir=jobs/b"}, P::kGiven, "jobs/b", false, ""},
        // Qt's options and anything else are left alone.
        {{"-platform", "offscreen", "--user", "photo.jpg"}, P::kUser, "", false, ""},
        // "-h" is found in a folder's name too; --dir then decides alone.
        {{"--dir", "/media/h"}, P::kGiven, "/media/h", true, ""},
        {{"--user", "-h"}, P::kUser, "", true, ""},
        {{"--dir"}, P::kGiven, "", false, "--dir needs a folder"},
        {{"--dir="}, P::kGiven, "", false, "--dir needs a folder"},
        {{"--user", "--dir", "/x"}, P::kUser, "/x", false, "--user and --dir cannot be combined"},
        {{"--dir=/x", "--user"}, P::kUser, "/x", false, "--user and --dir cannot be combined"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"pelkano"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string text = ArgumentText(static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(text);
        const StartOptions options = ReadStartOptions(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(options.place, c.place);
        EXPECT_EQ(options.dir, c.dir);
        EXPECT_EQ(options.homeSwitch, c.homeSwitch);
        EXPECT_EQ(options.error, c.error);
        EXPECT_FALSE(options.help || options.version);
    }
    // Reading goes on after the first of the two, so both flags end up set.
    const char* info[] = {"pelkano", "--version", "--help"};
    const StartOptions options = ReadStartOptions(3, info);
    EXPECT_TRUE(options.help && options.version);
}

}  // namespace
}  // namespace pelkano
