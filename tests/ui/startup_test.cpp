#include "ui/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace pelkano
