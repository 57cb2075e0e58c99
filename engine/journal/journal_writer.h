// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a run's journal as the run goes (see journal.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/journal/journal_format.h"
#include "model/job_tables.h"
#include "platform/journal_file.h"

namespace pelkano {

// Errors of the journal itself ("cannot write the journal: ..."), so that a refused operation
// says why.
const std::error_category& JournalCategory();

// What the header of a run that continues killed runs says of them.
struct ContinuedRuns {
    std::vector<std::string> runs;  // their ids, newest first
    // The counters the continuation restored to where those runs had taken them (as the target
    // lines record them), each with the one the settings file held before.
    struct Counter {
        int target = 0;
        int32_t from = 0;
    };
    std::vector<Counter> counters;
};

// Writes one run's journal. Used from the run's worker thread only.
class JournalWriter {
  public:
    // Creates a new journal in folder (made when missing) for a run of the settings file at
    // settingsPath in copyMode, recording every target's counter and folder before the run.
    // continued: the killed runs this run continues (recorded in its header).
    static std::error_code Create(const std::string& folder, const std::string& settingsPath,
                                  const JobTables& tables, CopyMode copyMode, int64_t nowNs,
                                  std::unique_ptr<JournalWriter>& out,
                                  const ContinuedRuns& continued = {});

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
    // Records that the copy operation seq made read back from its storage with the hash hex.
    void Verified(uint64_t seq, std::string_view hex);
    // Puts what was recorded on the disk. A failure is kept in status(): records written before it
    // may never reach the disk.
    std::error_code Sync();
    // Records the end of the run with every target's counter (as the run leaves them) and closes
    // the journal. A run that began no operation, left every counter as it was and continued no
    // killed run keeps no journal: it is removed.
    std::error_code Finish(const std::vector<Target>& targets, int64_t nowNs);
    // False once Finish removed the journal of a run that did nothing.
    bool kept() const { return kept_; }
    // The first failure to write or close the journal, if any.
    std::error_code status() const { return status_; }

  private:
    void Write(std::string_view line);
    void WriteOutcome(const JournalRecord& r);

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

}  // namespace pelkano
