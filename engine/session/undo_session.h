// SPDX-License-Identifier: GPL-3.0-or-later
// One undo of a run, whatever starts it (pelkano-run --undo, the window's Ctrl+Z): the run is
// found and its journal locked, the undo's start is marked in it, the undo is made, and the
// counters that nothing moved since go back in the tables before the journal is marked undone.
// Taking the job's lock, reading and saving its settings, and the wording of every step stay with
// the front end.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/run_state.h"
#include "engine/journal/run_journal.h"
#include "engine/journal/undo.h"
#include "model/job_tables.h"

namespace pelkano {

class UndoSession {
  public:
    // The newest run of the job whose settings file lies in settingsDir that was not undone yet,
    // among the journals in journalFolder. lock: its journal is locked for the undo (a plan only
    // reads it). kCannotOpen leaves the journal's path in journal().path and why in error.
    RunToUndo FindNewest(const std::string& journalFolder, const std::string& settingsDir,
                         bool lock, std::string& error);
    // The run named id (as the journals' names give it); kAllUndone when it was undone already.
    RunToUndo FindNamed(const std::string& journalFolder, const std::string& id, bool lock,
                        std::string& error);

    const RunJournal& journal() const { return journal_; }
    // The folder of the settings file the run used: its counters live there.
    std::string settingsDir() const;

    // Records in the journal that the undo begins. Nothing may be undone when this fails.
    std::error_code Begin();
    // The undo, on any thread; observer (may be null) hears each step, stop at
    // RunPhase::kStopRequested ends it before its next step.
    void Execute(UndoObserver* observer, const RunState* stop);
    const UndoResult& result() const { return result_; }

    // Once Execute has returned and was not stopped (the journal then says the undo began, and
    // the next undo goes on from there): the counters of tables that nothing moved since go back
    // where the run found them. Returns every counter's step. The caller saves them, then:
    std::vector<CounterStep> RestoreCounters(JobTables& tables) const;
    // Marks the run undone and lets its journal go (also after a stop, without marking).
    std::error_code Finish();

  private:
    std::unique_ptr<UndoMark> mark_;
    RunJournal journal_;
    UndoResult result_;
};

}  // namespace pelkano
