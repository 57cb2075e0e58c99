// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run keeping companions together: a card shot RAW+JPEG with edits in both sidecar
// spellings, planned, moved into date folders and undone.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempDir;

// Noon leaves twelve hours on either side, so the extra minute below stays within the day and
// adding whole days moves only the date.
constexpr int64_t kDec14 = 1797249600;  // 2026-12-14 12:00 UTC
constexpr int64_t kDay = 86400;

TEST(CompanionsRun, APairsCardIsPlannedMovedTogetherAndUndone) {
    TempDir dir;
    // The sidecars are written days after their photos: IMG_0002.xmp on 12-19 and IMG_0003.CR2.xmp
    // on 12-20. Filed by their own times they would end up apart from them.
    const std::pair<const char*, int64_t> card[] = {
        {"IMG_0001.CR2", kDec14},
        {"IMG_0001.JPG", kDec14 + 60},
        {"IMG_0002.CR2", kDec14 + kDay},
        {"IMG_0002.JPG", kDec14 + kDay},
        {"IMG_0002.xmp", kDec14 + 5 * kDay},
        {"IMG_0003.CR2", kDec14 + 2 * kDay},
        {"IMG_0003.CR2.xmp", kDec14 + 6 * kDay},
        {"IMG_0003.JPG", kDec14 + 2 * kDay},
    };
    for (const auto& [name, written] : card) {
        const std::string path = std::string("src/") + name;
        // Each file holds its own old name, so its content still tells where it came from after
        // renaming. The time is set after the write, which would otherwise replace it.
        dir.Write(path, name);
        dir.SetMtime(path, written);
    }
    dir.Write("Pelkano.ini",
              "[Parameter]\r\nTarget=0\r\nCopyMode=0\r\nDelFolder=0\r\nExtMode=0\r\n"
              "Companions=1\r\n[Strings]\r\nIMG_\r\njpg;cr2\r\n[Folders]\r\n1" +
                  dir / "src" +
                  "\r\n[Target 0]\r\nNumbering=1\r\nOrder=4\r\nInit=7\r\nHead=IMG_\r\nFolder=" +
                  dir / "dst" + "\r\nFolderPattern={YYYY}/{MM}-{DD}\r\n");
    dir.MakeDirs("dst");
    const auto before = dir.Contents();
    // Each call gets the same state and data folders inside the temporary directory, so the undo
    // can find what the move recorded and nothing outside is touched.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", dir.path()});
        return RunProcess(PELKANO_RUN, args,
                          {"XDG_STATE_HOME=" + dir / "state", "XDG_DATA_HOME=" + dir / "data"});
    };

    // The plan has to run before the move, while the sources are still there. It must change no
    // file and print exactly what the real run prints.
    const ProcessResult plan = run({"--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(dir.Contents(), before);
    const ProcessResult moved = run({"--verbose"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(plan.out, moved.out);
    const std::string note = " (no capture date: filed by its last-write day)";
    EXPECT_NE(
        moved.out.find("move " + dir / "src/IMG_0002.xmp" + " -> " +
                       dir / "dst/2026/12-15/IMG_0008.xmp" + note + " (sidecar of IMG_0002.CR2)\n"),
        std::string::npos)
        << moved.out;

    // Companions share one number, so eight files use only 7, 8 and 9, and each sidecar keeps its
    // spelling: .xmp or .CR2.xmp.
    const std::map<std::string, std::string> placed = {
        {"dst/2026/12-14/IMG_0007.CR2", "IMG_0001.CR2"},
        {"dst/2026/12-14/IMG_0007.JPG", "IMG_0001.JPG"},
        {"dst/2026/12-15/IMG_0008.CR2", "IMG_0002.CR2"},
        {"dst/2026/12-15/IMG_0008.JPG", "IMG_0002.JPG"},
        {"dst/2026/12-15/IMG_0008.xmp", "IMG_0002.xmp"},
        {"dst/2026/12-16/IMG_0009.CR2", "IMG_0003.CR2"},
        {"dst/2026/12-16/IMG_0009.CR2.xmp", "IMG_0003.CR2.xmp"},
        {"dst/2026/12-16/IMG_0009.JPG", "IMG_0003.JPG"},
    };
    // Looking at src as well makes a source left behind fail the comparison.
    std::map<std::string, std::string> found;
    for (const auto& [path, content] : dir.Contents()) {
        if (path.rfind("dst/", 0) == 0 || path.rfind("src/", 0) == 0) {
            found[path] = content;
        }
    }
    EXPECT_EQ(found, placed);
    // Three numbers were used from 7 on, so the next run starts at 10.
    EXPECT_NE(dir.Read("Pelkano.ini").find("\r\nInit=10\r\n"), std::string::npos);

    const ProcessResult undo = run({"--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err << undo.out;
    auto after = dir.Contents();
    // The run's own records and lock file remain after an undo, and the settings file is
    // rewritten, so these are left out before comparing.
    std::erase_if(after, [](const auto& entry) { return entry.first.rfind("state/", 0) == 0; });
    after.erase("Pelkano.ini.lock");
    auto expected = before;
    expected.erase("Pelkano.ini");
    after.erase("Pelkano.ini");
    EXPECT_EQ(after, expected);
    for (const auto& [name, written] : card) {
        (void)written;
        EXPECT_EQ(dir.Read(std::string("src/") + name), name);
    }
}

}  // namespace
}  // namespace pelkano
