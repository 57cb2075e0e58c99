// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a kept run's verified copies back again, later: each copy the run verified is read from
// its storage and hashed, and compared with the hash its journal kept. Nothing is changed.
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "engine/journal/run_journal.h"

namespace pelkano {

enum class RecheckState {
    kSame,        // reads back as it was verified
    kChanged,     // reads back with other content (bit rot, an edit)
    kMissing,     // no longer there
    kUnreadable,  // there, but cannot be read (error says why)
};

struct RecheckedCopy {
    std::string source;  // what the run copied
    std::string copy;
    RecheckState state = RecheckState::kSame;
    std::error_code error;  // kUnreadable

    bool differs() const { return state != RecheckState::kSame; }
};

// Every copy journal records as verified, read back in the order the run made them.
std::vector<RecheckedCopy> RecheckCopies(const RunJournal& journal);

}  // namespace pelkano
