// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/gather_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <future>
#include <thread>

#include "platform/process.h"
#include "platform/sys_calls.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::Recorder;

// Runs whole gathering jobs over real temporary folder trees and checks what they place, leave,
// remove and report, then checks that a dry run matches a real one and that the worker thread
// stops and restarts. A walk test writes its files, fills in the job tables and executes a
// GatherRun on the calling thread, while a Recorder collects the events. The run's options are
// derived from the tables when the run is built, so parameters and search folders must be set
// before that. The fixture shares one folder, state, recorder and set of tables, so table-driven
// tests mostly build their own for each case to keep the cases apart.
class WalkTest : public ::testing::Test {
  protected:
    // Gives each test a destination that exists and a job that moves files. No search folder is
    // added here, so each test names its own after writing its tree.
    void SetUp() override {
        dir.MakeDirs("dst");
        Target& t = tables.targets()[0];
        t.folder = dir / "dst";
        t.digits = 6;
        tables.parameters[kParamCopyMode] = kCopyModeMove;
    }

    // Builds a run from the tables as they stand at this moment and executes it to the end, so
    // disk and recorder can be checked as soon as it returns. Calling it twice in a test adds the
    // second run's events to those of the first. Without an extension list, files are not filtered
    // by extension.
    void Run(std::string_view extensions = {}) {
        GatherRun search(tables, RunOptionsOf(tables, extensions), state, rec,
                         std::make_unique<RealFileOps>());
        search.Execute();
        // The run counts on its own targets, so the advanced counter is read from here and not
        // from the tables.
        reached = search.targets();
    }

    // Keeps the paths that start with the prefix and cuts the prefix off: under "src/", the path
    // "src/a/" becomes "a/" and "src/" itself becomes "". An existing folder therefore adds an
    // empty entry, which the expected lists and counts below include.
    std::vector<std::string> Listing(const std::string& under) {
        std::vector<std::string> out;
        for (const std::string& p : dir.List()) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test.
            if (p.rfind(under, 0) == 0) {
                out.push_back(p.substr(under.size()));
            }
        }
        return out;
    }

    testing::TempDir dir;
    JobTables tables;
    RunState state;
    Recorder rec;
    std::vector<Target> reached;  // the last run's targets as it left them
};

TEST_F(WalkTest, EmptiedFoldersAreRemovedFromTheBottomUpButNeverTheSearchFolder) {
    dir.Write("src/a/b/c/1.jpg", "1");
    dir.Write("src/a/b/2.jpg", "2");
    // The list given to the run is "jpg", so this file stays, and with it the folders keep and a
    // above it.
    dir.Write("src/a/keep/notes.txt", "t");
    // A folder that was empty before the run is removed as well, not only those the run empties.
    dir.MakeDirs("src/a/empty");
    tables.AddFolder(dir / "src", 1);
    tables.parameters[kParamDelFolder] = 1;
    Run("jpg");
    EXPECT_EQ(Listing("src/"), (std::vector<std::string>{"", "a/", "a/keep/", "a/keep/notes.txt"}));
    EXPECT_EQ(Listing("dst/").size(), 3u);  // the folder and two files
    ASSERT_EQ(rec.removed.size(), 3u);      // c before b: from the bottom up
    // b can only be removed once c has gone from it, so c must come earlier in the list.
    EXPECT_LT(std::find(rec.removed.begin(), rec.removed.end(), dir / "src/a/b/c"),
              std::find(rec.removed.begin(), rec.removed.end(), dir / "src/a/b"));
    // Only its presence is checked; where it falls among the other removals is left open.
    EXPECT_NE(std::find(rec.removed.begin(), rec.removed.end(), dir / "src/a/empty"),
              rec.removed.end());
}

TEST_F(WalkTest, EmptiedFoldersStayWithoutDelFolderOrWhenFilesAreOnlyCopied) {
    // Each pair withholds one of the two conditions for a removal: the first moves the file but
    // has the switch off, the second has the switch on but leaves the file where it was.
    for (auto [delFolder, mode] : {std::pair{0, kCopyModeMove}, std::pair{1, kCopyModeCopy}}) {
        SCOPED_TRACE(mode);
        // The first pass has moved this file to dst, so it is written again for the second.
        dir.Write("src/a/b/1.jpg", "1");
        tables.AddFolder(dir / "src", 1);
        tables.parameters[kParamDelFolder] = delFolder;
        tables.parameters[kParamCopyMode] = mode;
        Run("jpg");
        EXPECT_TRUE(dir.Exists("src/a/b"));
        EXPECT_TRUE(rec.removed.empty());
    }
}

