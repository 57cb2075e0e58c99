// SPDX-License-Identifier: GPL-3.0-or-later
// Runs that place files onto FAT32 and exFAT cards, mounted through the FUSE drivers: what these
// file systems cannot hold (permission bits, some characters, names differing only in case) must
// neither fail good copies nor be reported as something else, and a dry run must plan what the
// run then makes.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/run/gather_run.h"
#include "tests/support/image_mount.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

namespace fs = std::filesystem;
using testing::ImageMount;
using testing::Recorder;

class CardTest : public ::testing::TestWithParam<ImageMount::Kind> {
  protected:
    void SetUp() override {
        card = std::make_unique<ImageMount>(GetParam(), 64);
        if (!card->mounted()) {
            GTEST_SKIP() << ImageMount::Name(GetParam()) << " not available: " << card->why();
        }
        fs::create_directories(*card / "Photos");
    }

    // A run over the given search folders into the card's Photos folder, kept names.
    void Run(const std::vector<std::string>& folders, int32_t mode, std::unique_ptr<FileOps> ops,
             Recorder& rec) {
        JobTables tables;
        tables.parameters[kParamCopyMode] = mode;
        for (const std::string& f : folders) {
            tables.AddFolder(f, 1);
        }
        tables.targets()[0] = Target{0, 0, 6, 1, "", "", *card / "Photos"};
        RunState state;
        GatherRun search(tables, RunOptionsOf(tables), state, rec, std::move(ops));
        search.Execute();
    }

    testing::TempDir dir;
    std::unique_ptr<ImageMount> card;
};

