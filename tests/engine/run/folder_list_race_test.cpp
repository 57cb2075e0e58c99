// SPDX-License-Identifier: GPL-3.0-or-later
// The window edits the folder list while a run walks it (add, delete, move, tick). These tests make
// the two threads meet; built with ThreadSanitizer they also prove that they never touch the same
// memory unlocked.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "engine/run/gather_run.h"
#include "tests/support/recorder.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using testing::Recorder;

// Runs a gathering job on a worker thread while the test thread edits the same folder list, then
// checks which folders the walk entered. The options are built from the tables before the worker
// starts, and the recorder is read only after the worker has been waited for. The first test lets
// both threads run freely and checks what must hold for any interleaving. The second stops the
// walk at a known file, makes one edit and can therefore expect an exact order.
RunOptions Globals(JobTables& tables, const std::string& extensions) {
    FormValues form;
    form.extensionList = extensions;
    return PrepareRun(tables, form, false);
}

// Picks out the updates that begin with "search:" and returns the paths behind it. Order and
// repeats are kept, so a folder walked twice appears twice.
std::vector<std::string> Walked(const Recorder& rec) {
    std::vector<std::string> walked;
    for (const std::string& u : rec.updates) {
        if (u.rfind("search:", 0) == 0) {
            walked.push_back(u.substr(std::string("search:").size()));
        }
    }
    return walked;
}

TEST(FolderListRaceTest, EditsDuringARunNeverShowTheWalkAHalfChangedList) {
    testing::TempDir dir;
    // Every path the list can hold at any moment. A path pieced together from two entries, or read
    // half changed, would not be among them.
    std::set<std::string> known;
    JobTables tables;
    for (int f = 0; f < 40; ++f) {
        const std::string name = "s" + std::to_string(f);
        for (int i = 0; i < 30; ++i) {
            // The run looks for jpg, so these files give the walk work without being copied.
            dir.Write(name + "/sub/f" + std::to_string(i) + ".txt", "x");
        }
        known.insert(dir / name);
        tables.AddFolder(dir / name, 1);
    }
    for (int k = 0; k < 8; ++k) {
        known.insert(dir / ("added-with-a-longer-name-" + std::to_string(k)));
    }

    // The run uses the tables, the state and the recorder from the other thread, so all three are
    // declared before the worker.
    RunState state;
    Recorder rec;
    Worker worker(state);
    worker.Start(std::make_unique<GatherRun>(tables, Globals(tables, "jpg"), state, rec,
                                             std::make_unique<RealFileOps>()));
    // What the window's buttons, drops and ticks do, over and over, until the walk ends.
    unsigned step = 0;
    // The second condition makes at least one edit happen even if the run is already over at the
    // first look.
    while (state.load() != RunPhase::kIdle || step == 0) {
        // Read afresh each round because the edits change it. Removal needs more than 40 entries,
        // so the count stays at 40 or above and neither remainder below divides by zero.
        const int n = tables.FolderCount();
        switch (step % 4) {
            case 0:
                tables.AddFolder(dir / ("added-with-a-longer-name-" + std::to_string(step % 8)), 1);
                break;
            case 1:
                tables.SwapFolders(static_cast<int>(step % static_cast<unsigned>(n - 1)));
                break;
            case 2:
                // Bit 3 of the step picks the tick: steps 2 and 6 clear it, steps 10 and 14 set
                // it, and so on in turn.
                tables.SetFolderEnabled(static_cast<int>(step % static_cast<unsigned>(n)),
                                        static_cast<int8_t>(step & 8 ? 1 : 0));
                break;
            case 3:
                if (n > 40) {
                    tables.RemoveFolder(n - 1);
                }
                break;
        }
        tables.SetFolderTextWidth(0, static_cast<int32_t>(step));
        ++step;
    }
    // The recorder is filled on the worker's thread, so it may be read only from here on.
    worker.Wait();

    ASSERT_FALSE(rec.updates.empty());
    // The walk must have come to its regular end in spite of the edits.
    EXPECT_EQ(rec.updates.back().rfind("finished:", 0), 0u);
    std::set<std::string> walked;
    for (const std::string& path : Walked(rec)) {
        EXPECT_TRUE(known.count(path)) << path;
        // A swap may move a walked entry behind the current place, yet no folder may be entered a
        // second time. Insert reports false for a path already in the set.
        EXPECT_TRUE(walked.insert(path).second) << "walked twice: " << path;
    }
}

