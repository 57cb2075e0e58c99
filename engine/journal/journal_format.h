// SPDX-License-Identifier: GPL-3.0-or-later
// The journal's file format: one table of the records a journal holds, and the one codec that
// writes them (the run's writer, the undo marks) and reads them (the journal reader, the look at a
// journal's tail).
//
// A journal is UTF-8 text: the line kJournalMagic, then one record a line, its fields separated
// by tabs, each line ended by "\n". Paths and texts are escaped ("\\", "\t", "\n", "\r"); numbers
// are decimal; a clock is nanoseconds since the epoch; a file's last-write time is
// "SECONDS.NNNNNNNNN". Journals stay on users' disks across versions: a record written once must
// read the same way for ever.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelkano {

inline constexpr std::string_view kJournalMagic = "pelkano-journal\t1";

// Size and last-write time of a file: what proves that a file is still the one a run handled.
struct FileStamp {
    uint64_t size = 0;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class JournalOp { kMove, kCopy, kDelete, kTrash, kMakeFolder, kRemoveFolder };

enum class RecordKind : uint8_t {
    // The header, written when the run starts.
    kRun,        // run ID: the journal's own name
    kSettings,   // settings PATH: the settings file of the run
    kStarted,    // started CLOCK LOCAL-TIME
    kMode,       // mode NUMBER WORD: the copy mode (WORD for people only)
    kTarget,     // target INDEX COUNTER FOLDER: each target before the run
    kContinues,  // continues RUN-ID: a killed run this run continues
    kRestored,   // restored INDEX COUNTER: a target whose counter the continuation of the killed
                 // runs set to where they had taken it (its target line), from COUNTER
    // The operations, as the run goes.
    kPlace,      // place TARGET COUNTER: the placement of the next move or copy
    kOperation,  // SEQ OP PATH [DESTINATION] CLOCK [SIZE LAST-WRITE]: about to be made
    kDone,       // SEQ done CLOCK [SIZE LAST-WRITE | TRASH-ENTRY]: made
    kFailed,     // SEQ failed REASON: refused
    kVerified,   // SEQ verified HASH: the copy made read back from its storage as it was read
                 // from the source, whose XXH3-128 hash is HASH (32 hexadecimal digits)
    // The end of the run.
    kEnded,    // ended CLOCK LOCAL-TIME
    kCounter,  // counter INDEX COUNTER: each target after the run
    // The undo of the run.
    kUndo,    // undo CLOCK LOCAL-TIME: an undo started
    kUndone,  // undone CLOCK LOCAL-TIME: the run is undone
};

// Which part of a journal a record belongs to. A journal whose last line is no end or undo
// record was cut short.
enum class RecordPart : uint8_t { kHeader, kOperations, kEnd, kUndo };

struct RecordLayout {
    RecordKind kind;
    RecordPart part;
    // The first field; for operation lines the second (the first is the operation's number), ""
    // for the operation itself, whose second field names it (see kOperationLayouts).
    std::string_view key;
    // How many fields a line of the kind may have, counting the key (and the number).
    uint8_t minFields;
    uint8_t maxFields;
};

// Every record kind, in the order of RecordKind. A line's fields beyond what the kind reads are
// allowed where maxFields says so (journals of later versions may add some).
inline constexpr RecordLayout kRecordLayouts[] = {
    {RecordKind::kRun, RecordPart::kHeader, "run", 2, 2},
    {RecordKind::kSettings, RecordPart::kHeader, "settings", 2, 2},
    {RecordKind::kStarted, RecordPart::kHeader, "started", 2, 8},
    {RecordKind::kMode, RecordPart::kHeader, "mode", 2, 8},
    {RecordKind::kTarget, RecordPart::kHeader, "target", 4, 4},
    {RecordKind::kContinues, RecordPart::kHeader, "continues", 2, 2},
    {RecordKind::kRestored, RecordPart::kHeader, "restored", 3, 3},
    {RecordKind::kPlace, RecordPart::kOperations, "place", 3, 3},
    {RecordKind::kOperation, RecordPart::kOperations, "", 4, 7},
    {RecordKind::kDone, RecordPart::kOperations, "done", 3, 5},
    {RecordKind::kFailed, RecordPart::kOperations, "failed", 3, 8},
    {RecordKind::kVerified, RecordPart::kOperations, "verified", 3, 8},
    {RecordKind::kEnded, RecordPart::kEnd, "ended", 2, 8},
    {RecordKind::kCounter, RecordPart::kEnd, "counter", 3, 3},
    {RecordKind::kUndo, RecordPart::kUndo, "undo", 2, 8},
    {RecordKind::kUndone, RecordPart::kUndo, "undone", 2, 8},
};
const RecordLayout& LayoutOf(RecordKind kind);

// The operations: their names in operation lines and what their lines carry.
struct OperationLayout {
    JournalOp op;
    std::string_view name;
    bool destination;  // a DESTINATION field after the path
    bool stamp;        // may carry the file's SIZE and LAST-WRITE time
};
inline constexpr OperationLayout kOperationLayouts[] = {
    {JournalOp::kMove, "move", true, true},
    {JournalOp::kCopy, "copy", true, true},
    {JournalOp::kDelete, "delete", false, true},
    {JournalOp::kTrash, "trash", false, true},
    {JournalOp::kMakeFolder, "mkdir", false, false},
    {JournalOp::kRemoveFolder, "rmdir", false, false},
};
const OperationLayout& LayoutOf(JournalOp op);

// One record, as written or as read. Which fields a kind uses is listed beside them.
struct JournalRecord {
    RecordKind kind = RecordKind::kRun;
    uint64_t seq = 0;                 // kOperation, kDone, kFailed, kVerified
    JournalOp op = JournalOp::kMove;  // kOperation
    // kRun, kSettings, kContinues, kTarget (the folder), kOperation (the path), kFailed (the
    // reason), kVerified (the hash), kDone (a trash entry, when there is one). Written escaped;
    // read as it stands in the line, still escaped: Unescaped() gives the text.
    std::string_view text;
    // kOperation, written only: a name in the folder `text`, joined to it with "/".
    std::string_view name;
    std::string_view destination;  // kOperation for moves and copies; escaped as `text`
    int64_t clock = 0;             // kStarted, kEnded, kUndo, kUndone, kOperation, kDone
    int32_t index = 0;  // kTarget, kCounter, kRestored (the target), kPlace (the target, -1: none)
    int32_t number =
        0;  // kMode (the copy mode); kTarget, kCounter, kRestored, kPlace (the counter)
    bool stampKnown = false;  // kOperation: the file before; kDone: the file placed
    FileStamp stamp;
};
// A "done" record carries a trash entry (even an empty one) when its op is JournalOp::kTrash;
// DecodeRecord sets op so for a "done" line with one field after its clock.

// Appends r's line, with its line end. Texts are escaped; a LOCAL-TIME field is the local time of
// the clock.
void AppendRecord(std::string& out, const JournalRecord& r);

// Reads one line (without its line end) into out. False for a line that is not a record of the
// table: an unknown key, too few or too many fields, a number that does not parse. An undo
// record's clock is not checked: the record alone says that an undo began. A "done" line with one
// field after its clock is read as naming a trash entry (op kTrash): only the reader, knowing the
// operation, can tell whether that fits.
bool DecodeRecord(std::string_view line, JournalRecord& out);

// The kind of a line with first field key (not an operation's number); false for none.
bool RecordKindOfKey(std::string_view key, RecordKind& kind);

// Text escaping of paths in journal lines: "\" "\t" "\n" "\r" stand for themselves.
void AppendEscaped(std::string& out, std::string_view text);
std::string Unescaped(std::string_view text);

}  // namespace pelkano
