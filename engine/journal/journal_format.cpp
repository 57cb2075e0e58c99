// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/journal_format.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "model/job_tables.h"
#include "platform/clock.h"
#include "platform/journal_file.h"

namespace pelkano {

namespace {

// Turns journal records into tab-separated lines and back, with the layout tables settling keys,
// field counts and optional fields in both directions. AppendRecord writes a line by choosing its
// fields from the record's kind and escaping its texts. DecodeRecord splits a line and takes a
// first field that parses as a number for an operation's number; otherwise it looks the field up
// as a key. Decoded texts are views into the line and still escaped, so the line must outlive the
// record. No state is kept between calls.
static_assert(std::size(kRecordLayouts) == static_cast<std::size_t>(RecordKind::kUndone) + 1);
// LayoutOf indexes both tables by enum value, so a kind or operation added at the end of its enum
// without a row stops the build here. Only the row counts are checked: the order of the rows must
// be kept by hand.
static_assert(std::size(kOperationLayouts) ==
              static_cast<std::size_t>(JournalOp::kRemoveFolder) + 1);

// Kinds whose first field is the number of the operation they speak of.
bool Numbered(RecordKind kind) {
    return kind == RecordKind::kOperation || kind == RecordKind::kDone ||
           kind == RecordKind::kFailed || kind == RecordKind::kVerified;
}

// 24 bytes hold the longest 64-bit value, 20 characters with its sign, so the result of to_chars
// needs no check.
template <typename T>
void AppendNumber(std::string& out, T value) {
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, value);
    out.append(text, r.ptr);
}

// Writes SIZE, a tab and SECONDS.NNNNNNNNN. The nanoseconds are padded to nine digits because
// ParseTime accepts no other length: 5 s and 42 ns become "5.000000042".
void AppendStamp(std::string& out, const FileStamp& s) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%" PRIu64 "\t%" PRId64 ".%09" PRIu32, s.size,
                                s.seconds, s.nanoseconds);
    out.append(text, static_cast<std::size_t>(n));
}

// CLOCK LOCAL-TIME
void AppendTime(std::string& out, int64_t clock) {
    out.push_back('\t');
    AppendNumber(out, clock);
    out.push_back('\t');
    out.append(platform::LocalTimeText(clock / 1000000000));
}

// PATH [DESTINATION] CLOCK [SIZE LAST-WRITE]
void AppendOperationFields(std::string& out, const JournalRecord& r) {
    const OperationLayout& layout = LayoutOf(r.op);
    out.push_back('\t');
    AppendEscaped(out, r.text);
    // Folder and name are joined in the line itself, so the caller need not build the full path. A
    // folder that already ends in "/" gets no second one: "/a/" with "b" gives "/a/b".
    if (!r.name.empty()) {
        if (r.text.empty() || r.text.back() != '/') {
            out.push_back('/');
        }
        AppendEscaped(out, r.name);
    }
    if (layout.destination) {
        out.push_back('\t');
        AppendEscaped(out, r.destination);
    }
    out.push_back('\t');
    AppendNumber(out, r.clock);
    // A stamp given for an operation whose layout has none, such as mkdir, is dropped, since
    // DecodeOperation would refuse the longer line.
    if (r.stampKnown && layout.stamp) {
        out.push_back('\t');
        AppendStamp(out, r.stamp);
    }
}

// A number that is neither move nor copy+delete gets the word "copy". DecodeRecord reads the
// number alone, so the word never decides anything.
std::string_view ModeWord(int32_t mode) {
    return mode == kCopyModeMove ? "move" : mode == kCopyModeCopyDelete ? "copy+delete" : "copy";
}