TEST(FolderListRaceTest, EditsMadeWhileAFolderIsWalkedShowWhenTheWalkReachesTheirEntries) {
    // The list starts as a, b, c and an unticked d; each case edits it while the walk holds at the
    // file in a, the first folder.
    struct Case {
        const char* name;
        std::function<void(JobTables&, const testing::TempDir&)> edit;
        // Folder names in the order the walk enters them. The first is a in every row, since the
        // edit comes while a is being walked.
        std::vector<std::string> walked;
    };
    const Case cases[] = {
        {"c unticked, d ticked",
         [](JobTables& t, const testing::TempDir&) {
             // Entries are counted from 0, so 2 is c and 3 is d.
             t.SetFolderEnabled(2, 0);
             t.SetFolderEnabled(3, 1);
         },
         {"a", "b", "d"}},
        {"a and b exchange places: b is still walked, a not again",
         [](JobTables& t, const testing::TempDir&) { t.SwapFolders(0); },
         {"a", "b", "c"}},
        {"a moved below c",
         [](JobTables& t, const testing::TempDir&) {
             // Each call exchanges an entry with the next one: a, b, c becomes b, a, c and then b,
             // c, a. Both b and c are still walked although they now stand above a.
             t.SwapFolders(0);
             t.SwapFolders(1);
         },
         {"a", "b", "c"}},
        {"c moved above b: the order of the moment",
         [](JobTables& t, const testing::TempDir&) { t.SwapFolders(1); },
         {"a", "c", "b"}},
        {"c removed before it is reached",
         [](JobTables& t, const testing::TempDir&) { t.RemoveFolder(2); },
         {"a", "b"}},
        {"a, being walked, removed",
         [](JobTables& t, const testing::TempDir&) { t.RemoveFolder(0); },
         {"a", "b", "c"}},
        {"a removed and added again at the end",
         [](JobTables& t, const testing::TempDir& dir) {
             // The list becomes b, c, d, a. The new entry names a folder already walked, so a is
             // not entered again.
             t.RemoveFolder(0);
             t.AddFolder(dir / "a", 1);
         },
         {"a", "b", "c"}},
        {"e added",
         [](JobTables& t, const testing::TempDir& dir) { t.AddFolder(dir / "e", 1); },
         {"a", "b", "c", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        JobTables tables;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            // The folder e exists on disk in every row but is listed only by the row that adds it.
            dir.Write(std::string(name) + "/file.txt", "x");
        }
        for (const char* name : {"a", "b", "c", "d"}) {
            tables.AddFolder(dir / name, 1);
        }
        tables.SetFolderEnabled(3, 0);

        // The walk holds at its first file until the window has changed the list.
        std::mutex mutex;
        std::condition_variable cv;
        bool reached = false;
        bool done = false;
        Recorder rec;
        // Called on the worker's thread. It reports that the walk has arrived and then sleeps
        // until the edit is made. As done stays true, later files pass without a stop.
        rec.onFile = [&](const FileEvent&) {
            std::unique_lock lock(mutex);
            reached = true;
            cv.notify_all();
            cv.wait(lock, [&] { return done; });
        };
        RunState state;
        Worker worker(state);
        worker.Start(std::make_unique<GatherRun>(tables, Globals(tables, "jpg"), state, rec,
                                                 std::make_unique<RealFileOps>()));
        {
            // The edit is made with the mutex held and the walk asleep, so it falls whole between
            // two steps of the walk. Waiting on a condition covers the case where the walk arrived
            // before this thread began to wait.
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return reached; });
            c.edit(tables, dir);
            done = true;
        }
        // Sent after the block has released the mutex, so the woken walk can take it at once.
        cv.notify_all();
        worker.Wait();

        std::vector<std::string> expected;
        for (const std::string& name : c.walked) {
            expected.push_back(dir / name);
        }
        // Whole lists are compared, so a missing, repeated or misplaced folder fails the row.
        EXPECT_EQ(Walked(rec), expected);
    }
}

}  // namespace
}  // namespace pelkano
