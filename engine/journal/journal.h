// SPDX-License-Identifier: GPL-3.0-or-later
// The run journal: what a run changed on disk, one plain-text file per run, written as the run goes
// so that a run killed at any moment leaves every operation it completed on record.
//
// Every operation is recorded twice: a line saying what is about to happen, with the clock time,
// before the operation, and a line with its outcome and the clock time after. The lines go straight
// into the file's pages as they are made (see platform::JournalFile), so they outlive a killed
// process; they reach the disk with the run's own flushes (a batch of copies is on disk before its
// sources go) or when the system writes them back. Nothing is flushed for the journal alone: a
// flush at a run's start would wait for everything the file system has pending. An operation whose
// outcome line is missing was cut short: the undo checks the disk to learn whether it happened.
//
// What proves later that a file is still the one the run placed: its size and last-write time where
// they are recorded (copies, deletions, the trash, and moves on file systems whose status-change
// time cannot be trusted), otherwise its status-change time, which a rename sets and every later
// write, rename, link or attribute change moves on: a file whose status changed no later than the
// operation's outcome line is untouched since. Moves need no system call of their own that way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "engine/placement/file_ops.h"
#include "model/job_tables.h"
#include "platform/fs.h"
#include "platform/journal_file.h"

namespace pelkano {

inline constexpr std::string_view kJournalSuffix = ".journal";

// Size and last-write time of a file: what proves that a file is still the one a run handled.
struct FileStamp {
    uint64_t size = 0;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const platform::FileStat& st);

enum class JournalOp { kMove, kCopy, kDelete, kTrash, kMakeFolder, kRemoveFolder };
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
// none). The one place that finds it, for the continuation of killed runs.
std::string NewestJournalOf(const std::string& folder, const std::string& settingsPath);

// Whether the last bytes of a journal (tail) show a run that ended without its end line: a file
// never closed (zero bytes reserved ahead), a line cut short, or an operation as the last line. A
// run that ended, or whose undo began, shows its end line, counters or undo lines last.
bool TailShowsCutShort(std::string_view tail);
// The same for the journal at path, reading only its last few kilobytes. False when it cannot be
// read.
bool JournalCutShort(const std::string& path);

// The journals of the runs of the settings file at settingsPath, newest first (their paths).
std::vector<std::string> RunsOf(const std::string& folder, const std::string& settingsPath);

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

// Writes one run's journal. Used from the run's worker thread only.
class JournalWriter {
  public:
    // Creates a new journal in folder (made when missing) for a run of the settings file at
    // settingsPath in copyMode, recording every target's counter and folder before the run.
    // continues: the ids of the killed runs this run continues (recorded in its header).
    static std::error_code Create(const std::string& folder, const std::string& settingsPath,
                                  const JobTables& tables, CopyMode copyMode, int64_t nowNs,
                                  std::unique_ptr<JournalWriter>& out,
                                  const std::vector<std::string>& continues = {});

    const std::string& id() const { return id_; }
    const std::string& path() const { return path_; }

    // Records an operation about to be made (stamp: the file's facts, may be null); seq receives
    // its number. Room for its outcome is reserved with it, so the outcome line cannot fail for
    // want of space. Nothing may be done when this fails.
    std::error_code Begin(JournalOp op, std::string_view source, std::string_view destination,
                          const FileStamp* stamp, uint64_t& seq);
    // The same for the file name in folder.
    std::error_code Begin(JournalOp op, std::string_view folder, std::string_view name,
                          std::string_view destination, const FileStamp* stamp, uint64_t& seq);
    // The moves and copies begun from here on belong to the placement in target (-1: none) with
    // its counter at counter. Recorded with the first of them; a placement that takes the next
    // counter of the same target as the one before needs no record of its own.
    void Placing(int target, int32_t counter) {
        placingTarget_ = target;
        placingCounter_ = counter;
    }
    // Records that it was made; placed (may be null) is the placed file's facts.
    void Done(uint64_t seq, const FileStamp* placed = nullptr);
    void DoneTrash(uint64_t seq, std::string_view trashEntry);
    void Failed(uint64_t seq, std::error_code error);
    // Puts what was recorded on the disk.
    std::error_code Sync();
    // Records the end of the run with every target's counter and closes the journal. A run that
    // began no operation, left every counter as it was and continued no killed run keeps no
    // journal: it is removed.
    std::error_code Finish(const JobTables& tables, int64_t nowNs);
    // False once Finish removed the journal of a run that did nothing.
    bool kept() const { return kept_; }
    // The first failure to write or close the journal, if any.
    std::error_code status() const { return status_; }

