// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run --watch end to end, as root: file systems mounted on and beside a job's search
// folder, the runs they start, a second watcher, SIGTERM in a run, the desktop notification on a
// private session bus, and the processor time of a watcher that waits. Skipped where file systems
// cannot be mounted.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "model/settings_file.h"
#include "platform/whole_file.h"
#include "tests/support/notification_service.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace pelkano {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// The processor time a process used so far, in clock ticks (user and system).
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
        }
    }
    return utime + stime;
}

class WatchRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.MakeDirs("card");
        dir.MakeDirs("dst");
        dir.MakeDirs("elsewhere");
        // A card: a tmpfs of its own, filled and then mounted on the search folder's path by a
        // bind mount, as a card arrives with its files.
        dir.MakeDirs("stage");
        if (::mount("pelkano-test", (dir / "stage").c_str(), "tmpfs", 0, "size=64m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno)
                         << "); these tests need root";
        }
        mounted_.push_back(dir / "stage");
        // Copies, so that a second run of one card would show as copies made twice.
        dir.Write("Pelkano.ini",
                  "[Parameter]\r\nTarget=0\r\nCopyMode=1\r\n[Strings]\r\nIMG\r\njpg\r\n"
                  "[Folders]\r\n1" +
                      dir / "card/DCIM" +
                      "\r\n[Target 0]\r\nPartition=0\r\nNumbering=1\r\nOrder=4\r\nInit=1\r\n"
                      "Head=IMG\r\nFolder=" +
                      dir / "dst" + "\r\n");
    }
    void TearDown() override {
        for (pid_t pid : watchers_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    void PutOnCard(const std::string& name, const std::string& content) {
        dir.Write("stage/DCIM/" + name, content);
    }
    void InsertCard() { Mount(dir / "stage", dir / "card", MS_BIND); }
    void RemoveCard() {
        ASSERT_EQ(::umount2((dir / "card").c_str(), 0), 0) << std::strerror(errno);
        mounted_.erase(std::find(mounted_.begin(), mounted_.end(), dir / "card"));
    }
    void Mount(const std::string& source, const std::string& target, unsigned long flags) {
        const bool bind = (flags & MS_BIND) != 0;
        ASSERT_EQ(::mount(source.c_str(), target.c_str(), bind ? nullptr : "tmpfs", flags,
                          bind ? nullptr : "size=1m"),
                  0)
            << target << ": " << std::strerror(errno);
        mounted_.push_back(target);
    }

    // Starts a watcher of the job; its output goes to log, and it is ready when it says so.
    pid_t StartWatcher(const std::string& log, std::vector<std::string> env = {},
                       std::vector<std::string> args = {}) {
        env.push_back("LANG=C");
        bool busGiven = false;
        for (const std::string& e : env) {
            busGiven = busGiven || e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
        }
        if (!busGiven) {
            // Never the desktop of whoever runs the tests.
            env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir / "no-bus");
        }
        args.insert(args.begin(), {"--dir", dir.path(), "--watch"});
        const pid_t pid = testing::StartProcess(PELKANO_RUN, args, env, dir / log);
        if (pid > 0) {
            watchers_.push_back(pid);
        }
        EXPECT_TRUE(WaitForLog(log, "watching for cards", 1)) << Log(log);
        return pid;
    }
    std::string Log(const std::string& log) {
        std::string text;
        platform::ReadWholeFile(dir / log, text, 1 << 24);
        return text;
    }
    // Waits until the log holds what count times (at most 20 s).
    bool WaitForLog(const std::string& log, const std::string& what, std::size_t count) {
        return WaitForAny(log, {what}, count);
    }
    // Waits until the log holds one of whats count times (at most 20 s).
    bool WaitForAny(const std::string& log, const std::vector<std::string>& whats,
                    std::size_t count = 1) {
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            const std::string text = Log(log);
            for (const std::string& what : whats) {
                if (Count(text, what) >= count) {
                    return true;
                }
            }
        }
        return false;
    }
    // Waits until no run holds the job's lock (at most 20 s).
    bool WaitUntilTheJobIsFree() {
        for (auto end = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
            platform::FileLock lock;
            if (!LockJob(dir.path(), lock)) {
                return true;
            }
        }
        return false;
    }
    // Ends a watcher with SIGTERM; its exit status, or -1.
    int Stop(pid_t pid) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        watchers_.erase(std::find(watchers_.begin(), watchers_.end(), pid));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string SavedInit() {
        const std::string text = dir.Read("Pelkano.ini");
        const std::size_t at = text.find("\r\nInit=");
        return at == std::string::npos ? ""
                                       : text.substr(at + 7, text.find("\r\n", at + 2) - at - 7);
    }
    std::size_t Gathered() {
        std::size_t n = 0;
        for (const std::string& path : dir.List()) {
            n += path.rfind("dst/IMG", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    TempDir dir;
    std::vector<std::string> mounted_;
    std::vector<pid_t> watchers_;
};

TEST_F(WatchRunTest, EachMountingOfACardStartsOneRunAndAMountElsewhereNone) {
    PutOnCard("a.jpg", "a");
    PutOnCard("b.jpg", "b");
    const pid_t watcher = StartWatcher("watch.log", {}, {"--verbose"});

    // What is mounted elsewhere is seen and passed over.
    Mount("pelkano-test", dir / "elsewhere", 0);
    ASSERT_TRUE(WaitForLog("watch.log", "mounted " + dir / "elsewhere: holds no search folder", 1))
        << Log("watch.log");
    EXPECT_EQ(Count(Log("watch.log"), "running the job"), 0u);

    InsertCard();
    ASSERT_TRUE(WaitForLog("watch.log", "photos gathered", 1)) << Log("watch.log");
    EXPECT_EQ(Gathered(), 2u);
    std::string contents = dir.Read("dst/IMG0001.jpg") + dir.Read("dst/IMG0002.jpg");
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, "ab");
    EXPECT_NE(Log("watch.log").find("card card at " + dir / "card mounted: running the job"),
              std::string::npos)
        << Log("watch.log");

    // Unmounted and mounted again with a new photo: one more run, which copies all three.
    RemoveCard();
    PutOnCard("c.jpg", "c");
    InsertCard();
    ASSERT_TRUE(WaitForLog("watch.log", "photos gathered", 2)) << Log("watch.log");
    EXPECT_EQ(Gathered(), 5u);
    EXPECT_EQ(SavedInit(), "6");

    EXPECT_EQ(Stop(watcher), 0);
    const std::string log = Log("watch.log");
    EXPECT_EQ(Count(log, "running the job"), 2u) << log;
    EXPECT_NE(log.find("2 photos gathered from card, 0 failed"), std::string::npos) << log;
    EXPECT_NE(log.find("3 photos gathered from card, 0 failed"), std::string::npos) << log;
    EXPECT_NE(log.find("watch ended"), std::string::npos) << log;
}

TEST_F(WatchRunTest, ASecondWatcherOfTheSameJobDoesNotRunItAgain) {
    PutOnCard("a.jpg", "a");
    const pid_t first = StartWatcher("first.log");
    const pid_t second = StartWatcher("second.log");
    // Both see the card at once: one runs the job, the other finds it running or done.
    InsertCard();
    const auto done = [&](const std::string& log, std::size_t count) {
        return WaitForAny(
            log,
            {"photo gathered", "gathered by another watcher", "another run of this job is going"},
            count);
    };
    ASSERT_TRUE(done("first.log", 1)) << Log("first.log");
    ASSERT_TRUE(done("second.log", 1)) << Log("second.log");
    std::string logs = Log("first.log") + Log("second.log");
    EXPECT_EQ(Count(logs, "running the job"), 1u) << logs;
    EXPECT_EQ(Gathered(), 1u);
    ASSERT_TRUE(WaitUntilTheJobIsFree());

    // The second looks only after the first has gathered the card and let the lock go: the note
    // the first left in the lock file tells it so.
    RemoveCard();
    ASSERT_EQ(::kill(second, SIGSTOP), 0);
    const std::size_t firstKept = Count(Log("first.log"), "kept; pelkano-run --undo");
    const std::size_t secondRuns = Count(Log("second.log"), "running the job");
    InsertCard();
    ASSERT_TRUE(WaitForLog("first.log", "kept; pelkano-run --undo", firstKept + 1))
        << Log("first.log");
    ASSERT_EQ(::kill(second, SIGCONT), 0);
    ASSERT_TRUE(
        WaitForAny("second.log", {"card card at " + dir / "card: gathered by another watcher"}))
        << Log("second.log");
    EXPECT_EQ(Count(Log("second.log"), "running the job"), secondRuns) << Log("second.log");
    EXPECT_EQ(Stop(first), 0);
    EXPECT_EQ(Stop(second), 0);
    logs = Log("first.log") + Log("second.log");
    EXPECT_EQ(Count(logs, "running the job"), 2u) << logs;
    EXPECT_EQ(Gathered(), 2u);
    EXPECT_EQ(SavedInit(), "3");
}

TEST_F(WatchRunTest, SigtermDuringARunStopsAfterTheCurrentFileAndSavesTheCounter) {
    constexpr int kFiles = 20000;
    for (int i = 0; i < kFiles; ++i) {
        PutOnCard("P" + std::to_string(100000 + i) + ".jpg", "x");
    }
    const pid_t watcher = StartWatcher("watch.log", {}, {"--verbose"});
    InsertCard();
    ASSERT_TRUE(WaitForLog("watch.log", "copy ", 50)) << Log("watch.log");
    EXPECT_EQ(Stop(watcher), 0);
    const std::string log = Log("watch.log");
    EXPECT_NE(log.find("(stopped)"), std::string::npos) << log.substr(log.size() - 500);
    EXPECT_NE(log.find("watch ended"), std::string::npos);
    const std::size_t gathered = Gathered();
    EXPECT_LT(gathered, static_cast<std::size_t>(kFiles)) << "the run ended before SIGTERM came";
    EXPECT_EQ(Count(log, "copy "), gathered);
    // The counter saved is the one after the last file copied.
    EXPECT_EQ(SavedInit(), std::to_string(gathered + 1));
}

TEST_F(WatchRunTest, TheDesktopIsNotifiedWithTheCounts) {
    testing::NotificationService service;
    if (!service.started()) {
        GTEST_SKIP() << service.why();
    }
    PutOnCard("a.jpg", "a");
    PutOnCard("b.jpg", "b");
    const pid_t watcher =
        StartWatcher("watch.log", {"DBUS_SESSION_BUS_ADDRESS=" + service.address()});
    InsertCard();
    const auto received = service.WaitFor(1, 20s);
    ASSERT_EQ(received.size(), 1u) << Log("watch.log");
    EXPECT_EQ(received[0].appName, "Pelkano");
    EXPECT_EQ(received[0].summary, "Pelkano");
    EXPECT_EQ(
        received[0].body,
        "2 photos gathered from card, 0 failed\ncard cannot be formatted yet: 2 not verified");
    ASSERT_TRUE(WaitForLog("watch.log", "kept; pelkano-run --undo", 1)) << Log("watch.log");
    EXPECT_EQ(Stop(watcher), 0);
    EXPECT_EQ(Log("watch.log").find("no desktop notification"), std::string::npos)
        << Log("watch.log");

    // In Japanese for a Japanese locale, with the failures named: the destination is gone.
    RemoveCard();
    ASSERT_EQ(::rename((dir / "dst").c_str(), (dir / "dst-before").c_str()), 0);
    const pid_t japanese = StartWatcher(
        "ja.log", {"DBUS_SESSION_BUS_ADDRESS=" + service.address(), "LC_ALL=ja_JP.UTF-8"});
    InsertCard();
    const auto both = service.WaitFor(2, 20s);
    ASSERT_EQ(both.size(), 2u) << Log("ja.log");
    const std::string& body = both[1].body;
    EXPECT_EQ(body.substr(0, body.find('\n')), "card から写真 0 枚を抽出、失敗 2 件") << body;
    EXPECT_NE(body.find("\n" + dir / "card/DCIM/a.jpg: "), std::string::npos) << body;
    EXPECT_NE(body.find("\n" + dir / "card/DCIM/b.jpg: "), std::string::npos) << body;
    EXPECT_EQ(Stop(japanese), 0);
}

// A job with a search folder on each of two cards, CARD_A and CARD_B: two folders of the staged
// file system, each bound on its own mount point when the card goes in.
class TwoCardsWatchTest : public WatchRunTest {
  protected:
    void SetUp() override {
        WatchRunTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (const char* card : {"CARD_A", "CARD_B"}) {
            dir.MakeDirs(card);
            dir.MakeDirs(std::string("stage/") + card + "/DCIM");
        }
        dir.Write("Pelkano.ini",
                  "[Parameter]\r\nTarget=0\r\nCopyMode=1\r\n[Strings]\r\nIMG\r\njpg\r\n"
                  "[Folders]\r\n1" +
                      dir / "CARD_A/DCIM" + "\r\n1" + dir / "CARD_B/DCIM" +
                      "\r\n[Target 0]\r\nPartition=0\r\nNumbering=1\r\nOrder=4\r\nInit=1\r\n"
                      "Head=IMG\r\nFolder=" +
                      dir / "dst" + "\r\n");
        for (const char* name : {"a1", "a2", "a3"}) {
            dir.Write(std::string("stage/CARD_A/DCIM/") + name + ".jpg", name);
        }
        for (const char* name : {"b1", "b2"}) {
            dir.Write(std::string("stage/CARD_B/DCIM/") + name + ".jpg", name);
        }
    }
    void Insert(const std::string& card) { Mount(dir / ("stage/" + card), dir / card, MS_BIND); }
    // The contents of the files gathered, sorted.
    std::vector<std::string> GatheredContents() {
        std::vector<std::string> out;
        for (const auto& [path, content] : dir.Contents()) {
            if (path.rfind("dst/", 0) == 0) {
                out.push_back(content);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The notices the watcher printed, in order.
    std::vector<std::string> Notices(const std::string& log) {
        std::vector<std::string> out;
        std::istringstream lines(Log(log));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Pelkano: ", 0) == 0) {
                out.push_back(line.substr(9));
            }
        }
        return out;
    }
};

TEST_F(TwoCardsWatchTest, ACardThatStaysMountedIsNotGatheredAgainWhenAnotherArrives) {
    const pid_t watcher = StartWatcher("watch.log");
    Insert("CARD_A");
    ASSERT_TRUE(WaitForLog("watch.log", "kept; pelkano-run --undo", 1)) << Log("watch.log");
    EXPECT_EQ(GatheredContents(), (std::vector<std::string>{"a1", "a2", "a3"}));

    // CARD_A stays; the run CARD_B starts walks CARD_B's folder only.
    Insert("CARD_B");
    ASSERT_TRUE(WaitForLog("watch.log", "kept; pelkano-run --undo", 2)) << Log("watch.log");
    EXPECT_EQ(GatheredContents(), (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2"}));
    EXPECT_EQ(SavedInit(), "6");
    EXPECT_EQ(Notices("watch.log"),
              (std::vector<std::string>{"3 photos gathered from CARD_A, 0 failed",
                                        "2 photos gathered from CARD_B, 0 failed"}))
        << Log("watch.log");
    EXPECT_EQ(Stop(watcher), 0);
}

TEST_F(TwoCardsWatchTest, CardsMountedTogetherAreCountedEachOnItsOwn) {
    const pid_t watcher = StartWatcher("watch.log");
    // Both mounted while the watcher sleeps: it finds them at one reading of the table.
    ASSERT_EQ(::kill(watcher, SIGSTOP), 0);
    Insert("CARD_A");
    Insert("CARD_B");
    ASSERT_EQ(::kill(watcher, SIGCONT), 0);
    ASSERT_TRUE(WaitForLog("watch.log", "kept; pelkano-run --undo", 1)) << Log("watch.log");
    EXPECT_EQ(GatheredContents(), (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2"}));
    EXPECT_EQ(
        Notices("watch.log"),
        (std::vector<std::string>{"3 photos gathered from CARD_A, 2 photos from CARD_B, 0 failed"}))
        << Log("watch.log");
    EXPECT_EQ(Stop(watcher), 0);
    EXPECT_EQ(Count(Log("watch.log"), "running the job"), 1u) << Log("watch.log");
}

TEST_F(WatchRunTest, AWaitingWatcherUsesNoProcessorTime) {
    const pid_t watcher = StartWatcher("watch.log");
    const long atStart = CpuTicks(watcher);
    std::this_thread::sleep_for(3s);
    for (int i = 0; i < 20; ++i) {
        Mount("pelkano-test", dir / "elsewhere", 0);
        ASSERT_EQ(::umount2((dir / "elsewhere").c_str(), 0), 0);
        mounted_.pop_back();
    }
    std::this_thread::sleep_for(500ms);
    const long ticks = CpuTicks(watcher) - atStart;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    // A loop that polled without sleeping would use the 3.5 s whole; reading the table and the
    // settings 40 times takes a few milliseconds.
    EXPECT_LE(ticks * 1000 / perSecond, 100) << ticks << " ticks";
    std::printf("watcher processor time over 3.5 s and 20 mounts: %ld ms\n",
                ticks * 1000 / perSecond);
    EXPECT_EQ(Stop(watcher), 0);
    EXPECT_EQ(Count(Log("watch.log"), "running the job"), 0u);
}

}  // namespace
}  // namespace pelkano
