// SPDX-License-Identifier: GPL-3.0-or-later
// One run of a job, whatever starts it: the window's start button, its preview and its card
// watch, pelkano-run and its watcher. The steps are the same for all of them: what killed runs of
// the job left half done is continued (only planned in a dry run) and their counters restored,
// the run's journal is started, the walk runs on the run's own copy of the targets, and the
// counters it reached are handed back to the tables. Taking the job's lock before (LockJob), and
// saving the settings after (the runner at once, the window at its close), stay with the front
// end, as does the wording of everything the run reports.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/run_events.h"
#include "engine/core/run_state.h"
#include "engine/journal/continuation.h"
#include "engine/journal/journal_writer.h"
#include "engine/run/gather_run.h"
#include "model/job_tables.h"
#include "model/run_options.h"

namespace pelkano {

struct JobSessionSetup {
    // The folder of the job's settings file: its journals are found by it, and digest paths that
    // are not absolute start there.
    std::string settingsDir;
    // Where journals are kept (JournalFolder() unless a test says otherwise).
    std::string journalFolder;
    // Plan only: nothing on disk changes, no journal is kept.
    bool dryRun = false;
    // Keep a journal of the run, so that it can be undone (pelkano-run --no-journal turns it off).
    bool journal = true;
    // When the tables were read from the settings file (a window keeps its tables, and the
    // counters of its own runs, from its start on).
    int64_t tablesReadNs = INT64_MAX;
    // For tests: how the walk reads ahead and batches its deletions.
    const ReadAheadSettings* readAhead = nullptr;
    const BatchLimits* batchLimits = nullptr;
};

class JobSession {
  public:
    JobSession(JobSessionSetup setup, RunState& runState, RunObserver& observer)
        : setup_(std::move(setup)), runState_(runState), observer_(observer) {}

    // Continues the killed runs of the job (their counters restored in tables), starts the
    // journal, and prepares the walk of options on the targets of tables as they then stand. When
    // the journal cannot be started nothing is done and its error is returned (JournalCategory).
    std::error_code Begin(JobTables& tables, RunOptions options);
    // The walk, on any thread; only after Begin succeeded. tables' folder list is read as it goes.
    void Execute();
    // After Execute: the counters the run reached go into tables (nothing else of them changes).
    // Returns the current target's counter.
    int32_t End(JobTables& tables);

    // The run's journal: null without one (a dry run, --no-journal, or before Begin).
    const JournalWriter* journal() const { return journal_.get(); }
    // Whether the run is kept for an undo: its journal was written whole and not removed as
    // empty.
    bool kept() const { return journal_ != nullptr && !journal_->status() && journal_->kept(); }

  private:
    JobSessionSetup setup_;
    RunState& runState_;
    RunObserver& observer_;
    std::shared_ptr<JournalWriter> journal_;
    std::unique_ptr<GatherRun> run_;
    int currentTarget_ = 0;
};

}  // namespace pelkano
