// SPDX-License-Identifier: GPL-3.0-or-later
// Companions kept together: the files of a folder that share a stem are numbered, filed and
// suffixed as one photo, and sidecars follow the photo they belong to.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/run/gather_run.h"
#include "tests/support/capture_files.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::Recorder;

// Runs a gathering job for each row of a table, in a temp folder of its own, and compares what the
// run reported with the lines the row expects. A row gives the source files with their times, the
// simple extension list or the extended rules, the target setup and the names already in the way.
// The job tables are filled first, the run options are built from them, and then the run executes
// while a recorder collects one event for each file it decides on. The events are flattened to
// text in the order they came, so a row fixes the order as well as the names. RacingOps replaces
// the real file operations in rows that need a name to vanish midway.
constexpr int64_t kDec16 = 1797422400;  // 2026-12-16 12:00 UTC
// Members of one group get times whole days apart, so a folder or name built from the wrong
// member's time comes out with another date.
constexpr int64_t kDay = 86400;

// Takes a name taken by someone else as the claim of one member is made, after the group's
// suffix was judged.
class RacingOps : public RealFileOps {
  public:
    // The first string is compared with the end of a destination, so a row can give it without the
    // temp folder's path. The second is opened as it stands and must be a full path.
    RacingOps(std::string when, std::string takes) : when_(std::move(when)), takes_(takes) {}
    std::error_code ClaimCopy(const std::string& dest) override {
        // An empty string ends every name, so the emptiness test is what keeps the race from
        // firing again once when_ has been cleared. The temporary stream is closed at the end of
        // its statement, so the other file is on disk before the real claim below is made.
        if (!when_.empty() && dest.ends_with(when_)) {
            when_.clear();
            std::ofstream(takes_) << "someone else's";
        }
        // The claim that set off the race goes ahead under its own name. Only a later member finds
        // its name gone.
        return RealFileOps::ClaimCopy(dest);
    }

  private:
    // Empty once the race has happened.
    std::string when_;
    std::string takes_;
};

// The defaults let a row write just {"A.CR2"} for a file of the usual time without a capture date.
// A file with a capture date is written as a JPEG with Exif data, and one without holds its own
// name as content.
struct SourceFile {
    std::string name;
    // Noon UTC falls on the 16th on the local clock of any zone less than twelve hours from UTC,
    // so the expected date folders hold there.
    int64_t mtime = kDec16;
    std::string captured{};  // Exif DateTimeOriginal, or none
};

// Rows are filled by position, so a new field goes at the end or every row has to change. A
// failing row is known by its description, which goes into the trace.
struct Case {
    const char* what;
    std::vector<SourceFile> files;
    std::string extensions;       // simple mode
    std::vector<RuleItem> rules;  // extended mode when not empty
    bool companions = true;
    // May be null, as in the row with kept names, which leaves the targets without numbering.
    std::function<void(JobTables&)> setup;
    std::vector<std::string> existing;  // files already in the destinations
    std::string raceAt;                 // RacingOps: the claim whose name ends so...
    std::string raceTakes;              // ...takes this name below the temp folder first
    // The order counts: the photos of a group come before their sidecars, so IMG_0003.JPG stands
    // ahead of IMG_0003.CR2.xmp although it follows it in the source list.
    std::vector<std::string> outcome;   // "name -> destination", "name left", "name deleted"
    int32_t counterAfter = -1;          // target 0's, when not -1
};

// Makes one extension rule for each pair and keeps the order given.
std::vector<RuleItem> Rules(std::vector<std::pair<int32_t, const char*>> byExtension) {
    std::vector<RuleItem> out;
    for (const auto& [action, list] : byExtension) {
        out.push_back(RuleItem{1, action, kKindExtension, 0, 0, list, {}});
    }
    return out;
}

// Three stems, six photos and two sidecars, one named after the stem and one after the full file
// name. Counting from 7, the counter ends at 10 when stems share a number and at 13 when each
// photo takes its own.
const std::vector<SourceFile> kCard = {
    {"IMG_0001.CR2"}, {"IMG_0001.JPG"}, {"IMG_0002.CR2"},     {"IMG_0002.JPG"},
    {"IMG_0002.xmp"}, {"IMG_0003.CR2"}, {"IMG_0003.CR2.xmp"}, {"IMG_0003.JPG"},
};

