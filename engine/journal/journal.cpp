// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include <fcntl.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/settings_folder.h"
#include "platform/whole_file.h"

namespace pelkano {

namespace {

// ParseJournal compares the first complete line with this text byte for byte, the trailing 1
// included; any other first line refuses the whole file as "not a journal", whereas a bad line
// further down costs only that line.
constexpr std::string_view kMagic = "pelkano-journal\t1";
// Stands in the index by number for a number no operation line has used. It is the largest size_t,
// so it cannot be the position of a real entry.
constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
// Far beyond any run: some 100 bytes a file.
constexpr std::size_t kJournalReadLimit = std::size_t{1} << 34;
// Enough for the lines a list of runs needs: the name, the settings file and the start.
constexpr std::size_t kHeaderRead = 4096;
// Room kept for an outcome line beyond its fixed part (a trash entry's path).
constexpr std::size_t kOutcomeRoom = 64 + kPathCapacity * 2;

// These words are what stands in the journal files, and OpFromName compares against them when
// reading. Changing one makes the operation lines of journals already written fail to parse.
const char* OpName(JournalOp op) {
    switch (op) {
        case JournalOp::kMove:
            return "move";
        case JournalOp::kCopy:
            return "copy";
        case JournalOp::kDelete:
            return "delete";
        case JournalOp::kTrash:
            return "trash";
        case JournalOp::kMakeFolder:
            return "mkdir";
        case JournalOp::kRemoveFolder:
            return "rmdir";
    }
    return "?";
}

// Tries each operation's own word from OpName, so writing and reading share one spelling. A new
// operation has to be added to this list as well as to OpName, or its lines are written but
// refused when read. On false, op is left as it was.
bool OpFromName(std::string_view name, JournalOp& op) {
    static constexpr JournalOp kAll[] = {JournalOp::kMove,       JournalOp::kCopy,
                                         JournalOp::kDelete,     JournalOp::kTrash,
                                         JournalOp::kMakeFolder, JournalOp::kRemoveFolder};
    for (JournalOp candidate : kAll) {
        if (name == OpName(candidate)) {
            op = candidate;
            return true;
        }
    }
    return false;
}

// Folder operations carry no size and last-write time. Begin leaves the stamp out for them and
// ParseLine refuses a line that has one, so both sides must agree on this test.
bool HasFiles(JournalOp op) {
    return op != JournalOp::kMakeFolder && op != JournalOp::kRemoveFolder;
}

void AppendNumber(std::string& out, int64_t value) {
    // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room
    // and its error needs no check.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

void AppendStamp(std::string& out, const FileStamp& s) {
    // The nanoseconds are padded to nine digits because ParseTime accepts no other length: 5 ns
    // after second 12 is written "12.000000005". The longest possible text is 52 characters, so
    // nothing is cut and n is the true length.
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%" PRIu64 "\t%" PRId64 ".%09" PRIu32, s.size,
                                s.seconds, s.nanoseconds);
    out.append(text, static_cast<std::size_t>(n));
}

// The whole field has to be the number: "12x", an empty field or a value too large for T gives
// false. On false, out may already have been written ("12x" leaves 12 in it), so a caller must not
// use it then.
template <typename T>
bool ParseInteger(std::string_view text, T& out) {
    if (text.empty()) {
        return false;
    }
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Exactly nine digits must follow the dot. A shorter fraction would be misread, since the digits
// are taken as a plain count of nanoseconds: "12.5" would mean 5 ns instead of half a second.
bool ParseTime(std::string_view text, int64_t& seconds, uint32_t& nanoseconds) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9) {
        return false;
    }
    return ParseInteger(text.substr(0, dot), seconds) &&
           ParseInteger(text.substr(dot + 1), nanoseconds);
}

bool ParseStamp(std::string_view size, std::string_view time, FileStamp& out) {
    return ParseInteger(size, out.size) && ParseTime(time, out.seconds, out.nanoseconds);
}

// The tab-separated fields of a line; a line with more than kMaxFields fields does not parse.
constexpr std::size_t kMaxFields = 8;
struct Fields {
    std::array<std::string_view, kMaxFields> at;
    std::size_t count = 0;
    std::size_t size() const { return count; }
    std::string_view operator[](std::size_t i) const { return at[i]; }
};

// The fields are views into line, so they hold only as long as its text does. Empty fields count:
// "a", tab, tab, "b" gives three. The longest line written, a copy with its stamp, has seven
// fields, one below the limit.
bool SplitTabs(std::string_view line, Fields& f) {
    f.count = 0;
    std::size_t start = 0;
    for (;;) {
        if (f.count == kMaxFields) {
            return false;
        }
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            f.at[f.count++] = line.substr(start);
            return true;
        }
        f.at[f.count++] = line.substr(start, tab - start);
        start = tab + 1;
    }
}

// The placement that the next move or copy line belongs to (see JournalWriter::Placing).
struct PlacementState {
    // -1 stands for a file placed outside any target. It is also the state before the first
    // "place" line, so moves and copies without one in front of them are read as belonging to no
    // target.
    int target = -1;
    int32_t counter = 0;
    bool fresh = false;  // a "place" line came since the last move or copy line
};

