// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/journal_writer.h"

#include <fcntl.h>

#include "engine/journal/journal_files.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace pelkano {

namespace {

// Room kept for an outcome line beyond its fixed part (a trash entry's path).
constexpr std::size_t kOutcomeRoom = 64 + kPathCapacity * 2;

// Gives journal failures a category of their own, so that a caller can tell them from errors of
// the files being handled. The value stays an errno number, which message() hands to the generic
// category for its text.
class JournalErrorCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "journal"; }
    std::string message(int ev) const override {
        return "cannot write the journal: " + std::generic_category().message(ev);
    }
};

// Keeps the number and swaps the category. Comparisons with std::errc values must come before this
// call, as in Create, because a code of this category no longer equals them.
std::error_code JournalError(std::error_code ec) {
    return {ec.value(), JournalCategory()};
}

// The journal's first lines: what the run is, and every target before it.
std::string HeaderText(std::string_view id, std::string_view settingsPath, const JobTables& tables,
                       CopyMode copyMode, int64_t nowNs, const ContinuedRuns& continued) {
    // The magic line comes first, then one record is filled again for each line. Fields left from
    // earlier lines do no harm, since AppendRecord reads only those of the current kind.
    std::string header(kJournalMagic);
    header.push_back('\n');
    JournalRecord r;
    r.kind = RecordKind::kRun;
    r.text = id;
    AppendRecord(header, r);
    r.kind = RecordKind::kSettings;
    r.text = settingsPath;
    AppendRecord(header, r);
    r.kind = RecordKind::kStarted;
    r.clock = nowNs;
    AppendRecord(header, r);
    r.kind = RecordKind::kMode;
    r.number = copyMode;
    AppendRecord(header, r);
    r.kind = RecordKind::kTarget;
    for (std::size_t i = 0; i < tables.targets().size(); ++i) {
        r.index = static_cast<int32_t>(i);
        // The counter as it stands before the run; Finish writes the matching one after it.
        r.number = tables.targets()[i].counter;
        r.text = tables.targets()[i].folder;
        AppendRecord(header, r);
    }
    r.kind = RecordKind::kRestored;
    for (const ContinuedRuns::Counter& c : continued.counters) {
        r.index = c.target;
        r.number = c.from;
        AppendRecord(header, r);
    }
    r.kind = RecordKind::kContinues;
    for (const std::string& run : continued.runs) {
        r.text = run;
        AppendRecord(header, r);
    }
    return header;
}

}  // namespace

// One static object for the whole program: error codes compare categories by address, so a second
// instance would not be equal to it.
const std::error_category& JournalCategory() {
    static const JournalErrorCategory category;
    return category;
}

