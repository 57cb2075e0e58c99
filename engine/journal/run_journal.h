// SPDX-License-Identifier: GPL-3.0-or-later
// A journal as read back: its header, its operations with their outcomes, its end and undo
// marks, and what a run completed by kind. See journal.h for what a journal records and why.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/journal/journal_format.h"
#include "platform/fs.h"
#include "platform/journal_file.h"

namespace pelkano {

inline constexpr std::string_view kJournalSuffix = ".journal";

FileStamp StampOf(const platform::FileStat& st);

enum class OpOutcome { kUnknown, kDone, kFailed };  // kUnknown: the run ended before saying

struct JournalEntry {
    uint64_t seq = 0;
    JournalOp op = JournalOp::kMove;
    std::string source;       // the file acted on; the folder for kMakeFolder and kRemoveFolder
    std::string destination;  // kMove, kCopy
    int64_t beganNs = 0;      // the clock just before the operation
    bool stampKnown = false;  // the file before the operation
    FileStamp stamp;
    OpOutcome outcome = OpOutcome::kUnknown;
    int64_t doneNs = 0;        // the clock just after it (kDone)
    bool placedKnown = false;  // the file where the operation put it (copies; see above)
    FileStamp placed;
    std::string trashEntry;  // kTrash: where the file went in the trash
    std::string failure;     // kFailed: the reason
    // kCopy (and a move that copied): the XXH3-128 hash, in hexadecimal, of the copy as it read
    // back from its storage, when the run verified it; empty otherwise.
    std::string verifiedHash;
    // kMove, kCopy: the placement they belong to, its target's number and the counter it took;
    // target -1 for copies that are no placement (a killed run's copy taken over).
    int target = -1;
    int32_t counter = 0;

    // The size and last-write time of the file the operation placed, when recorded (a move keeps
    // the ones it found).
    const FileStamp* PlacedStamp() const {
        return placedKnown ? &placed : stampKnown && op != JournalOp::kCopy ? &stamp : nullptr;
    }
};

struct JournalTarget {
    int index = 0;
    int32_t before = 0;  // the counter at the start of the run
    std::string folder;
    bool afterKnown = false;
    int32_t after = 0;  // the counter at the end of the run
    // A run that continued killed runs: the continuation set this counter to `before`, where
    // they had taken it, from restoredFrom, the settings file's.
    bool restored = false;
    int32_t restoredFrom = 0;
};

struct RunJournal {
    std::string id;    // the file name without ".journal"
    std::string path;  // the journal file
    std::string settingsPath;
    int64_t startedNs = 0;
    int32_t copyMode = 0;
    std::vector<JournalTarget> targets;
    std::vector<std::string> continues;  // the ids of the killed runs this run continued
    std::vector<JournalEntry> entries;
    bool ended = false;
    int64_t endedNs = 0;
    bool undoStarted = false;
    bool undone = false;
    int64_t undoneNs = 0;
    uint64_t validLength = 0;  // bytes of whole lines; a torn or zero tail lies behind
};

// Reads a journal's text. False (with the reason) when it is not a journal. Lines after the first
// zero byte, a last line without its line end and lines that do not parse are passed over.
bool ParseJournal(std::string_view text, RunJournal& out, std::string& error);
std::error_code ReadJournal(const std::string& path, RunJournal& out, std::string& error);

// How many operations of each kind a run completed. A copy whose source was then deleted counts
// as moved (a move across file systems) or copied then deleted, by the run's copy mode.
struct JournalCounts {
    uint64_t moved = 0;
    uint64_t copied = 0;
    uint64_t copiedDeleted = 0;
    uint64_t deleted = 0;
    uint64_t trashed = 0;
    uint64_t foldersMade = 0;
    uint64_t foldersRemoved = 0;
    uint64_t unconfirmed = 0;  // begun when the run was killed
};
JournalCounts CountOperations(const RunJournal& journal);

// For each entry, the index of the copy that a delete of its source completes (copy then delete,
// or a move across file systems); -1 for other entries. Only completed copies pair.
std::vector<int64_t> PairDeletesWithCopies(const RunJournal& journal);

}  // namespace pelkano