// Fixes the exact sequence of updates for one enabled, one disabled and one missing search folder.
TEST_F(WalkTest, UpdatesComeInOrderAndTheRunEndsWithTheCurrentCounter) {
    dir.Write("s1/x/1.jpg", "1");
    tables.AddFolder(dir / "s1", 1);
    // A disabled folder leaves no trace: it appears neither among the updates nor among the
    // skipped ones.
    tables.AddFolder(dir / "off", 0);
    tables.AddFolder(dir / "missing", 1);
    // One file is placed, so the run must end by reporting 41 + 1 = 42.
    tables.targets()[0].counter = 41;
    Run("jpg");
    // A search folder is reported with its full path, a folder below it by its name alone, hence
    // "folder:x". The missing folder is announced as a search but has no "folder:" entry, because
    // it is never entered.
    EXPECT_EQ(rec.updates,
              (std::vector<std::string>{"search:" + dir / "s1", "folder:" + dir / "s1", "folder:x",
                                        "search:" + dir / "missing", "finished:42"}));
    EXPECT_EQ(state.load(), RunPhase::kIdle);
    ASSERT_EQ(rec.skipped.size(), 1u);
    EXPECT_NE(rec.skipped[0].find("missing"), std::string::npos);
}

// Each case is checked twice over: by the search folders announced and by the folders that files
// were really copied from.
TEST_F(WalkTest, ARunAskedForSomeSearchFoldersWalksOnlyThoseThatAreEnabled) {
    struct Case {
        const char* name;
        std::vector<std::string> asked;
        std::vector<std::string> walked;
    };
    // Asking narrows the enabled folders and cannot widen them: a disabled folder stays out even
    // when it is named.
    const Case cases[] = {
        {"none asked: every enabled one", {}, {"s1", "s2"}},
        {"one asked", {"s2"}, {"s2"}},
        {"a disabled one asked too", {"s2", "off"}, {"s2"}},
        {"one not in the list", {"elsewhere"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobTables t;
        t.targets()[0].folder = dir / "dst";
        // Copying leaves the sources in place, so every case starts with the same four files.
        t.parameters[kParamCopyMode] = kCopyModeCopy;
        // The folder "elsewhere" exists on disk and holds a file but is not added to the tables.
        // Asking for it alone must walk nothing, and not fall back to every enabled folder as an
        // empty request does.
        for (const char* folder : {"s1", "s2", "off", "elsewhere"}) {
            dir.Write(std::string(folder) + "/a.jpg", folder);
        }
        t.AddFolder(dir / "s1", 1);
        t.AddFolder(dir / "s2", 1);
        t.AddFolder(dir / "off", 0);
        RunOptions options = RunOptionsOf(t, "jpg");
        for (const std::string& folder : c.asked) {
            options.searchFolders.push_back(dir / folder);
        }
        Recorder r;
        GatherRun search(t, std::move(options), state, r, std::make_unique<RealFileOps>());
        search.Execute();
        std::vector<std::string> walked;
        std::vector<std::string> copiedFrom;
        for (const std::string& update : r.updates) {
            // The update carries the full path; the part after the last slash is the short name
            // the cases use.
            if (update.rfind("search:", 0) == 0) {
                walked.push_back(update.substr(update.rfind('/') + 1));
            }
        }
        for (const auto& f : r.Of(FileAction::kCopied)) {
            // Takes the name of the folder that holds the file: ".../s1/a.jpg" is cut to ".../s1"
            // and then to "s1".
            const std::string folder = f.source.substr(0, f.source.rfind('/'));
            copiedFrom.push_back(folder.substr(folder.rfind('/') + 1));
        }
        EXPECT_EQ(walked, c.walked);
        EXPECT_EQ(copiedFrom, c.walked);
    }
}

TEST_F(WalkTest, ExtensionListAndCreationDateBoundsSelectFiles) {
    // Creation dates cannot be set, so the bounds are placed around today, the day the files are
    // made.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0, so both are shifted to calendar
    // values first.
    const PackedDate today = PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // On the 31st this gives a day 32, which is no calendar date but still compares greater than
    // today, and that is all the bounds need.
    const PackedDate tomorrow = today + 1;  // the day field is compared as a number

    struct Case {
        const char* list;
        int32_t swFrom;
        PackedDate from;
        int32_t swUntil;
        PackedDate until;
        std::vector<std::string> placed;
    };
    // Extensions match without regard to case and by the text after the last dot, so "a.b.Png"
    // counts as png and "archive.tar.gz" as gz. README has no dot at all: only the empty list
    // takes it, not the empty item in "gz;". The two dates form a range that includes its first
    // day and excludes its last, each with its own switch.
    const Case cases[] = {
        {"jpg;jpeg;jpe;png;gif;bmp", 0, 0, 0, 0, {"a.b.Png", "photo.JPG"}},
        {"", 0, 0, 0, 0, {"README", "a.b.Png", "archive.tar.gz", "dot.", "photo.JPG"}},
        {"jpg", 0, 0, 0, 0, {"photo.JPG"}},
        {"jpg; png", 0, 0, 0, 0, {"photo.JPG"}},          // " png" never matches
        {"gz;", 0, 0, 0, 0, {"archive.tar.gz", "dot."}},  // an empty item matches a trailing "."
        {"jpg", 1, today, 0, 0, {"photo.JPG"}},           // the first day is included
        {"jpg", 1, tomorrow, 0, 0, {}},
        {"jpg", 0, 0, 1, today, {}},  // the end day is excluded
        {"jpg", 0, 0, 1, tomorrow, {"photo.JPG"}},
        {"jpg", 0, tomorrow, 0, today, {"photo.JPG"}},  // switches off: the dates do not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + std::to_string(c.from) + " " +
                     std::to_string(c.until));
        // A fresh tree for each case keeps files placed by one case out of the next one's listing.
        testing::TempDir d;
        for (const char* name : {"photo.JPG", "a.b.Png", "archive.tar.gz", "README", "dot."}) {
            d.Write(std::string("src/") + name, name);
        }
        d.MakeDirs("dst");
        JobTables t;
        t.targets()[0].folder = d / "dst";
        t.AddFolder(d / "src", 1);
        t.parameters[kParamSwDate0] = c.swFrom;
        t.parameters[kParamSwDate1] = c.swUntil;
        // The parameters are signed 32-bit numbers, so the packed dates are converted when stored.
        t.parameters[kParamDate0] = static_cast<int32_t>(c.from);
        t.parameters[kParamDate1] = static_cast<int32_t>(c.until);
        Recorder r;
        GatherRun search(t, RunOptionsOf(t, c.list), state, r, std::make_unique<RealFileOps>());
        search.Execute();
        std::vector<std::string> placed;
        for (const std::string& p : d.List()) {
            // The length check drops the entry "dst/" itself, which is exactly four characters
            // long.
            if (p.rfind("dst/", 0) == 0 && p.size() > 4) {
                placed.push_back(p.substr(4));
            }
        }
        EXPECT_EQ(placed, c.placed);
    }
}

TEST_F(WalkTest, AStopRequestEndsTheWalkAndLeavesUnfinishedFolders) {
    // Whichever folder the walk meets first, it holds a second file when the stop comes.
    dir.Write("src/a/1.jpg", "1");
    dir.Write("src/a/2.jpg", "2");
    dir.Write("src/b/3.jpg", "3");
    dir.Write("src/b/5.jpg", "5");
    dir.Write("other/4.jpg", "4");
    tables.AddFolder(dir / "src", 1);
    tables.AddFolder(dir / "other", 1);
    tables.parameters[kParamDelFolder] = 1;
    // The stop is raised from inside the first file's event, on the thread that runs the walk, so
    // it arrives at the same point each time and not by chance of timing.
    rec.onFile = [this](const FileEvent&) { state.store(RunPhase::kStopRequested); };
    Run("jpg");
    EXPECT_EQ(rec.files.size(), 1u);  // the file in hand is finished, nothing after it
    // Removal is switched on, yet nothing may go: the folder in hand still holds its second file.
    EXPECT_TRUE(rec.removed.empty());
    EXPECT_TRUE(dir.Exists("other/4.jpg"));
    EXPECT_EQ(rec.updates.back(), "finished:1");
    // The next search folder is still announced after the stop, but its file stays where it is, as
    // the check on other/4.jpg shows.
    EXPECT_EQ(rec.updates[rec.updates.size() - 2], "search:" + dir / "other");
    EXPECT_EQ(state.load(), RunPhase::kIdle);
}

TEST_F(WalkTest, AStopRequestedBeforeTheRunStartsIsKept) {
    dir.Write("src/1.jpg", "1");
    tables.AddFolder(dir / "src", 1);
    // The request is set before the run object exists, so neither building the run nor executing
    // it may reset the state on the way in; otherwise a stop given just before the start would be
    // lost.
    state.store(RunPhase::kStopRequested);
    Run("jpg");
    EXPECT_TRUE(dir.Exists("src/1.jpg"));
}

TEST_F(WalkTest, TargetFoldersAndLinkLoopsArePassedOver) {
    // The target lies inside the search folder: files placed there are not met again.
    dir.Write("src/a.jpg", "a");
    dir.Write("src/sub/b.jpg", "b");
    // A link's relative path is resolved from the folder the link lies in, so ".." in src/sub
    // leads back to src. Following it would enter src/sub/loop/sub/loop and so on.
    ASSERT_EQ(::symlink("..", (dir / "src/sub/loop").c_str()), 0);
    dir.MakeDirs("src/out");
    tables.targets()[0].folder = dir / "src/out";
    // With the six digits from SetUp the files are named 000000.jpg and 000001.jpg, so a file met
    // again after being placed would show up as a further number.
    tables.targets()[0].numbering = 1;
    tables.AddFolder(dir / "src", 1);
    tables.parameters[kParamDelFolder] = 1;
    Run("jpg");
    // The folder sub stays although its only file has been moved, because the link still stands in
    // it.
    EXPECT_EQ(Listing("src/"), (std::vector<std::string>{"", "out/", "out/000000.jpg",
                                                         "out/000001.jpg", "sub/", "sub/loop"}));
    EXPECT_EQ(reached[0].counter, 2);
    // One entry is for the target folder out, the other for the link that leads back to src.
    EXPECT_EQ(rec.skipped.size(), 2u);
}

// Passing a folder over is decided by where this run can put files, not by every target that has a
// folder set.
TEST_F(WalkTest, OnlyFoldersThatReceiveFilesInThisRunArePassedOver) {
    // src holds a.jpg and the folders in/ and out/; target 0 is dst.
    struct Case {
        const char* name;
        int extMode;
        std::vector<std::pair<int, std::string>> targetFolders;  // index, folder below dir
        std::vector<RuleItem> rules;
        std::vector<std::string> passedOver;  // below dir
    };
    const Case cases[] = {
        {"another preset's folder inside the search folder is searched",
         0,
         {{2, "src/in"}},
         {},
         {}},
        {"the current target's folder is passed over", 0, {{0, "src/out"}}, {}, {"src/out"}},
        {"a relative folder is never resolved against the current directory",
         0,
         {{3, "."}},
         {},
         {}},
        {"extended mode: the folders an enabled rule extracts to",
         1,
         {{1, "src/out"}, {2, "src/in"}, {3, "."}},
         {{1, 4, kKindExtension, 0, 0, "jpg"},
          {0, 5, kKindExtension, 0, 0, "jpg"},
          {1, 6, kKindExtension, 0, 0, "png"}},
         {"src/out"}},
    };
    std::string cwd;
    // These calls return an error value that tests as false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(platform::CurrentDirectory(cwd));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir d;
        d.Write("src/a.jpg", "a");
        d.Write("src/in/b.jpg", "b");
        d.Write("src/out/c.jpg", "c");
        JobTables t;
        t.targets()[0].folder = d / "dst";
        d.MakeDirs("dst");
        for (const auto& [index, folder] : c.targetFolders) {
            // The "." in a case is a marker: it stands for the bare relative path "src", while
            // other folders become full paths below the case's own directory.
            t.targets()[static_cast<std::size_t>(index)].folder =
                folder == "." ? "src" : d / folder;
        }
        t.rules() = c.rules;
        t.parameters[kParamExtMode] = c.extMode;
        t.AddFolder(d / "src", 1);
        Recorder r;
        // From here the relative "src" would name the search folder itself. A run that resolved it
        // would pass the whole search folder over and move nothing.
        ASSERT_FALSE(platform::ChangeDirectory(d.path()));  // where "src" would resolve
        GatherRun search(t, RunOptionsOf(t, "jpg"), state, r, std::make_unique<RealFileOps>());
        search.Execute();
        // The working directory belongs to the whole process, so it is put back before the checks
        // and before the case's folder goes out of scope.
        ASSERT_FALSE(platform::ChangeDirectory(cwd));
        std::vector<std::string> expected;
        for (const std::string& folder : c.passedOver) {
            expected.push_back(d / folder + ": a destination folder");
        }
        EXPECT_EQ(r.skipped, expected);
        // The tree holds three jpg files, one in each folder, so each folder passed over costs one
        // move: with src/out left out, 3 - 1 = 2 remain.
        EXPECT_EQ(r.Of(FileAction::kMoved).size(), 3u - c.passedOver.size());
    }
}

