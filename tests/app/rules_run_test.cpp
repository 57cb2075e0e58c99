// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run in extended mode with image width and height rules: real headers in, a planned and
// then a real run out, both checked against a manifest of the tree.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/image_headers.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace pelkano::testing;

TEST(RulesRunTest, ImageDimensionRulesPlanThenPlaceFiles) {
    TempDir dir;
    // The frame header that carries 4000 x 3000 comes after two other segments, one of them made
    // with size 20000, so a reader has to step over segments to reach the dimensions.
    const std::string exifJpeg = kJpegStart + JpegSegment(0xE0, 16) + JpegSegment(0xE1, 20000) +
                                 JpegFrame(4000, 3000) + JpegSegment(0xDA, 12);
    // Keys are paths below the temporary folder and values are the bytes written there. The same
    // map later proves that each moved file kept its content. The BMP height is negative, which in
    // that format means rows stored top down; its size must still count as 3508.
    const std::map<std::string, std::string> sources = {
        {"src/cam/big.jpg", exifJpeg},
        {"src/cam/small.jpg", JpegFile(320, 240)},
        {"src/cam/progressive.jpg", JpegFile(4000, 3000, 0xC2)},
        {"src/cam/IMG_0001.HEIC", HeifFile(4032, 3024)},
        {"src/cam/DSC_0002.dng", DngFile(true, 6000, 4000, 100000)},
        {"src/web/strip.webp", WebpLossless(1920, 64)},
        {"src/web/banner.gif", GifHeader(728, 90)},
        {"src/web/icon.png", PngHeader(64, 64)},
        {"src/web/scan.bmp", BmpHeader(2480, -3508)},
        {"src/web/fake.png", "no picture"},  // too short for the PNG fields
        {"src/web/notes.txt", "text"},
    };
    for (const auto& [path, content] : sources) {
        dir.Write(path, content);
    }
    dir.MakeDirs("dst/large");
    dir.MakeDirs("dst/small");
    // Rules are tried from the top, and a row starting with -1 adds a condition to the row above.
    // strip.webp (1920 x 64) meets the width limit exactly but fails the 1080 height, so it falls
    // through to the third row and target 1. small.jpg (320 x 240) fails both size rules and is
    // held by the jpg row. fake.png has no readable height, so "at most 100 high" must not hold
    // for it, and it reaches the last row, which deletes it.
    dir.Write("Pelkano.ini",
              "[Parameter]\r\nExtMode=1\r\nDelFolder=1\r\nCopyMode=0\r\n"
              "[Folders]\r\n1" +
                  dir / "src" +
                  "\r\n"
                  "[Items]\r\n"
                  "1,3,7,1920,0,\r\n"   // at least 1920 wide
                  "-1,0,8,1080,0,\r\n"  // ... and 1080 high: target 0
                  "1,4,8,0,100,\r\n"    // at most 100 high: target 1
                  "1,2,3,0,0,jpg\r\n"   // other photos stay
                  "1,0,0,0,0,fake.*\r\n"
                  "[Target 0]\r\nNumbering=0\r\nFolder=" +
                  dir / "dst/large" +
                  "\r\n"
                  "[Target 1]\r\nNumbering=0\r\nFolder=" +
                  dir / "dst/small" + "\r\n");

    // The snapshot is taken after the settings file is written, so the comparison after the dry
    // run also shows that the settings were not saved and no lock file was left behind.
    const auto before = dir.Contents();
    const ProcessResult plan = RunProcess(PELKANO_RUN, {"--dir", dir.path(), "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(dir.Contents(), before);
    for (const std::string& line :
         {"move " + dir / "src/cam/big.jpg -> " + dir / "dst/large/big.jpg",
          "move " + dir / "src/cam/progressive.jpg -> " + dir / "dst/large/progressive.jpg",
          "move " + dir / "src/cam/IMG_0001.HEIC -> " + dir / "dst/large/IMG_0001.HEIC",
          "move " + dir / "src/cam/DSC_0002.dng -> " + dir / "dst/large/DSC_0002.dng",
          "move " + dir / "src/web/strip.webp -> " + dir / "dst/small/strip.webp",
          "move " + dir / "src/web/scan.bmp -> " + dir / "dst/large/scan.bmp",
          "move " + dir / "src/web/banner.gif -> " + dir / "dst/small/banner.gif",
          "move " + dir / "src/web/icon.png -> " + dir / "dst/small/icon.png",
          "delete " + dir / "src/web/fake.png"}) {
        // The newline added to the search text makes the match run to the end of the printed line,
        // so a longer destination name would not pass.
        EXPECT_NE(plan.out.find(line + "\n"), std::string::npos) << line << "\n" << plan.out;
    }

    const ProcessResult run = RunProcess(PELKANO_RUN, {"--dir", dir.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    auto after = dir.Contents();
    // The settings file and its lock belong to the job and not to the sorted tree, so they are
    // taken out before the manifest is compared. Erasing a key that is absent does nothing.
    after.erase("Pelkano.ini");
    after.erase("Pelkano.ini.lock");
    // Where each file should be now, and where it came from.
    const std::map<std::string, std::string> expected = {
        {"dst/large/big.jpg", "src/cam/big.jpg"},
        {"dst/large/progressive.jpg", "src/cam/progressive.jpg"},
        {"dst/large/IMG_0001.HEIC", "src/cam/IMG_0001.HEIC"},
        {"dst/large/DSC_0002.dng", "src/cam/DSC_0002.dng"},
        {"dst/small/strip.webp", "src/web/strip.webp"},
        {"dst/large/scan.bmp", "src/web/scan.bmp"},
        {"dst/small/banner.gif", "src/web/banner.gif"},
        {"dst/small/icon.png", "src/web/icon.png"},
        {"src/cam/small.jpg", "src/cam/small.jpg"},
        {"src/web/notes.txt", "src/web/notes.txt"},
    };
    std::vector<std::string> paths;
    for (const auto& [path, content] : after) {
        paths.push_back(path);
        const auto it = expected.find(path);
        // The end check comes first because it->second must not be read for an unexpected path.
        // Such a path fails here under its own name instead of crashing the test.
        EXPECT_TRUE(it != expected.end() && content == sources.at(it->second)) << path;
    }
    std::vector<std::string> expectedPaths;
    for (const auto& entry : expected) {
        expectedPaths.push_back(entry.first);
    }
    // The loop above checks only files that are present, so this comparison is what catches a
    // missing one. Both lists come from maps sorted by path and can be compared in order.
    EXPECT_EQ(paths, expectedPaths);
    // Five files go to large and three to small, which makes 8 moved. fake.png is the one deleted,
    // and small.jpg and notes.txt are the 2 left.
    EXPECT_NE(run.err.find("8 moved, 0 copied, 1 deleted, 0 trashed, 2 left, 0 failed"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace pelkano
