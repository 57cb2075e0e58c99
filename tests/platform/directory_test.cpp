// SPDX-License-Identifier: GPL-3.0-or-later
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/fs.h"
#include "platform/sys_calls.h"
#include "tests/support/temp_dir.h"

namespace pelkano::platform {
namespace {

using testing::TempDir;

// Every entry of a folder, name -> kind, as Directory gives them; ec receives the read's failure.
std::map<std::string, EntryType> ListAll(const std::string& folder, std::error_code& ec) {
    Directory dir;
    EXPECT_FALSE(dir.Open(AT_FDCWD, folder.c_str()));
    std::map<std::string, EntryType> seen;
    DirEntry entry;
    while (dir.Next(entry, ec)) {
        const std::string name(entry.name, entry.nameLength);
        EXPECT_TRUE(seen.emplace(name, entry.type).second) << name << " given twice";
    }
    // The end stays the end.
    std::error_code again;
    EXPECT_FALSE(dir.Next(entry, again));
    return seen;
}

// A folder whose entries take many reads of the kernel's list: each is given once, with its kind,
// and "." and ".." never.
TEST(Directory, GivesEveryEntryOnceAcrossManyReads) {
    TempDir dir;
    std::map<std::string, EntryType> want;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "a-rather-long-name-of-a-photo-" + std::to_string(i) + ".jpg";
        dir.Write("big/" + name, "");
        want[name] = EntryType::kFile;
    }
    dir.MakeDirs("big/sub");
    want["sub"] = EntryType::kDirectory;
    ASSERT_EQ(::symlink("sub", (dir / "big/to-sub").c_str()), 0);
    want["to-sub"] = EntryType::kDirectory;  // links are followed
    ASSERT_EQ(::symlink("nowhere", (dir / "big/dangling").c_str()), 0);
    want["dangling"] = EntryType::kFile;  // the caller's own calls say what is wrong
    ASSERT_EQ(::mkfifo((dir / "big/fifo").c_str(), 0600), 0);
    want["fifo"] = EntryType::kOther;
    std::error_code ec;
    EXPECT_EQ(ListAll(dir / "big", ec), want);
    EXPECT_FALSE(ec);

    dir.MakeDirs("empty");
    EXPECT_TRUE(ListAll(dir / "empty", ec).empty());
    EXPECT_FALSE(ec);
}

// A read that fails part of the way ends the listing with the failure; what came before stays
// given.
TEST(Directory, AReadThatFailsEndsTheListingWithItsError) {
    TempDir dir;
    for (int i = 0; i < 2000; ++i) {
        dir.Write("big/photo-with-a-long-enough-name-" + std::to_string(i) + ".jpg", "");
    }
    static int reads = 0;
    reads = 0;
    ScopedSysCalls scope;
    Sys().getdents64 = [](int fd, void* buffer, size_t size) -> ssize_t {
        if (++reads == 2) {
            errno = EIO;
            return -1;
        }
        return RealSysCalls().getdents64(fd, buffer, size);
    };
    std::error_code ec;
    const auto seen = ListAll(dir / "big", ec);
    EXPECT_EQ(ec, std::error_code(EIO, std::generic_category()));
    EXPECT_GT(seen.size(), 0u);
    EXPECT_LT(seen.size(), 2000u);
}

TEST(Directory, OpeningWhatIsNotAFolderFails) {
    TempDir dir;
    dir.Write("file", "x");
    Directory d;
    EXPECT_EQ(d.Open(AT_FDCWD, (dir / "file").c_str()),
              std::error_code(ENOTDIR, std::generic_category()));
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.Open(AT_FDCWD, (dir / "missing").c_str()),
              std::error_code(ENOENT, std::generic_category()));
    // The same object opens a folder afterwards, and again another.
    dir.MakeDirs("one");
    dir.MakeDirs("two");
    EXPECT_FALSE(d.Open(AT_FDCWD, (dir / "one").c_str()));
    EXPECT_FALSE(d.Open(AT_FDCWD, (dir / "two").c_str()));
    EXPECT_TRUE(d.IsOpen());
}

}  // namespace
}  // namespace pelkano::platform
