// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run with destination folders named by capture date: a card of three days filed into
// "{YYYY}/{MM}-{DD}" with sequential names, planned first and then undone; the capture-date
// condition in a rule table; a pattern that would lead out of the destination; names made from
// the moment of capture and the file's own name, on a FAT or exFAT card too.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/capture_files.h"
#include "tests/support/image_mount.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;
using namespace std::string_literals;

// Seconds since 1970 of a time of day in UTC (the tests run with TZ=UTC).
int64_t At(int year, unsigned month, unsigned day, int hour) {
    using namespace std::chrono;
    const sys_days d =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    return duration_cast<seconds>(d.time_since_epoch()).count() + hour * 3600;
}

class DateFoldersRunTest : public ::testing::Test {
  protected:
    // A card of photos from three days; none records a capture date, so each is filed by its
    // last-write day. Names sort in the order they were taken.
    void WriteCard() {
        const std::pair<const char*, int64_t> card[] = {
            {"src/DCIM/100CANON/IMG_0001.JPG", At(2026, 12, 14, 9)},
            {"src/DCIM/100CANON/IMG_0002.JPG", At(2026, 12, 14, 23)},
            {"src/DCIM/100CANON/IMG_0003.JPG", At(2026, 12, 15, 0)},
            {"src/DCIM/100CANON/MVI_0004.MOV", At(2026, 12, 15, 18)},
            {"src/DCIM/101CANON/IMG_0005.JPG", At(2027, 1, 2, 7)},
        };
        for (const auto& [path, written] : card) {
            dir.Write(path, path);
            dir.SetMtime(path, written);
        }
    }

    // Moves jpg and mov files into target 0 (dst unless given) with sequential names from 1, four
    // digits, prefix head and suffix foot.
    void WriteJob(const std::string& pattern, int partition = 0, const std::string& head = "IMG",
                  const std::string& foot = "", std::string destination = "",
                  const std::string& extensions = "jpg;mov") {
        if (destination.empty()) {
            destination = dir / "dst";
        }
        dir.Write("Pelkano.ini",
                  "[Parameter]\r\nTarget=0\r\nCopyMode=0\r\nDelFolder=1\r\nExtMode=0\r\n"
                  "[Strings]\r\nIMG\r\n" +
                      extensions + "\r\n[Folders]\r\n1" + dir / "src" +
                      "\r\n[Target 0]\r\nPartition=" + std::to_string(partition) +
                      "\r\nNumbering=1\r\nOrder=4\r\nInit=1\r\nHead=" + head + "\r\nFoot=" + foot +
                      "\r\nFolder=" + destination + "\r\nFolderPattern=" + pattern + "\r\n");
    }

    ProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", dir.path()});
        return RunProcess(PELKANO_RUN, args,
                          {"XDG_STATE_HOME=" + dir / "state", "XDG_DATA_HOME=" + dir / "data"});
    }
    std::map<std::string, std::string> Files(const std::string& under) const {
        std::map<std::string, std::string> out;
        for (const auto& [path, content] : dir.Contents()) {
            if (path.rfind(under, 0) == 0) {
                out[path] = content;
            }
        }
        return out;
    }

    TempDir dir;
};

// "move SRC -> DEST (note)" lines of --verbose and --dry-run: source -> destination and note.
std::map<std::string, std::pair<std::string, std::string>> Moves(const std::string& out) {
    std::map<std::string, std::pair<std::string, std::string>> moves;
    std::size_t at = 0;
    while ((at = out.find("move ", at)) != std::string::npos) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at + 5, end - at - 5);
        const std::size_t arrow = line.find(" -> ");
        const std::size_t note = line.find(" (", arrow);
        moves[line.substr(0, arrow)] = {
            line.substr(arrow + 4,
                        note == std::string::npos ? std::string::npos : note - arrow - 4),
            note == std::string::npos ? std::string() : line.substr(note + 1)};
        at = end;
    }
    return moves;
}

