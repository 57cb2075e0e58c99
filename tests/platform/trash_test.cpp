// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "engine/run/gather_run.h"
#include "platform/sys_calls.h"
#include "tests/support/image_mount.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

namespace fs = std::filesystem;
using platform::FsError;
using platform::MakeError;
using testing::ImageMount;
using testing::ReadFile;
using testing::TempDir;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        // Remembers whether the variable existed at all, since old_ is empty both for an unset
        // variable and for one set to an empty string.
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back exactly the earlier state: the old value, or no variable. Objects nested in one
    // test undo their changes in reverse order.
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is stored, so the name has to outlive the object, as a string literal does.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Turns each "%XX" into one byte and copies everything else. In "a%20b" the "%" at index 1 takes
// "20" as hex, giving a space; i moves to 3 and the loop steps on to "b".
std::string Decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%"; one too close to the end of the text is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// One entry of a trash folder, read as the file manager reads it.
struct Trashed {
    std::string infoName;
    std::string path;  // decoded; relative paths are relative to the trash's top directory
    std::string deletionDate;
    // Set by ReadTrash once all lines of the info file have been seen.
    bool wellFormed = false;
};

// Gives an empty list when there is no info folder, so it can be asked about a trash that was
// never made. The entries come in the folder's own order, which is unspecified, so callers compare
// counts or maps and not positions.
std::vector<Trashed> ReadTrash(const std::string& trash) {
    std::vector<Trashed> out;
    if (!fs::exists(trash + "/info")) {
        return out;
    }
    for (const auto& e : fs::directory_iterator(trash + "/info")) {
        Trashed t;
        t.infoName = e.path().filename().string();
        const std::string text = ReadFile(e.path().string());
        std::size_t start = 0;
        std::vector<std::string> lines;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // For a last line without a newline, end is npos and the count becomes huge; substr
            // cuts it to the rest of the text, and the next line ends the loop.
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        for (const std::string& line : lines) {
            // rfind with position 0 can match at the start of the line only. The prefixes are 5
            // and 13 characters long, which is where the values begin.
            if (line.rfind("Path=", 0) == 0) {
                t.path = Decode(line.substr(5));
            } else if (line.rfind("DeletionDate=", 0) == 0) {
                t.deletionDate = line.substr(13);
            }
        }
        // Checks the first line and the shape of the date, not its value: "2024-01-31T12:34:56"
        // has 19 characters, with "-" at 4, "T" at 10 and ":" at 13.
        t.wellFormed = !lines.empty() && lines[0] == "[Trash Info]" && !t.path.empty() &&
                       t.deletionDate.size() == 19 && t.deletionDate[10] == 'T' &&
                       t.deletionDate[4] == '-' && t.deletionDate[13] == ':';
        out.push_back(t);
    }
    return out;
}

// Restores every entry of the trash as a file manager would: the file of the info file's name goes
// back to the recorded path. Returns recorded path -> restored content.
std::map<std::string, std::string> RestoreAll(const std::string& trash, const std::string& top) {
    std::map<std::string, std::string> restored;
    for (const Trashed& t : ReadTrash(trash)) {
        EXPECT_TRUE(t.wellFormed) << t.infoName;
        // 255 bytes is the usual limit for one file name on Linux, and the info name is the longer
        // of the pair.
        EXPECT_LE(t.infoName.size(), 255u);
        // ".trashinfo" has 10 characters, so "a.jpg.trashinfo" gives "a.jpg", the name under
        // "files".
        const std::string trashedName = t.infoName.substr(0, t.infoName.size() - 10);
        // An absolute path is used as it is; a relative one is joined to the top directory the
        // caller names.
        const std::string to = t.path[0] == '/' ? t.path : top + "/" + t.path;
        // rename would silently replace a file already there, so the place must be free first.
        EXPECT_FALSE(fs::exists(to)) << to;
        // rename works only within one file system, so this also fails if the file was trashed to
        // a different one.
        EXPECT_EQ(::rename((trash + "/files/" + trashedName).c_str(), to.c_str()), 0)
            << trashedName << " -> " << to;
        // Keyed by the path as recorded, so one map comparison in the caller checks the paths, the
        // contents and the number of entries.
        restored[t.path] = ReadFile(to);
    }
    return restored;
}