// One line of a journal into out. False for a line that does not parse.
bool ParseLine(std::string_view line, RunJournal& out, std::vector<std::size_t>& bySeq,
               PlacementState& placing) {
    Fields f;
    if (!SplitTabs(line, f)) {
        return false;
    }
    uint64_t seq = 0;
    // A line that starts with a number is about an operation; the rest start with a keyword. The
    // second field then tells the two kinds of numbered lines apart: an operation's word begins
    // one, "done" or "failed" gives the outcome of one begun earlier.
    if (ParseInteger(f[0], seq)) {
        if (f.size() < 3) {
            return false;
        }
        JournalOp op;
        if (OpFromName(f[1], op)) {
            JournalEntry e;
            e.seq = seq;
            e.op = op;
            e.source = Unescaped(f[2]);
            std::size_t at = 3;
            if (op == JournalOp::kMove || op == JournalOp::kCopy) {
                if (f.size() < 5) {
                    return false;
                }
                e.destination = Unescaped(f[at++]);
            }
            // at walks over the fields because their places shift: a move has source, destination
            // and time in fields 2, 3 and 4, a delete has source and time in 2 and 3. From here on
            // it points just past the time, where the optional stamp starts.
            if (at >= f.size() || !ParseInteger(f[at++], e.beganNs)) {
                return false;
            }
            if (f.size() == at + 2 && HasFiles(op)) {
                if (!ParseStamp(f[at], f[at + 1], e.stamp)) {
                    return false;
                }
                e.stampKnown = true;
            } else if (f.size() != at) {
                return false;
            }
            // Numbers are handed out in order, so an index by number stays as long as the list.
            if (seq == 0 || seq > out.entries.size() + 1'000'000) {
                // The number comes from the file, and the index below is resized to it: without
                // this bound one damaged line could ask for an enormous amount of memory. With 10
                // entries read, 1000010 is still taken and 1000011 is refused. Gaps within the
                // bound are allowed.
                return false;
            }
            if (bySeq.size() <= seq) {
                bySeq.resize(seq + 1, kNoEntry);
            }
            // A number begins one operation. A second line that begins the same number is refused
            // and the first stands, so that an outcome line has one entry it can mean.
            if (bySeq[seq] != kNoEntry) {
                return false;
            }
            if (op == JournalOp::kMove || op == JournalOp::kCopy) {
                // The reading half of the rule in JournalWriter::Begin: without a new "place"
                // line, the next file of the same target took the next counter. After a "place"
                // line with target 2 and counter 7, three moves get 7, 8 and 9. Outside a target
                // the counter does not advance.
                if (!placing.fresh && placing.target >= 0) {
                    // Added as unsigned, so that a counter of INT32_MAX read from the file wraps
                    // round instead of overflowing a signed number, which would be undefined.
                    placing.counter =
                        static_cast<int32_t>(static_cast<uint32_t>(placing.counter) + 1u);
                }
                placing.fresh = false;
                e.target = placing.target;
                e.counter = placing.counter;
            }
            bySeq[seq] = out.entries.size();
            out.entries.push_back(std::move(e));
            return true;
        }
        // An outcome needs its operation's line before it. The size is tested first, since the
        // number may lie beyond the index.
        if (seq >= bySeq.size() || bySeq[seq] == kNoEntry) {
            return false;
        }
        JournalEntry& e = out.entries[bySeq[seq]];
        // The first outcome stands; a second one for the same number is refused.
        if (e.outcome != OpOutcome::kUnknown) {
            return false;
        }
        if (f[1] == "failed") {
            e.outcome = OpOutcome::kFailed;
            e.failure = Unescaped(f[2]);
            return true;
        }
        if (f[1] != "done" || !ParseInteger(f[2], e.doneNs)) {
            return false;
        }
        // The number of fields tells the forms of a "done" line apart: five carry the size and
        // time of the file as placed, four are taken only for a trash operation and carry its
        // trash entry, three carry nothing more.
        if (f.size() == 5) {
            if (!ParseStamp(f[3], f[4], e.placed)) {
                return false;
            }
            e.placedKnown = true;
        } else if (f.size() == 4 && e.op == JournalOp::kTrash) {
            e.trashEntry = Unescaped(f[3]);
        } else if (f.size() != 3) {
            return false;
        }
        // Set last, so that a "done" line whose further fields do not parse leaves the operation
        // without an outcome instead of half filled in and counted as done.
        e.outcome = OpOutcome::kDone;
        return true;
    }
    const std::string_view key = f[0];
    if (key == "run" && f.size() == 2) {
        out.id = Unescaped(f[1]);
    } else if (key == "settings" && f.size() == 2) {
        out.settingsPath = Unescaped(f[1]);
    } else if (key == "started" && f.size() >= 2) {
        // Further fields are let through unread: TimeField adds the local time as text after the
        // number, and only the number is used.
        return ParseInteger(f[1], out.startedNs);
    } else if (key == "mode" && f.size() >= 2) {
        return ParseInteger(f[1], out.copyMode);
    } else if (key == "target" && f.size() == 4) {
        JournalTarget t;
        if (!ParseInteger(f[1], t.index) || !ParseInteger(f[2], t.before)) {
            return false;
        }
        t.folder = Unescaped(f[3]);
        out.targets.push_back(std::move(t));
    } else if (key == "ended" && f.size() >= 2) {
        out.ended = ParseInteger(f[1], out.endedNs);
        return out.ended;
    } else if (key == "counter" && f.size() == 3) {
        int index = 0;
        int32_t after = 0;
        if (!ParseInteger(f[1], index) || !ParseInteger(f[2], after)) {
            return false;
        }
        // Matched by the index written in the "target" line, not by position in the list. With
        // "target 0 5" in the header and "counter 0 9" at the end, target 0 gets before 5 and
        // after 9. An index without a "target" line before it changes nothing, yet the line counts
        // as parsed.
        for (JournalTarget& t : out.targets) {
            if (t.index == index) {
                t.afterKnown = true;
                t.after = after;
            }
        }
    } else if (key == "place" && f.size() == 3) {
        int target = 0;
        int32_t counter = 0;
        if (!ParseInteger(f[1], target) || !ParseInteger(f[2], counter) || target < -1) {
            return false;
        }
        // Replaces whatever was counted on so far. The fresh mark makes the next move or copy take
        // this counter as it is, not one higher.
        placing = PlacementState{target, counter, true};
    } else if (key == "continues" && f.size() == 2) {
        out.continues.push_back(Unescaped(f[1]));
    } else if (key == "undo" && f.size() >= 2) {
        out.undoStarted = true;
    } else if (key == "undone" && f.size() >= 2) {
        out.undone = ParseInteger(f[1], out.undoneNs);
        return out.undone;
    } else {
        return false;
    }
    return true;
}

