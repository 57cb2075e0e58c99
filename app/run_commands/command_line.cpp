// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's command line: its help text, its parse, and the settings folder it names.

#include <cstdio>
#include <cstring>
#include <string>

#include "app/run_commands/commands.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/settings_folder.h"

namespace pelkano::runner {

// Turns the arguments of pelkano-run into a CommandLine and settles which folder holds the
// settings file. ParseCommandLine has to run first, because ResolveSettingsDir works from the user
// and dir fields it fills. Both report trouble on standard error and return false, and the caller
// then exits; the parse also hands back the exit status, which Usage supplies. Help and version
// need no folder, so the caller answers them between the two steps. The help text describes the
// switches the parser accepts, so a change to one calls for a change to the other.
const char kHelpText[] =
    "Usage: pelkano-run [--user | --dir DIR] [--dry-run] [--verbose] [--no-journal] [--verify]\n"
    "       pelkano-run [--user | --dir DIR] [--verbose] --record-digest FILE FOLDER...\n"
    "       pelkano-run [--user | --dir DIR] --undo [RUN] [--dry-run] [--verbose]\n"
    "       pelkano-run [--user | --dir DIR] --recheck [RUN] [--verbose]\n"
    "       pelkano-run --list-runs\n"
    "       pelkano-run [--user | --dir DIR] [--verbose] [--verify] --watch\n"
    "\n"
    "Runs the job kept in DIR/Pelkano.ini (default: the current directory) without a window: "
    "every\n"
    "enabled search folder is walked and its files are moved, copied or copied and deleted into "
    "their\n"
    "destinations, as the program's start button would. Afterwards the settings file is saved, so "
    "the\n"
    "counters reached persist.\n"
    "\n"
    "  --dir DIR   the folder holding Pelkano.ini\n"
    "  --user      the user's settings folder, $XDG_CONFIG_HOME/pelkano (by default\n"
    "              ~/.config/pelkano), made when missing\n"
    "  --dry-run   decide every file and print the planned actions; change nothing on disk, the\n"
    "              settings file included\n"
    "  --verbose   print one line per file on standard output\n"
    "  --no-journal  keep no journal of this run (it cannot be undone)\n"
    "  --verify    read every copy back from the disk (not from memory) and compare it with what\n"
    "              was read from the source, as the job's \"verify copies\" box does: a copy that\n"
    "              differs is removed and fails, and its source stays\n"
    "  --undo [RUN]  reverse the newest run of DIR/Pelkano.ini not undone yet, or the run RUN as\n"
    "              --list-runs names it; with --dry-run print what it would do\n"
    "  --recheck [RUN]  read every copy that the newest run of DIR/Pelkano.ini not undone (or\n"
    "              the run RUN) verified back from the disk again, and report each missing or\n"
    "              changed since; nothing is changed. Exit status 1 when any is\n"
    "  --list-runs list the runs kept, newest first\n"
    "  --watch     run no job now; each time a file system is mounted that holds an enabled\n"
    "              search folder (a card inserted), run the job on the search folders it holds,\n"
    "              tell the desktop what it did, and wait for the next; a card that stays\n"
    "              mounted is gathered once. While another run of the job is going, a card is\n"
    "              passed over with a line saying so.\n"
    "              SIGINT or SIGTERM ends the watch (a run going stops after its current file)\n"
    "  --help      show this text\n"
    "  --version   show the program's version\n"
    "\n"
    "  --record-digest FILE FOLDER...\n"
    "              record every file under the folders in the digest file FILE (taken relative "
    "to\n"
    "              DIR when not absolute, as the rules' digest paths are) instead of running the "
    "job,\n"
    "              so that a digest condition knows an archive gathered before; files recorded\n"
    "              already are not recorded twice. Links to folders are followed.\n"
    "\n"
    "Every run that changes something keeps a journal in $XDG_STATE_HOME/pelkano/journal\n"
    "(default ~/.local/state/pelkano/journal), so that it can be undone. When the last run of the\n"
    "job was killed, the next run first finishes what it left half done: sources of completed\n"
    "copies are deleted (or, copying, not copied again) and its counters are restored.\n"
    "Ctrl-C stops the run at the next file; the counters reached are saved.\n"
    "\n"
    "Exit status: 0 every file operation succeeded; 1 some operation failed (each failure is "
    "printed on\n"
    "standard error with its path and reason); 2 the arguments are wrong, the settings file "
    "cannot\n"
    "be read (or is larger than 64 MiB; with --user: or its folder cannot be made; with\n"
    "--record-digest: FILE is not a digest file or cannot be read), or another run of the same "
    "job\n"
    "is going.\n";

int Usage(const std::string& message) {
    // The message is an argument to %s and not the format itself, since it can quote what the user
    // typed, percent signs included.
    std::fprintf(stderr, "pelkano-run: %s\nTry 'pelkano-run --help'.\n", message.c_str());
    return kExitUsage;
}

// Fills line from the arguments. On a usage error prints it and returns false with status set to
// the exit status. --help and --version end the parse where they stand.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, int& status) {
    // The switches may come in any order, so these only note what was seen; conflicts are checked
    // and the command is chosen once the loop has ended.
    bool recordDigest = false;
    bool undo = false;
    bool recheck = false;
    bool listRuns = false;
    bool watch = false;
    // Returns false in every case, so that "return usage(...)" both sets the status and ends the
    // parse.
    auto usage = [&status](const std::string& message) {
        status = Usage(message);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Returning here skips the rest of the arguments and the conflict checks. What came before
        // has been judged already: "--bogus --help" is still a usage error.
        if (arg == "--help" || arg == "-h") {
            line.command = Command::kHelp;
            return true;
        } else if (arg == "--version") {
            line.command = Command::kVersion;
            return true;
        } else if (arg == "--dry-run") {
            line.dryRun = true;
        } else if (arg == "--verbose" || arg == "-v") {
            line.verbose = true;
        } else if (arg == "--no-journal") {
            line.journal = false;
        } else if (arg == "--verify") {
            line.verify = true;
        } else if (arg == "--undo") {
            undo = true;
            // RUN is optional, so the next argument is taken only when it does not begin with a
            // dash. "--undo --dry-run" leaves runId empty, and the loop then reads --dry-run as a
            // switch. The increment keeps a run name that was taken from being parsed again.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                line.runId = argv[++i];
            }
        } else if (arg == "--recheck") {
            recheck = true;
            // Same rule as for --undo, and the same runId field; the check after the loop rejects
            // the two switches together, so the field belongs to one command.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                line.runId = argv[++i];
            }
        } else if (arg == "--list-runs") {
            listRuns = true;
        } else if (arg == "--watch") {
            watch = true;
        } else if (arg == "--dir") {
            // Only the presence of a next argument is tested, so one that begins with a dash is
            // taken as the folder too.
            if (i + 1 >= argc) {
                return usage("--dir needs a folder");
            }
            line.dir = argv[++i];
            line.dirGiven = true;
        } else if (arg.rfind("--dir=", 0) == 0) {
            // 6 is the length of "--dir=". With nothing after the equals sign dir stays empty and
            // ResolveSettingsDir uses the current directory, yet dirGiven still makes it clash
            // with --user.
            line.dir = arg.substr(6);
            line.dirGiven = true;
        } else if (arg == "--user") {
            line.user = true;
        } else if (arg == "--record-digest") {
            // Two more arguments must follow. In "pelkano-run --record-digest FILE" i is 1 and
            // argc is 3, so 3 >= 3 reports the error; one folder more makes argc 4 and passes.
            if (i + 2 >= argc) {
                return usage("--record-digest needs a digest file and at least one folder");
            }
            recordDigest = true;
            line.digestFile = argv[++i];
            // Takes folders up to the next argument that begins with two dashes. A single dash
            // does not end the list, so "-v" placed after a folder is read as a folder.
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                line.digestFolders.emplace_back(argv[++i]);
            }
            // Reached when a switch directly follows the digest file, as in "--record-digest FILE
            // --verbose": the count above was enough, but no folder was collected.
            if (line.digestFolders.empty()) {
                return usage("--record-digest needs at least one folder");
            }
        } else {
            return usage("unknown argument '" + arg + "'");
        }
    }
    // Tests dirGiven and not dir, because a folder given as an empty string was still given.
    if (line.user && line.dirGiven) {
        return usage("--user and --dir cannot be combined");
    }
    if (undo && recheck) {
        return usage("--undo and --recheck cannot be combined");
    }
    if (recheck && line.dryRun) {
        return usage("--recheck changes nothing; --dry-run does not go with it");
    }
    // What remains allowed is the plain run, the dry run and --watch.
    if (line.verify && (recordDigest || listRuns || undo || recheck)) {
        return usage("--verify goes with a run of the job or --watch");
    }
    // When several commands were named, the first in this chain wins: "--watch --undo" undoes.
    // --dry-run picks a command only when no other was named; otherwise it stays in line.dryRun
    // for the chosen command to read.
    if (recordDigest) {
        line.command = Command::kRecordDigest;
    } else if (listRuns) {
        line.command = Command::kListRuns;
    } else if (undo) {
        line.command = Command::kUndo;
    } else if (recheck) {
        line.command = Command::kRecheck;
    } else if (watch) {
        line.command = Command::kWatch;
    } else {
        line.command = line.dryRun ? Command::kDryRun : Command::kRun;
    }
    return true;
}

