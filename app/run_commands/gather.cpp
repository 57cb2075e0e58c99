// SPDX-License-Identifier: GPL-3.0-or-later
// The job run once: the plain run, the dry run, and each run the watcher starts.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/card_notice.h"
#include "app/run_commands/commands.h"
#include "app/run_commands/console.h"
#include "app/run_history.h"
#include "engine/session/job_session.h"
#include "engine/watch/card_watch.h"
#include "model/settings_file.h"
#include "platform/process.h"

namespace pelkano::runner {

RunState gRunState;

// From the signal handler: a lock-free atomic store.
void RequestStop() {
    gRunState.store(RunPhase::kStopRequested);
}

// Loads dir/Pelkano.ini into fresh tables and form. On failure prints why and returns false.
bool LoadJob(const std::string& dir, std::unique_ptr<JobTables>& tables, FormValues& form) {
    tables = std::make_unique<JobTables>();
    form = FormValues();
    std::error_code loadError;
    if (LoadSettings(dir, *tables, form, &loadError) == LoadStatus::kLoaded) {
        return true;
    }
    std::fprintf(stderr, "pelkano-run: cannot read %s: %s\n", SettingsPath(dir).c_str(),
                 DescribeSettingsError(loadError).c_str());
    return false;
}

// The job once, as the window's start button would run it: under the job's lock (none for a dry
// run, which changes nothing on disk, the settings file included), with a journal unless switched
// off, and the counters saved afterwards. heldLock: the caller took the job's lock already (or
// found it could not be taken for a reason other than another run) and stops the run itself; the
// interrupt key is then left as the caller set it. searchFolders: when not empty, the run walks
// only these of the enabled search folders (see RunOptions::searchFolders).
namespace {

// The cards a run gathers from: the search folders it walks that lie on a file system apart from
// every destination's.
std::vector<Card> CardsOfPlainRun(const JobTables& tables, const RunOptions& options) {
    std::vector<std::string> destinations;
    for (const Target& t : tables.targets()) {
        if (!t.folder.empty()) {
            destinations.push_back(t.folder);
        }
    }
    return CardsOfRun(
        options.searchFolders.empty() ? EnabledSearchFolders(tables) : options.searchFolders,
        destinations);
}

}  // namespace

int GatherOnce(const CommandLine& line, bool dryRun, platform::FileLock* heldLock,
               const RunEndedFn& ended, const std::vector<std::string>& searchFolders) {
    const std::string& dir = line.dir;
    const std::string settingsPath = SettingsPath(dir);
    std::unique_ptr<JobTables> tablesHeld;
    FormValues form;
    if (heldLock == nullptr && !LoadJob(dir, tablesHeld, form)) {
        return kExitUsage;
    }
    // One run of a job at a time: the lock is held until the counters are saved, and the file is
    // read again under it, so that the run starts from the counters the last run saved.
    platform::FileLock ownLock;
    if (heldLock != nullptr) {
        if (!LoadJob(dir, tablesHeld, form)) {
            return kExitUsage;
        }
    } else if (!dryRun) {
        if (auto ec = LockJob(dir, ownLock)) {
            if (ec == std::errc::resource_unavailable_try_again) {
                std::fprintf(stderr,
                             "pelkano-run: another run of this job is going (%s); nothing done\n",
                             settingsPath.c_str());
                return kExitUsage;
            }
            std::fprintf(stderr, "pelkano-run: note: running without the job's lock: %s\n",
                         ec.message().c_str());
        }
        if (!LoadJob(dir, tablesHeld, form)) {
            return kExitUsage;
        }
    }
    JobTables& tables = *tablesHeld;
    RunOptions options = PrepareRun(tables, form, false);
    options.searchFolders = searchFolders;
    options.verifyCopies = options.verifyCopies || line.verify;

    if (heldLock == nullptr) {
        platform::OnFirstInterrupt(RequestStop);
    }

    // A run the watcher started says what its cards allow in its notice; any other says it here.
    const std::vector<Card> cards =
        ended || dryRun ? std::vector<Card>() : CardsOfPlainRun(tables, options);
    Console console(line.verbose, dryRun);
    if (options.verifyCopies && !dryRun) {
        console.ShowVerified();
    }
    JobSession session({dir, JournalFolder(), dryRun, line.journal}, gRunState, console);
    if (auto ec = session.Begin(tables, std::move(options))) {
        const std::string folder = JournalFolder();
        std::fprintf(stderr,
                     "pelkano-run: %s (in %s); nothing was done. --no-journal runs without one.\n",
                     ec.message().c_str(), folder.empty() ? "no state folder" : folder.c_str());
        return kExitFailures;
    }
    console.StartStatus();
    session.Execute();
    console.StopStatus();
    const int32_t counter = session.End(tables);

    int exitStatus = console.summary.AnyFailure() ? kExitFailures : kExitOk;
    if (!dryRun) {
        // As at the window's close: the counter field shows the run's end, and everything is saved.
        form.destination.counter = FormatNumber(counter);
        CollectSettings(tables, form, false);
        if (auto ec = SaveSettings(dir, tables, form)) {
            console.Line(stderr, "error: cannot save " + settingsPath + ": " + ec.message());
            exitStatus = kExitFailures;
        }
    }
    console.Summary();
    std::string lastLine;
    if (ended) {
        lastLine = ended(console.summary);
    } else if (!cards.empty()) {
        lastLine = CardFormatLine(NoticeLanguageOfUser(), cards, console.summary,
                                  gRunState.load() == RunPhase::kStopRequested);
    }
    if (const JournalWriter* journal = session.journal()) {
        if (auto ec = journal->status()) {
            console.Line(stderr, "error: " + ec.message() + " (" + journal->path() + ")");
            exitStatus = kExitFailures;
        } else if (journal->kept()) {
            console.Line(stderr, "run " + journal->id() + " kept; pelkano-run --undo reverses it");
        }
    }
    // Last, whether the card can be formatted: the line a photographer acts on.
    if (!lastLine.empty()) {
        console.Line(stderr, lastLine);
    }
    return exitStatus;
}

int RunCommand(const CommandLine& line) {
    return GatherOnce(line, false);
}

// --dry-run: every file decided and the plan printed, nothing changed.
int DryRunCommand(const CommandLine& line) {
    return GatherOnce(line, true);
}

}  // namespace pelkano::runner
