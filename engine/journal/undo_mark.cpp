// SPDX-License-Identifier: GPL-3.0-or-later
// The marks of an undo in its run's journal, and the lock that keeps one undo at a time.
#include "engine/journal/undo.h"

#include <memory>

namespace pelkano {

namespace {

std::string MarkLine(RecordKind kind, int64_t nowNs) {
    JournalRecord r;
    r.kind = kind;
    r.clock = nowNs;
    std::string line;
    AppendRecord(line, r);
    return line;
}

}  // namespace

// The journal is read only once its file is held, so another undo cannot add its marks between the
// reading and this undo's own.
std::error_code UndoMark::Lock(const std::string& path, RunJournal& journal, std::string& error) {
    if (auto ec = file_.OpenExisting(path)) {
        error = ec == std::errc::operation_would_block ? "its run or another undo is still going"
                                                       : ec.message();
        return ec;
    }
    return ReadJournal(path, journal, error);
}

std::error_code UndoMark::Begin(const RunJournal& journal, int64_t nowNs) {
    // Cutting to the end of the valid records first keeps the new mark from landing behind a
    // half-written one.
    if (auto ec = file_.CutTo(journal.validLength)) {
        return ec;
    }
    return file_.Append(MarkLine(RecordKind::kUndo, nowNs));
}

std::error_code UndoMark::Finish(int64_t nowNs) {
    const std::error_code ec = file_.Append(MarkLine(RecordKind::kUndone, nowNs));
    // The file is closed even when the append failed, and the append's error then wins over the
    // close's.
    const std::error_code closed = file_.Close();
    return ec ? ec : closed;
}

// Takes the first run, in the order RunsOf gives, whose journal is not marked undone. Without
// lock, mark receives an UndoMark that never opened a file, so Begin and Finish have nothing to
// write to.
RunToUndo FindRunToUndo(const std::string& folder, const std::string& settingsPath, bool lock,
                        std::unique_ptr<UndoMark>& mark, RunJournal& journal, std::string& error) {
    const std::vector<std::string> runs = RunsOf(folder, settingsPath);
    for (const std::string& path : runs) {
        auto candidate = std::make_unique<UndoMark>();
        journal = RunJournal();
        const std::error_code ec =
            lock ? candidate->Lock(path, journal, error) : ReadJournal(path, journal, error);
        if (ec) {
            // A run that cannot be opened ends the search instead of being passed over; path tells
            // the caller which one it was.
            journal.path = path;
            return RunToUndo::kCannotOpen;
        }
        if (!journal.undone) {
            mark = std::move(candidate);
            return RunToUndo::kFound;
        }
    }
    return runs.empty() ? RunToUndo::kNone : RunToUndo::kAllUndone;
}

}  // namespace pelkano
