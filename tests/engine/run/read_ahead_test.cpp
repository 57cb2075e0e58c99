// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>

#include "engine/run/gather_run.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::Recorder;
using testing::TempDir;

// Descriptors this process holds open now.
int OpenDescriptors() {
    int count = 0;
    // In this Linux folder each entry is one open descriptor, named by its number. The only names
    // that start with a dot are "." and "..", which are not counted.
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) {
            count += e->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(d);
    }
    return count - 1;  // the listing's own
}

// Shifts the clock by whole days of 86400 seconds and takes the local date. Since the later bound
// excludes its own day, files made today pass with Today(1) as that bound.
PackedDate Today(int offsetDays = 0) {
    const std::time_t now = std::time(nullptr) + offsetDays * 86400;
    std::tm local{};
    localtime_r(&now, &local);
    return PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// ---- the component alone ----

class ReadAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) {
            names.push_back("f" + std::to_string(i));
            // File i holds i + 1 bytes, from 1 for f0 to 40 for f39, so a size alone tells which
            // file an answer belongs to.
            dir.Write(names.back(), std::string(static_cast<std::size_t>(i) + 1, 'x'));
        }
        // The read-ahead takes names relative to this descriptor, so it must stay open until the
        // folder has ended.
        fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { ::close(fd); }

    // Builds one item for each file, with the caller choosing what to fetch for it. The items
    // point into the strings in names, so names must not change while they are in use.
    std::vector<ReadAhead::Item> Items(const std::function<uint8_t(std::size_t)>& wants) {
        std::vector<ReadAhead::Item> items;
        for (std::size_t i = 0; i < names.size(); ++i) {
            items.push_back({names[i].c_str(), wants(i)});
        }
        return items;
    }

    TempDir dir;
    std::vector<std::string> names;
    int fd = -1;
};

TEST_F(ReadAheadTest, EachItemGetsWhatItWantsOfItsOwnFileAndNoMoreThanTheWindowIsHeldOpen) {
    const auto wants = [](std::size_t i) -> uint8_t {
        // The rule for multiples of 5 comes first: item 10 wants nothing although it is even, item
        // 12 wants status and open, and item 7 wants only its status.
        return i % 5 == 0   ? ReadAhead::kNothing
               : i % 2 == 0 ? ReadAhead::kStatus | ReadAhead::kOpen
                            : ReadAhead::kStatus;
    };
    const int before = OpenDescriptors();
    {
        // The second number, 8, is the window that the descriptor count below is held against.
        ReadAhead ahead(4, 8);
        ahead.SetSettled(true);
        ahead.BeginFolder(fd, Items(wants));
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            ReadAhead::Fetched got = ahead.Take(i);
            // Settled: the window from i on is fetched, and only it.
            EXPECT_LE(OpenDescriptors() - before, 8);
            EXPECT_EQ(got.statusFetched, wants(i) != ReadAhead::kNothing);
            if (got.statusFetched) {
                EXPECT_EQ(got.status.size, i + 1);  // each file's own size
            }
            // A file comes back opened exactly when its item asked for that; a status alone brings
            // no open file.
            EXPECT_EQ(got.opened != nullptr, (wants(i) & ReadAhead::kOpen) != 0);
            if (got.opened) {
                EXPECT_EQ(got.opened->facts().size, i + 1);
            }
        }
        ahead.EndFolder();
    }
    // Taken again after the reader has gone, the count must be back where it started, or a
    // descriptor has leaked.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ReadAheadTest, FoldersStackAndFilesNotTakenAreClosedWhenTheirFolderEnds) {
    dir.Write("sub/inner", "12345");
    const int subFd = ::openat(fd, "sub", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(subFd, 0);
    // Counted after the subfolder is opened, so that descriptor is part of the base.
    const int before = OpenDescriptors();
    const auto both = [](std::size_t) -> uint8_t { return ReadAhead::kStatus | ReadAhead::kOpen; };
    {
        ReadAhead ahead(3, 6);
        ahead.SetSettled(true);
        ahead.BeginFolder(fd, Items(both));
        EXPECT_EQ(ahead.Take(0).status.size, 1u);
        // Items 1 and 2 are never taken. Indexes may skip ahead, as the walk does when it does not
        // need an item.
        EXPECT_EQ(ahead.Take(3).status.size, 4u);  // items passed over are fine
        // Begun while the outer folder is still open. Until the matching EndFolder, the indexes
        // given to Take count within this inner list.
        ahead.BeginFolder(subFd, {{"inner", ReadAhead::kStatus}, {"missing", ReadAhead::kStatus}});
        EXPECT_EQ(ahead.Take(0).status.size, 5u);
        EXPECT_FALSE(ahead.Take(1).statusFetched);  // failed: the walk asks itself
        ahead.EndFolder();
        // The outer folder goes on where it was.
        ReadAhead::Fetched fourth = ahead.Take(4);
        EXPECT_EQ(fourth.status.size, 5u);
        ASSERT_NE(fourth.opened, nullptr);
        // Lets go of the file taken by this test, so the count below covers only what EndFolder
        // itself had to close.
        fourth.opened.reset();
        ahead.EndFolder();  // with opened files of items 5-9 not taken
        // Checked while the reader still exists, so the closing is the work of EndFolder and not
        // of the destructor.
        EXPECT_EQ(OpenDescriptors(), before);
    }
    ::close(subFd);
}