std::string TimeField(int64_t ns) {
    std::string out;
    AppendNumber(out, ns);
    out.push_back('\t');
    out.append(platform::LocalTimeText(ns / 1000000000));
    return out;
}

class JournalErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "journal"; }
    std::string message(int ev) const override {
        return "cannot write the journal: " + std::generic_category().message(ev);
    }
};

// Keeps the number and swaps the category, so that a caller can tell a journal that cannot be
// written from a file operation that failed. The result no longer compares equal to std::errc
// values, so such comparisons have to come before this call, as in Create.
std::error_code JournalError(std::error_code ec) {
    return {ec.value(), JournalCategory()};
}

}  // namespace

FileStamp StampOf(const platform::FileStat& st) {
    return FileStamp{st.size, st.updatedSeconds, st.updatedNanoseconds};
}

const std::error_category& JournalCategory() {
    // Error categories are compared by address, so there has to be a single object, shared by each
    // error made here.
    static const JournalErrorCategory category;
    return category;
}

// Tabs separate fields and line feeds end records, so a file name that contains them has to be
// changed or it would break its line apart. The part before the first special character is
// appended in one go, which for most names is all of it. The text grows to twice its length at
// most.
void AppendEscaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    while (plain < text.size() && text[plain] != '\\' && text[plain] != '\t' &&
           text[plain] != '\n' && text[plain] != '\r') {
        ++plain;
    }
    out.append(text.substr(0, plain));
    for (char c : text.substr(plain)) {
        switch (c) {
            case '\\':
                out.append("\\\\");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            default:
                out.push_back(c);
        }
    }
}

// Undoes AppendEscaped. A backslash before any character other than t, n or r gives that
// character, which covers the doubled backslash; a single backslash at the very end is kept as it
// is.
std::string Unescaped(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Reads as much as can be read: lines that do not parse are skipped and the result is still true.
// False comes only when there is no complete first line or when it is the wrong one. Whatever out
// held before is dropped first.
bool ParseJournal(std::string_view text, RunJournal& out, std::string& error) {
    out = RunJournal{};
    // A journal that was not closed still has its reserved room of zero bytes behind the last
    // record, so the text ends at the first one. No record is lost by this, as a path cannot
    // contain a zero byte.
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    std::size_t at = 0;
    bool first = true;
    std::vector<std::size_t> bySeq;
    PlacementState placing;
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
            if (line != kMagic) {
                error = "not a journal";
                return false;
            }
            first = false;
        } else {
            ParseLine(line, out, bySeq, placing);
        }
        at = end + 1;
        // The length up to the end of the last complete line, whether or not that line parsed. A
        // line cut short at the end and the reserved room lie beyond it.
        out.validLength = at;
    }
    if (first) {
        error = "empty";
        return false;
    }
    return true;
}

// On failure both a non-zero code and a text in error are set; a file that was read but is no
// journal gives invalid_argument. The path is filled in only on success.
std::error_code ReadJournal(const std::string& path, RunJournal& out, std::string& error) {
    std::string text;
    platform::FileStat st;
    // The platform calls here return an error code, so "!" means success. The size merely saves
    // the string from growing step by step: when it cannot be had, the read below reports the real
    // error.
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
    out.path = path;
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > kJournalSuffix.size() &&
        name.compare(name.size() - kJournalSuffix.size(), kJournalSuffix.size(), kJournalSuffix) ==
            0) {
        name.resize(name.size() - kJournalSuffix.size());
    }
    // The file's name without its suffix replaces the id read from the "run" line, so a renamed
    // journal goes by its new name, as it does in ListJournalHeaders.
    out.id = name;
    return {};
}

// Gives for each entry the index of the completed copy that a deletion finishes, or -1. Copy a,
// copy b, delete a gives -1, -1, 0. The deletion is paired whatever its own outcome, so a caller
// that needs it done has to check that, as CountOperations does.
std::vector<int64_t> PairDeletesWithCopies(const RunJournal& journal) {
    std::vector<int64_t> pair(journal.entries.size(), -1);
    std::unordered_map<std::string_view, std::size_t> lastCopy;
    for (std::size_t i = 0; i < journal.entries.size(); ++i) {
        const JournalEntry& e = journal.entries[i];
        if (e.op == JournalOp::kCopy && e.outcome == OpOutcome::kDone) {
            // A later copy of the same source takes the earlier one's place, so a deletion pairs
            // with the nearest copy before it.
            lastCopy[e.source] = i;
        } else if (e.op == JournalOp::kDelete) {
            const auto found = lastCopy.find(e.source);
            if (found != lastCopy.end()) {
                pair[i] = static_cast<int64_t>(found->second);
                // A copy is used up by one deletion: a second deletion of the same path is about
                // another file or another try, and stays unpaired unless a new copy came between.
                lastCopy.erase(found);
            }
        } else if (e.op == JournalOp::kMove && e.outcome == OpOutcome::kDone) {
            // The file has left this path, so a file deleted there later is not the one that was
            // copied.
            lastCopy.erase(e.source);
        }
    }
    return pair;
}