TEST_F(DateFoldersRunTest, ACardOfThreeDaysIsPlannedFiledIntoDayFoldersAndUndone) {
    WriteCard();
    dir.Write("dst/2026/12-15/notes.txt", "there before");
    WriteJob("{YYYY}/{MM}-{DD}", 2);  // the split is not applied while a pattern is set
    const auto before = dir.Contents();

    const ProcessResult plan = Run({"--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(dir.Contents(), before);
    const ProcessResult run = Run({"--verbose"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The plan said what the run did, the fallback to the last-write day included.
    EXPECT_EQ(plan.out, run.out);

    // Each file in the folder of its day, numbered in the order the walk meets them: by name.
    const std::map<std::string, std::string> placed = {
        {"src/DCIM/100CANON/IMG_0001.JPG", "dst/2026/12-14/IMG0001.JPG"},
        {"src/DCIM/100CANON/IMG_0002.JPG", "dst/2026/12-14/IMG0002.JPG"},
        {"src/DCIM/100CANON/IMG_0003.JPG", "dst/2026/12-15/IMG0003.JPG"},
        {"src/DCIM/100CANON/MVI_0004.MOV", "dst/2026/12-15/IMG0004.MOV"},
        {"src/DCIM/101CANON/IMG_0005.JPG", "dst/2027/01-02/IMG0005.JPG"},
    };
    const auto moves = Moves(run.out);
    ASSERT_EQ(moves.size(), placed.size()) << run.out;
    for (const auto& [source, destination] : placed) {
        SCOPED_TRACE(source);
        const auto it = moves.find(dir / source);
        ASSERT_NE(it, moves.end());
        EXPECT_EQ(it->second.first, dir / destination);
        EXPECT_EQ(it->second.second, "(no capture date: filed by its last-write day)");
        EXPECT_EQ(dir.Read(destination), source);
    }
    EXPECT_EQ(Files("dst/").size(), 6u);
    EXPECT_TRUE(Files("src/").empty());
    EXPECT_NE(dir.Read("Pelkano.ini").find("\r\nInit=6\r\n"), std::string::npos);

    const ProcessResult undo = Run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err << undo.out;
    // Every file is back; the folders the run made are gone, the one that was there stays.
    auto after = dir.Contents();
    std::erase_if(after, [](const auto& entry) { return entry.first.rfind("state/", 0) == 0; });
    after.erase("Pelkano.ini.lock");
    auto expected = before;
    expected["Pelkano.ini"] = after["Pelkano.ini"];
    EXPECT_EQ(after, expected);
    EXPECT_NE(dir.Read("Pelkano.ini").find("\r\nInit=1\r\n"), std::string::npos);
    EXPECT_FALSE(dir.Exists("dst/2026/12-14"));
    EXPECT_FALSE(dir.Exists("dst/2027"));
    EXPECT_TRUE(dir.Exists("dst/2026/12-15/notes.txt"));
}

TEST_F(DateFoldersRunTest, APatternThatWouldLeaveTheDestinationIsRefusedAndNothingMoves) {
    WriteCard();
    dir.MakeDirs("dst");
    for (const std::string pattern : {"../../{YYYY}", "/tmp/{YYYY}", "{YYYY}//x", "{YYYY}/"}) {
        SCOPED_TRACE(pattern);
        WriteJob(pattern);
        const auto before = dir.Contents();
        const ProcessResult run = Run({});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("error: destination 1: folder pattern '" + pattern + "' is refused"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("error: folder pattern " + dir / "src/DCIM/100CANON/IMG_0001.JPG"),
                  std::string::npos)
            << run.err;
        // The settings file (its counters are saved) aside, and the note naming the job's newest
        // run for the next run's start.
        const auto userFiles = [](std::map<std::string, std::string> contents) {
            contents.erase("Pelkano.ini");
            contents.erase("Pelkano.ini.lock");
            std::erase_if(contents, [](const auto& entry) {
                return entry.first.starts_with("state/pelkano/journal/.newest-");
            });
            return contents;
        };
        EXPECT_EQ(userFiles(dir.Contents()), userFiles(before));
        EXPECT_NE(dir.Read("Pelkano.ini").find("\r\nInit=1\r\n"), std::string::npos);
        EXPECT_NE(dir.Read("Pelkano.ini").find("\r\nFolderPattern=" + pattern + "\r\n"),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/../2026"));
}

TEST_F(DateFoldersRunTest, AValueTooLongIsRefusedAsTooLongAndTheSettingsKeepIt) {
    dir.MakeDirs("src");
    dir.MakeDirs("dst");
    WriteJob("{YYYY}");
    ASSERT_EQ(Run({}).status, 0);  // the file as the program writes it
    std::string settings = dir.Read("Pelkano.ini");
    // A pattern of 4 206 bytes whose first 4 095 end in "/", and a head of 40 bytes (it is in
    // [Strings] too).
    std::string pattern;
    for (int i = 0; i < 466; ++i) {
        pattern += "abcdefgh/";
    }
    pattern += "xyz{MM}-{DD}";
    for (const auto& [line, by] :
         {std::pair{"FolderPattern={YYYY}\r\n"s, "FolderPattern=" + pattern + "\r\n"},
          std::pair{"IMG\r\n"s, std::string(40, 'h') + "\r\n"}}) {
        for (std::size_t at = settings.find(line); at != std::string::npos;
             at = settings.find(line, at + by.size())) {
            settings.replace(at, line.size(), by);
        }
    }
    dir.Write("Pelkano.ini", settings);
    WriteCard();
    const ProcessResult run = Run({});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("' is refused: it is too long"), std::string::npos) << run.err;
    EXPECT_TRUE(Files("dst/").empty());
    EXPECT_EQ(Files("src/").size(), 5u);
    EXPECT_TRUE(dir.Read("Pelkano.ini") == settings);
}

TEST_F(DateFoldersRunTest, TheCaptureDateConditionFailsFilesThatRecordNone) {
    WriteCard();
    dir.MakeDirs("dst/dated");
    dir.MakeDirs("dst/other");
    // Rule 1: taken in December 2026 -> target 0 in day folders; rule 2: the other photos ->
    // target 1. A file without a capture date fails rule 1 whatever its file times say.
    dir.Write("Pelkano.ini",
              "[Parameter]\r\nExtMode=1\r\nCopyMode=1\r\n[Folders]\r\n1" + dir / "src" +
                  "\r\n[Items]\r\n1,3,10,132779009,132779039,2026年12月1日から 2026年12月31日まで"
                  "\r\n1,4,3,0,0,jpg;mov\r\n[Target 0]\r\nNumbering=0\r\nFolder=" +
                  dir / "dst/dated" + "\r\nFolderPattern={YYYY}/{MM}\r\n[Target 1]\r\nFolder=" +
                  dir / "dst/other" + "\r\n");
    const ProcessResult run = Run({"--verbose"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Files("dst/dated/").empty());
    EXPECT_EQ(Files("dst/other/").size(), 5u);
    EXPECT_EQ(run.out.find("no capture date"), std::string::npos);  // no date folders there
}

TEST_F(DateFoldersRunTest, PhotosGoByTheDayTheyWereTakenNotByTheirFileTimes) {
    // A card copied last week: every file was written on 2026-12-10, but the photos record when
    // they were taken. The screenshot records nothing and goes by its last-write day.
    const std::pair<const char*, const char*> photos[] = {
        {"src/DCIM/IMG_0001.JPG", "2026:12:01 23:59:59"},
        {"src/DCIM/IMG_0002.JPG", "2026:12:02 00:00:01"},
        {"src/DCIM/IMG_0003.JPG", "2027:01:05 08:00:00"},
    };
    for (const auto& [path, taken] : photos) {
        testing::ExifDates dates;
        dates.original = taken;
        dir.Write(path, testing::JpegWithExif(testing::ExifTiffBlock(dates)));
        dir.SetMtime(path, At(2026, 12, 10, 12));
    }
    dir.Write("src/DCIM/screen.jpg", "no metadata at all");
    dir.SetMtime("src/DCIM/screen.jpg", At(2026, 12, 10, 12));
    dir.MakeDirs("dst");
    WriteJob("{YYYY}/{MM}-{DD}");
    const ProcessResult run = Run({"--verbose"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto moves = Moves(run.out);
    ASSERT_EQ(moves.size(), 4u) << run.out;
    const std::pair<const char*, const char*> placed[] = {
        {"src/DCIM/IMG_0001.JPG", "dst/2026/12-01/IMG0001.JPG"},
        {"src/DCIM/IMG_0002.JPG", "dst/2026/12-02/IMG0002.JPG"},
        {"src/DCIM/IMG_0003.JPG", "dst/2027/01-05/IMG0003.JPG"},
        {"src/DCIM/screen.jpg", "dst/2026/12-10/IMG0004.jpg"},
    };
    for (const auto& [source, destination] : placed) {
        SCOPED_TRACE(source);
        const auto& [went, note] = moves.at(dir / source);
        EXPECT_EQ(went, dir / destination);
        EXPECT_TRUE(dir.Exists(destination));
        EXPECT_EQ(note.empty(), std::string(source) != "src/DCIM/screen.jpg") << note;
    }
}

// The prefix names each photo by the moment it was taken, read from its Exif as date folders read
// it, and a file that records none by its last-write time; the plan names them as the run does.
TEST_F(DateFoldersRunTest, NamesTakeTheMomentEachPhotoWasTaken) {
    testing::ExifDates dates;
    dates.original = "2026:12:16 14:30:12";
    dir.Write("src/DCIM/IMG_0001.JPG", testing::JpegWithExif(testing::ExifTiffBlock(dates)));
    dir.SetMtime("src/DCIM/IMG_0001.JPG", At(2026, 12, 18, 9));
    dir.Write("src/DCIM/screen.png", "no metadata at all");
    dir.SetMtime("src/DCIM/screen.png", At(2026, 12, 10, 12) + 61);
    dir.MakeDirs("dst");
    WriteJob("", 0, "{YYYY}{MM}{DD}-{hh}{mm}{ss}_", "", "", "jpg;png");
    const std::pair<const char*, const char*> placed[] = {
        {"src/DCIM/IMG_0001.JPG", "dst/20261216-143012_0001.JPG"},
        {"src/DCIM/screen.png", "dst/20261210-120101_0002.png"},
    };
    for (const char* mode : {"--dry-run", "--verbose"}) {
        SCOPED_TRACE(mode);
        const ProcessResult run = Run({mode});
        EXPECT_EQ(run.status, 0) << run.err;
        const auto moves = Moves(run.out);
        ASSERT_EQ(moves.size(), 2u) << run.out;
        for (const auto& [source, destination] : placed) {
            SCOPED_TRACE(source);
            const auto& [went, note] = moves.at(dir / source);
            EXPECT_EQ(went, dir / destination);
            EXPECT_EQ(note.empty(), std::string(source) != "src/DCIM/screen.png") << note;
        }
    }
    for (const auto& [source, destination] : placed) {
        EXPECT_TRUE(dir.Exists(destination)) << destination;
    }
}

// On a FAT or exFAT card, a {name} loses the characters those refuse (and the spaces that would
// end a name), which names on ext4 keep.
TEST_F(DateFoldersRunTest, OnAFatCardNamesHoldOnlyWhatFatTakes) {
    int mounted = 0;
    for (const auto kind : {testing::ImageMount::Kind::kFat32, testing::ImageMount::Kind::kExfat}) {
        SCOPED_TRACE(testing::ImageMount::Name(kind));
        testing::ImageMount card(kind, 34);
        if (!card.mounted()) {
            continue;
        }
        ++mounted;
        // A job of its own: the journals of the other card's run are not this one's.
        std::filesystem::remove_all(dir / "state");
        dir.Write("src/a:b?.jpg", "1");
        dir.Write("src/end ", "2");
        WriteJob("", 0, "{name}_", "-{name}", card.path(), "");
        const ProcessResult run = Run({});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(testing::ReadFile(card / "a_b__0001-a_b_.jpg"), "1") << run.err;
        EXPECT_EQ(testing::ReadFile(card / "end _0002-end_"), "2") << run.err;
    }
    if (mounted == 0) {
        GTEST_SKIP() << "no FAT32 or exFAT image could be mounted here";
    }
}

}  // namespace
}  // namespace pelkano
