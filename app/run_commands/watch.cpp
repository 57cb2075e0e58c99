// SPDX-License-Identifier: GPL-3.0-or-later
// --watch: runs the job each time a card holding one of its search folders is mounted.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/card_notice.h"
#include "app/run_commands/commands.h"
#include "app/run_history.h"
#include "engine/watch/card_watch.h"
#include "model/settings_file.h"
#include "platform/desktop_notification.h"
#include "platform/process.h"

namespace pelkano::runner {
namespace {

// Set from the signal handler when SIGINT or SIGTERM ends the watch: a run going stops at its
// next file, and no other starts.
std::atomic<bool> gWatchStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler stores into it");

void RequestWatchStop() {
    gWatchStopped.store(true);
    gRunState.store(RunPhase::kStopRequested);
}

std::string CardNames(const std::vector<Card>& cards) {
    std::string names;
    for (const Card& card : cards) {
        names += (names.empty() ? "" : ", ") + card.Name() + " at " + card.mount.mountPoint;
    }
    return names;
}

// Tells the desktop what a watched run did, and prints the same line; without a session bus or a
// notification service only the line is printed.
// Returns the notice's last line, whether the cards can be formatted, for the run to end with.
std::string NotifyRunEnded(const std::vector<Card>& cards, const RunSummary& summary) {
    const Notice notice =
        WatchedRunNotice(NoticeLanguageOfUser(), cards, summary, gWatchStopped.load());
    const std::size_t last = notice.body.rfind('\n');
    std::fprintf(stderr, "%s: %s\n", notice.summary.c_str(), notice.body.substr(0, last).c_str());
    if (auto ec = platform::ShowDesktopNotification(notice.summary, notice.body)) {
        std::fprintf(stderr, "pelkano-run: note: no desktop notification: %s\n",
                     ec == std::errc::not_connected ? "no session bus" : ec.message().c_str());
    }
    std::fflush(stderr);
    return notice.body.substr(last + 1);
}

// The enabled search folders of dir/Pelkano.ini as it stands now (none when it cannot be read).
std::vector<std::string> CurrentSearchFolders(const std::string& dir) {
    std::unique_ptr<JobTables> tables;
    FormValues form;
    return LoadJob(dir, tables, form) ? EnabledSearchFolders(*tables) : std::vector<std::string>();
}

// --verbose: the file systems just mounted that hold no search folder.
void SayMountsWithoutCards(const CardWatch& watch, const std::vector<Card>& cards) {
    for (const MountEntry& mount : watch.lastNewMounts()) {
        const bool isCard = std::any_of(cards.begin(), cards.end(), [&mount](const Card& card) {
            return card.mount.mountPoint == mount.mountPoint;
        });
        if (!isCard) {
            std::fprintf(stderr, "mounted %s: holds no search folder\n", mount.mountPoint.c_str());
        }
    }
    std::fflush(stderr);
}

// Takes the job's lock for a run of cards and claims them from other watchers of the job. False,
// after saying why, when the cards are not this watcher's to gather now; cards keeps those it may.
bool ClaimCardsForRun(const std::string& dir, CardWatch& watch, std::vector<Card>& cards,
                      platform::FileLock& lock) {
    if (auto ec = LockJob(dir, lock)) {
        if (ec == std::errc::resource_unavailable_try_again) {
            std::fprintf(stderr, "card %s: another run of this job is going (%s); not gathered\n",
                         CardNames(cards).c_str(), SettingsPath(dir).c_str());
            return false;
        }
        std::fprintf(stderr, "pelkano-run: note: running without the job's lock: %s\n",
                     ec.message().c_str());
        return true;
    }
    const std::string names = CardNames(cards);
    cards = watch.ClaimCards(lock, std::move(cards));
    if (cards.empty()) {
        std::fprintf(stderr, "card %s: gathered by another watcher of this job\n", names.c_str());
        return false;
    }
    return true;
}

}  // namespace

int WatchCommand(const CommandLine& line) {
    if (line.dryRun) {
        return Usage("--watch cannot be combined with --dry-run");
    }
    const std::string& dir = line.dir;
    {
        std::unique_ptr<JobTables> tables;
        FormValues form;
        if (!LoadJob(dir, tables, form)) {
            return kExitUsage;
        }
    }
    platform::OnFirstStopSignal(RequestWatchStop);
    CardWatch watch;
    if (auto ec = watch.Start(CurrentSearchFolders(dir))) {
        std::fprintf(stderr, "pelkano-run: cannot read the mount table: %s\n",
                     ec.message().c_str());
        return kExitFailures;
    }
    std::fprintf(stderr, "watching for cards that hold a search folder of %s\n",
                 SettingsPath(dir).c_str());
    std::fflush(stderr);
    while (!gWatchStopped.load()) {
        const platform::MountTable::Wake wake = watch.Wait(platform::StopSignalFd());
        if (wake == platform::MountTable::Wake::kStopped || gWatchStopped.load()) {
            break;
        }
        if (wake == platform::MountTable::Wake::kFailed) {
            std::fprintf(stderr, "pelkano-run: cannot wait for the mount table: %s\n",
                         std::strerror(errno));
            return kExitFailures;
        }
        // The settings as they stand now: the search folders may have changed since the last run.
        std::error_code readError;
        std::vector<Card> cards = watch.TakeNewCards(CurrentSearchFolders(dir), &readError);
        if (readError) {
            std::fprintf(stderr, "pelkano-run: cannot read the mount table: %s\n",
                         readError.message().c_str());
        }
        if (line.verbose) {
            SayMountsWithoutCards(watch, cards);
        }
        platform::FileLock lock;
        if (cards.empty() || !ClaimCardsForRun(dir, watch, cards, lock)) {
            continue;
        }
        std::fprintf(stderr, "card %s mounted: running the job\n", CardNames(cards).c_str());
        std::fflush(stderr);
        // Only the folders on the cards just mounted: a card that stayed mounted was gathered.
        GatherOnce(
            line, false, &lock,
            [&cards](const RunSummary& summary) { return NotifyRunEnded(cards, summary); },
            SearchFoldersOf(cards));
    }
    std::fputs("watch ended\n", stderr);
    return kExitOk;
}

}  // namespace pelkano::runner