// A copy and the completed deletion of its source count as one file, under the deletion. In move
// mode, copy a and delete a both done give moved 1 and copied 0; if the deletion failed, the copy
// alone counts and copied is 1. Failed operations are counted nowhere.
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
                // Without a copy it is a deletion in its own right. With one, the run's mode
                // decides whether the pair was a move across file systems or a copy then delete.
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

// Empty when there is no state directory; JournalWriter::Create turns that into an error instead
// of writing somewhere else.
std::string JournalFolder() {
    const std::string state = platform::StateDirectory();
    if (state.empty()) {
        return {};
    }
    return platform::JoinPath(state, "pelkano/journal");
}

// RunsOf compares this path as plain text, so links are resolved first: a settings folder reached
// by two routes has to give one and the same path, or its runs would not be found together. A
// folder that cannot be resolved is used as given.
std::string JournalSettingsPath(const std::string& dir) {
    std::string real;
    if (platform::RealPath(dir, real)) {
        real = dir;
    }
    return platform::JoinPath(real, "Pelkano.ini");
}

namespace {

bool IsJournalName(const std::string& name) {
    return name.size() > kJournalSuffix.size() &&
           name.compare(name.size() - kJournalSuffix.size(), kJournalSuffix.size(),
                        kJournalSuffix) == 0;
}

}  // namespace

// Reads just the start of each journal, so that a folder of large ones is listed quickly. Files
// that cannot be read or are not journals are left out without an error, and the list is newest
// first, which RunsOf and NewestJournalOf rely on.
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
        // The start of the file may hold the first few operations. They are dropped, since a part
        // of the list could be mistaken for all of it.
        j.entries.clear();
        j.path = path;
        j.id = name.substr(0, name.size() - kJournalSuffix.size());
        out.push_back(std::move(j));
    }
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
        if (ReadJournal(header.path, s.journal, error)) {
            continue;
        }
        s.counts = CountOperations(s.journal);
        // A lock held by another means that the journal is still in use, so operations without an
        // outcome may simply be under way.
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

std::string NewestJournalOf(const std::string& folder, const std::string& settingsPath) {
    const std::vector<std::string> runs = RunsOf(folder, settingsPath);
    return runs.empty() ? std::string() : runs.front();
}

// Looks at the key of the last complete line. An end such as "counter", tab, "0", tab, "9" and a
// line feed shows a closed journal; an end with an operation or a header line shows a run that
// stopped before Finish.
bool TailShowsCutShort(std::string_view tail) {
    if (tail.empty() || tail.back() == '\0' || tail.back() != '\n') {
        return true;  // never closed (its reserved room is still there), or a line cut short
    }
    tail.remove_suffix(1);
    const std::size_t start = tail.rfind('\n');
    // Without a line feed in what is left, the tail is a single line or the end of a long one, and
    // it is judged as a whole.
    const std::string_view last = tail.substr(start == std::string_view::npos ? 0 : start + 1);
    const std::string_view key = last.substr(0, last.find('\t'));
    // Finish writes "ended" and then a counter line per target, so either can be the last; the two
    // undo keys can only follow a run that is over. A new kind of line that may close a journal
    // has to be added here, or each journal ending in it would look cut short.
    return key != "ended" && key != "counter" && key != "undo" && key != "undone";
}

bool JournalCutShort(const std::string& path) {
    constexpr std::size_t kTailRead = 512;
    std::string tail;
    // A journal that cannot be read counts as not cut short.
    return !platform::ReadFileEnd(path, kTailRead, tail) && TailShowsCutShort(tail);
}

namespace {

// The local time at seconds as a journal's name gives it, "20250314-101500".
std::string JournalTimeText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

// Splits a journal's name into its start time and its number within that second:
// "20250314-101500-2" plus the suffix gives "20250314-101500" and 2, and without the last part the
// number is 1. time is a view into name, so the caller's string has to outlive it.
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
    // The length is tested first, since the checks after it read fixed positions up to the
    // fifteenth character.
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
    // At most five digits get here because of the length check above, so the sum cannot overflow
    // an int.
    sequence = 0;
    for (const char c : name.substr(16)) {
        sequence = sequence * 10 + (c - '0');
    }
    return true;
}

