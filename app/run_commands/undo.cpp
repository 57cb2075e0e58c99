// SPDX-License-Identifier: GPL-3.0-or-later
// --undo [RUN]: reverses a kept run.

#include "app/run_commands/commands.h"
#include "app/run_history.h"
#include "platform/process.h"

namespace pelkano::runner {

int UndoRunCommand(const CommandLine& line) {
    platform::OnFirstInterrupt(RequestStop);
    return UndoCommand(line.dir, line.runId, line.dryRun, line.verbose, gRunState);
}

}  // namespace pelkano::runner
