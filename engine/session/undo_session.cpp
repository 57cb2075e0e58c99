// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/session/undo_session.h"

#include "engine/journal/journal_files.h"
#include "engine/journal/journal_format.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace pelkano {

// Takes an undo from finding its run to releasing the journal, with journal_, mark_ and result_
// carrying the state between calls. A find with lock set comes first, because Begin uses mark_
// unchecked; then come Execute, RestoreCounters and Finish. The stopped flag that Execute leaves
// in result_ decides whether counters go back and whether the run is marked undone.
RunToUndo UndoSession::FindNewest(const std::string& journalFolder, const std::string& settingsDir,
                                  bool lock, std::string& error) {
    return FindRunToUndo(journalFolder, JournalSettingsPath(settingsDir), lock, mark_, journal_,
                         error);
}

RunToUndo UndoSession::FindNamed(const std::string& journalFolder, const std::string& id, bool lock,
                                 std::string& error) {
    const std::string path = platform::JoinPath(journalFolder, id + std::string(kJournalSuffix));
    // Clears what an earlier find left, and sets the path before the file is opened.
    journal_ = RunJournal();
    journal_.path = path;
    if (lock) {
        mark_ = std::make_unique<UndoMark>();
        // A true result means failure. The mark is dropped then, so Finish has nothing to mark.
        if (mark_->Lock(path, journal_, error)) {
            mark_.reset();
            return RunToUndo::kCannotOpen;
        }
    } else if (ReadJournal(path, journal_, error)) {
        return RunToUndo::kCannotOpen;
    }
    return journal_.undone ? RunToUndo::kAllUndone : RunToUndo::kFound;
}

std::string UndoSession::settingsDir() const {
    return platform::ParentFolder(journal_.settingsPath);
}

std::error_code UndoSession::Begin() {
    return mark_->Begin(journal_, platform::NowNanoseconds());
}

void UndoSession::Execute(UndoObserver* observer, const RunState* stop) {
    result_ = ExecuteUndo(journal_, observer, stop);
}

std::vector<CounterStep> UndoSession::RestoreCounters(JobTables& tables) const {
    if (result_.stopped) {
        return {};
    }
    std::vector<CounterStep> counters = PlanCounters(journal_, tables);
    // Qualified to reach the free function: the bare name would find this method.
    pelkano::RestoreCounters(counters, tables);
    return counters;
}

std::error_code UndoSession::Finish() {
    std::error_code ec;
    // There is no mark after a find without lock or an earlier Finish.
    if (mark_ && !result_.stopped) {
        ec = mark_->Finish(platform::NowNanoseconds());
    }
    // Released even when marking failed, so a second call does nothing and returns no error.
    mark_.reset();
    return ec;
}

}  // namespace pelkano