// The moment as a name token gives it for a file that records none: its last-write time on the
// local clock.
std::string ExpectedLocalName(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // The expected text depends on the zone of the machine, so it is worked out when the test runs
    // and not written into the row.
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Gives targets 0 and 1 the same scheme with separate counters. Starting at 7 keeps a new name
// apart from the source's: IMG_0001.CR2 becomes IMG_0007.CR2, so a file that merely kept its name
// would show.
void Numbered(JobTables& t) {
    for (int i : {0, 1}) {
        Target& target = t.targets()[static_cast<std::size_t>(i)];
        target.numbering = 1;
        target.head = "IMG_";
        target.digits = 4;
        target.counter = 7;
    }
}

TEST(Companions, AGroupIsPlacedAsOnePhoto) {
    const Case cases[] = {
        {"pairs, with both sidecar spellings, share one number",
         kCard,
         "jpg;cr2",
         {},
         true,
         Numbered,
         {},
         "",
         "",
         {"IMG_0001.CR2 -> dst/IMG_0007.CR2", "IMG_0001.JPG -> dst/IMG_0007.JPG",
          "IMG_0002.CR2 -> dst/IMG_0008.CR2", "IMG_0002.JPG -> dst/IMG_0008.JPG",
          "IMG_0002.xmp -> dst/IMG_0008.xmp (sidecar of IMG_0002.CR2)",
          "IMG_0003.CR2 -> dst/IMG_0009.CR2", "IMG_0003.JPG -> dst/IMG_0009.JPG",
          "IMG_0003.CR2.xmp -> dst/IMG_0009.CR2.xmp (sidecar of IMG_0003.CR2)"},
         10},
        {"companions off: each file on its own, sidecars left",
         kCard,
         "jpg;cr2",
         {},
         false,
         Numbered,
         {},
         "",
         "",
         {"IMG_0001.CR2 -> dst/IMG_0007.CR2", "IMG_0001.JPG -> dst/IMG_0008.JPG",
          "IMG_0002.CR2 -> dst/IMG_0009.CR2", "IMG_0002.JPG -> dst/IMG_0010.JPG",
          "IMG_0002.xmp left", "IMG_0003.CR2 -> dst/IMG_0011.CR2", "IMG_0003.CR2.xmp left",
          "IMG_0003.JPG -> dst/IMG_0012.JPG"},
         13},
        {"a Live Photo's picture, film and adjustments; sidecar case ignored",
         {{"IMG_4512.HEIC"}, {"IMG_4512.MOV"}, {"img_4512.aae"}, {"IMG_4513.HEIC"}},
         "heic;mov",
         {},
         true,
         Numbered,
         {},
         "",
         "",
         {"IMG_4512.HEIC -> dst/IMG_0007.HEIC", "IMG_4512.MOV -> dst/IMG_0007.MOV",
          "img_4512.aae -> dst/IMG_0007.aae (sidecar of IMG_4512.HEIC)",
          "IMG_4513.HEIC -> dst/IMG_0008.HEIC"},
         9},
        {"kept names: the sidecar follows under its own name",
         {{"DSC_1.NEF"}, {"DSC_1.NEF.xmp"}, {"DSC_2.NEF"}},
         "nef",
         {},
         true,
         nullptr,
         {},
         "",
         "",
         {"DSC_1.NEF -> dst/DSC_1.NEF", "DSC_1.NEF.xmp -> dst/DSC_1.NEF.xmp (sidecar of DSC_1.NEF)",
          "DSC_2.NEF -> dst/DSC_2.NEF"},
         -1},
        {"the rules split a group: each destination numbers its part, sidecars follow theirs",
         {{"IMG_0001.CR2"},
          {"IMG_0001.CR2.xmp"},
          {"IMG_0001.JPG"},
          {"IMG_0001.JPG.xmp"},
          {"IMG_0001.xmp"}},
         "",
         Rules({{kActionFirstTarget + 1, "cr2"}, {kActionFirstTarget, "jpg"}}),
         true,
         Numbered,
         {},
         "",
         "",
         {"IMG_0001.CR2 -> dst1/IMG_0007.CR2",
          "IMG_0001.CR2.xmp -> dst1/IMG_0007.CR2.xmp (sidecar of IMG_0001.CR2)",
          "IMG_0001.xmp -> dst1/IMG_0007.xmp (sidecar of IMG_0001.CR2)",
          "IMG_0001.JPG -> dst/IMG_0007.JPG",
          "IMG_0001.JPG.xmp -> dst/IMG_0007.JPG.xmp (sidecar of IMG_0001.JPG)"},
         8},
        {"a sidecar whose photo is left or deleted is decided on its own, never deleted",
         {{"A.CR2"}, {"A.CR2.xmp"}, {"A.JPG"}, {"A.xmp"}, {"B.CR2"}, {"B.xmp"}, {"C.xmp"}},
         "",
         Rules({{kActionDelete, "cr2"}, {kActionFirstTarget, "jpg"}}),
         true,
         Numbered,
         {},
         "",
         "",
         {"A.CR2 deleted", "A.CR2.xmp left", "A.JPG -> dst/IMG_0007.JPG",
          "A.xmp -> dst/IMG_0007.xmp (sidecar of A.JPG)", "B.CR2 deleted", "B.xmp left",
          "C.xmp left"},
         8},
        {"a sidecar left by its photos is extracted when the extension list takes it",
         {{"A.CR2"}, {"A.xmp"}},
         "xmp",
         {},
         true,
         Numbered,
         {},
         "",
         "",
         {"A.CR2 left", "A.xmp -> dst/IMG_0007.xmp"},
         8},
        {"a name taken in the middle of the group moves the whole group to the next suffix",
         {{"A.CR2"}, {"A.JPG"}, {"A.xmp"}},
         "cr2;jpg",
         {},
         true,
         Numbered,
         {"dst/IMG_0007.JPG", "dst/IMG_0007[0].xmp"},
         "",
         "",
         {"A.CR2 -> dst/IMG_0007[1].CR2", "A.JPG -> dst/IMG_0007[1].JPG",
          "A.xmp -> dst/IMG_0007[1].xmp (sidecar of A.CR2)"},
         8},
        {"a name taken after the judgement gives that member alone the next suffix",
         {{"A.CR2"}, {"A.JPG"}, {"A.xmp"}},
         "cr2;jpg",
         {},
         true,
         Numbered,
         {},
         "/IMG_0007.CR2",
         "dst/IMG_0007.JPG",
         {"A.CR2 -> dst/IMG_0007.CR2", "A.JPG -> dst/IMG_0007[0].JPG",
          "A.xmp -> dst/IMG_0007.xmp (sidecar of A.CR2)"},
         8},
        {"the numbered split counts photos: a group never straddles two subfolders",
         {{"A.CR2"}, {"A.JPG"}, {"B.CR2"}, {"B.JPG"}, {"B.xmp"}, {"C.JPG"}},
         "cr2;jpg",
         {},
         true,
         [](JobTables& t) {
             // Numbered comes first because it sets the counter to 7, which this row replaces with
             // 1.
             Numbered(t);
             // With two to a subfolder, number 1 goes to 000000 and numbers 2 and 3 go to 000001.
             // Were files counted instead, A.JPG would be the second and land in a different
             // subfolder from A.CR2.
             t.targets()[0].partition = 2;
             t.targets()[0].counter = 1;
         },
         {},
         "",
         "",
         {"A.CR2 -> dst/000000/IMG_0001.CR2", "A.JPG -> dst/000000/IMG_0001.JPG",
          "B.CR2 -> dst/000001/IMG_0002.CR2", "B.JPG -> dst/000001/IMG_0002.JPG",
          "B.xmp -> dst/000001/IMG_0002.xmp (sidecar of B.CR2)",
          "C.JPG -> dst/000001/IMG_0003.JPG"},
         4},
        {"date folders: the first photo's capture date, else the first photo's last-write day",
         {{"A.CR2", kDec16 - kDay, ""},
          {"A.JPG", kDec16 + kDay, "2026:12:15 10:00:00"},
          {"A.xmp", kDec16 + 3 * kDay, ""},
          {"B.CR2", kDec16, ""},
          {"B.JPG", kDec16 + kDay, ""},
          {"B.CR2.xmp", kDec16 + 2 * kDay, ""}},
         "cr2;jpg",
         {},
         true,
         [](JobTables& t) {
             Numbered(t);
             // A goes to 12-15, the day A.JPG records, and not to 12-17 or 12-19, the last-write
             // days of A.JPG and A.xmp. B records no date, so the last-write day of B.CR2, the
             // 16th, holds for all three of its files.
             t.targets()[0].folderPattern = "{YYYY}/{MM}-{DD}";
         },
         {},
         "",
         "",
         {"A.CR2 -> dst/2026/12-15/IMG_0007.CR2", "A.JPG -> dst/2026/12-15/IMG_0007.JPG",
          "A.xmp -> dst/2026/12-15/IMG_0007.xmp (sidecar of A.CR2)",
          "B.CR2 -> dst/2026/12-16/IMG_0008.CR2", "B.JPG -> dst/2026/12-16/IMG_0008.JPG",
          "B.CR2.xmp -> dst/2026/12-16/IMG_0008.CR2.xmp (sidecar of B.CR2)"},
         9},
        {"name tokens: one moment (the first capture time) and the group's stem for all",
         {{"A.CR2", kDec16 - kDay, ""},
          {"A.JPG", kDec16 + kDay, "2026:12:15 10:20:30"},
          {"A.xmp", kDec16 + 3 * kDay, ""},
          {"B.JPG", kDec16, ""},
          {"B.JPG.xmp", kDec16 + 2 * kDay, ""}},
         "cr2;jpg",
         {},
         true,
         [](JobTables& t) {
             Numbered(t);
             // Only the text around the number changes; the four digits stay. Head, number and
             // foot give 20261215-102030_, 0007 and _A, and the extension follows.
             t.targets()[0].head = "{YYYY}{MM}{DD}-{hh}{mm}{ss}_";
             t.targets()[0].foot = "_{name}";
         },
         {},
         "",
         "",
         {"A.CR2 -> dst/20261215-102030_0007_A.CR2", "A.JPG -> dst/20261215-102030_0007_A.JPG",
          "A.xmp -> dst/20261215-102030_0007_A.xmp (sidecar of A.CR2)",
          "B.JPG -> dst/" + ExpectedLocalName(kDec16) + "_0008_B.JPG",
          "B.JPG.xmp -> dst/" + ExpectedLocalName(kDec16) + "_0008_B.JPG.xmp (sidecar of B.JPG)"},
         9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        // The time is set after the content, since writing would move it to the present.
        for (const SourceFile& f : c.files) {
            const std::string path = "src/" + f.name;
            if (f.captured.empty()) {
                dir.Write(path, f.name);
            } else {
                testing::ExifDates dates;
                dates.original = f.captured;
                dir.Write(path, testing::JpegWithExif(testing::ExifTiffBlock(dates)));
            }
            dir.SetMtime(path, f.mtime);
        }
        dir.MakeDirs("dst");
        dir.MakeDirs("dst1");
        // In the row with two such files the bare name fails on the JPG and [0] fails on the xmp,
        // so the whole group takes [1], the first suffix free for every member.
        for (const std::string& e : c.existing) {
            dir.Write(e, "there before");
        }
        JobTables tables;
        // The folders are set before the row's setup, which then adds numbering or patterns to the
        // same targets.
        tables.targets()[0].folder = dir / "dst";
        tables.targets()[1].folder = dir / "dst1";
        if (c.setup) {
            c.setup(tables);
        }
        tables.rules() = c.rules;
        tables.parameters[kParamExtMode] = c.rules.empty() ? 0 : 1;
        tables.parameters[kParamCopyMode] = kCopyModeCopy;
        tables.AddFolder(dir / "src", 1);
        // The options are built once the tables are complete. The companions switch belongs to the
        // options, so it is set afterwards.
        RunOptions options = RunOptionsOf(tables, c.extensions);
        options.companions = c.companions;
        std::unique_ptr<FileOps> ops;
        if (c.raceAt.empty()) {
            ops = std::make_unique<RealFileOps>();
        } else {
            // In the race row the group is judged free without a suffix. The claim of IMG_0007.CR2
            // then lets someone take IMG_0007.JPG, so the JPG alone becomes IMG_0007[0].JPG and
            // the xmp keeps the plain name.
            ops = std::make_unique<RacingOps>(c.raceAt, dir / c.raceTakes);
        }
        RunState state;
        Recorder rec;
        GatherRun run(tables, options, state, rec, std::move(ops));
        run.Execute();

        std::vector<std::string> outcome;
        const std::string src = dir / "src/";
        for (const Recorder::File& f : rec.files) {
            std::string line = f.source.substr(src.size());
            if (f.action == FileAction::kCopied) {
                // The one extra character dropped is the slash after the temp folder, which leaves
                // "dst/IMG_0007.CR2". Comparing with the source is possible because the copy mode
                // leaves it in place.
                line += " -> " + f.destination.substr(dir.path().size() + 1);
                // The copy holds its own source's content.
                EXPECT_EQ(testing::ReadFile(f.destination), testing::ReadFile(f.source));
            } else if (f.action == FileAction::kLeft) {
                line += " left";
            } else if (f.action == FileAction::kDeleted) {
                line += " deleted";
            } else {
                // A failure becomes a line of its own, so the comparison below shows its reason
                // beside the expected lines.
                line += " failed: " + f.what;
            }
            if (!f.sidecarOf.empty()) {
                line += " (sidecar of " + f.sidecarOf + ")";
            }
            outcome.push_back(line);
        }
        EXPECT_EQ(outcome, c.outcome);
        // The counter is read from the run's own targets. In the row where the rules split a
        // group, target 0 places only the JPG and its sidecar, so it moves from 7 to 8.
        if (c.counterAfter >= 0) {
            EXPECT_EQ(run.targets()[0].counter, c.counterAfter);
        }
        // Finding a free suffix must not cost a file that was there first, nor the one that
        // arrived during the run.
        for (const std::string& e : c.existing) {
            EXPECT_EQ(dir.Read(e), "there before") << e;
        }
        if (!c.raceTakes.empty()) {
            EXPECT_EQ(dir.Read(c.raceTakes), "someone else's");
        }
    }
}

}  // namespace
}  // namespace pelkano