template <typename T>
bool ParseInteger(std::string_view text, T& out) {
    if (text.empty()) {
        return false;
    }
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be the number. For "12x" from_chars stores 12 and stops at the x, so
    // this returns false with out already changed; callers must not use out after a failure. A
    // value too large for T fails as well.
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseTime(std::string_view text, int64_t& seconds, uint32_t& nanoseconds) {
    const std::size_t dot = text.find('.');
    // Exactly nine digits must follow the dot, so the fraction counts nanoseconds without scaling:
    // "7.5" is refused, "7.500000000" gives 500000000.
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
// Views into the split line, valid as long as its text is. Entries of at from count onwards mean
// nothing, so check size() before indexing.
struct Fields {
    std::array<std::string_view, kMaxFields> at;
    std::size_t count = 0;
    std::size_t size() const { return count; }
    std::string_view operator[](std::size_t i) const { return at[i]; }
};

// Empty fields are kept: "a\t\tb" gives three fields, and an empty line gives one empty field. The
// limit is tested before a field is stored, so eight fields fit and a ninth makes the line fail.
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

bool OpFromName(std::string_view name, JournalOp& op) {
    for (const OperationLayout& layout : kOperationLayouts) {
        if (name == layout.name) {
            op = layout.op;
            return true;
        }
    }
    return false;
}

// Passing this check is what lets the decoders index up to the kind's minFields without looking at
// the size again.
bool FieldCountFits(RecordKind kind, std::size_t count) {
    const RecordLayout& layout = LayoutOf(kind);
    return count >= layout.minFields && count <= layout.maxFields;
}

// SEQ OP PATH [DESTINATION] CLOCK [SIZE LAST-WRITE]
bool DecodeOperation(const Fields& f, JournalRecord& r) {
    // The walk follows the layout. A move with seven fields takes its destination from f[3] and
    // its clock from f[4], which leaves at = 5 and two fields for the stamp. A delete has no
    // destination, so its clock is f[3] and its stamp starts at f[4].
    const OperationLayout& layout = LayoutOf(r.op);
    r.text = f[2];
    std::size_t at = 3;
    if (layout.destination) {
        // The table's minimum of four fields is set by operations without a destination; a move or
        // copy needs a fifth for its clock.
        if (f.size() < 5) {
            return false;
        }
        r.destination = f[at++];
    }
    if (at >= f.size() || !ParseInteger(f[at++], r.clock)) {
        return false;
    }
    if (f.size() == at + 2 && layout.stamp) {
        r.stampKnown = ParseStamp(f[at], f[at + 1], r.stamp);
        return r.stampKnown;
    }
    // Without a stamp the clock must be the last field. A lone size, or two more fields on a mkdir
    // line, makes the line fail.
    return f.size() == at;
}

// SEQ done CLOCK [SIZE LAST-WRITE | TRASH-ENTRY]
bool DecodeDone(const Fields& f, JournalRecord& r) {
    if (!ParseInteger(f[2], r.clock)) {
        return false;
    }
    // The field count alone tells the forms apart: five fields carry a stamp, four a trash entry,
    // three only the clock.
    if (f.size() == 5) {
        r.stampKnown = ParseStamp(f[3], f[4], r.stamp);
        return r.stampKnown;
    }
    if (f.size() == 4) {
        r.op = JournalOp::kTrash;
        r.text = f[3];
    }
    return true;
}

bool DecodeNumbered(const Fields& f, uint64_t seq, JournalRecord& r) {
    // Checked first because f[1] is read before the kind, and with it the kind's own limits, is
    // known.
    if (f.size() < 3) {
        return false;
    }
    r.seq = seq;
    // Operation names are tried before the outcome keys, so an operation must never be named
    // "done", "failed" or "verified": its lines would take those outcomes' place.
    if (OpFromName(f[1], r.op)) {
        r.kind = RecordKind::kOperation;
    } else if (f[1] == LayoutOf(RecordKind::kFailed).key) {
        r.kind = RecordKind::kFailed;
    } else if (f[1] == LayoutOf(RecordKind::kDone).key) {
        r.kind = RecordKind::kDone;
    } else if (f[1] == LayoutOf(RecordKind::kVerified).key) {
        r.kind = RecordKind::kVerified;
    } else {
        return false;
    }
    if (!FieldCountFits(r.kind, f.size())) {
        return false;
    }
    switch (r.kind) {
        case RecordKind::kOperation:
            return DecodeOperation(f, r);
        case RecordKind::kDone:
            return DecodeDone(f, r);
        default:
            r.text = f[2];
            return true;
    }
}

}  // namespace

// A plain array lookup by enum value, with no range check: kind must be one of the enumerators.
const RecordLayout& LayoutOf(RecordKind kind) {
    return kRecordLayouts[static_cast<std::size_t>(kind)];
}

const OperationLayout& LayoutOf(JournalOp op) {
    return kOperationLayouts[static_cast<std::size_t>(op)];
}

bool RecordKindOfKey(std::string_view key, RecordKind& kind) {
    for (const RecordLayout& layout : kRecordLayouts) {
        // Numbered kinds are skipped because their keys stand in the second field. This also keeps
        // the empty key of kOperation from matching an empty first field, so a blank line is no
        // record.
        if (!Numbered(layout.kind) && layout.key == key) {
            kind = layout.kind;
            return true;
        }
    }
    return false;
}

// Only the fields that r.kind uses are read, so a caller may fill one record again and again and
// leave old values in the others.
void AppendRecord(std::string& out, const JournalRecord& r) {
    if (Numbered(r.kind)) {
        AppendNumber(out, r.seq);
        out.push_back('\t');
    }
    out.append(r.kind == RecordKind::kOperation ? LayoutOf(r.op).name : LayoutOf(r.kind).key);
    switch (r.kind) {
        case RecordKind::kRun:
        case RecordKind::kSettings:
        case RecordKind::kContinues:
        case RecordKind::kFailed:
        case RecordKind::kVerified:
            out.push_back('\t');
            AppendEscaped(out, r.text);
            break;
        case RecordKind::kStarted:
        case RecordKind::kEnded:
        case RecordKind::kUndo:
        case RecordKind::kUndone:
            AppendTime(out, r.clock);
            break;
        case RecordKind::kMode:
            out.push_back('\t');
            AppendNumber(out, r.number);
            out.push_back('\t');
            out.append(ModeWord(r.number));
            break;
        case RecordKind::kTarget:
        case RecordKind::kCounter:
        case RecordKind::kRestored:
        case RecordKind::kPlace:
            out.push_back('\t');
            AppendNumber(out, r.index);
            out.push_back('\t');
            AppendNumber(out, r.number);
            if (r.kind == RecordKind::kTarget) {
                out.push_back('\t');
                AppendEscaped(out, r.text);
            }
            break;
        case RecordKind::kOperation:
            AppendOperationFields(out, r);
            break;
        case RecordKind::kDone:
            out.push_back('\t');
            AppendNumber(out, r.clock);
            // The stamp wins when both are set, because a done line has room for one form only.
            // The default op is kMove, so a trash entry is written only when the caller sets
            // kTrash.
            if (r.stampKnown) {
                out.push_back('\t');
                AppendStamp(out, r.stamp);
            } else if (r.op == JournalOp::kTrash) {
                out.push_back('\t');
                AppendEscaped(out, r.text);
            }
            break;
    }
    out.push_back('\n');
}

bool DecodeRecord(std::string_view line, JournalRecord& r) {
    Fields f;
    if (!SplitTabs(line, f)) {
        return false;
    }
    // Values from an earlier line must not survive, since stampKnown and op are set only by some
    // lines. A failure after this point can leave r partly filled.
    r = JournalRecord{};
    uint64_t seq = 0;
    // No key may consist of digits alone, or its lines would be taken for operations. A number too
    // large for 64 bits fails here, matches no key below and so makes the line fail.
    if (ParseInteger(f[0], seq)) {
        return DecodeNumbered(f, seq, r);
    }
    if (!RecordKindOfKey(f[0], r.kind) || !FieldCountFits(r.kind, f.size())) {
        return false;
    }
    switch (r.kind) {
        case RecordKind::kRun:
        case RecordKind::kSettings:
        case RecordKind::kContinues:
            r.text = f[1];
            return true;
        case RecordKind::kStarted:
        case RecordKind::kEnded:
        case RecordKind::kUndone:
            return ParseInteger(f[1], r.clock);
        case RecordKind::kUndo:
            if (!ParseInteger(f[1], r.clock)) {
                // ParseInteger may have stored the leading digits of a damaged clock before
                // failing, so it is set back to 0.
                r.clock = 0;
            }
            return true;
        case RecordKind::kMode:
            return ParseInteger(f[1], r.number);
        case RecordKind::kTarget:
            r.text = f[3];
            return ParseInteger(f[1], r.index) && ParseInteger(f[2], r.number);
        case RecordKind::kCounter:
        case RecordKind::kRestored:
            return ParseInteger(f[1], r.index) && ParseInteger(f[2], r.number);
        case RecordKind::kPlace:
            // -1 stands for no target and is valid here; anything lower is refused, so a reader
            // has one special value to handle.
            return ParseInteger(f[1], r.index) && ParseInteger(f[2], r.number) && r.index >= -1;
        default:
            return false;
    }
}

// The stretch before the first special character is appended in one piece, which is the whole text
// for ordinary paths. The rest goes character by character, and a special character becomes two,
// so the result is at most twice as long as the text.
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

std::string Unescaped(std::string_view text) {
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            // An escaped backslash falls to the last choice and yields itself, as does a character
            // with no escape of its own. A backslash at the very end has nothing to escape and is
            // kept as it stands.
            out.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace pelkano
