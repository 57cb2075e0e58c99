// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"

namespace pelkano::platform {
namespace {

TEST(Paths, ParentFolderAndJoinPathAgree) {
    struct Case {
        const char* path;
        const char* parent;
    };
    const Case cases[] = {
        {"/a/b/c.jpg", "/a/b"}, {"/a", "/"},       {"/", "/"}, {"name.jpg", "."},
        {"a/b", "a"},           {"/a/b/", "/a/b"}, {"", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ParentFolder(c.path), c.parent);
    }
    // Joining a name to its parent gives the path back, the root and a trailing "/" included.
    for (const char* path : {"/a/b/c.jpg", "/a", "a/b"}) {
        const std::string p(path);
        EXPECT_EQ(JoinPath(ParentFolder(p), p.substr(p.rfind('/') + 1)), p);
    }
}

}  // namespace
}  // namespace pelkano::platform