TEST_F(ReadAheadTest, AnOpenAfterAStatusWaitsForTheTestToPass) {
    ReadAhead ahead(2, 40);
    ahead.SetSettled(true);
    // Passes only sizes divisible by 3, so of f0 to f39 the files f2, f5, f8 and so on are opened.
    ahead.SetOpenTest([](const platform::FileStat& st) { return st.size % 3 == 0; });
    ahead.BeginFolder(
        fd, Items([](std::size_t) -> uint8_t { return ReadAhead::kStatus | ReadAhead::kOpen; }));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Each item asks for both, yet the status alone decides about the open; i + 1 is the size
        // of file i.
        EXPECT_EQ(ahead.Take(i).opened != nullptr, (i + 1) % 3 == 0);
    }
    ahead.EndFolder();
}

// ---- the walk with and without read-ahead ----

struct Job {
    const char* label;
    CopyMode mode;
    const char* extensions;
    // Both bounds are optional: without a value that side is open.
    std::optional<PackedDate> from;
    std::optional<PackedDate> before;
    bool numbered;
    bool removeEmptied;
    bool dryRun;
};

// What a run leaves and says, with the temporary folder's path taken out.
struct Outcome {
    std::vector<std::string> events;
    std::map<std::string, std::string> contents;
    std::vector<std::string> listing;
    int32_t counter = 0;
};

// Runs one job on a tree of its own and returns all that the tests compare. Each call uses another
// temporary folder, so two calls with the same tree and job must give equal outcomes. The onFile
// hook is called from within the run and gets the folder, which lets a test change the tree in the
// middle of a walk.
Outcome Gather(const std::function<void(TempDir&)>& makeTree, const Job& job,
               const ReadAheadSettings& readAhead,
               const std::function<void(TempDir&, const FileEvent&)>& onFile = {}) {
    TempDir d;
    makeTree(d);
    d.MakeDirs("dst");
    JobTables tables;
    Target& t = tables.targets()[0];
    t.folder = d / "dst";
    t.numbering = job.numbered ? 1 : 0;
    t.digits = 4;
    t.partition = job.numbered ? 7 : 0;
    tables.AddFolder(d / "src", 1);
    RunOptions options = RunOptionsOf(tables, job.extensions);
    // The job's own values replace those that the options took from the tables.
    options.copyMode = job.mode;
    options.createdFrom = job.from;
    options.createdBefore = job.before;
    options.removeEmptiedFolders = job.removeEmptied;
    RunState state;
    Recorder rec;
    if (onFile) {
        rec.onFile = [&](const FileEvent& e) { onFile(d, e); };
    }
    std::unique_ptr<FileOps> ops;
    if (job.dryRun) {
        ops = std::make_unique<DryRunFileOps>();
    } else {
        ops = std::make_unique<RealFileOps>();
    }
    GatherRun run(tables, options, state, rec, std::move(ops));
    // The read-ahead has to be chosen before the run executes.
    run.SetReadAhead(readAhead);
    run.Execute();

    // Removes every occurrence of the temporary path, since a text may hold more than one. Each
    // pass shortens the string, so the loop ends.
    const auto local = [&](std::string s) {
        for (std::size_t at; (at = s.find(d.path())) != std::string::npos;) {
            s.erase(at, d.path().size());
        }
        return s;
    };
    Outcome out;
    for (const Recorder::File& f : rec.files) {
        // One line for a file: the action's number, source, destination, reason and error text.
        // With no reason two spaces remain before the error, as in "1 /src/b.jpg -> /dst/b.jpg
        // Success".
        out.events.push_back(std::to_string(static_cast<int>(f.action)) + " " + local(f.source) +
                             " -> " + local(f.destination) + " " + f.what + " " +
                             f.error.message());
    }
    // Updates, skips and removals follow after all file lines, so the list opens with the files in
    // the order they were handled. How the four kinds interleaved is not kept.
    for (const std::string& u : rec.updates) {
        out.events.push_back(local(u));
    }
    for (const std::string& s : rec.skipped) {
        out.events.push_back("skipped " + local(s));
    }
    for (const std::string& r : rec.removed) {
        out.events.push_back("removed " + local(r));
    }
    out.contents = d.Contents();
    out.listing = d.List();
    out.counter = run.targets()[0].counter;
    return out;
}