  private:
    void Write(std::string_view line);
    // line_ := the start of an outcome line saying seq was made, with the clock time.
    void StartDoneLine(uint64_t seq);

    std::string id_;
    std::string path_;
    platform::JournalFile file_;
    std::string line_;
    uint64_t nextSeq_ = 1;
    std::vector<int32_t> countersAtStart_;
    int placingTarget_ = -1;
    int32_t placingCounter_ = 0;
    bool continuing_ = false;  // the run continues killed runs
    int recordedTarget_ = -2;  // the placement the last move or copy line belongs to
    int32_t recordedCounter_ = 0;
    bool kept_ = true;
    std::error_code status_;
};

// Starts the journal of a run of the settings file in settingsDir, in folder: journals too old go
// first (PruneJournals), then a new one records every target's counter, and ops is wrapped to
// record each operation in it. Nothing may be done when this fails.
// continues: the ids of the killed runs the run continues.
std::error_code StartRunJournal(const std::string& folder, const std::string& settingsDir,
                                const JobTables& tables, CopyMode copyMode,
                                std::unique_ptr<FileOps>& ops,
                                std::shared_ptr<JournalWriter>& journal,
                                const std::vector<std::string>& continues = {});

// Errors of the journal itself ("cannot write the journal: ..."), so that a refused operation
// says why.
const std::error_category& JournalCategory();

// The run's file operations, each recorded in the journal before and after it is made. An
// operation whose record cannot be written is not made.
class JournalingFileOps : public FileOps {
  public:
    JournalingFileOps(std::unique_ptr<FileOps> inner, std::shared_ptr<JournalWriter> journal,
                      const JobTables& tables);

    std::error_code MakeDirectory(const std::string& path) override;
    std::error_code Move(int dirFd, const char* name, const std::string& dest) override;
    // A staged copy is no change a journal keeps (a killed run's staged copies are removed by the
    // next run); claiming it is the copy's operation.
    std::error_code StageCopy(int dirFd, const char* name, const std::string& folder,
                              platform::ContentSink* sink, platform::SourceAhead* ahead) override;
    std::error_code ClaimCopy(const std::string& dest) override;
    void DiscardCopy() override;
    bool StagedSourceStat(platform::FileStat& out) override {
        return inner_->StagedSourceStat(out);
    }
    bool ClaimedCopyStat(platform::FileStat& out) override { return inner_->ClaimedCopyStat(out); }
    std::error_code RemoveUnfinishedCopies(const std::string& folder,
                                           std::size_t& removed) override;
    std::vector<std::string> Subfolders(const std::string& folder) override;
    std::error_code Flush(const std::string& path) override;
    std::error_code Delete(int dirFd, const char* name) override;
    std::error_code Trash(int dirFd, const char* name, std::string_view folder,
                          std::string* trashEntry) override;
    std::error_code RemoveDirectory(int dirFd, const char* name) override;
    std::error_code Stamp(int dirFd, const char* name, platform::FileStat& out) override;
    bool dryRun() const override { return inner_->dryRun(); }
    void FolderOpened(int dirFd, const std::string& path) override;
    void Placing(int target, int32_t counter) override;
    std::error_code TakeOverCopy(const std::string& source, const std::string& destination,
                                 const platform::FileStat& sourceStamp,
                                 const platform::FileStat& placedStamp) override;
    void RunEnded() override;

  private:
    // The folder dirFd names hold in ("" for an absolute name).
    std::string_view FolderOf(int dirFd, const char* name);
    // The facts of dirFd/name: those Stamp just fetched for it, or a fresh look.
    std::error_code StampFor(int dirFd, const char* name, FileStamp& out);
    // Whether moves into dest's folder must record the file's size and last-write time.
    bool MovesNeedStamp(const std::string& dest);

    std::unique_ptr<FileOps> inner_;
    std::shared_ptr<JournalWriter> journal_;
    const JobTables& tables_;
    std::unordered_map<int, std::string> folders_;
    // The source of the staged copy and its facts.
    std::string stagedSource_;
    FileStamp stagedStamp_;
    // The last Stamp answer (placement asks for it just before a copy or a deletion).
    int stampedFd_ = -1;
    std::string stampedName_;
    FileStamp stamped_;
    // Whether the last destination folder met keeps reliable status-change times.
    std::string lastFolder_;
    bool lastFolderChecked_ = false;
    bool lastFolderReliable_ = false;
};

// Text escaping of paths in journal lines: "\" "\t" "\n" "\r" stand for themselves.
void AppendEscaped(std::string& out, std::string_view text);
std::string Unescaped(std::string_view text);

}  // namespace pelkano
