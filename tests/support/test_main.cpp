// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every GoogleTest program: runs made by the tests keep their journals and trash their
// files in a folder of this process's own in the build tree (PELKANO_TEST_HOME), never in the home
// of the user running them, and the folder goes when the tests end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const std::string home = std::string(PELKANO_TEST_HOME) + "/" + std::to_string(::getpid());
    ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return status;
}
