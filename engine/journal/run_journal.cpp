// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/run_journal.h"

#include <algorithm>
#include <unordered_map>

#include "model/job_tables.h"
#include "platform/fs.h"
#include "platform/whole_file.h"

namespace pelkano {

namespace {

// Turns journal text into a RunJournal and draws results from it. ReadJournal loads the file and
// passes the text to ParseJournal, which feeds the whole lines after the magic line to
// JournalReader. An operation line adds an entry, and its outcome and hash lines find that entry
// again by sequence number, so they must come after it. PairDeletesWithCopies then links deletions
// to earlier copies of the same source, and CountOperations uses the pairs to tell finished moves
// from plain copies and deletions.
constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
// Far beyond any run: some 100 bytes a file.
constexpr std::size_t kJournalReadLimit = std::size_t{1} << 34;

// The placement that the next move or copy line belongs to (see JournalWriter::Placing).
struct PlacementState {
    // At -1 operations belong to no placement and the counter does not advance.
    int target = -1;
    int32_t counter = 0;
    bool fresh = false;  // a "place" line came since the last move or copy line
};

// Builds a RunJournal from its records, one line at a time.
class JournalReader {
  public:
    explicit JournalReader(RunJournal& out) : out_(out) {}

    // Adds one line; false (and nothing changed) for a line that does not parse or does not fit
    // what was read before it.
    bool AddLine(std::string_view line) {
        JournalRecord r;
        if (!DecodeRecord(line, r)) {
            return false;
        }
        switch (r.kind) {
            case RecordKind::kOperation:
                return AddOperation(r);
            case RecordKind::kDone:
            case RecordKind::kFailed:
                return AddOutcome(r);
            case RecordKind::kVerified:
                return AddVerified(r);
            case RecordKind::kRun:
                // ReadJournal later replaces this with the file's name, so the line's id stays
                // only when ParseJournal is called directly.
                out_.id = Unescaped(r.text);
                return true;
            case RecordKind::kSettings:
                out_.settingsPath = Unescaped(r.text);
                return true;
            case RecordKind::kStarted:
                out_.startedNs = r.clock;
                return true;
            case RecordKind::kMode:
                out_.copyMode = r.number;
                return true;
            case RecordKind::kTarget:
                out_.targets.push_back(JournalTarget{r.index, r.number, Unescaped(r.text)});
                return true;
            case RecordKind::kContinues:
                out_.continues.push_back(Unescaped(r.text));
                return true;
            case RecordKind::kRestored:
                // The target lines must have come first. An index that no target has changes
                // nothing, yet the line still counts as accepted.
                for (JournalTarget& t : out_.targets) {
                    if (t.index == r.index) {
                        t.restored = true;
                        t.restoredFrom = r.number;
                    }
                }
                return true;
            case RecordKind::kPlace:
                placing_ = PlacementState{r.index, r.number, true};
                return true;
            case RecordKind::kEnded:
                out_.ended = true;
                out_.endedNs = r.clock;
                return true;
            case RecordKind::kCounter:
                for (JournalTarget& t : out_.targets) {
                    if (t.index == r.index) {
                        t.afterKnown = true;
                        t.after = r.number;
                    }
                }
                return true;
            case RecordKind::kUndo:
                out_.undoStarted = true;
                return true;
            case RecordKind::kUndone:
                out_.undone = true;
                out_.undoneNs = r.clock;
                return true;
        }
        return false;
    }

  private:
    bool AddOperation(const JournalRecord& r) {
        const uint64_t seq = r.seq;
        // Numbers are handed out in order, so an index by number stays as long as the list.
        if (seq == 0 || seq > out_.entries.size() + 1'000'000) {
            return false;
        }
        if (bySeq_.size() <= seq) {
            bySeq_.resize(seq + 1, kNoEntry);
        }
        // A number seen twice keeps its first entry, so outcome lines stay tied to one operation.
        if (bySeq_[seq] != kNoEntry) {
            return false;
        }
        JournalEntry e;
        e.seq = seq;
        e.op = r.op;
        e.source = Unescaped(r.text);
        e.destination = Unescaped(r.destination);
        e.beganNs = r.clock;
        e.stampKnown = r.stampKnown;
        e.stamp = r.stamp;
        if (r.op == JournalOp::kMove || r.op == JournalOp::kCopy) {
            // A place line with target 2 and counter 7 gives 7 to the first move or copy after it,
            // then 8 and 9 to the next two without further place lines.
            if (!placing_.fresh && placing_.target >= 0) {
                placing_.counter =
                    static_cast<int32_t>(static_cast<uint32_t>(placing_.counter) + 1u);
            }
            placing_.fresh = false;
            e.target = placing_.target;
            e.counter = placing_.counter;
        }
        // Taken before the push, when the list's size is still the new entry's index.
        bySeq_[seq] = out_.entries.size();
        out_.entries.push_back(std::move(e));
        return true;
    }

    // A verified copy's hash follows its outcome line.
    bool AddVerified(const JournalRecord& r) {
        if (r.seq >= bySeq_.size() || bySeq_[r.seq] == kNoEntry) {
            return false;
        }
        JournalEntry& e = out_.entries[bySeq_[r.seq]];
        if (e.outcome != OpOutcome::kDone || !e.verifiedHash.empty()) {
            return false;
        }
        e.verifiedHash = Unescaped(r.text);
        return true;
    }

