// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_history.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "app/undo_words.h"
#include "engine/journal/undo.h"
#include "engine/session/undo_session.h"
#include "model/form_values.h"
#include "model/settings_file.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace pelkano {

namespace {

// Lists the kept run journals and undoes one of them, turning what the engine reports into text
// and an exit status. An undo goes through one UndoSession: find the run, lock its job, load its
// settings, then either print a plan and return, or begin, execute, restore the counters, save the
// settings and mark the run undone. The session comes first because the settings folder is taken
// from it. A failure that need not end the undo is kept in a status and returned at the end.
constexpr int kExitOk = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;

std::string CountsText(const JournalCounts& c) {
    // Seven 64-bit numbers take at most 20 digits each, 140 in all, so the text fits with room to
    // spare.
    char text[512];
    std::snprintf(
        text, sizeof text,
        "%" PRIu64 " moved, %" PRIu64 " copied, %" PRIu64 " copied then deleted, %" PRIu64
        " deleted, %" PRIu64 " trashed, %" PRIu64 " folders made, %" PRIu64 " folders removed",
        c.moved, c.copied, c.copiedDeleted, c.deleted, c.trashed, c.foldersMade, c.foldersRemoved);
    std::string out = text;
    if (c.unconfirmed != 0) {
        out += "; " + std::to_string(c.unconfirmed) + " begun when it was cut short";
    }
    return out;
}

// The array is indexed by the numeric value of UndoAction. Steps left and trash info removals have
// no words of their own here; what was not reversed comes in as left. With 3 moves back and left
// at 2, the text starts "3 moved back, 0 copies removed" and ends "; 2 not reversed".
std::string StepsText(const std::array<uint64_t, kUndoActionCount>& n, uint64_t left) {
    auto at = [&](UndoAction a) { return n[static_cast<std::size_t>(a)]; };
    char text[512];
    std::snprintf(text, sizeof text,
                  "%" PRIu64 " moved back, %" PRIu64 " copies removed, %" PRIu64
                  " restored from the trash, %" PRIu64 " folders made, %" PRIu64
                  " folders removed; %" PRIu64 " not reversed",
                  at(UndoAction::kMoveBack), at(UndoAction::kRemoveCopy),
                  at(UndoAction::kRestoreTrashed), at(UndoAction::kMakeFolder),
                  at(UndoAction::kRemoveFolder), left);
    return text;
}

std::string PlanText(const UndoPlan& plan) {
    std::array<uint64_t, kUndoActionCount> n{};
    for (const UndoStep& s : plan.steps) {
        ++n[static_cast<std::size_t>(s.action)];
    }
    return StepsText(n, plan.LeftCount());
}

void PrintCounters(const std::vector<CounterStep>& counters) {
    for (const CounterStep& c : counters) {
        // Indexes count from 0 and are shown from 1, so index 0 prints as "counter 1". Restored
        // counters go to standard output, kept ones to standard error with their reason.
        if (c.restore) {
            std::fprintf(stdout, "counter %d: %d -> %d\n", c.index + 1, c.now, c.before);
        } else {
            std::fprintf(stderr, "note: counter %d stays at %d: %s\n", c.index + 1, c.now,
                         CounterKeepWords(c).c_str());
        }
    }
}

// Receives the steps while UndoSession::Execute runs. Steps left and steps that failed are printed
// whatever verbose says; a step that worked is printed only when verbose is set.
class UndoConsole : public UndoObserver {
  public:
    explicit UndoConsole(bool verbose) : verbose_(verbose) {}
    void OnUndoStep(const UndoStep& step, std::error_code error) override {
        const std::string why = UndoReasonWords(step.why, step.other);
        // Tested before the error, so a step left is worded by its reason alone; its failure flag
        // picks "error" or "note".
        if (step.action == UndoAction::kLeave) {
            std::fprintf(stderr, "%s: %s %s\n", step.failure ? "error" : "note", step.from.c_str(),
                         why.c_str());
        } else if (error) {
            // The reason can be empty (kNone), and then its colon is dropped too, leaving the step
            // followed by the system's message.
            std::fprintf(stderr, "error: %s: %s%s%s\n", DescribeStep(step).c_str(),
                         why.empty() ? "" : why.c_str(), why.empty() ? "" : ": ",
                         error.message().c_str());
        } else if (verbose_) {
            std::fprintf(stdout, "%s\n", DescribeStep(step).c_str());
        }
    }