// Makes the folder, claims a free name, writes the header and then notes the journal as the
// newest. out is set only when all of this succeeded; on an error it keeps what it held.
std::error_code JournalWriter::Create(const std::string& folder, const std::string& settingsPath,
                                      const JobTables& tables, CopyMode copyMode, int64_t nowNs,
                                      std::unique_ptr<JournalWriter>& out,
                                      const ContinuedRuns& continued) {
    if (folder.empty()) {
        return JournalError(std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (auto ec = platform::MakeDirectories(folder, 0700)) {
        return JournalError(ec);
    }
    auto writer = std::unique_ptr<JournalWriter>(new JournalWriter());
    const std::string stem = JournalNameStem(nowNs / 1000000000);
    // Creating the file is what claims the name, so runs that begin within the same second do not
    // share one: the first gets "20250314-101500", the next "20250314-101500-2". Only an existing
    // file leads to another try, and after the name ending in "-1000" that error is returned too.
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
    for (const Target& t : tables.targets()) {
        // Kept for Finish, which compares them with the counters after the run to see whether
        // anything moved.
        writer->countersAtStart_.push_back(t.counter);
    }
    writer->continuing_ = !continued.runs.empty();
    const std::string header =
        HeaderText(writer->id_, settingsPath, tables, copyMode, nowNs, continued);
    if (auto ec = writer->file_.Append(header)) {
        return JournalError(ec);
    }
    // Comes after the header is written, so the note never names a journal whose header failed.
    NoteNewestJournal(folder, settingsPath, writer->id_);
    out = std::move(writer);
    return {};
}

// Returns nothing: the first failure stays in status_ and comes out of Finish. Later ones do not
// replace it, so the cause reported is the earliest.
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

// Appends the line that announces an operation; the caller makes the operation only after this
// succeeds, and then reports its outcome under seq. The number is used up even when writing fails.
std::error_code JournalWriter::Begin(JournalOp op, std::string_view folder, std::string_view name,
                                     std::string_view destination, const FileStamp* stamp,
                                     uint64_t& seq) {
    seq = nextSeq_++;
    line_.clear();
    if (op == JournalOp::kMove || op == JournalOp::kCopy) {
        // A place line is left out when it can be worked out: same target and a counter one
        // higher. After target 0 with counter 5, counter 6 needs no line but 8 writes "place 0 8".
        // Without a target, the line is needed only if the last placement had one.
        const bool implied = placingTarget_ >= 0 ? placingTarget_ == recordedTarget_ &&
                                                       placingCounter_ == recordedCounter_ + 1
                                                 : recordedTarget_ == -1;
        if (!implied) {
            JournalRecord place;
            place.kind = RecordKind::kPlace;
            place.index = placingTarget_;
            place.number = placingCounter_;
            AppendRecord(line_, place);
        }
        recordedTarget_ = placingTarget_;
        recordedCounter_ = placingCounter_;
    }
    JournalRecord r;
    r.kind = RecordKind::kOperation;
    r.seq = seq;
    r.op = op;
    r.text = folder;
    r.name = name;
    r.destination = destination;
    r.clock = platform::NowNanoseconds();
    if (stamp != nullptr) {
        r.stampKnown = true;
        r.stamp = *stamp;
    }
    AppendRecord(line_, r);
    // Asks for room for this line and its outcome together, so that a full disk shows up now,
    // before the operation is made, and not when its result has to be recorded.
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

// Reuses the buffer of Begin, so one writer must not be used from two threads at once.
void JournalWriter::WriteOutcome(const JournalRecord& r) {
    line_.clear();
    AppendRecord(line_, r);
    Write(line_);
}

void JournalWriter::Done(uint64_t seq, const FileStamp* placed) {
    JournalRecord r;
    r.kind = RecordKind::kDone;
    r.seq = seq;
    r.clock = platform::NowNanoseconds();
    if (placed != nullptr) {
        r.stampKnown = true;
        r.stamp = *placed;
    }
    WriteOutcome(r);
}

void JournalWriter::DoneTrash(uint64_t seq, std::string_view trashEntry) {
    JournalRecord r;
    r.kind = RecordKind::kDone;
    r.seq = seq;
    r.clock = platform::NowNanoseconds();
    // Marks the record as carrying a trash entry, so the field is written even when the entry is
    // empty.
    r.op = JournalOp::kTrash;
    // Escaping can double each byte, so an entry cut to kPathCapacity takes at most the
    // kPathCapacity * 2 bytes that Begin set aside.
    r.text = trashEntry.substr(0, kPathCapacity);
    WriteOutcome(r);
}

void JournalWriter::Verified(uint64_t seq, std::string_view hex) {
    JournalRecord r;
    r.kind = RecordKind::kVerified;
    r.seq = seq;
    r.text = hex;
    WriteOutcome(r);
}

void JournalWriter::Failed(uint64_t seq, std::error_code error) {
    // A named string, because the record holds only a view and the text must live until
    // WriteOutcome returns. The cut at 200 bytes keeps the line short whatever the message.
    const std::string reason = error.message().substr(0, 200);
    JournalRecord r;
    r.kind = RecordKind::kFailed;
    r.seq = seq;
    r.text = reason;
    WriteOutcome(r);
}

// A failure goes to the caller at once and is also remembered, so Finish still reports it if the
// caller carries on.
std::error_code JournalWriter::Sync() {
    std::error_code ec = file_.Sync();
    if (ec) {
        ec = JournalError(ec);
        if (!status_) {
            status_ = ec;
        }
    }
    return ec;
}

std::error_code JournalWriter::Finish(const std::vector<Target>& targets, int64_t nowNs) {
    // Differing sizes count as moved and stop the loop from running, which keeps targets[i] within
    // range.
    bool countersMoved = targets.size() != countersAtStart_.size();
    for (std::size_t i = 0; !countersMoved && i < countersAtStart_.size(); ++i) {
        countersMoved = targets[i].counter != countersAtStart_[i];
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
    // The end line and the counters go out in one append, the end line first, so that they stand
    // together as the journal's last lines.
    std::string tail;
    JournalRecord r;
    r.kind = RecordKind::kEnded;
    r.clock = nowNs;
    AppendRecord(tail, r);
    r.kind = RecordKind::kCounter;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        r.index = static_cast<int32_t>(i);
        r.number = targets[i].counter;
        AppendRecord(tail, r);
    }
    Write(tail);
    // The file is closed even when an earlier write failed; its own error is returned only if
    // nothing failed before.
    if (auto ec = file_.Close(); ec && !status_) {
        status_ = JournalError(ec);
    }
    return status_;
}

}  // namespace pelkano