// Inside the linked folder, ".." means elsewhere and not src. A walk that climbed back by ".."
// would go on in the wrong place.
TEST_F(WalkTest, LinkedFoldersAreEnteredAndTheWalkReturnsToTheRightParent) {
    dir.Write("elsewhere/deep/x.jpg", "x");
    // The name z sorts after link, so this file is reached only if the walk finds its way back to
    // src after the linked folder.
    dir.Write("src/z/after.jpg", "z");
    ASSERT_EQ(::symlink((dir / "elsewhere/deep").c_str(), (dir / "src/link").c_str()), 0);
    tables.AddFolder(dir / "src", 1);
    Run("jpg");
    EXPECT_EQ(Listing("dst/"), (std::vector<std::string>{"", "after.jpg", "x.jpg"}));
    for (const auto& f : rec.files) {
        EXPECT_EQ(f.action, FileAction::kMoved) << f.source;
    }
}

TEST_F(WalkTest, SpecialFilesAreLeftAlone) {
    dir.MakeDirs("src");
    // The name ends in .jpg, so the extension list lets it through and only its file type can keep
    // it from being copied. Opening a FIFO for reading normally blocks until something opens it
    // for writing.
    ASSERT_EQ(::mkfifo((dir / "src/pipe.jpg").c_str(), 0644), 0);
    tables.AddFolder(dir / "src", 1);
    tables.parameters[kParamCopyMode] = kCopyModeCopy;
    Run("jpg");  // would hang if the FIFO were opened for copying
    EXPECT_TRUE(dir.Exists("src/pipe.jpg"));
    // The FIFO is not passed over in silence: it gets its own event, as a file that was left.
    ASSERT_EQ(rec.files.size(), 1u);
    EXPECT_EQ(rec.files[0].action, FileAction::kLeft);
}

