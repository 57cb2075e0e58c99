// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"

namespace pelkano::platform {
namespace {

TEST(Paths, ParentFolderNameOfAndJoinPathAgree) {
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
    };
    const Case cases[] = {
        {"/a/b/c.jpg", "/a/b", "c.jpg"},
        {"/a", "/", "a"},
        {"/", "/", ""},
        {"name.jpg", ".", "name.jpg"},
        {"a/b", "a", "b"},
        {"/a/b/", "/a/b", ""},
        {"", ".", ""},
        {"/a.b/c", "/a.b", "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ParentFolder(c.path), c.parent);
        EXPECT_EQ(NameOf(c.path), c.name);
    }
    // Joining a name to its parent gives the path back, the root and a trailing "/" included.
    for (const char* path : {"/a/b/c.jpg", "/a", "a/b", "/", "/a/b/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(JoinPath(ParentFolder(path), NameOf(path)), path);
    }
}

}  // namespace
}  // namespace pelkano::platform