// Opens the folder and passes both its descriptor and its path to MoveToTrash. The Directory lives
// until the function returns, so the descriptor stays open for the whole call. A folder that
// cannot be opened gives its error without touching the trash.
std::error_code TrashFile(platform::Trash& trash, const std::string& folder,
                          const std::string& name) {
    platform::Directory dir;
    if (auto ec = dir.Open(AT_FDCWD, folder.c_str())) {
        return ec;
    }
    return trash.MoveToTrash(dir.fd(), name.c_str(), folder);
}

TEST(TrashPath, IsPercentEncodedExceptForUnreservedCharacters) {
    EXPECT_EQ(platform::EncodeTrashPath("/a b/c%d&e+f"), "/a%20b/c%25d%26e%2Bf");
    EXPECT_EQ(platform::EncodeTrashPath("keep-_.!~*'()/AZaz09"), "keep-_.!~*'()/AZaz09");
    // Encoding goes byte by byte, so bytes that are not valid UTF-8 survive too. A raw newline
    // would break the "Path=" line of the info file in two.
    EXPECT_EQ(platform::EncodeTrashPath("\xe5\x86\x99\xff\n"), "%E5%86%99%FF%0A");
}

class TrashTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Declared after dir because its initializer uses dir. Members are destroyed in reverse order,
    // so the variable is restored before dir goes away.
    ScopedEnv dataHome{"XDG_DATA_HOME", (dir / "data").c_str()};
};

TEST_F(TrashTest, EachFileCanBeRestoredFromItsInfoFile) {
    // 254 bytes fit as a file name, but with the 10 of ".trashinfo" it would be 264, over the
    // limit of 255. The name in the trash therefore has to be shortened, while the recorded path
    // stays whole.
    const std::string longName = std::string(250, 'n') + ".jpg";  // no room for ".trashinfo"
    const std::vector<std::pair<std::string, std::string>> files = {
        {"src", "plain.jpg"},
        {"src", "with space & 100%.jpg"},
        {"src", "\xe5\x86\x99\xe7\x9c\x9f.jpg"},
        {"src", "bad\xff\xfe.jpg"},
        {"src", longName},
        {"src/sub", "plain.jpg"},  // the same name again
        {"src/sub", longName},
    };
    std::map<std::string, std::string> expected;
    int i = 0;
    for (const auto& [folder, name] : files) {
        // Each file gets its own content, so mixing up two files of the same name would show after
        // restoring.
        const std::string content = "content " + std::to_string(i++);
        dir.Write(folder + "/" + name, content);
        expected[dir / folder + "/" + name] = content;
    }
    // One Trash object takes all the files, so the second "plain.jpg" and the second long name
    // meet the first ones already there.
    platform::Trash trash;
    for (const auto& [folder, name] : files) {
        SCOPED_TRACE(name.substr(0, 40));
        EXPECT_FALSE(TrashFile(trash, dir / folder, name));
        EXPECT_FALSE(dir.Exists(folder + "/" + name));
    }
    EXPECT_EQ(ReadTrash(dir / "data/Trash").size(), files.size());
    // Restoring needs the original paths to be free, which the loop above has checked.
    EXPECT_EQ(RestoreAll(dir / "data/Trash", "/"), expected);
}

TEST_F(TrashTest, AMissingDataFolderIsMadeAndTheCurrentFolderIsNeverUsed) {
    // Overrides the fixture's value for this test, so that the default place under HOME,
    // ".local/share", is used.
    ScopedEnv noDataHome("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", (dir / "home").c_str());
    dir.MakeDirs("home");
    dir.MakeDirs("cwd");
    dir.Write("src/a.jpg", "A");
    const std::string cwd = fs::current_path();
    // The process stands in an empty folder meanwhile, so anything written to a relative path by
    // mistake would show up there.
    ASSERT_EQ(::chdir((dir / "cwd").c_str()), 0);
    std::error_code ec;
    {
        platform::Trash trash;
        ec = TrashFile(trash, dir / "src", "a.jpg");
    }
    // Goes back before the checks, so that a failed one cannot leave later tests in a folder that
    // is about to be removed.
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(dir.Read("home/.local/share/Trash/files/a.jpg"), "A");
    EXPECT_EQ(ReadTrash(dir / "home/.local/share/Trash").size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir / "cwd"));
}

