// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/recheck.h"

#include "engine/placement/copy_check.h"
#include "platform/fs.h"

namespace pelkano {

namespace {

// Checks a run's verified copies by hashing what their storage holds now and comparing that with
// the hash in the journal. RecheckCopies selects the entries and Recheck makes one result of each,
// starting at kSame and changing it when a step fails or the hashes differ.
RecheckedCopy Recheck(const JournalEntry& e) {
    RecheckedCopy r{e.source, e.destination, RecheckState::kSame, {}};
    CopyHash kept;
    HashingSink now;
    // A kept hash that does not parse leaves nothing to compare with, so the file is not read.
    if (!CopyHash::FromHex(e.verifiedHash, kept)) {
        r.state = RecheckState::kUnreadable;
        r.error = std::make_error_code(std::errc::invalid_argument);
    } else if (auto ec = platform::ReadFileFromStorage(e.destination, now)) {
        r.state = ec == std::errc::no_such_file_or_directory ? RecheckState::kMissing
                                                             : RecheckState::kUnreadable;
        r.error = ec;
    } else if (now.Result() != kept) {
        r.state = RecheckState::kChanged;
    }
    return r;
}

}  // namespace

std::vector<RecheckedCopy> RecheckCopies(const RunJournal& journal) {
    std::vector<RecheckedCopy> copies;
    for (const JournalEntry& e : journal.entries) {
        if (e.op == JournalOp::kCopy && e.outcome == OpOutcome::kDone && !e.verifiedHash.empty()) {
            copies.push_back(Recheck(e));
        }
    }
    return copies;
}

}  // namespace pelkano
