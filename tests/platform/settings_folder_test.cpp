// SPDX-License-Identifier: GPL-3.0-or-later
// The settings folder: the XDG rules for the user's folder, making it, and the writability check.

#include "platform/settings_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace pelkano::platform {
namespace {

using testing::TempDir;

// Sets an environment variable for one scope, then puts back what was there.
class ScopedEnv {
  public:
    // A null value removes the variable, which is a different case from setting it to an empty
    // string.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before the change below, because setenv and unsetenv may invalidate the
            // pointer that getenv returned.
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An empty old_ means the variable was not set before, so it is removed again rather than left
    // as an empty string.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    // A copy would put the old value back a second time, perhaps in the middle of another scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

// Keeps the permission, set-id and sticky bits and drops the file type. A path that cannot be read
// gives 0, so a missing folder fails a comparison with 0700.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SettingsFolderTest, UserFolderFollowsTheXdgRules) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // An absolute XDG value wins even without a home. Otherwise an absolute home gets
    // "/.config/pelkano", and when neither is absolute the result is empty. A trailing "/" never
    // leads to a doubled one.
    const Case cases[] = {
        {"/cfg", "/home/me", "/cfg/pelkano"},
        {"/cfg/", "/home/me", "/cfg/pelkano"},
        {"", "/home/me", "/home/me/.config/pelkano"},
        {"cfg", "/home/me", "/home/me/.config/pelkano"},  // relative: ignored
        {"~/cfg", "/home/me/", "/home/me/.config/pelkano"},
        {"", "/", "/.config/pelkano"},
        {"", "", ""},
        {"", "home/me", ""},
        {"/cfg", "", "/cfg/pelkano"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg) + " | " + c.home);
        EXPECT_EQ(UserSettingsFolderFrom(c.xdg, c.home), c.expected);
    }
}

TEST(SettingsFolderTest, UserFolderIsMadeWhenMissingForTheUserAlone) {
    TempDir dir;
    dir.MakeDirs("home");
    {
        // Neither "config" nor "deep" exists yet, so several levels have to be made in one call.
        ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "config/deep").c_str());
        const SettingsFolder folder = ChooseSettingsFolder(SettingsPlace::kUser);
        EXPECT_EQ(folder.path, dir / "config/deep/pelkano");
        EXPECT_FALSE(folder.error) << folder.error.message();
        // The parents made on the way are closed to group and others too, not just the last
        // folder.
        EXPECT_EQ(ModeOf(dir / "config"), 0700u);
        EXPECT_EQ(ModeOf(dir / "config/deep/pelkano"), 0700u);
        // A second start finds it there.
        EXPECT_FALSE(ChooseSettingsFolder(SettingsPlace::kUser).error);
    }
    {
        // With XDG_CONFIG_HOME unset the choice falls to HOME, where ".config" is still missing
        // and has to be made as well.
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", (dir / "home").c_str());
        const SettingsFolder folder = ChooseSettingsFolder(SettingsPlace::kUser);
        EXPECT_EQ(folder.path, dir / "home/.config/pelkano");
        EXPECT_FALSE(folder.error);
        EXPECT_TRUE(dir.Exists("home/.config/pelkano"));
    }
}

TEST(SettingsFolderTest, AFolderThatCannotBeMadeGivesItsPathAndReason) {
    TempDir dir;
    dir.Write("file", "");
    // A regular file stands in the middle of the path, so nothing can be made below it. The path
    // is still reported together with the error.
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "file/sub").c_str());
    const SettingsFolder folder = ChooseSettingsFolder(SettingsPlace::kUser);
    EXPECT_EQ(folder.path, dir / "file/sub/pelkano");
    EXPECT_EQ(folder.error, std::errc::not_a_directory);
    // Its last part a file: not a folder either.
    dir.Write("cfg/pelkano", "");
    // A plain mkdir on an existing file reports that it exists; MakeFolders has to tell this apart
    // from a folder that is already there.
    EXPECT_EQ(MakeFolders(dir / "cfg/pelkano"), std::errc::not_a_directory);
}

TEST(SettingsFolderTest, GivenAndCurrentFolders) {
    TempDir dir;
    // The absolute current directory also serves as the expected base for the relative
    // "jobs/camera" below.
    const std::string cwd = ChooseSettingsFolder(SettingsPlace::kCurrentDirectory).path;
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(cwd.front(), '/');
    EXPECT_EQ(ChooseSettingsFolder(SettingsPlace::kGiven, dir.path()).path, dir.path());
    EXPECT_EQ(ChooseSettingsFolder(SettingsPlace::kGiven, "jobs/camera").path,
              cwd + "/jobs/camera");
    // A given folder is never made.
    EXPECT_FALSE(ChooseSettingsFolder(SettingsPlace::kGiven, dir / "missing").error);
    EXPECT_FALSE(dir.Exists("missing"));
}

TEST(SettingsFolderTest, WritableCheck) {
    TempDir dir;
    dir.MakeDirs("folder");
    dir.Write("file", "");
    EXPECT_FALSE(CheckFolderWritable(dir / "folder"));
    EXPECT_EQ(CheckFolderWritable(dir / "missing"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(CheckFolderWritable(dir / "file"), std::errc::not_a_directory);
    // Root is not held back by permission bits, so mode 0500 would not make the check fail for it.
    if (::geteuid() != 0) {
        ::chmod((dir / "folder").c_str(), 0500);
        EXPECT_EQ(CheckFolderWritable(dir / "folder"), std::errc::permission_denied);
        ::chmod((dir / "folder").c_str(), 0700);
    }
    // /proc is a folder no file can be made in, whoever asks.
    EXPECT_TRUE(CheckFolderWritable("/proc"));
}

}  // namespace
}  // namespace pelkano::platform