// Sets line.dir to the settings folder the switches chose (--user: made when missing; none: the
// current directory). On failure prints why and returns false.
bool ResolveSettingsDir(CommandLine& line) {
    if (line.user) {
        const platform::SettingsFolder folder =
            platform::ChooseSettingsFolder(platform::SettingsPlace::kUser);
        // No path at all means no home folder was found. This is tested before the error, whose
        // message needs a path to print.
        if (folder.path.empty()) {
            std::fputs("pelkano-run: --user: no home folder (set HOME or XDG_CONFIG_HOME)\n",
                       stderr);
            return false;
        }
        if (folder.error) {
            std::fprintf(stderr, "pelkano-run: cannot make the settings folder %s: %s\n",
                         folder.path.c_str(), folder.error.message().c_str());
            return false;
        }
        // Assigned only after both checks, so a failure leaves line.dir as it was.
        line.dir = folder.path;
    }
    // Applies when no folder was chosen, or an empty one was given with --dir. Any other --dir
    // value is kept as typed, and whether it exists is not checked here.
    if (line.dir.empty()) {
        if (auto ec = platform::CurrentDirectory(line.dir)) {
            std::fprintf(stderr, "pelkano-run: cannot find the current directory: %s\n",
                         ec.message().c_str());
            return false;
        }
    }
    return true;
}

}  // namespace pelkano::runner