TEST_F(WalkTest, ASearchFolderInsideAnotherIsWalkedTwice) {
    dir.Write("src/inner/a.jpg", "a");
    dir.Write("src/inner/b.txt", "b");
    tables.AddFolder(dir / "src", 1);
    tables.AddFolder(dir / "src/inner", 1);
    Run("jpg");
    // The first pass moves a.jpg away, so the second finds only b.txt there.
    EXPECT_EQ(rec.Of(FileAction::kMoved).size(), 1u);
    EXPECT_EQ(rec.Of(FileAction::kLeft).size(), 2u);  // b.txt, met once in each pass
}

TEST_F(WalkTest, FilesAreHandledWhateverTheirNames) {
    // These cover a leading dot, a line feed, a carriage return, bytes that are not valid UTF-8,
    // and a name of 251 + 4 = 255 bytes, the longest that common Linux file systems accept.
    const std::string names[] = {".hidden.jpg", "line\nbreak.jpg", "cr\rname.jpg",
                                 "bad\xff\xfe.jpg", std::string(251, 'n') + ".jpg"};
    for (const auto& n : names) {
        // Each file contains its own name, so the read below also shows that no two files were
        // mixed up.
        dir.Write("src/" + n, n);
    }
    tables.AddFolder(dir / "src", 1);
    Run("jpg");
    for (const auto& n : names) {
        EXPECT_EQ(dir.Read("dst/" + n), n);
    }
}

