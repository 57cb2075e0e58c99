// SPDX-License-Identifier: GPL-3.0-or-later
// What proves that a file is still the one a run handled (see undo.h).
#include "engine/journal/undo.h"

#include "engine/journal/undo_steps.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace pelkano {

namespace {

using platform::FileStat;

bool IsFileLike(const FileStat& st) {
    return st.kind == FileStat::Kind::kFile || st.kind == FileStat::Kind::kLink;
}

}  // namespace

int64_t ChangedNs(const FileStat& st) {
    return st.changedSeconds * 1000000000 + static_cast<int64_t>(st.changedNanoseconds);
}

// The proof for a file that a completed operation placed.
FileProof DoneProof(const JournalEntry& e) {
    FileProof p;
    if (const FileStamp* placed = e.PlacedStamp()) {
        p.stampKnown = true;
        p.stamp = *placed;
    } else {
        p.changedUntilNs = e.doneNs;
    }
    return p;
}

// The proof for a file that an operation cut short may have placed at path; false when nothing
// could prove it.
bool InterruptedProof(const JournalEntry& e, const std::string& path, FileProof& p) {
    p = FileProof{};
    if (e.stampKnown) {
        p.stampKnown = true;
        p.stamp = e.stamp;
    }
    if (platform::ChangeTimeIsReliable(platform::ParentFolder(path))) {
        p.changedFromNs = e.beganNs - platform::kCoarseClockLagNs;
        return true;
    }
    return p.stampKnown;
}

bool ProofHolds(const platform::FileStat& st, const FileProof& proof) {
    if (!IsFileLike(st)) {
        return false;
    }
    if (proof.stampKnown && !(StampOf(st) == proof.stamp)) {
        return false;
    }
    const int64_t changed = ChangedNs(st);
    if (proof.changedFromNs != 0 && changed < proof.changedFromNs) {
        return false;
    }
    if (proof.changedUntilNs != 0 && changed > proof.changedUntilNs) {
        return false;
    }
    return proof.stampKnown || proof.changedFromNs != 0 || proof.changedUntilNs != 0;
}

}  // namespace pelkano