  private:
    bool verbose_;
};

}  // namespace

int ListRunsCommand() {
    const std::string folder = JournalFolder();
    const std::vector<JournalSummary> runs = ListJournals(folder);
    if (runs.empty()) {
        // Having no runs is no failure: the status is 0 and standard output stays empty.
        std::fprintf(stderr, "no runs kept in %s\n", folder.c_str());
        return kExitOk;
    }
    for (const JournalSummary& s : runs) {
        const RunJournal& j = s.journal;
        std::string state;
        // The first match wins, so the order counts: a journal that is busy and has no end yet
        // reads as still going, not as cut short.
        if (j.undone) {
            state = "; undone " + platform::LocalTimeText(j.undoneNs / 1000000000);
        } else if (s.busy) {
            state = "; still going";
        } else if (j.undoStarted) {
            state = "; an undo of it was cut short";
        } else if (!j.ended) {
            state = "; cut short before its end";
        }
        std::fprintf(stdout, "%s  %s  %s\n    %s%s\n", j.id.c_str(),
                     platform::LocalTimeText(j.startedNs / 1000000000).c_str(),
                     j.settingsPath.c_str(), CountsText(s.counts).c_str(), state.c_str());
    }
    return kExitOk;
}

int UndoCommand(const std::string& dir, const std::string& runId, bool dryRun, bool verbose,
                const RunState& stop) {
    const std::string folder = JournalFolder();
    // The run named, or the newest run of this settings file that was not undone yet.
    UndoSession undo;
    std::string error;
    // The folder given matters to the search only when no run is named; a named run brings its own
    // settings folder through the session.
    const RunToUndo found = runId.empty() ? undo.FindNewest(folder, dir, !dryRun, error)
                                          : undo.FindNamed(folder, runId, !dryRun, error);
    // A reference into the session, used until the last message, so undo must stay alive as long
    // as it does.
    const RunJournal& journal = undo.journal();
    switch (found) {
        case RunToUndo::kFound:
            break;
        case RunToUndo::kNone:
            std::fprintf(stderr, "pelkano-run: no run of %s to undo in %s\n",
                         JournalSettingsPath(dir).c_str(), folder.c_str());
            return kExitUsage;
        case RunToUndo::kAllUndone:
            // With a run named, the journal is that run's and its time can be told; otherwise the
            // answer is about all runs of the settings file.
            if (!runId.empty()) {
                std::fprintf(stderr, "pelkano-run: run %s was undone already (%s)\n",
                             journal.id.c_str(),
                             platform::LocalTimeText(journal.undoneNs / 1000000000).c_str());
            } else {
                std::fprintf(stderr, "pelkano-run: every run of %s kept in %s was undone already\n",
                             JournalSettingsPath(dir).c_str(), folder.c_str());
            }
            return kExitUsage;
        case RunToUndo::kCannotOpen:
            std::fprintf(stderr, "pelkano-run: cannot undo run %s: %s\n",
                         runId.empty() ? journal.path.c_str() : runId.c_str(), error.c_str());
            return kExitUsage;
    }

    // The counters live in the settings file the run used; no run of that job may go meanwhile.
    const std::string settingsDir = undo.settingsDir();
    // Declared outside the block below so that it lives until the function returns, past the save
    // of the settings. A dry run writes nothing and takes no lock.
    platform::FileLock jobLock;
    if (!dryRun) {
        const std::error_code ec = LockJob(settingsDir, jobLock);
        if (ec == std::errc::resource_unavailable_try_again) {
            std::fprintf(stderr, "pelkano-run: a run of %s is going; nothing undone\n",
                         journal.settingsPath.c_str());
            return kExitUsage;
        }
    }
    JobTables tables;
    FormValues form;
    std::error_code loadError;
    // Read after the lock is asked for, so that the counters are not taken from before another
    // run's last save.
    const bool settingsLoaded =
        LoadSettings(settingsDir, tables, form, &loadError) == LoadStatus::kLoaded;
    int status = kExitOk;
    // Files can be put back without the settings, so the undo goes on, but the exit status is 1
    // even if every step works.
    if (!settingsLoaded) {
        std::fprintf(stderr, "error: cannot read %s, so its counters stay: %s\n",
                     journal.settingsPath.c_str(),
                     loadError ? loadError.message().c_str() : "missing");
        status = kExitFailures;
    }
    if (dryRun) {
        // Without loaded settings the plan gets no tables, since these would hold nothing read
        // from the file.
        const UndoPlan plan = PlanUndo(journal, settingsLoaded ? &tables : nullptr);
        for (const UndoStep& s : plan.steps) {
            std::fprintf(stdout, "%s\n", DescribeStep(s).c_str());
        }
        PrintCounters(plan.counters);
        std::fprintf(stderr, "undo of run %s, dry run, nothing changed: %s\n", journal.id.c_str(),
                     PlanText(plan).c_str());
        return plan.LeftCount() != 0 ? kExitFailures : status;
    }

    // Comes before the first step: if the journal cannot be written, nothing has been moved yet.
    if (auto ec = undo.Begin()) {
        std::fprintf(stderr, "pelkano-run: cannot write to the journal %s: %s\n",
                     journal.path.c_str(), ec.message().c_str());
        return kExitFailures;
    }
    UndoConsole console(verbose);
    undo.Execute(&console, &stop);
    const UndoResult& result = undo.result();
    // Returns before the counters and before Finish, so the run is not marked undone here and
    // naming it again can take up the rest.
    if (result.stopped) {
        std::fprintf(
            stderr, "undo of run %s stopped: %s; pelkano-run --undo %s goes on with the rest\n",
            journal.id.c_str(), StepsText(result.made, result.failed).c_str(), journal.id.c_str());
        return kExitFailures;
    }
    std::vector<CounterStep> counters;
    if (settingsLoaded) {
        counters = undo.RestoreCounters(tables);
    }
    PrintCounters(counters);
    // The settings file is rewritten only if at least one counter went back.
    bool restored = false;
    for (const CounterStep& c : counters) {
        restored = restored || c.restore;
    }
    if (restored) {
        const int current = tables.parameters[kParamTarget];
        // The form was filled before the counters were restored, so the current target's fields
        // are loaded again before the form is collected. An index outside the targets, such as -1,
        // or 3 with three targets, is skipped.
        if (current >= 0 && current < static_cast<int>(tables.targets().size())) {
            LoadTargetFields(tables, current, form.destination);
        }
        CollectSettings(tables, form, false);
        if (auto ec = SaveSettings(settingsDir, tables, form)) {
            std::fprintf(stderr, "error: cannot save %s: %s\n", journal.settingsPath.c_str(),
                         ec.message().c_str());
            status = kExitFailures;
        }
    }
    // Marks the run last, after the counters were saved. A failed save does not prevent it; it
    // only turns the status to 1.
    if (const std::error_code markError = undo.Finish()) {
        std::fprintf(stderr, "error: cannot mark run %s undone: %s\n", journal.id.c_str(),
                     markError.message().c_str());
        status = kExitFailures;
    }
    std::fprintf(stderr, "undo of run %s: %s\n", journal.id.c_str(),
                 StepsText(result.made, result.failed).c_str());
    // Zero needs all of it: no failed step, settings read, any restored counter saved, and the run
    // marked.
    return result.failed != 0 ? kExitFailures : status;
}

}  // namespace pelkano
