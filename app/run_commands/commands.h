// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run's commands, one unit each, and what they share: the parsed command line, the exit
// statuses and the run's stop flag.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/run_state.h"
#include "engine/run/run_summary.h"
#include "model/form_values.h"
#include "model/job_tables.h"
#include "platform/whole_file.h"

namespace pelkano::runner {

constexpr int kExitOk = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;

// The stop flag of the run or undo going; the interrupt handlers set it.
extern RunState gRunState;

// From the signal handler: a lock-free atomic store.
void RequestStop();

enum class Command {
    kRun,
    kDryRun,
    kRecordDigest,
    kUndo,
    kRecheck,
    kListRuns,
    kWatch,
    kHelp,
    kVersion
};

// The command line, parsed. dir is the settings folder once ResolveSettingsDir has run.
struct CommandLine {
    Command command = Command::kRun;
    std::string dir;
    bool dirGiven = false;
    bool user = false;
    bool dryRun = false;
    bool verbose = false;
    bool journal = true;
    bool verify = false;  // --verify: this run reads every copy back, whatever the job says
    std::string digestFile;
    std::vector<std::string> digestFolders;
    std::string runId;  // --undo RUN, --recheck RUN
};

// Prints a usage error and returns the usage exit status.
int Usage(const std::string& message);

// Fills line from the arguments. On a usage error prints it and returns false with status set to
// the exit status. --help and --version end the parse where they stand.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, int& status);

// Sets line.dir to the settings folder the switches chose (--user: made when missing; none: the
// current directory). On failure prints why and returns false.
bool ResolveSettingsDir(CommandLine& line);

// Loads dir/Pelkano.ini into fresh tables and form. On failure prints why and returns false.
bool LoadJob(const std::string& dir, std::unique_ptr<JobTables>& tables, FormValues& form);

// Called with the run's summary once a run has ended and its summary line is printed; returns the
// line the run ends with (whether its cards can be formatted), printed after the journal's.
using RunEndedFn = std::function<std::string(const RunSummary&)>;

// The job once, as the window's start button would run it: under the job's lock (none for a dry
// run, which changes nothing on disk, the settings file included), with a journal unless switched
// off, and the counters saved afterwards. heldLock: the caller took the job's lock already (or
// found it could not be taken for a reason other than another run) and stops the run itself; the
// interrupt key is then left as the caller set it. searchFolders: when not empty, the run walks
// only these of the enabled search folders (see RunOptions::searchFolders).
int GatherOnce(const CommandLine& line, bool dryRun, platform::FileLock* heldLock = nullptr,
               const RunEndedFn& ended = {}, const std::vector<std::string>& searchFolders = {});

// The commands; each returns the exit status.
int RunCommand(const CommandLine& line);
// --dry-run: every file decided and the plan printed, nothing changed.
int DryRunCommand(const CommandLine& line);
// --record-digest FILE FOLDER...: folders that are not absolute are taken from the current
// directory.
int RecordDigestCommand(CommandLine& line);
int UndoRunCommand(const CommandLine& line);
// --recheck [RUN]: reads the copies the run verified back again and reports each missing or
// changed since; exit status 1 when any is.
int RecheckCommand(const CommandLine& line);
// --watch: runs no job at start; each time file systems are mounted that hold an enabled search
// folder of the job, runs the job on the folders those cards hold, as RunCommand would, under the
// job's lock, then waits again. When another run of the job holds the lock the cards are passed
// over with a line saying so; a card another watcher of the job gathered is not gathered again.
// SIGINT and SIGTERM end the watch at once, or after the current file of a run (its counters
// saved).
int WatchCommand(const CommandLine& line);

// --help text.
extern const char kHelpText[];

}  // namespace pelkano::runner