// A failure after the info file was made removes it again and leaves the file where it was.
TEST_F(TrashTest, AFailedStepLeavesTheFileAndNoInfoFile) {
    // Static, so that the lambdas below can read them without a capture.
    static int failWrite = 0;
    static int failRename = 0;
    struct Case {
        int write;
        int rename;
    };
    // Exactly one of the two steps fails in each case: the first two break the writing of the info
    // file, the last two the move that follows it.
    for (const Case c : {Case{ENOSPC, 0}, Case{EIO, 0}, Case{0, EIO}, Case{0, ENOSPC}}) {
        SCOPED_TRACE(std::to_string(c.write) + "/" + std::to_string(c.rename));
        platform::ScopedSysCalls scope;
        failWrite = c.write;
        failRename = c.rename;
        platform::Sys().write = [](int, const void*, size_t) -> ssize_t {
            errno = failWrite;
            return failWrite != 0 ? -1 : 0;
        };
        platform::Sys().renameat2 = [](int, const char*, int, const char*, unsigned) {
            errno = failRename;
            return -1;
        };
        // In the rename cases the real write comes back, so the info file is completed and the
        // failure falls on the move.
        if (c.write == 0) {
            platform::Sys().write = platform::RealSysCalls().write;
        }
        dir.Write("src/a.jpg", "A");
        platform::Trash trash;
        const std::error_code ec = TrashFile(trash, dir / "src", "a.jpg");
        // The caller must get the error of the step that failed, not one from the tidying up
        // afterwards.
        EXPECT_EQ(ec.value(), c.write != 0 ? c.write : c.rename);
        EXPECT_EQ(dir.Read("src/a.jpg"), "A");
        // is_empty throws for a missing path, so both folders must exist and hold nothing.
        EXPECT_TRUE(fs::is_empty(dir / "data/Trash/info"));
        EXPECT_TRUE(fs::is_empty(dir / "data/Trash/files"));
    }
}

// The folder was swapped for another at the same path (a card changed during a run): the trash
// acts on the file in the folder the walk opened, or not at all, and never on the newcomer.
TEST_F(TrashTest, AFolderSwappedDuringTheRunIsNeverTheOneTrashedFrom) {
    dir.Write("src/a.jpg", "first card");
    platform::Directory opened;
    ASSERT_FALSE(opened.Open(AT_FDCWD, (dir / "src").c_str()));
    // The open descriptor follows the folder to its new name, "src.old", while the path "src" soon
    // names a different folder.
    fs::rename(dir / "src", dir / "src.old");
    dir.Write("src/a.jpg", "second card");
    platform::Trash trash;
    // Descriptor and path now lead to different folders, each with an "a.jpg". The call has to
    // notice this and refuse, leaving both files in place.
    EXPECT_EQ(trash.MoveToTrash(opened.fd(), "a.jpg", dir / "src"),
              MakeError(FsError::kFolderMoved));
    EXPECT_EQ(dir.Read("src/a.jpg"), "second card");
    EXPECT_EQ(dir.Read("src.old/a.jpg"), "first card");
    EXPECT_TRUE(ReadTrash(dir / "data/Trash").empty());
}