// Mixes nesting, empty folders, an extension in capitals and a file that the jpg list leaves out.
void NestedTree(TempDir& d) {
    d.Write("src/a/b/c/1.jpg", "1");
    d.Write("src/a/b/2.jpg", "22");
    d.Write("src/a/10.jpg", "ten");
    d.Write("src/a/9.jpg", "nine");
    d.MakeDirs("src/a/empty");
    // Holds nothing but another empty folder, so it becomes empty only once that one is removed.
    d.MakeDirs("src/a/emptier/still");
    d.Write("src/z.JPG", "zed");
    d.Write("src/notes.txt", "notes");
    // A FIFO with a matching name: a read-ahead that opened it the ordinary way could block.
    ASSERT_EQ(::mkfifo((d / "src/a/pipe.jpg").c_str(), 0600), 0);
}

// Makes 150 photos, 21 text files and 3 folders, far more entries than the widest window of 32
// used below, so the window has to move along many times.
void ManyFiles(TempDir& d) {
    for (int i = 1; i <= 150; ++i) {
        d.Write("src/IMG_" + std::to_string(i) + ".JPG", "photo " + std::to_string(i));
        // Text files between the photos give the jpg jobs entries that are not wanted in the midst
        // of wanted ones.
        if (i % 7 == 0) {
            d.Write("src/IMG_" + std::to_string(i) + ".txt", "side " + std::to_string(i));
        }
        if (i % 40 == 0) {
            // Folders that sort among the files.
            d.Write("src/IMG_" + std::to_string(i) + "a/in.jpg", "in " + std::to_string(i));
        }
    }
}

// Names whose order by digits differs from their order as plain text, such as a10 and a2, and
// pairs of equal value, such as a2 and a02. The folders a5 and a50 fall among the files.
void DigitNames(TempDir& d) {
    for (const char* name : {"a1.jpg", "a10.jpg", "a2.jpg", "A3.jpg", "a02.jpg", "b.jpg",
                             "a100.jpg", "a9.jpg", "a5/x.jpg", "a5/y.jpg", "a50/z.jpg"}) {
        d.Write(std::string("src/") + name, name);
    }
}

// One folder is empty from the start; the other holds a chain of empty folders and a single file.
void EmptyFolders(TempDir& d) {
    d.MakeDirs("src/e1");
    d.MakeDirs("src/e2/e3/e4");
    d.Write("src/e2/only.jpg", "only");
}

TEST(ReadAheadWalkTest, GivesTheSameDecisionsNamesAndEventsAsThePlainWalk) {
    const std::pair<const char*, void (*)(TempDir&)> trees[] = {
        {"nested", NestedTree},
        {"many", ManyFiles},
        {"digits", DigitNames},
        {"empty folders", EmptyFolders},
    };
    const Job jobs[] = {
        {"copy", kCopyModeCopy, "jpg", {}, {}, true, false, false},
        {"copy, every file, named as found", kCopyModeCopy, "", {}, {}, false, false, false},
        {"move, emptied folders removed", kCopyModeMove, "jpg", {}, {}, true, true, false},
        {"copy then delete", kCopyModeCopyDelete, "jpg", {}, {}, true, true, false},
        {"copy, dates let all through", kCopyModeCopy, "jpg", Today(-1), Today(1), true, false,
         false},
        {"copy, dates let none through", kCopyModeCopy, "jpg", Today(1), {}, true, false, false},
        {"move, dates let all through", kCopyModeMove, "", {}, Today(1), true, true, false},
        {"dry run of a copy", kCopyModeCopy, "jpg", {}, {}, true, false, true},
    };
    // The walk without read-ahead is the reference; the others are only compared with it.
    ReadAheadSettings plain;
    plain.use = ReadAheadUse::kNever;
    ReadAheadSettings narrow{ReadAheadUse::kAlways, 3, 4, false};
    ReadAheadSettings settled{ReadAheadUse::kAlways, 8, 32, true};
    for (const auto& [treeName, makeTree] : trees) {
        for (const Job& job : jobs) {
            SCOPED_TRACE(std::string(treeName) + ", " + job.label);
            const Outcome expected = Gather(makeTree, job, plain);
            // Without this, two runs that did nothing at all would count as equal.
            ASSERT_FALSE(expected.events.empty());
            for (const ReadAheadSettings& ahead : {narrow, settled}) {
                SCOPED_TRACE(ahead.settled ? "settled" : "narrow window");
                const Outcome got = Gather(makeTree, job, ahead);
                EXPECT_EQ(got.events, expected.events);
                EXPECT_EQ(got.contents, expected.contents);
                EXPECT_EQ(got.listing, expected.listing);
                EXPECT_EQ(got.counter, expected.counter);
            }
        }
    }
}

