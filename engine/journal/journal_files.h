// SPDX-License-Identifier: GPL-3.0-or-later
// Where journals are kept: the journal folder, the journals of a settings file, whether a run was
// cut short, and the pruning of old journals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/journal/run_journal.h"

namespace pelkano {

// The journal folder: $XDG_STATE_HOME/pelkano/journal (default ~/.local/state/pelkano/journal).
std::string JournalFolder();

// How journals name the settings file in dir: its absolute path without links, so that a run
// started from anywhere finds its journals.
std::string JournalSettingsPath(const std::string& dir);

// The journals in folder, newest first, read as far as their header (entries, end and undo
// records are not read). Files that are not journals are passed over.
std::vector<RunJournal> ListJournalHeaders(const std::string& folder);

// Every journal in folder, read whole, newest first.
struct JournalSummary {
    RunJournal journal;
    JournalCounts counts;
    bool busy = false;  // its run or an undo of it is still going
};
std::vector<JournalSummary> ListJournals(const std::string& folder);

// The journal of the newest run of the settings file at settingsPath in folder ("" when there is
// none; a path that may no longer exist when that run's journal was removed). The one place that
// finds it, for the continuation of killed runs: it reads the note that run left, so a run's start
// looks at one small file however many journals are kept; without a note, every header.
std::string NewestJournalOf(const std::string& folder, const std::string& settingsPath);
// Notes that the journal id (its name without ".journal") is the newest run of settingsPath's job.
// A note that cannot be written is removed.
void NoteNewestJournal(const std::string& folder, const std::string& settingsPath,
                       const std::string& id);

// Whether the last bytes of a journal (tail) show a run that ended without its end line: a file
// never closed (zero bytes reserved ahead), a line cut short, or an operation as the last line. A
// run that ended, or whose undo began, shows its end line, counters or undo lines last.
bool TailShowsCutShort(std::string_view tail);
// The same for the journal at path, reading only its last few kilobytes. False when it cannot be
// read.
bool JournalCutShort(const std::string& path);

// What the last lines of a journal say of its run's end: when it ended, and where it left the
// counters of its targets.
struct JournalEnd {
    struct Counter {
        int32_t index = 0;
        int32_t counter = 0;
    };
    int64_t endedNs = 0;
    std::vector<Counter> counters;
};
// Reads the last bytes of a journal (tail) through the journal's codec: its whole lines only (the
// first, which may be cut, is passed over). False unless they hold the run's end line and no undo
// line after it.
bool TailShowsEnd(std::string_view tail, JournalEnd& out);

// The journals of the runs of the settings file at settingsPath, newest first (their paths).
std::vector<std::string> RunsOf(const std::string& folder, const std::string& settingsPath);

// The header of the run that continued the killed run of journal: the oldest run of its settings
// file kept beside it whose header records continuing it. False when none is kept.
bool FindContinuer(const RunJournal& journal, RunJournal& out);

// Which journals a run's start removes. The newest keepNewest are always kept; of the older ones,
// those begun more than maxAgeDays ago go, and then the oldest while all journals together take
// more than the budget: maxBytes, or freePercent of the space still free where they lie when that
// is less.
inline constexpr std::string_view kPruneMarker = ".pruned";
struct JournalKeeping {
    std::size_t keepNewest = 100;
    int maxAgeDays = 90;
    uint64_t maxBytes = uint64_t{1} << 30;
    unsigned freePercent = 5;
};

// When the run of a journal began, read from its name ("20250314-101500.journal", or with "-2"
// and so on after the time when several began within a second): the local time as it stands in
// the name ("20250314-101500", which sorts as the times do) and the number after it (1 without
// one). False for names not made that way.
bool JournalNameTime(std::string_view name, std::string_view& time, int& sequence);

// Removes journals in folder as keeping says, oldest first; a journal whose run or undo is still
// going is left. Journals are known by their names alone: none is read, and their sizes are
// looked up only when more than keepNewest exist. Files not named as journals are left alone.
// Once more than keepNewest were looked over, the folder is left as it is for an hour
// (kPruneMarker records when it was last), so that a run's start then looks at one file however
// many journals are kept.
void PruneJournals(const std::string& folder, int64_t nowNs, const JournalKeeping& keeping = {});

// The name of a journal begun at seconds (local time), without its suffix: "20250314-101500".
std::string JournalNameStem(int64_t seconds);

}  // namespace pelkano