// Sequential names follow the names' order, whatever order the file system lists them in: the
// files are made in a scrambled order, and a subfolder is walked where its name falls.
TEST_F(WalkTest, EntriesAreTakenInNameOrder) {
    for (const char* name : {"IMG_0937.JPG", "img_0002.jpg", "IMG_0010.JPG", "b/IMG_0001.JPG",
                             "IMG_0001.JPG", "a.jpg", "c.jpg", "IMG_0009.JPG", "IMG_0002.JPG",
                             "DSC_7.JPG", "b/0.jpg", "B.jpg", "IMG_0100.JPG"}) {
        // The content is the file's path below src. It survives the renaming and later tells which
        // source each numbered file came from.
        dir.Write(std::string("src/") + name, name);
    }
    Target& t = tables.targets()[0];
    t.numbering = 1;
    t.head = "N";
    // Two digits are enough for the thirteen files, N00 to N12.
    t.digits = 2;
    tables.AddFolder(dir / "src", 1);
    Run("jpg");
    std::vector<std::string> moved;
    for (const auto& f : rec.Of(FileAction::kMoved)) {
        // The destination is made relative to the temporary folder, with the + 1 for the slash,
        // and read back; the result looks like "b/0.jpg -> N01.jpg".
        moved.push_back(dir.Read(f.destination.substr(dir.path().size() + 1)) + " -> " +
                        f.destination.substr(f.destination.rfind('/') + 1));
    }
    // Case is ignored first: the folder b, with both of its files, falls between a.jpg and c.jpg.
    // Names that differ only in case have the capitals first, so IMG_0002.JPG comes before
    // img_0002.jpg. The extension keeps the case it had.
    EXPECT_EQ(moved, (std::vector<std::string>{
                         "a.jpg -> N00.jpg",
                         "b/0.jpg -> N01.jpg",
                         "b/IMG_0001.JPG -> N02.JPG",
                         "B.jpg -> N03.jpg",
                         "c.jpg -> N04.jpg",
                         "DSC_7.JPG -> N05.JPG",
                         "IMG_0001.JPG -> N06.JPG",
                         "IMG_0002.JPG -> N07.JPG",
                         "img_0002.jpg -> N08.jpg",
                         "IMG_0009.JPG -> N09.JPG",
                         "IMG_0010.JPG -> N10.JPG",
                         "IMG_0100.JPG -> N11.JPG",
                         "IMG_0937.JPG -> N12.JPG",
                     }));
}