TEST(ReadAheadWalkTest, AFolderThatChangesWhileWalkedIsHandledAsWithoutReadAhead) {
    // Given to b.jpg in every tree, so that a replacement can carry the very same time.
    static constexpr int64_t kTime = 1700000000;
    // The change comes when the first file has been decided: with a settled read-ahead, the next
    // file's status has been looked up and the file opened before it.
    struct Case {
        const char* label;
        CopyMode mode;
        std::optional<PackedDate> before;
        std::function<void(TempDir&)> change;
        std::map<std::string, std::string> placed;  // what dst holds at the end
        std::string bEvent;                         // what is said of src/b.jpg
    };
    // The expected results are written out and hold with and without read-ahead. What was fetched
    // early must not win over what is on disk when the file's turn comes: a removed file fails, a
    // replaced or rewritten one is copied with its new content. A file added after the listing is
    // not taken.
    const Case cases[] = {
        {"removed before its copy",
         kCopyModeCopy,
         {},
         [](TempDir& d) { ::unlink((d / "src/b.jpg").c_str()); },
         {{"dst/a.jpg", "AAAA"}, {"dst/c.jpg", "CCCC"}},
         "6 /src/b.jpg -> /dst/b.jpg copy No such file or directory"},
        {"removed before its move",
         kCopyModeMove,
         Today(1),
         [](TempDir& d) { ::unlink((d / "src/b.jpg").c_str()); },
         {{"dst/a.jpg", "AAAA"}, {"dst/c.jpg", "CCCC"}},
         "6 /src/b.jpg -> /dst/b.jpg move No such file or directory"},
        {"replaced by another file of its size and time",
         kCopyModeCopy,
         {},
         [](TempDir& d) {
             ::unlink((d / "src/b.jpg").c_str());
             // Four bytes like the "BBBB" before it, with the time set back below, so neither size
             // nor time shows that this is another file.
             d.Write("src/b.jpg", "bbbb");
             d.SetMtime("src/b.jpg", kTime);
         },
         {{"dst/a.jpg", "AAAA"}, {"dst/b.jpg", "bbbb"}, {"dst/c.jpg", "CCCC"}},
         "1 /src/b.jpg -> /dst/b.jpg  Success"},
        {"rewritten in place",
         kCopyModeCopy,
         Today(1),
         [](TempDir& d) { d.Write("src/b.jpg", "longer now"); },
         {{"dst/a.jpg", "AAAA"}, {"dst/b.jpg", "longer now"}, {"dst/c.jpg", "CCCC"}},
         "1 /src/b.jpg -> /dst/b.jpg  Success"},
        {"a file added after the listing",
         kCopyModeCopy,
         {},
         [](TempDir& d) { d.Write("src/b2.jpg", "new"); },
         {{"dst/a.jpg", "AAAA"}, {"dst/b.jpg", "BBBB"}, {"dst/c.jpg", "CCCC"}},
         "1 /src/b.jpg -> /dst/b.jpg  Success"},
    };
    ReadAheadSettings plain;
    plain.use = ReadAheadUse::kNever;
    // The window of 8 takes in all three files, so b.jpg has been fetched before the change comes.
    const ReadAheadSettings settled{ReadAheadUse::kAlways, 4, 8, true};
    for (const Case& c : cases) {
        for (const ReadAheadSettings& ahead : {plain, settled}) {
            SCOPED_TRACE(std::string(c.label) + (ahead.settled ? ", read ahead" : ", plain"));
            const Job job{c.label, c.mode, "jpg", {}, c.before, false, false, false};
            const Outcome got = Gather(
                [](TempDir& d) {
                    d.Write("src/a.jpg", "AAAA");
                    d.Write("src/b.jpg", "BBBB");
                    d.SetMtime("src/b.jpg", kTime);
                    d.Write("src/c.jpg", "CCCC");
                },
                job, ahead,
                [&c](TempDir& d, const FileEvent& e) {
                    // a.jpg sorts first, so its event comes after the folder was listed and before
                    // b.jpg is handled.
                    if (e.name == "a.jpg") {
                        c.change(d);
                    }
                });
            std::map<std::string, std::string> placed;
            for (const auto& [path, content] : got.contents) {
                // Only dst is compared, because what remains in src differs from case to case.
                if (path.rfind("dst/", 0) == 0) {
                    placed.emplace(path, content);
                }
            }
            EXPECT_EQ(placed, c.placed);
            ASSERT_GE(got.events.size(), 2u);
            // The file lines come first and in name order, so index 1 is the line for b.jpg in
            // every case.
            EXPECT_EQ(got.events[1], c.bEvent);
        }
    }
}

}  // namespace
}  // namespace pelkano
