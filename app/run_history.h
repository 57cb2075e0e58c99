// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run's journal commands: keeping a run's journal, listing the runs kept, and undoing one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/run_state.h"
#include "engine/journal/journal.h"
#include "engine/placement/file_ops.h"
#include "model/job_tables.h"

namespace pelkano {

// --list-runs: every journal, newest first. Returns the exit status.
int ListRunsCommand();

// --undo [RUN]: undoes the run named runId, or (empty) the newest run of dir/Pelkano.ini not yet
// undone. dryRun prints the plan only. stop at RunPhase::kStopRequested ends the undo before its
// next step. Returns the exit status (0 all reversed, 1 something could not be, 2 no such run).
int UndoCommand(const std::string& dir, const std::string& runId, bool dryRun, bool verbose,
                const RunState& stop);

}  // namespace pelkano