// Files unticked in the preview are left, whatever the settings would do with them, and the
// counter numbers the others as if the unticked ones were not there; a dry run plans the same.
TEST_F(WalkTest, UntickedFilesAreLeftAndTakeNoNumber) {
    for (const bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "real run");
        testing::TempDir d;
        for (const char* name : {"a.jpg", "b.jpg", "sub/c.jpg", "sub/d.jpg", "notes.txt"}) {
            d.Write(std::string("src/") + name, name);
        }
        d.MakeDirs("dst");
        JobTables t;
        Target& target = t.targets()[0];
        target.folder = d / "dst";
        target.numbering = 1;
        target.head = "N";
        target.digits = 2;
        t.parameters[kParamCopyMode] = kCopyModeMove;
        t.AddFolder(d / "src", 1);
        RunOptions options = RunOptionsOf(t, "jpg");
        // b.jpg and sub/c.jpg would otherwise be moved. notes.txt is not on the extension list
        // either, but must be reported as unticked and not for its extension.
        options.unticked = {d / "src/b.jpg", d / "src/sub/c.jpg", d / "src/notes.txt"};
        Recorder r;
        std::unique_ptr<FileOps> ops;
        // The two passes differ only in the file operations handed to the run; tree, tables and
        // options are the same.
        if (dry) {
            ops = std::make_unique<DryRunFileOps>();
        } else {
            ops = std::make_unique<RealFileOps>();
        }
        GatherRun(t, std::move(options), state, r, std::move(ops)).Execute();
        std::vector<std::string> outcome;
        for (const Recorder::File& f : r.files) {
            outcome.push_back(f.source.substr(d.path().size()) + " " +
                              (f.action == FileAction::kMoved
                                   ? "-> " + f.destination.substr(d.path().size())
                                   : f.what));
        }
        // The files come in name order. b.jpg and sub/c.jpg take no number, so sub/d.jpg gets N01
        // right after a.jpg's N00.
        EXPECT_EQ(outcome,
                  (std::vector<std::string>{"/src/a.jpg -> /dst/N00.jpg", "/src/b.jpg unticked",
                                            "/src/notes.txt unticked", "/src/sub/c.jpg unticked",
                                            "/src/sub/d.jpg -> /dst/N01.jpg"}));
        EXPECT_EQ(r.updates.back(), "finished:2");
        EXPECT_EQ(d.Exists("src/b.jpg"), true);
        // The moved file is still in src after the dry run and gone after the real one.
        EXPECT_EQ(d.Exists("src/a.jpg"), dry);
    }
}