// Works from the newest journal to the oldest by the time in their names, without opening one to
// read it. The newest keepNewest stay in any case; of the others, those too old or beyond the
// space allowed are removed, unless they are locked.
void PruneJournals(const std::string& folder, int64_t nowNs, const JournalKeeping& keeping) {
    const std::string marker = platform::JoinPath(folder, kPruneMarker);
    platform::FileStat pruned;
    const int64_t now = nowNs / 1000000000;
    // At most one pass an hour: with the marker touched 3599 seconds ago nothing is done, at 3600
    // it goes ahead. A marker dated in the future, as after the clock was set back, does not hold
    // the pass up.
    if (!platform::StatEntry(marker, pruned) && pruned.updatedSeconds <= now &&
        now - pruned.updatedSeconds < 3600) {
        return;
    }
    std::vector<std::string> names;
    if (platform::ListNames(folder, names)) {
        return;
    }
    // The time and the name refer to strings in names, which therefore must not change while this
    // list is in use.
    struct Named {
        std::string_view time;
        int sequence;
        const std::string* name;
    };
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
    // Touched before the removals, so that another run starting meanwhile finds the marker fresh
    // and does not prune as well.
    platform::TouchFile(marker, now);
    std::sort(journals.begin(), journals.end(), [](const Named& a, const Named& b) {
        return a.time != b.time ? a.time > b.time : a.sequence > b.sequence;
    });
    uint64_t budget = keeping.maxBytes;
    uint64_t free = 0;
    if (!platform::FreeBytes(folder, free)) {
        // The smaller of the fixed limit and a share of the free space. Dividing first keeps the
        // product from overflowing: 10000 bytes free at 5 percent give 500. When the free space is
        // unknown, the fixed limit stands alone.
        budget = std::min(budget, free / 100 * keeping.freePercent);
    }
    // Written in the form the names use, whose fixed width makes comparing the texts the same as
    // comparing the times.
    const std::string oldest =
        JournalTimeText(now - static_cast<int64_t>(keeping.maxAgeDays) * 86400);
    uint64_t total = 0;
    for (std::size_t i = 0; i < journals.size(); ++i) {
        const std::string path = platform::JoinPath(folder, *journals[i].name);
        platform::FileStat st;
        const uint64_t size = platform::StatEntry(path, st) ? 0 : st.size;
        // total holds the journals kept so far. With a budget of 100 and 60 kept, one of 50 bytes
        // goes, and an older one of 30 may still stay. The order matters: the removal is tried
        // last, after the age, space and lock tests, and a journal that cannot be removed is
        // counted as kept.
        if (i >= keeping.keepNewest &&
            (journals[i].time < std::string_view(oldest) || total + size > budget) &&
            !platform::IsLockedByOther(path) && !platform::RemoveFile(AT_FDCWD, path.c_str())) {
            continue;
        }
        total += size;
    }
}

