// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every window test: the runs such a test makes keep their journals, trash their
// files, and keep their thumbnails in a folder of this process's own in the build tree
// (PELKANO_TEST_HOME), never in the home of the user running it, and the folder goes when the
// process ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestHome {
    TestHome() : path(std::string(PELKANO_TEST_HOME) + "/" + std::to_string(::getpid())) {
        ::setenv("XDG_STATE_HOME", (path + "/state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (path + "/cache").c_str(), 1);
    }
    ~TestHome() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

const TestHome gTestHome;

}  // namespace