// A dry run plans what the real run does: the same file outcomes with the same reasons, and only
// the folder removals the real run makes. Each scene is planned first, then run for real.
TEST(DryRunTwin, ADryRunPlansWhatTheRealRunDoes) {
    struct Scene {
        const char* what;
        // Fills the search folder and may change the target. It runs after the defaults are set,
        // so what it writes to the target stands.
        void (*build)(testing::TempDir& dir, Target& t);
    };
    static constexpr int64_t kDec16 = 1797422400;  // 2026-12-16 12:00 UTC
    const Scene scenes[] = {
        {"emptied folders are removed",
         [](testing::TempDir& dir, Target&) {
             dir.Write("src/a/1.jpg", "1");
             dir.Write("src/a/b/2.jpg", "2");
             dir.Write("src/keep/x.txt", "x");
         }},
        {"a destination folder that does not exist",
         [](testing::TempDir& dir, Target& t) {
             dir.Write("src/a/1.jpg", "1");
             t.folder = dir / "missing";
         }},
        {"a file where a date folder must be made",
         [](testing::TempDir& dir, Target& t) {
             dir.Write("src/a/1.jpg", "1");
             // The date folder comes from this time. Noon in the middle of the month gives 2026/12
             // in every time zone, so the folder needed is dst/2026, where a file already stands.
             dir.SetMtime("src/a/1.jpg", kDec16);
             dir.Write("dst/2026", "a file in the way");
             t.folderPattern = "{YYYY}/{MM}";
         }},
        {"a folder that cannot be read",
         [](testing::TempDir& dir, Target&) {
             dir.Write("src/a/locked/1.jpg", "1");
             dir.Write("src/a/2.jpg", "2");
         }},
    };
    platform::ScopedSysCalls scope;
    // Makes opening the folder fail at the system call. Permission bits alone would not stop a
    // test that runs as root.
    platform::Sys().openat = [](int dirFd, const char* path, int flags, mode_t mode) {
        // Only directory opens are refused, so the files inside can still be written while the
        // scene is built.
        if ((flags & O_DIRECTORY) != 0 && std::string_view(path).ends_with("locked")) {
            errno = EACCES;
            return -1;
        }
        // This goes to the real table and not through Sys(), which would call this same function
        // again without end.
        return platform::RealSysCalls().openat(dirFd, path, flags, mode);
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        Recorder planned;
        Recorder done;
        // Each pass builds the scene anew in its own folder, so the real run does not depend on
        // what the plan left behind.
        for (const bool dry : {true, false}) {
            testing::TempDir dir;
            dir.MakeDirs("dst");
            JobTables tables;
            tables.AddFolder(dir / "src", 1);
            tables.parameters[kParamCopyMode] = kCopyModeMove;
            tables.parameters[kParamDelFolder] = 1;
            Target& t = tables.targets()[0];
            t.folder = dir / "dst";
            t.digits = 4;
            scene.build(dir, t);
            RunState state;
            Recorder& rec = dry ? planned : done;
            std::unique_ptr<FileOps> ops;
            if (dry) {
                ops = std::make_unique<DryRunFileOps>();
            } else {
                ops = std::make_unique<RealFileOps>();
            }
            GatherRun(tables, RunOptionsOf(tables, "jpg"), state, rec, std::move(ops)).Execute();
            // Paths below the scene's own folder, so that the two runs compare.
            for (auto& f : rec.files) {
                f.source = f.source.substr(dir.path().size());
                // An event may have no destination. Cutting an empty string at a position beyond
                // its end would throw, so the cut is limited to the string's length and gives ""
                // again.
                f.destination =
                    f.destination.substr(std::min(f.destination.size(), dir.path().size()));
            }
            for (std::string& r : rec.removed) {
                r = r.substr(dir.path().size());
            }
        }
        // Stops here if the counts differ, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(planned.files.size(), done.files.size());
        for (std::size_t i = 0; i < done.files.size(); ++i) {
            SCOPED_TRACE(done.files[i].source);
            EXPECT_EQ(planned.files[i].action, done.files[i].action);
            EXPECT_EQ(planned.files[i].source, done.files[i].source);
            EXPECT_EQ(planned.files[i].destination, done.files[i].destination);
            EXPECT_EQ(planned.files[i].what, done.files[i].what);
            EXPECT_EQ(planned.files[i].error, done.files[i].error);
        }
        EXPECT_EQ(planned.removed, done.removed);
    }
}

