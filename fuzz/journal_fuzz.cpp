// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the journal reader, which the undo and the next run's continuation feed with journals that
// killed runs left torn (a line cut short, zero bytes where the file was reserved ahead). Any bytes
// must read without a crash, and what is read must hold together: whole lines only, each
// operation once, outcomes only for operations recorded, deletes paired only with completed copies
// of the same file before them, the counts within the operations read, and placements numbered
// only for moves and copies.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/journal/journal.h"

namespace {

using namespace pelkano;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "journal reader: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The look at a journal's last bytes that decides whether its run is to be continued.
    (void)TailShowsCutShort(text);
    RunJournal journal;
    std::string error;
    if (!ParseJournal(text, journal, error)) {
        if (error.empty()) {
            Fail("refused without a reason");
        }
        return 0;
    }
    if (journal.validLength > text.size() || journal.validLength == 0 ||
        text[journal.validLength - 1] != '\n') {
        Fail("valid length does not end a whole line");
    }
    std::set<uint64_t> seqs;
    for (const JournalEntry& e : journal.entries) {
        if (e.seq == 0 || !seqs.insert(e.seq).second) {
            Fail("an operation number read twice, or zero");
        }
        if (e.outcome == OpOutcome::kFailed && e.placedKnown) {
            Fail("a failed operation with a placed file");
        }
        if (e.target != -1 && e.op != JournalOp::kMove && e.op != JournalOp::kCopy) {
            Fail("a placement's target on an operation that places nothing");
        }
    }
    const std::vector<int64_t> pair = PairDeletesWithCopies(journal);
    if (pair.size() != journal.entries.size()) {
        Fail("pairs and entries differ in number");
    }
    for (std::size_t i = 0; i < pair.size(); ++i) {
        if (pair[i] < 0) {
            continue;
        }
        const auto c = static_cast<std::size_t>(pair[i]);
        if (c >= i || journal.entries[c].op != JournalOp::kCopy ||
            journal.entries[c].outcome != OpOutcome::kDone ||
            journal.entries[c].source != journal.entries[i].source ||
            journal.entries[i].op != JournalOp::kDelete) {
            Fail("a delete paired with something else than an earlier completed copy of its file");
        }
    }
    const JournalCounts c = CountOperations(journal);
    const uint64_t counted = c.moved + c.copied + c.copiedDeleted + c.deleted + c.trashed +
                             c.foldersMade + c.foldersRemoved + c.unconfirmed;
    if (counted > journal.entries.size()) {
        Fail("more operations counted than read");
    }
    return 0;
}