// The same through a whole run under a rule that trashes every file.
TEST_F(TrashTest, ARunUnderATrashRuleTrashesOnlyFilesOfTheFolderItWalked) {
    for (int i = 0; i < 5; ++i) {
        dir.Write("card/f" + std::to_string(i) + ".jpg", "first card " + std::to_string(i));
    }
    JobTables tables;
    tables.parameters[kParamExtMode] = 1;
    tables.rules().push_back(RuleItem{1, kActionTrash, kKindExtension, 0, 0, "jpg"});
    tables.AddFolder(dir / "card", 1);
    testing::Recorder rec;
    bool swapped = false;
    // Swaps the folders from inside the event for the first trashed file, so the change falls
    // between two files of one run. The flag keeps later events from doing it again.
    rec.onFile = [&](const FileEvent& e) {
        if (e.action == FileAction::kTrashed && !swapped) {
            swapped = true;
            fs::rename(dir / "card", dir / "card.first");
            for (int i = 0; i < 5; ++i) {
                dir.Write("card/f" + std::to_string(i) + ".jpg", "second card");
            }
        }
    };
    RunState state;
    GatherRun search(tables, RunOptionsOf(tables), state, rec, std::make_unique<RealFileOps>());
    search.Execute();
    // If the swap had not happened, the checks below would say nothing about it.
    ASSERT_TRUE(swapped);
    // Of the five files, the one trashed before the swap succeeds and the other four are refused.
    ASSERT_EQ(rec.Of(FileAction::kTrashed).size(), 1u);
    EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 4u);
    for (const auto& f : rec.Of(FileAction::kFailed)) {
        EXPECT_EQ(f.error, MakeError(FsError::kFolderMoved));
    }
    // All five newcomers must remain, including the one with the same name as the trashed file.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dir.Read("card/f" + std::to_string(i) + ".jpg"), "second card");
    }
    // The one trashed file restores to where it was, and holds the first card's bytes.
    const auto trashed = ReadTrash(dir / "data/Trash");
    ASSERT_EQ(trashed.size(), 1u);
    // The order of the walk is not fixed, so the number comes from the recorded path: the last
    // five characters of ".../f3.jpg" are "3.jpg", so the content expected is "first card 3".
    EXPECT_EQ(dir.Read("data/Trash/files/" +
                       trashed[0].infoName.substr(0, trashed[0].infoName.size() - 10)),
              "first card " + trashed[0].path.substr(trashed[0].path.size() - 5, 1));
}

// Files on a card: the trash of the card's own top directory, never the home trash on another
// file system; the paths recorded there are relative to the card's top directory.
TEST_F(TrashTest, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash) {
    for (const auto kind : {ImageMount::Kind::kFat32, ImageMount::Kind::kExfat}) {
        SCOPED_TRACE(ImageMount::Name(kind));
        ImageMount card(kind, 40);
        if (!card.mounted()) {
            GTEST_SKIP() << ImageMount::Name(kind) << " not available: " << card.why();
        }
        fs::create_directories(card / "DCIM/100CANON");
        fs::create_directories(card / ".Trash");  // not sticky, so not to be used
        // 250 bytes, which again leaves no room for the 10 of ".trashinfo" within 255.
        const std::string longName = std::string(246, 'v') + ".MOV";
        std::map<std::string, std::string> expected;
        for (const std::string& name : {std::string("IMG_0001.JPG"), longName}) {
            const std::string path = card / "DCIM/100CANON/" + name;
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs(name.c_str(), f);
            std::fclose(f);
            // The key has no leading "/": on a card the recorded path starts at the card's top
            // directory, so it stays right wherever the card is mounted next.
            expected["DCIM/100CANON/" + name] = name;
        }
        {
            platform::Trash trash;
            for (const auto& [relative, content] : expected) {
                const std::string name = relative.substr(relative.rfind('/') + 1);
                EXPECT_FALSE(TrashFile(trash, card / "DCIM/100CANON", name));
            }
        }
        // The home trash must not even be made, let alone receive a copy.
        EXPECT_FALSE(fs::exists(dir / "data/Trash"));
        EXPECT_TRUE(fs::is_empty(card / ".Trash"));
        // The trash folder of a card carries the user's number: ".Trash-1000" for user 1000. The
        // card's top directory is passed for joining the relative paths.
        EXPECT_EQ(RestoreAll(card / (".Trash-" + std::to_string(::getuid())), card.path()),
                  expected);
    }
}

