// SPDX-License-Identifier: GPL-3.0-or-later
// --recheck [RUN]: reads the copies a kept run verified back from their storage again, and says
// which are missing or changed since. Changes nothing.

#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/run_commands/commands.h"
#include "engine/journal/journal_files.h"
#include "engine/journal/recheck.h"
#include "engine/session/undo_session.h"

namespace pelkano::runner {

namespace {

// Finds a run's journal, passes it to RecheckCopies and turns each result into a count and, where
// wanted, a printed line. RecheckCommand drives this: a lookup that fails, or a run already
// undone, ends with kExitUsage before a copy is read. PrintCopy words the single results, and a
// line of totals closes the report. The exit status then tells a script whether the copies still
// match.
const char* StateWord(RecheckState state) {
    switch (state) {
        case RecheckState::kSame:
            return "same";
        case RecheckState::kChanged:
            return "changed";
        case RecheckState::kMissing:
            return "missing";
        case RecheckState::kUnreadable:
            return "unreadable";
    }
    return "?";
}

// A changed copy has its own wording without an error message; the other differing states add the
// error met. Matching copies go to standard output, and only when verbose.
void PrintCopy(const RecheckedCopy& c, bool verbose) {
    if (c.state == RecheckState::kChanged) {
        std::fprintf(stderr, "changed: %s (copied from %s) differs from the copy verified\n",
                     c.copy.c_str(), c.source.c_str());
    } else if (c.differs()) {
        std::fprintf(stderr, "%s: %s (copied from %s): %s\n", StateWord(c.state), c.copy.c_str(),
                     c.source.c_str(), c.error.message().c_str());
    } else if (verbose) {
        std::fprintf(stdout, "same %s\n", c.copy.c_str());
    }
}

}  // namespace

int RecheckCommand(const CommandLine& line) {
    const std::string folder = JournalFolder();
    UndoSession find;
    std::string error;
    // Without a run ID the newest run of this job's directory is taken; a named run is looked up
    // by its ID alone.
    const RunToUndo found = line.runId.empty() ? find.FindNewest(folder, line.dir, false, error)
                                               : find.FindNamed(folder, line.runId, false, error);
    const RunJournal& journal = find.journal();
    if (found == RunToUndo::kNone) {
        std::fprintf(stderr, "pelkano-run: no run of %s to recheck in %s\n",
                     JournalSettingsPath(line.dir).c_str(), folder.c_str());
        return kExitUsage;
    }
    if (found == RunToUndo::kCannotOpen) {
        // When no ID was given there is none to name, so the journal's path stands in for it.
        std::fprintf(stderr, "pelkano-run: cannot recheck run %s: %s\n",
                     line.runId.empty() ? journal.path.c_str() : line.runId.c_str(), error.c_str());
        return kExitUsage;
    }
    if (journal.undone) {
        std::fprintf(stderr, "pelkano-run: run %s was undone: its copies are gone\n",
                     journal.id.c_str());
        return kExitUsage;
    }
    uint64_t counts[4] = {0, 0, 0, 0};
    for (const RecheckedCopy& c : RecheckCopies(journal)) {
        // The state's numeric value is the index, so the enumerators must stay 0 to 3 in the order
        // same, changed, missing, unreadable, which the totals below rely on.
        ++counts[static_cast<int>(c.state)];
        PrintCopy(c, line.verbose);
    }
    std::fprintf(stderr,
                 "run %s: %" PRIu64 " same, %" PRIu64 " changed, %" PRIu64 " missing, %" PRIu64
                 " unreadable of the copies it verified\n",
                 journal.id.c_str(), counts[0], counts[1], counts[2], counts[3]);
    // A run with no verified copies leaves the counts at zero and so exits with kExitOk.
    return counts[1] + counts[2] + counts[3] != 0 ? kExitFailures : kExitOk;
}

}  // namespace pelkano::runner