// However the worker and the stop meet, StopWorker returns with no worker and the state idle: a
// stop request left standing would stop the next run on this state before it began.
TEST(Worker, StopWorkerLeavesTheStateIdleWhicheverEndedFirst) {
    struct Case {
        const char* name;
        // Starts a task on the worker (or none) and returns once the case's moment is reached.
        std::function<void(Worker&, RunState&)> start;
    };
    const Case cases[] = {
        {"the task ended on its own before the stop",
         [](Worker& worker, RunState& state) {
             std::promise<void> ended;
             std::future<void> endedFuture = ended.get_future();
             // The task sets the state to idle itself before it signals, so StopWorker meets a
             // task whose work is over and a state that already is idle.
             worker.Start([&state, &ended] {
                 state.store(RunPhase::kIdle);
                 ended.set_value();
             });
             endedFuture.wait();
         }},
        {"the task was running when the stop came",
         [](Worker& worker, RunState& state) {
             std::promise<void> started;
             std::future<void> startedFuture = started.get_future();
             worker.Start([&state, &started] {
                 started.set_value();
                 // This task ends only once a stop is requested, so a StopWorker that waited for
                 // the thread without asking first would hang here.
                 while (state.load() != RunPhase::kStopRequested) {
                     std::this_thread::yield();
                 }
             });
             startedFuture.wait();
         }},
        {"no task, a stop already requested",
         [](Worker&, RunState& state) { state.store(RunPhase::kStopRequested); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunState state;
        Worker worker(state);
        c.start(worker, state);
        worker.StopWorker();
        EXPECT_FALSE(worker.HasWorker());
        EXPECT_EQ(state.load(), RunPhase::kIdle);
    }
}

TEST(Worker, StopWorkerWaitsForTheThreadAndANewRunReplacesTheOld) {
    testing::TempDir dir;
    // Spreads 200 files over 20 folders, ten in each, so that the first run has work to do when
    // the stop comes. The checks hold whether or not it gets to the end before that.
    for (int i = 0; i < 200; ++i) {
        dir.Write("src/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".jpg", "x");
    }
    dir.MakeDirs("dst");
    JobTables tables;
    tables.targets()[0].folder = dir / "dst";
    // Copying keeps the sources, so the second run finds the full tree again.
    tables.parameters[kParamCopyMode] = kCopyModeCopy;
    tables.AddFolder(dir / "src", 1);
    RunState state;
    Recorder rec;
    Worker worker(state);
    worker.Start(std::make_unique<GatherRun>(tables, RunOptionsOf(tables, "jpg"), state, rec,
                                             std::make_unique<RealFileOps>()));
    EXPECT_TRUE(worker.HasWorker());
    worker.StopWorker();
    EXPECT_FALSE(worker.HasWorker());
    EXPECT_EQ(state.load(), RunPhase::kIdle);
    ASSERT_FALSE(rec.updates.empty());
    // A stopped run reports its end just as a completed one does, so this is the last update
    // whichever came first.
    EXPECT_EQ(rec.updates.back().rfind("finished:", 0), 0u);

    // The recorder is shared by both runs, so the first run's files are counted here and taken off
    // again below.
    const std::size_t before = rec.files.size();
    worker.Start(std::make_unique<GatherRun>(tables, RunOptionsOf(tables, "jpg"), state, rec,
                                             std::make_unique<RealFileOps>()));
    // Wait asks for no stop, so this run goes through the whole tree.
    worker.Wait();
    // The second run starts from the tables' counter (a run hands its counters back only
    // through its session) and numbers every file it copies.
    EXPECT_EQ(rec.updates.back(), "finished:" + std::to_string(rec.files.size() - before));
}

}  // namespace
}  // namespace pelkano