TEST_F(TrashTest, WithoutAUsableTrashOnItsFileSystemTheFileStays) {
    ImageMount card(ImageMount::Kind::kFat32, 40);
    if (!card.mounted()) {
        GTEST_SKIP() << "FAT32 not available: " << card.why();
    }
    // Something that is not a folder stands where the trash would be made.
    FILE* f = std::fopen((card / (".Trash-" + std::to_string(::getuid()))).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    f = std::fopen((card / "a.jpg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    platform::Trash trash;
    // There is no fallback to the home trash: the call fails and the file stays on the card.
    EXPECT_EQ(TrashFile(trash, card.path(), "a.jpg"), MakeError(FsError::kNoTrash));
    EXPECT_TRUE(fs::exists(card / "a.jpg"));
    EXPECT_FALSE(fs::exists(dir / "data/Trash/files"));
}

// A full card or disk whose trash folder exists: the attempt ends, and either the file is in the
// trash with a complete info file, or it stays where it was and no info file is left. (FAT32 is
// left out: through FUSE, filling its smallest volume takes many seconds.)
class FullTrashTest : public TrashTest, public ::testing::WithParamInterface<ImageMount::Kind> {};

TEST_P(FullTrashTest, OnAFullFileSystemTheFileIsTrashedWhollyOrLeft) {
    const ImageMount::Kind kind = GetParam();
    ImageMount disk(kind, 8);
    if (!disk.mounted()) {
        GTEST_SKIP() << ImageMount::Name(kind) << " not available: " << disk.why();
    }
    const std::string trashDir = disk / (".Trash-" + std::to_string(::getuid()));
    // Made before the disk is filled, since there may be no room for new folders afterwards.
    fs::create_directories(trashDir + "/files");
    fs::create_directories(trashDir + "/info");
    // Fill up every part of the file system: data clusters, then directory entries.
    {
        // The file to be trashed also has to be written while there is still space.
        FILE* f = std::fopen((disk / "victim.jpg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("victim", f);
        std::fclose(f);
    }
    const int fill = ::open((disk / "fill").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fill, 0);
    const std::string chunk(1 << 16, 'f');
    // A short write still returns more than 0, so the loop goes on until a write stores nothing or
    // fails.
    while (::write(fill, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fill);
    // One-byte files use up what the big file left over. The loop ends at the first file that
    // cannot be made or written, or after 4000.
    for (int i = 0; i < 4000; ++i) {
        const int fd =
            ::open((disk / ("e" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::write(fd, "x", 1) != 1) {
            // The descriptor is open here only if it was the write that failed.
            if (fd >= 0) {
                ::close(fd);
            }
            break;
        }
        ::close(fd);
    }
    std::error_code ec;
    {
        platform::Trash trash;
        ec = TrashFile(trash, disk.path(), "victim.jpg");
    }
    const auto entries = ReadTrash(trashDir);
    // Either outcome is accepted, but the state on disk must match the returned error: left means
    // the content is intact and both trash folders are empty.
    if (ec) {
        EXPECT_EQ(ReadFile(disk / "victim.jpg"), "victim") << ec.message();
        EXPECT_TRUE(entries.empty());
        EXPECT_TRUE(fs::is_empty(trashDir + "/files"));
    } else {
        EXPECT_FALSE(fs::exists(disk / "victim.jpg"));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].wellFormed);
        EXPECT_EQ(entries[0].path, "victim.jpg");
        // The trash was empty, so the file keeps its own name there.
        EXPECT_EQ(ReadFile(trashDir + "/files/victim.jpg"), "victim");
    }
    // The test passes both ways, so the outcome is printed to show which one a file system gave.
    std::cout << ImageMount::Name(kind)
              << " full: " << (ec ? "left, " + ec.message() : std::string("trashed")) << "\n";
}

INSTANTIATE_TEST_SUITE_P(OnEachFileSystem, FullTrashTest,
                         ::testing::Values(ImageMount::Kind::kExfat, ImageMount::Kind::kExt4),
                         [](const ::testing::TestParamInfo<ImageMount::Kind>& param) {
                             // Gives each instance a readable suffix instead of an index;
                             // GoogleTest accepts only letters, digits and underscores here.
                             return std::string(param.param == ImageMount::Kind::kExfat ? "Exfat"
                                                                                        : "Ext4");
                         });

}  // namespace
}  // namespace pelkano
