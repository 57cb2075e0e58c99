// SPDX-License-Identifier: GPL-3.0-or-later
// Undoing the window's last run: finding it in the journals, the question with what it will
// reverse, the undo itself on the worker thread, and the report of what could not be reversed.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/run_state.h"
#include "engine/journal/journal.h"
#include "engine/journal/undo.h"
#include "engine/session/undo_session.h"
#include "model/job_tables.h"

class QMessageBox;
class QWidget;

namespace pelkano {

// An undo reason in the windows' language; other is the second path some reasons name.
QString UndoReasonText(UndoReason reason, const QString& other);

// What a counter that stays says, in the windows' language ("" when it is restored).
QString CounterKeepText(const CounterStep& step);

// The question asked before an undo: when the run began and what the undo will do with what it
// did, in counts.
QString UndoQuestionText(const RunJournal& journal, const JournalCounts& counts);

// The question's box, opened by the caller: the question, "元に戻す" (the button named
// UndoButton) and キャンセル, the default.
QMessageBox* MakeUndoQuestion(QWidget* parent, const QString& title, const QString& question);

// The window's undo of its job's last run: the undo session, with what the window shows of it.
class LastRunUndo : public UndoObserver {
  public:
    // How many of the changes left are named in the report.
    static constexpr std::size_t kKeptProblems = 5;

    // showFolder is called on the worker thread with the folder the undo works in, whenever that
    // changes.
    explicit LastRunUndo(std::function<void(const std::string&)> showFolder)
        : showFolder_(std::move(showFolder)) {}

    // UI thread: finds the newest run of the settings file in settingsDir that was not undone
    // yet, in the journal folder, and locks its journal until Finish or the session's end.
    RunToUndo Find(const std::string& journalFolder, const std::string& settingsDir);
    const RunJournal& journal() const { return session_.journal(); }
    QString Question() const { return UndoQuestionText(journal(), CountOperations(journal())); }

    // UI thread: records in the journal that the undo begins.
    std::error_code Begin();
    // Worker thread: the undo; stop at RunPhase::kStopRequested ends it before its next step.
    void Execute(const RunState& stop);
    // UI thread, once Execute has returned: unless the undo was stopped, the counters in tables
    // go back where the run found them (those that nothing moved since) and the journal is marked
    // undone. Returns the report.
    QString Finish(JobTables& tables);

    const UndoResult& result() const { return session_.result(); }
    // Worker thread.
    void OnUndoStep(const UndoStep& step, std::error_code error) override;

  private:
    struct Problem {
        std::string path;
        UndoReason why = UndoReason::kNone;
        std::string other;
        std::error_code error;
    };
    QString ReportText(const std::vector<CounterStep>& counters, std::error_code markError) const;

    std::function<void(const std::string&)> showFolder_;
    UndoSession session_;
    std::string lastFolder_;
    std::vector<Problem> kept_;
    uint64_t problems_ = 0;
};

}  // namespace pelkano
