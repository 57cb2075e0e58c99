// SPDX-License-Identifier: GPL-3.0-or-later
// pelkano-run: runs the job of a settings file without a window, as the window would if it were
// opened on that file and its start button pressed at once, then saves the file as the window's
// close does.
//
// This unit parses the command line and hands it to the command's own unit in run_commands/.

#include <cstdio>

#include "app/run_commands/commands.h"
#include "app/run_history.h"

using namespace pelkano::runner;

int main(int argc, char** argv) {
    CommandLine line;
    int status = kExitOk;
    if (!ParseCommandLine(argc, argv, line, status)) {
        return status;
    }
    switch (line.command) {
        case Command::kHelp:
            std::fputs(kHelpText, stdout);
            return kExitOk;
        case Command::kVersion:
            std::puts("pelkano-run " PELKANO_VERSION);
            return kExitOk;
        default:
            break;
    }
    if (!ResolveSettingsDir(line)) {
        return kExitUsage;
    }
    switch (line.command) {
        case Command::kRecordDigest:
            return RecordDigestCommand(line);
        case Command::kListRuns:
            return pelkano::ListRunsCommand();
        case Command::kUndo:
            return UndoRunCommand(line);
        case Command::kRecheck:
            return RecheckCommand(line);
        case Command::kDryRun:
            return DryRunCommand(line);
        case Command::kWatch:
            return WatchCommand(line);
        case Command::kRun:
        case Command::kHelp:
        case Command::kVersion:
            break;
    }
    return RunCommand(line);
}
