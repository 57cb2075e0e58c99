// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/journal_files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <fcntl.h>

#include "platform/fs.h"
#include "platform/settings_folder.h"
#include "platform/whole_file.h"

namespace pelkano {

namespace {

// Enough for the lines a list of runs needs: the name, the settings file and the start.
constexpr std::size_t kHeaderRead = 4096;

}  // namespace

// Gives an empty string when there is no state directory, so a caller has to check for that before
// using the result as a folder.
std::string JournalFolder() {
    const std::string state = platform::StateDirectory();
    if (state.empty()) {
        return {};
    }
    return platform::JoinPath(state, "pelkano/journal");
}

// Resolves the folder first, so that one reached through a symbolic link gives the same string as
// its real path. RunsOf and FindContinuer compare settings paths character by character and would
// otherwise miss runs.
std::string JournalSettingsPath(const std::string& dir) {
    std::string real;
    if (platform::RealPath(dir, real)) {
        // The platform calls here return true on failure. A folder that can't be resolved, for
        // instance because it doesn't exist, is used as it was given.
        real = dir;
    }
    return platform::JoinPath(real, "Pelkano.ini");
}

namespace {

bool IsJournalName(const std::string& name) {
    // Strictly longer than the suffix: a name that is nothing but the suffix would leave an empty
    // id.
    return name.size() > kJournalSuffix.size() &&
           name.compare(name.size() - kJournalSuffix.size(), kJournalSuffix.size(),
                        kJournalSuffix) == 0;
}

}  // namespace

// Reads only the first kHeaderRead bytes of each journal, so the cost grows with the number of
// journals and not with their length. Files that can't be read or parsed are left out, and an
// unreadable folder gives an empty list.
std::vector<RunJournal> ListJournalHeaders(const std::string& folder) {
    std::vector<RunJournal> out;
    std::vector<std::string> names;
    if (platform::ListNames(folder, names)) {
        return out;
    }
    std::string buffer;
    for (const std::string& name : names) {
        if (!IsJournalName(name)) {
            continue;
        }
        const std::string path = platform::JoinPath(folder, name);
        if (platform::ReadFileStart(path, kHeaderRead, buffer)) {
            continue;
        }
        RunJournal j;
        std::string error;
        if (!ParseJournal(buffer, j, error)) {
            continue;
        }
        // The buffer may stop in the middle of the journal, so whatever entries were parsed from
        // it are incomplete and must not reach a caller.
        j.entries.clear();
        j.path = path;
        j.id = name.substr(0, name.size() - kJournalSuffix.size());
        out.push_back(std::move(j));
    }
    // Newest start first, with equal starts ordered by descending id so that the result is the
    // same each time. RunsOf passes this order on, NewestJournalOf takes the front as the newest,
    // and FindContinuer relies on it to end at the oldest match.
    std::sort(out.begin(), out.end(), [](const RunJournal& a, const RunJournal& b) {
        return a.startedNs != b.startedNs ? a.startedNs > b.startedNs : a.id > b.id;
    });
    return out;
}

std::vector<JournalSummary> ListJournals(const std::string& folder) {
    std::vector<JournalSummary> out;
    for (const RunJournal& header : ListJournalHeaders(folder)) {
        JournalSummary s;
        std::string error;
        // The header served only to find and order the journal; the operations are counted from a
        // second, full read. A journal that fails this read is dropped from the list.
        if (ReadJournal(header.path, s.journal, error)) {
            continue;
        }
        s.counts = CountOperations(s.journal);
        s.busy = platform::IsLockedByOther(header.path);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::string> RunsOf(const std::string& folder, const std::string& settingsPath) {
    std::vector<std::string> out;
    for (const RunJournal& header : ListJournalHeaders(folder)) {
        if (header.settingsPath == settingsPath) {
            out.push_back(header.path);
        }
    }
    return out;
}

// Leaves out untouched when it returns false. A journal without a path has no folder to search.
bool FindContinuer(const RunJournal& journal, RunJournal& out) {
    if (journal.path.empty()) {
        return false;
    }
    bool found = false;
    // Newest first: the last one found is the oldest.
    for (RunJournal& header : ListJournalHeaders(platform::ParentFolder(journal.path))) {
        if (header.settingsPath == journal.settingsPath &&
            std::find(header.continues.begin(), header.continues.end(), journal.id) !=
                header.continues.end()) {
            // Moving from the header is fine because the list is a temporary that lives only for
            // this loop. A later match overwrites an earlier one.
            out = std::move(header);
            found = true;
        }
    }
    return found;
}

namespace {

// The note naming a job's newest run: one small file per settings file, named by a hash of its
// path, holding the run's journal name and the path itself.
std::string NewestNotePath(const std::string& folder, const std::string& settingsPath) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : settingsPath) {
        // The cast matters where char is signed: a byte from 0x80 up would be sign-extended and
        // change the upper bits too, giving the same path another note name on another platform.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, ".newest-%016llx", static_cast<unsigned long long>(hash));
    return platform::JoinPath(folder, name);
}

}  // namespace

// The id goes in without the journal suffix, which NewestJournalOf adds again. The closing newline
// is part of what that function compares, so a note cut short is not accepted.
void NoteNewestJournal(const std::string& folder, const std::string& settingsPath,
                       const std::string& id) {
    const std::string note = NewestNotePath(folder, settingsPath);
    if (platform::WriteSmallFile(note, id + "\t" + settingsPath + "\n")) {
        // A note left naming an earlier run would hide this one: without a note, the headers of
        // every journal are read instead.
        platform::RemoveFile(AT_FDCWD, note.c_str());
    }
}

std::string NewestJournalOf(const std::string& folder, const std::string& settingsPath) {
    std::string note;
    if (!platform::ReadFileStart(NewestNotePath(folder, settingsPath), kHeaderRead, note)) {
        const std::size_t tab = note.find('\t');
        std::string_view time;
        int sequence = 0;
        // The whole path has to match, not just the hash in the note's name, so two settings files
        // with the same hash can't pick up each other's run. A path too long for the bytes read
        // also fails here and falls through to the headers.
        if (tab != std::string::npos &&
            note.compare(tab + 1, std::string::npos, settingsPath + "\n") == 0) {
            const std::string name = note.substr(0, tab) + std::string(kJournalSuffix);
            if (JournalNameTime(name, time, sequence)) {
                // The journal may be gone (a run that did nothing, or one pruned): then there is
                // nothing to continue, as that run had continued whatever came before it.
                return platform::JoinPath(folder, name);
            }
        }
    }
    // No note (journals of an earlier version, a job's first run, a note cut short): the headers
    // of every journal say.
    const std::vector<std::string> runs = RunsOf(folder, settingsPath);
    return runs.empty() ? std::string() : runs.front();
}

bool TailShowsCutShort(std::string_view tail) {
    if (tail.empty() || tail.back() == '\0' || tail.back() != '\n') {
        return true;  // never closed (its reserved room is still there), or a line cut short
    }
    tail.remove_suffix(1);
    // When the tail holds no other newline, the whole of it is taken as the last line. If that is
    // really the end of a longer line, its key is normally not recognised and the journal counts
    // as cut short.
    const std::size_t start = tail.rfind('\n');
    const std::string_view last = tail.substr(start == std::string_view::npos ? 0 : start + 1);
    RecordKind kind;
    if (!RecordKindOfKey(last.substr(0, last.find('\t')), kind)) {
        return true;
    }
    const RecordPart part = LayoutOf(kind).part;
    return part != RecordPart::kEnd && part != RecordPart::kUndo;
}

// A journal that can't be read is reported as not cut short.
bool JournalCutShort(const std::string& path) {
    constexpr std::size_t kTailRead = 512;
    std::string tail;
    return !platform::ReadFileEnd(path, kTailRead, tail) && TailShowsCutShort(tail);
}

// The scan starts after the first newline, since the tail may begin inside a line. Counters count
// only after an end line, and an undo record after the end makes the result false, though out may
// already be filled by then.
bool TailShowsEnd(std::string_view tail, JournalEnd& out) {
    bool ended = false;
    for (std::size_t at = tail.find('\n'); at != std::string_view::npos && at + 1 < tail.size();) {
        const std::size_t next = tail.find('\n', at + 1);
        const std::string_view line = tail.substr(at + 1, next - (at + 1));
        at = next;
        JournalRecord r;
        if (!DecodeRecord(line, r)) {
            // An undo line says that an undo began by its key alone.
            RecordKind kind;
            if (ended && RecordKindOfKey(line.substr(0, line.find('\t')), kind) &&
                LayoutOf(kind).part == RecordPart::kUndo) {
                return false;
            }
            continue;
        }
        if (r.kind == RecordKind::kEnded) {
            ended = true;
            // Assigning a fresh value also empties the counters, so those of an earlier end line
            // are not mixed with the last one's.
            out = JournalEnd{r.clock, {}};
        } else if (r.kind == RecordKind::kCounter && ended) {
            out.counters.push_back(JournalEnd::Counter{r.index, r.number});
        } else if (LayoutOf(r.kind).part == RecordPart::kUndo && ended) {
            return false;
        }
    }
    return ended;
}

std::string JournalNameStem(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Splits a name into its time and its number within that second: 20240131-101500-2 plus the suffix
// gives 20240131-101500 and 2, and without the -2 the number is 1. The time is a view into the
// caller's name and must not outlive it.
bool JournalNameTime(std::string_view name, std::string_view& time, int& sequence) {
    if (!name.ends_with(kJournalSuffix)) {
        return false;
    }
    name.remove_suffix(kJournalSuffix.size());
    auto digits = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (name[i] < '0' || name[i] > '9') {
                return false;
            }
        }
        return true;
    };
    if (name.size() < 15 || name[8] != '-' || !digits(0, 8) || !digits(9, 15)) {
        return false;
    }
    time = name.substr(0, 15);
    sequence = 1;
    if (name.size() == 15) {
        return true;
    }
    // -N for the second and later runs begun within that second.
    if (name[15] != '-' || name.size() < 17 || name.size() > 21 || !digits(16, name.size())) {
        return false;
    }
    sequence = 0;
    for (const char c : name.substr(16)) {
        sequence = sequence * 10 + (c - '0');
    }
    return true;
}

void PruneJournals(const std::string& folder, int64_t nowNs, const JournalKeeping& keeping) {
    const std::string marker = platform::JoinPath(folder, kPruneMarker);
    platform::FileStat pruned;
    const int64_t now = nowNs / 1000000000;
    // Prunes at most once an hour, going by the marker's time. A marker dated in the future, as
    // after the clock was set back, doesn't count, or it would hold pruning off until that time
    // came.
    if (!platform::StatEntry(marker, pruned) && pruned.updatedSeconds <= now &&
        now - pruned.updatedSeconds < 3600) {
        return;
    }
    std::vector<std::string> names;
    if (platform::ListNames(folder, names)) {
        return;
    }
    struct Named {
        std::string_view time;
        int sequence;
        const std::string* name;
    };
    // The entries point into names, which must stay unchanged until the loop at the end is done.
    std::vector<Named> journals;
    for (const std::string& name : names) {
        Named j{{}, 0, &name};
        if (JournalNameTime(name, j.time, j.sequence)) {
            journals.push_back(j);
        }
    }
    // No more journals than are kept in any case: nothing else needs looking at (a run's start).
    if (journals.size() <= keeping.keepNewest) {
        return;
    }
    // Marked before the deletions, so that runs starting meanwhile skip the work.
    platform::TouchFile(marker, now);
    // The fixed-width times sort correctly as text; the sequence is compared as a number, because
    // as text 10 would come before 2.
    std::sort(journals.begin(), journals.end(), [](const Named& a, const Named& b) {
        return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
    });
    uint64_t budget = keeping.maxBytes;
    uint64_t free = 0;
    if (!platform::FreeBytes(folder, free)) {
        // Dividing first keeps the product from overflowing, at the price of losing less than 100
        // bytes of free space to rounding.
        budget = std::min(budget, free / 100 * keeping.freePercent);
    }
    // Built by the same function in local time, so it can be compared with the names' times as
    // text.
    const std::string oldest =
        JournalNameStem(now - static_cast<int64_t>(keeping.maxAgeDays) * 86400);
    uint64_t total = 0;
    for (std::size_t i = 0; i < journals.size(); ++i) {
        const std::string path = platform::JoinPath(folder, *journals[i].name);
        platform::FileStat st;
        const uint64_t size = platform::StatEntry(path, st) ? 0 : st.size;
        // The newest keepNewest journals stay whatever their age or size. Beyond them, one that is
        // too old or would exceed the budget is deleted unless another process holds its lock.
        if (i >= keeping.keepNewest &&
            (journals[i].time < std::string_view(oldest) || total + size > budget) &&
            !platform::IsLockedByOther(path) && !platform::RemoveFile(AT_FDCWD, path.c_str())) {
            continue;
        }
        // Only journals that stay are counted, including locked ones and those that couldn't be
        // removed. With a budget of 100 and 80 in use, a journal of 30 goes, yet an older one of
        // 15 may still stay.
        total += size;
    }
}

}  // namespace pelkano