TEST_P(CardTest, CopiesKeepContentAndTimeWherePermissionBitsCannotBeKept) {
    for (int32_t mode : {kCopyModeCopy, kCopyModeCopyDelete, kCopyModeMove}) {
        SCOPED_TRACE(mode);
        const std::string name = "m" + std::to_string(mode) + ".jpg";
        dir.Write("src/" + name, "photo " + name);
        ::chmod((dir / "src/" + name).c_str(), 0640);
        dir.SetMtime("src/" + name, 1100000000);  // even: FAT keeps times in 2-second steps
        Recorder rec;
        Run({dir / "src"}, mode, std::make_unique<RealFileOps>(), rec);
        EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 0u);
        struct stat st {};
        ASSERT_EQ(::stat((*card / "Photos/" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
        EXPECT_EQ(st.st_size, static_cast<off_t>(6 + name.size()));
        EXPECT_EQ(dir.Exists("src/" + name), mode == kCopyModeCopy);
    }
}

TEST_P(CardTest, NamesTheCardCannotHoldAreReportedAsSuch) {
    const std::vector<std::string> refused = {"what?.jpg", "a:b.jpg", "star*.jpg",
                                              "pipe|.jpg", "lt<.jpg", "quote\".jpg"};
    for (int32_t mode : {kCopyModeCopy, kCopyModeMove}) {
        SCOPED_TRACE(mode);
        testing::TempDir src;
        for (const std::string& name : refused) {
            src.Write(name, name);
        }
        src.Write("fine.jpg", "fine");
        Recorder rec;
        Run({src.path()}, mode, std::make_unique<RealFileOps>(), rec);
        const auto failed = rec.Of(FileAction::kFailed);
        ASSERT_EQ(failed.size(), refused.size());
        for (const auto& f : failed) {
            SCOPED_TRACE(f.source);
            EXPECT_EQ(f.error, platform::MakeError(platform::FsError::kNameNotAllowed))
                << f.error.message();
        }
        for (const std::string& name : refused) {
            EXPECT_EQ(src.Read(name), name);
        }
        EXPECT_EQ(src.Exists("fine.jpg"), mode == kCopyModeCopy);
        fs::remove(*card / "Photos/fine.jpg");
    }
}

// The card finds names without regard to case: the dry run must plan the "[n]" names the run will
// make, not three names the card takes for one.
TEST_P(CardTest, ADryRunPlansTheNamesTheRunMakes) {
    dir.Write("a/IMG_1.JPG", "a");
    dir.Write("b/img_1.jpg", "b");
    dir.Write("c/Img_1.jpg", "c");
    dir.Write("d/img_2.jpg", "d");
    {
        FILE* f = std::fopen((*card / "Photos/IMG_2.JPG").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const std::vector<std::string> folders = {dir / "a", dir / "b", dir / "c", dir / "d"};
    Recorder planned;
    Run(folders, kCopyModeCopy, std::make_unique<DryRunFileOps>(), planned);
    Recorder made;
    Run(folders, kCopyModeCopy, std::make_unique<RealFileOps>(), made);
    auto destinations = [](const Recorder& r) {
        std::vector<std::string> out;
        for (const auto& f : r.files) {
            out.push_back(f.destination.substr(f.destination.rfind('/') + 1));
        }
        return out;
    };
    EXPECT_EQ(destinations(made), (std::vector<std::string>{"IMG_1.JPG", "img_1[0].jpg",
                                                            "Img_1[1].jpg", "img_2[0].jpg"}));
    EXPECT_EQ(destinations(planned), destinations(made));
}

// exFAT holds names of up to 255 UTF-16 units: 100 kanji are 304 bytes of UTF-8. Such a name goes
// onto the card as it is; onto ext4, which takes 255 bytes, it is cut before its extension.
TEST(ExfatNames, LongNamesAreKeptWhereTheFileSystemTakesThem) {
    ImageMount card(ImageMount::Kind::kExfat, 64);
    if (!card.mounted()) {
        GTEST_SKIP() << "exFAT not available: " << card.why();
    }
    std::string kanji;
    for (int i = 0; i < 100; ++i) {
        kanji += "\xe5\x86\x99";
    }
    const std::string name = kanji + ".jpg";
    testing::TempDir local;
    for (int32_t mode : {kCopyModeCopy, kCopyModeMove}) {
        SCOPED_TRACE(mode);
        const std::string src = card / ("src" + std::to_string(mode));
        fs::create_directories(src);
        {
            FILE* f = std::fopen((src + "/" + name).c_str(), "wb");
            ASSERT_NE(f, nullptr) << "the card refuses a name of 100 kanji";
            std::fputs("photo", f);
            std::fclose(f);
        }
        const std::string onCard = card / ("Photos" + std::to_string(mode));
        const std::string onDisk = local / ("Photos" + std::to_string(mode));
        fs::create_directories(onCard);
        fs::create_directories(onDisk);
        for (const std::string& dst : {onDisk, onCard}) {
            JobTables tables;
            tables.parameters[kParamCopyMode] = dst == onCard ? mode : kCopyModeCopy;
            tables.AddFolder(src, 1);
            tables.targets()[0] = Target{0, 0, 6, 1, "", "", dst};
            RunState state;
            Recorder rec;
            GatherRun search(tables, RunOptionsOf(tables), state, rec,
                             std::make_unique<RealFileOps>());
            search.Execute();
            EXPECT_EQ(rec.Of(FileAction::kFailed).size(), 0u);
        }
        EXPECT_TRUE(fs::exists(onCard + "/" + name));
        // ext4: 255 bytes less ".jpg" leaves 251, cut to whole characters: 83 of them.
        EXPECT_TRUE(fs::exists(onDisk + "/" + kanji.substr(0, 83 * 3) + ".jpg"));
        EXPECT_EQ(fs::exists(src + "/" + name), mode == kCopyModeCopy);
    }
}

// An empty card offers no name to compare: what the card is must still be found out.
TEST_P(CardTest, ADryRunIntoAnEmptyCardPlansTheNamesTheRunMakes) {
    fs::remove(*card / "Photos");
    dir.Write("a/IMG_1.JPG", "a");
    dir.Write("b/img_1.jpg", "b");
    dir.Write("c/Img_1.jpg", "c");
    auto run = [&](std::unique_ptr<FileOps> ops) {
        JobTables tables;
        tables.parameters[kParamCopyMode] = kCopyModeCopy;
        for (const char* f : {"a", "b", "c"}) {
            tables.AddFolder(dir / f, 1);
        }
        tables.targets()[0] = Target{0, 0, 6, 1, "", "", card->path()};
        RunState state;
        Recorder rec;
        GatherRun search(tables, RunOptionsOf(tables), state, rec, std::move(ops));
        search.Execute();
        std::vector<std::string> out;
        for (const auto& f : rec.files) {
            out.push_back(f.destination.substr(f.destination.rfind('/') + 1));
        }
        return out;
    };
    const std::vector<std::string> planned = run(std::make_unique<DryRunFileOps>());
    const std::vector<std::string> made = run(std::make_unique<RealFileOps>());
    EXPECT_EQ(made, (std::vector<std::string>{"IMG_1.JPG", "img_1[0].jpg", "Img_1[1].jpg"}));
    EXPECT_EQ(planned, made);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardTest,
                         ::testing::Values(ImageMount::Kind::kFat32, ImageMount::Kind::kExfat),
                         [](const ::testing::TestParamInfo<ImageMount::Kind>& param) {
                             return std::string(param.param == ImageMount::Kind::kFat32 ? "Fat32"
                                                                                        : "Exfat");
                         });

}  // namespace
}  // namespace pelkano