    bool AddOutcome(const JournalRecord& r) {
        if (r.seq >= bySeq_.size() || bySeq_[r.seq] == kNoEntry) {
            return false;
        }
        JournalEntry& e = out_.entries[bySeq_[r.seq]];
        // The first outcome stands; a second one for the same number is refused.
        if (e.outcome != OpOutcome::kUnknown) {
            return false;
        }
        if (r.kind == RecordKind::kFailed) {
            e.outcome = OpOutcome::kFailed;
            e.failure = Unescaped(r.text);
            return true;
        }
        if (r.op == JournalOp::kTrash && e.op != JournalOp::kTrash) {
            return false;  // only a trash operation names an entry
        }
        e.outcome = OpOutcome::kDone;
        e.doneNs = r.clock;
        e.placedKnown = r.stampKnown;
        e.placed = r.stamp;
        e.trashEntry = Unescaped(r.text);
        return true;
    }

    RunJournal& out_;
    std::vector<std::size_t> bySeq_;
    PlacementState placing_;
};

}  // namespace

FileStamp StampOf(const platform::FileStat& st) {
    return FileStamp{st.size, st.updatedSeconds, st.updatedNanoseconds};
}

bool ParseJournal(std::string_view text, RunJournal& out, std::string& error) {
    out = RunJournal{};
    const std::size_t zero = text.find('\0');
    // The text ends at the first zero byte, so space reserved for later lines but never filled is
    // not parsed.
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    std::size_t at = 0;
    bool first = true;
    JournalReader reader(out);
    // Two lines per operation at most (the header's few lines aside): no entry is ever moved.
    out.entries.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) / 2 +
                        1);
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            break;  // torn: the run ended in the middle of this line
        }
        const std::string_view line = text.substr(at, end - at);
        if (first) {
            if (line != kJournalMagic) {
                error = "not a journal";
                return false;
            }
            first = false;
        } else {
            // The result is ignored on purpose: a line that cannot be used is skipped and those
            // after it are still read.
            reader.AddLine(line);
        }
        at = end + 1;
        // Counts whole lines, skipped ones included. With 120 bytes of whole lines and 15 of a
        // torn one, it stays at 120.
        out.validLength = at;
    }
    // No line break was met, so even a torn magic line counts as empty.
    if (first) {
        error = "empty";
        return false;
    }
    return true;
}

std::error_code ReadJournal(const std::string& path, RunJournal& out, std::string& error) {
    std::string text;
    platform::FileStat st;
    // The size only saves reallocations; a failed look is passed over, and the read below reports
    // the error.
    if (!platform::StatEntry(path, st)) {
        text.reserve(static_cast<std::size_t>(st.size) + 1);
    }
    if (auto ec = platform::ReadWholeFile(path, text, kJournalReadLimit)) {
        error = ec.message();
        return ec;
    }
    if (!ParseJournal(text, out, error)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Set after parsing, because ParseJournal starts by resetting out.
    out.path = path;
    std::string name = platform::NameOf(path);
    if (name.size() > kJournalSuffix.size() &&
        name.compare(name.size() - kJournalSuffix.size(), kJournalSuffix.size(), kJournalSuffix) ==
            0) {
        name.resize(name.size() - kJournalSuffix.size());
    }
    out.id = name;
    return {};
}

// Gives one element per entry: the index of the copy a deletion completes, or -1. For a done copy
// of A followed by two deletions of A, the result is -1, 0, -1, since a copy is used up by its
// first deletion.
std::vector<int64_t> PairDeletesWithCopies(const RunJournal& journal) {
    std::vector<int64_t> pair(journal.entries.size(), -1);
    std::unordered_map<std::string_view, std::size_t> lastCopy;
    for (std::size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry& e = journal.entries[i];
        if (e.op == JournalOp::kCopy && e.outcome == OpOutcome::kDone) {
            // A later copy of the same source replaces the earlier one, so a deletion pairs with
            // the nearest copy before it.
            lastCopy[e.source] = i;
        } else if (e.op == JournalOp::kDelete) {
            const auto found = lastCopy.find(e.source);
            if (found != lastCopy.end()) {
                pair[i] = static_cast<int64_t>(found->second);
                lastCopy.erase(found);
            }
        } else if (e.op == JournalOp::kMove && e.outcome == OpOutcome::kDone) {
            // Once the source has been moved away, a later deletion at that path concerns another
            // file.
            lastCopy.erase(e.source);
        }
    }
    return pair;
}

// A copy and the done deletion of its source count once, at the deletion: as moved in
// kCopyModeMove, otherwise as copiedDeleted. The first pass marks such copies so that the second
// does not count them as copied too. Failed operations appear in no count.
JournalCounts CountOperations(const RunJournal& journal) {
    JournalCounts c;
    const std::vector<int64_t> pair = PairDeletesWithCopies(journal);
    std::vector<bool> completesCopy(journal.entries.size(), false);
    for (std::size_t i = 0; i < pair.size(); ++i) {
        if (pair[i] >= 0 && journal.entries[i].outcome == OpOutcome::kDone) {
            completesCopy[static_cast<std::size_t>(pair[i])] = true;
        }
    }
    for (std::size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry& e = journal.entries[i];
        if (e.outcome == OpOutcome::kUnknown) {
            ++c.unconfirmed;
            continue;
        }
        if (e.outcome != OpOutcome::kDone) {
            continue;
        }
        switch (e.op) {
            case JournalOp::kMove:
                ++c.moved;
                break;
            case JournalOp::kCopy:
                if (!completesCopy[i]) {
                    ++c.copied;
                }
                break;
            case JournalOp::kDelete:
                if (pair[i] < 0) {
                    ++c.deleted;
                } else if (journal.copyMode == kCopyModeMove) {
                    ++c.moved;
                } else {
                    ++c.copiedDeleted;
                }
                break;
            case JournalOp::kTrash:
                ++c.trashed;
                break;
            case JournalOp::kMakeFolder:
                ++c.foldersMade;
                break;
            case JournalOp::kRemoveFolder:
                ++c.foldersRemoved;
                break;
        }
    }
    return c;
}

}  // namespace pelkano