// Writes the header in one append, from the counters as they are now, so it has to run before the
// first file is placed. out is set only when all of it succeeded.
std::error_code JournalWriter::Create(const std::string& folder, const std::string& settingsPath,
                                      const JobTables& tables, CopyMode copyMode, int64_t nowNs,
                                      std::unique_ptr<JournalWriter>& out,
                                      const std::vector<std::string>& continues) {
    if (folder.empty()) {
        return JournalError(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (auto ec = platform::MakeDirectories(folder, 0700)) {
        return JournalError(ec);
    }
    auto writer = std::unique_ptr<JournalWriter>(new JournalWriter());
    const std::string stem = JournalTimeText(nowNs / 1000000000);
    // Runs that start within the same second take the names stem, stem-2, stem-3 and so on.
    // Creating the file is itself the test whether the name is free, so two runs cannot both take
    // it. Any error but a taken name ends the search at once, as does the thousandth name.
    for (int n = 1;; ++n) {
        writer->id_ = stem;
        if (n > 1) {
            writer->id_ += "-" + std::to_string(n);
        }
        writer->path_ = platform::JoinPath(folder, writer->id_ + std::string(kJournalSuffix));
        const std::error_code ec = writer->file_.Create(writer->path_);
        if (!ec) {
            break;
        }
        if (ec != std::errc::file_exists || n >= 1000) {
            return JournalError(ec);
        }
    }
    std::string header(kMagic);
    // Each piece starts with the line feed that ends the line before it, and the last line gets
    // its own at the end. Without that one, ParseJournal would take the last header line for one
    // cut short.
    header.append("\nrun\t");
    AppendEscaped(header, writer->id_);
    header.append("\nsettings\t");
    AppendEscaped(header, settingsPath);
    header.append("\nstarted\t" + TimeField(nowNs));
    const int32_t mode = copyMode;
    header.append("\nmode\t");
    AppendNumber(header, mode);
    header.append(mode == kCopyModeMove         ? "\tmove"
                  : mode == kCopyModeCopyDelete ? "\tcopy+delete"
                                                : "\tcopy");
    for (std::size_t i = 0; i < tables.targets().size(); ++i) {
        const Target& t = tables.targets()[i];
        // Kept for Finish, which compares it with the counters at the end to see whether the run
        // used any.
        writer->countersAtStart_.push_back(t.counter);
        header.append("\ntarget\t");
        AppendNumber(header, static_cast<int64_t>(i));
        header.push_back('\t');
        AppendNumber(header, t.counter);
        header.push_back('\t');
        AppendEscaped(header, t.folder);
    }
    writer->continuing_ = !continues.empty();
    for (const std::string& id : continues) {
        header.append("\ncontinues\t");
        AppendEscaped(header, id);
    }
    header.push_back('\n');
    if (auto ec = writer->file_.Append(header)) {
        return JournalError(ec);
    }
    out = std::move(writer);
    return {};
}

// Keeps the first error and goes on. Outcome lines have no caller to hand an error to, so it
// surfaces in what Finish returns.
void JournalWriter::Write(std::string_view line) {
    if (auto ec = file_.Append(line); ec && !status_) {
        status_ = JournalError(ec);
    }
}

std::error_code JournalWriter::Begin(JournalOp op, std::string_view source,
                                     std::string_view destination, const FileStamp* stamp,
                                     uint64_t& seq) {
    return Begin(op, source, {}, destination, stamp, seq);
}

// Must succeed before the operation is carried out: a killed run can then leave a record without
// an outcome, but no operation without a record. The number is used up even when writing fails,
// which leaves a gap the reader accepts.
std::error_code JournalWriter::Begin(JournalOp op, std::string_view folder, std::string_view name,
                                     std::string_view destination, const FileStamp* stamp,
                                     uint64_t& seq) {
    seq = nextSeq_++;
    line_.clear();
    if (op == JournalOp::kMove || op == JournalOp::kCopy) {
        // The writing half of the counter rule in ParseLine. With target 2 and counter 7 recorded,
        // target 2 and counter 8 need no line, while counter 10 or another target gets a "place"
        // line. Changing one side without the other would give files wrong counters when read.
        const bool implied = placingTarget_ >= 0 ? placingTarget_ == recordedTarget_ &&
                                                       placingCounter_ == recordedCounter_ + 1
                                                 : recordedTarget_ == -1;
        if (!implied) {
            line_.append("place\t");
            AppendNumber(line_, placingTarget_);
            line_.push_back('\t');
            AppendNumber(line_, placingCounter_);
            line_.push_back('\n');
        }
        // Updated even when no "place" line was needed, since the reader advances its counter with
        // each move or copy too.
        recordedTarget_ = placingTarget_;
        recordedCounter_ = placingCounter_;
    }
    AppendNumber(line_, static_cast<int64_t>(seq));
    line_.push_back('\t');
    line_.append(OpName(op));
    line_.push_back('\t');
    AppendEscaped(line_, folder);
    if (!name.empty()) {
        if (folder.empty() || folder.back() != '/') {
            line_.push_back('/');
        }
        AppendEscaped(line_, name);
    }
    if (op == JournalOp::kMove || op == JournalOp::kCopy) {
        line_.push_back('\t');
        AppendEscaped(line_, destination);
    }
    line_.push_back('\t');
    AppendNumber(line_, platform::NowNanoseconds());
    if (stamp != nullptr && HasFiles(op)) {
        line_.push_back('\t');
        AppendStamp(line_, *stamp);
    }
    line_.push_back('\n');
    // Room for the outcome is claimed together with the line itself. On a full disk the operation
    // is thus refused here, before it happens, rather than done with no space left to say so.
    std::error_code ec = file_.Reserve(line_.size() + kOutcomeRoom);
    if (!ec) {
        ec = file_.Append(line_);
    }
    if (ec) {
        ec = JournalError(ec);
        if (!status_) {
            status_ = ec;
        }
    }
    return ec;
}

// Leaves the line open: the caller adds what its kind of outcome carries, then the line feed. The
// time is taken after the operation, so it is not earlier than the change itself.
void JournalWriter::StartDoneLine(uint64_t seq) {
    line_.clear();
    AppendNumber(line_, static_cast<int64_t>(seq));
    line_.append("\tdone\t");
    AppendNumber(line_, platform::NowNanoseconds());
}

void JournalWriter::Done(uint64_t seq, const FileStamp* placed) {
    StartDoneLine(seq);
    if (placed != nullptr) {
        line_.push_back('\t');
        AppendStamp(line_, *placed);
    }
    line_.push_back('\n');
    Write(line_);
}

void JournalWriter::DoneTrash(uint64_t seq, std::string_view trashEntry) {
    StartDoneLine(seq);
    line_.push_back('\t');
    // Cut before escaping, which at most doubles the length, so the line stays within the room
    // that Begin reserved for it.
    AppendEscaped(line_, trashEntry.substr(0, kPathCapacity));
    line_.push_back('\n');
    Write(line_);
}

void JournalWriter::Failed(uint64_t seq, std::error_code error) {
    line_.clear();
    AppendNumber(line_, static_cast<int64_t>(seq));
    line_.append("\tfailed\t");
    // The length is bounded before escaping, so the message takes at most 400 bytes of the line.
    AppendEscaped(line_, error.message().substr(0, 200));
    line_.push_back('\n');
    Write(line_);
}

std::error_code JournalWriter::Sync() {
    return file_.Sync();
}

// Either closes the journal with its end time and final counters, or removes it when the run did
// nothing. Returns the first error of the whole run, including those of outcome lines written long
// before.
std::error_code JournalWriter::Finish(const JobTables& tables, int64_t nowNs) {
    // A changed number of targets already counts as a change, which also keeps the loop below from
    // reading past the shorter list.
    bool countersMoved = tables.targets().size() != countersAtStart_.size();
    for (std::size_t i = 0; !countersMoved && i < countersAtStart_.size(); ++i) {
        countersMoved = tables.targets()[i].counter != countersAtStart_[i];
    }
    // A run that continued killed runs is kept even when it did nothing more: it stands in front
    // of them, so that the next run does not continue them again.
    if (nextSeq_ == 1 && !countersMoved && !status_ && !continuing_) {
        // Nothing was done or tried: a journal of it would only stand in front of the last run
        // an undo is meant for. It goes while its lock is still held.
        // (One that cannot be removed is finished as any other.)
        if (!platform::RemoveFile(AT_FDCWD, path_.c_str())) {
            kept_ = false;
            if (auto ec = file_.Close(); ec && !status_) {
                status_ = JournalError(ec);
            }
            return status_;
        }
    }
    // The end line and the counters go out in one append. The indexes are those of the header's
    // target lines, by which ParseLine brings the two together.
    std::string tail = "ended\t" + TimeField(nowNs) + "\n";
    for (std::size_t i = 0; i < tables.targets().size(); ++i) {
        tail.append("counter\t");
        AppendNumber(tail, static_cast<int64_t>(i));
        tail.push_back('\t');
        AppendNumber(tail, tables.targets()[i].counter);
        tail.push_back('\n');
    }
    Write(tail);
    if (auto ec = file_.Close(); ec && !status_) {
        status_ = JournalError(ec);
    }
    return status_;
}

// Moves, claimed copies, deletions, trashing and folder changes follow one pattern: a line begins
// the operation in the journal, the inner layer carries it out, a second line records the outcome.
// When the first line cannot be written, the inner layer is not called and the file stays as it
// is.
JournalingFileOps::JournalingFileOps(std::unique_ptr<FileOps> inner,
                                     std::shared_ptr<JournalWriter> journal,
                                     const JobTables& tables)
    : inner_(std::move(inner)), journal_(std::move(journal)), tables_(tables) {}

// An absolute name needs no folder. Otherwise the path is looked up once per descriptor and kept,
// so the view returned refers to the kept string and goes stale when FolderOpened replaces it.
std::string_view JournalingFileOps::FolderOf(int dirFd, const char* name) {
    if (name[0] == '/') {
        return {};
    }
    const auto found = folders_.find(dirFd);
    if (found != folders_.end()) {
        return found->second;
    }
    return folders_[dirFd] = platform::PathOfDescriptor(dirFd);
}

void JournalingFileOps::FolderOpened(int dirFd, const std::string& path) {
    // The system hands out descriptor numbers again after they are closed. The path and the stamp
    // kept under this number may belong to an earlier folder, and would put a wrong source into
    // the journal.
    folders_[dirFd] = path;
    if (stampedFd_ == dirFd) {
        stampedFd_ = -1;
    }
    inner_->FolderOpened(dirFd, path);
}

std::error_code JournalingFileOps::StampFor(int dirFd, const char* name, FileStamp& out) {
    // A stamp that Stamp has just taken of this very file saves a second look at it. It is used
    // once and then dropped, so that a later operation on the same name sees the file as it is by
    // then.
    if (dirFd == stampedFd_ && stampedName_ == name) {
        stampedFd_ = -1;
        out = stamped_;
        return {};
    }
    platform::FileStat st;
    if (auto ec = platform::StatEntry(dirFd, name, st)) {
        return ec;
    }
    out = StampOf(st);
    return {};
}

// The answer is kept for the last folder, as files tend to arrive in the same one in a row. After
// /d/01, a file for /d/02 takes over the answer, because both lie in /d; one for /e/01 makes it
// check again.
bool JournalingFileOps::MovesNeedStamp(const std::string& dest) {
    const std::size_t slash = dest.rfind('/');
    const std::string_view folder(dest.data(), slash == std::string::npos ? 0 : slash);
    if (folder != lastFolder_) {
        // Numbered subfolders of one target lie beside each other on one file system.
        const std::size_t up = folder.rfind('/');
        const std::size_t lastUp = lastFolder_.rfind('/');
        const bool sibling = up != std::string_view::npos && up == lastUp &&
                             folder.substr(0, up) == std::string_view(lastFolder_).substr(0, up);
        lastFolder_ = folder;
        if (!sibling || !lastFolderChecked_) {
            lastFolderReliable_ =
                platform::ChangeTimeIsReliable(lastFolder_.empty() ? "/" : lastFolder_);
            lastFolderChecked_ = true;
        }
    }
    return !lastFolderReliable_;
}

std::error_code JournalingFileOps::MakeDirectory(const std::string& path) {
    if (platform::Exists(path)) {
        return inner_->MakeDirectory(path);  // refused as taken; nothing to record
    }
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kMakeFolder, path, {}, nullptr, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->MakeDirectory(path);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

std::error_code JournalingFileOps::Move(int dirFd, const char* name, const std::string& dest) {
    // A rename keeps size and last-write time and sets the status-change time: where that time is
    // reliable, the outcome line's clock proves the file later, and no look at it is needed.
    FileStamp stamp;
    const bool stamped = MovesNeedStamp(dest);
    if (stamped) {
        if (auto ec = StampFor(dirFd, name, stamp)) {
            return ec;
        }
    }
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kMove, FolderOf(dirFd, name), name, dest,
                                  stamped ? &stamp : nullptr, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->Move(dirFd, name, dest);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

// Nothing is recorded yet, since no file stands at a destination. The source's path and stamp are
// kept for ClaimCopy, which has to follow before the next copy is staged, or they are overwritten.
std::error_code JournalingFileOps::StageCopy(int dirFd, const char* name, const std::string& folder,
                                             platform::ContentSink* sink,
                                             platform::SourceAhead* ahead) {
    if (auto ec = inner_->StageCopy(dirFd, name, folder, sink, ahead)) {
        return ec;
    }
    // The copy looked at its source as it opened it: no second look is needed.
    platform::FileStat source;
    if (inner_->StagedSourceStat(source)) {
        stagedStamp_ = FileStamp{source.size, source.updatedSeconds, source.updatedNanoseconds};
        if (stampedFd_ == dirFd && stampedName_ == name) {
            stampedFd_ = -1;
        }
    } else if (auto ec = StampFor(dirFd, name, stagedStamp_)) {
        // Without the source's stamp ClaimCopy would have nothing true to record, so the staged
        // copy is given up.
        inner_->DiscardCopy();
        return ec;
    }
    stagedSource_ = platform::JoinPath(FolderOf(dirFd, name), name);
    return {};
}

std::error_code JournalingFileOps::ClaimCopy(const std::string& dest) {
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kCopy, stagedSource_, dest, &stagedStamp_, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->ClaimCopy(dest);
    if (ec) {
        journal_->Failed(seq, ec);
        return ec;
    }
    // The copy's own facts: a file system with coarse times keeps another last-write time.
    platform::FileStat claimed;
    platform::FileStat placed;
    // The inner layer's own facts come first, then a look at the destination. When neither can be
    // had the copy still counts as done, only without a stamp, so placedKnown stays false when it
    // is read back.
    if (inner_->ClaimedCopyStat(claimed)) {
        const FileStamp placedStamp{claimed.size, claimed.updatedSeconds,
                                    claimed.updatedNanoseconds};
        journal_->Done(seq, &placedStamp);
    } else if (platform::StatEntry(dest, placed)) {
        journal_->Done(seq);
    } else {
        const FileStamp placedStamp = StampOf(placed);
        journal_->Done(seq, &placedStamp);
    }
    return ec;
}

void JournalingFileOps::DiscardCopy() {
    inner_->DiscardCopy();
}

std::error_code JournalingFileOps::RemoveUnfinishedCopies(const std::string& folder,
                                                          std::size_t& removed) {
    return inner_->RemoveUnfinishedCopies(folder, removed);
}

std::vector<std::string> JournalingFileOps::Subfolders(const std::string& folder) {
    return inner_->Subfolders(folder);
}

std::error_code JournalingFileOps::Flush(const std::string& path) {
    // The records of the copies in this batch reach the disk before any of their sources is
    // deleted.
    journal_->Sync();
    return inner_->Flush(path);
}

std::error_code JournalingFileOps::Delete(int dirFd, const char* name) {
    FileStamp stamp;
    // The stamp is needed in the record to say which file was deleted. A file that cannot be
    // looked at is therefore not deleted, and nothing is written about it.
    if (auto ec = StampFor(dirFd, name, stamp)) {
        return ec;
    }
    uint64_t seq = 0;
    if (auto ec =
            journal_->Begin(JournalOp::kDelete, FolderOf(dirFd, name), name, {}, &stamp, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->Delete(dirFd, name);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

// The folder recorded is the one passed in, not the one FolderOf would give for the descriptor.
std::error_code JournalingFileOps::Trash(int dirFd, const char* name, std::string_view folder,
                                         std::string* trashEntry) {
    FileStamp stamp;
    if (auto ec = StampFor(dirFd, name, stamp)) {
        return ec;
    }
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kTrash, folder, name, {}, &stamp, seq)) {
        return ec;
    }
    // Taken into a string of its own, since the journal needs the trash entry even when the caller
    // passes null. The caller's string is set only on success.
    std::string entry;
    const std::error_code ec = inner_->Trash(dirFd, name, folder, &entry);
    ec ? journal_->Failed(seq, ec) : journal_->DoneTrash(seq, entry);
    if (!ec && trashEntry != nullptr) {
        *trashEntry = entry;
    }
    return ec;
}

std::error_code JournalingFileOps::RemoveDirectory(int dirFd, const char* name) {
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kRemoveFolder, FolderOf(dirFd, name), name, {},
                                  nullptr, seq)) {
        return ec;
    }
    const std::error_code ec = inner_->RemoveDirectory(dirFd, name);
    ec ? journal_->Failed(seq, ec) : journal_->Done(seq);
    return ec;
}

// Remembers what it saw, so that the operation following on the same file can record it through
// StampFor without another look.
std::error_code JournalingFileOps::Stamp(int dirFd, const char* name, platform::FileStat& out) {
    const std::error_code ec = inner_->Stamp(dirFd, name, out);
    if (!ec) {
        stampedFd_ = dirFd;
        stampedName_ = name;
        stamped_ = FileStamp{out.size, out.updatedSeconds, out.updatedNanoseconds};
    }
    return ec;
}

void JournalingFileOps::Placing(int target, int32_t counter) {
    // The journal has to know the target and counter before the move or copy comes, as Begin reads
    // them when it writes that line.
    journal_->Placing(target, counter);
    inner_->Placing(target, counter);
}

std::error_code JournalingFileOps::TakeOverCopy(const std::string& source,
                                                const std::string& destination,
                                                const platform::FileStat& sourceStamp,
                                                const platform::FileStat& placedStamp) {
    // Recorded as a copy of this run, so that the deletion of its source that follows pairs with
    // it: undoing this run puts the file back where it came from.
    journal_->Placing(-1, 0);
    const FileStamp from{sourceStamp.size, sourceStamp.updatedSeconds,
                         sourceStamp.updatedNanoseconds};
    const FileStamp placed{placedStamp.size, placedStamp.updatedSeconds,
                           placedStamp.updatedNanoseconds};
    uint64_t seq = 0;
    if (auto ec = journal_->Begin(JournalOp::kCopy, source, destination, &from, seq)) {
        return ec;
    }
    // Both lines are written back to back, as nothing is copied here; the stamps are those handed
    // in. If the first line fails, the inner layer does not hear of the copy.
    journal_->Done(seq, &placed);
    return inner_->TakeOverCopy(source, destination, sourceStamp, placedStamp);
}

// Prunes before the new journal exists, so that it is not among those weighed. On an error ops and
// journal are left as they were, and the operations would go on without a record if the caller
// carried on.
std::error_code StartRunJournal(const std::string& folder, const std::string& settingsDir,
                                const JobTables& tables, CopyMode copyMode,
                                std::unique_ptr<FileOps>& ops,
                                std::shared_ptr<JournalWriter>& journal,
                                const std::vector<std::string>& continues) {
    const int64_t now = platform::NowNanoseconds();
    PruneJournals(folder, now);
    std::unique_ptr<JournalWriter> writer;
    if (auto ec = JournalWriter::Create(folder, JournalSettingsPath(settingsDir), tables, copyMode,
                                        now, writer, continues)) {
        return ec;
    }
    journal = std::move(writer);
    // The journaling layer takes ownership of the old one and stands in its place, so ops must not
    // be wrapped before the journal exists. The journal is shared with the caller, who can still
    // reach it after the layer is gone.
    ops = std::make_unique<JournalingFileOps>(std::move(ops), journal, tables);
    return {};
}

// The journal is closed last, after the inner layer has ended, with the counters as they stand in
// the tables at that moment.
void JournalingFileOps::RunEnded() {
    inner_->RunEnded();
    journal_->Finish(tables_, platform::NowNanoseconds());
}

}  // namespace pelkano
