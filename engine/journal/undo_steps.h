// SPDX-License-Identifier: GPL-3.0-or-later
// What the undo's planner and its executor share, and no other unit uses: the stop, steps left,
// the check of a copy to be removed, and the plan's steps decided with a stop.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/run_state.h"
#include "engine/journal/undo.h"
#include "platform/fs.h"

namespace pelkano {

inline bool StopRequested(const RunState* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed) == RunPhase::kStopRequested;
}

inline UndoStep LeaveStep(const std::string& where, UndoReason why, std::string other = {},
                          bool failure = true) {
    UndoStep s;
    s.action = UndoAction::kLeave;
    s.from = where;
    s.why = why;
    s.other = std::move(other);
    s.failure = failure;
    return s;
}

// A file's status-change time in nanoseconds.
int64_t ChangedNs(const platform::FileStat& st);

enum class CopyCheck { kHolds, kAlreadyBack, kLeave };

// Whether the copy a kRemoveCopy step removes may go (copy: its file's facts, null when it is
// gone): still the copy the run made, and its original still there, unchanged. Gone with its
// original back in place, it was removed already; otherwise left says why it stays.
template <typename LookupFn>
CopyCheck CheckCopy(const UndoStep& s, const platform::FileStat* copy, LookupFn&& lookup,
                    UndoStep& left) {
    platform::FileStat source;
    if (copy == nullptr) {
        if (lookup(s.to, source)) {
            return CopyCheck::kAlreadyBack;
        }
        left = LeaveStep(s.from, UndoReason::kNotWherePlaced);
        return CopyCheck::kLeave;
    }
    if (!ProofHolds(*copy, s.proof)) {
        left = LeaveStep(s.from, UndoReason::kChanged);
        return CopyCheck::kLeave;
    }
    if (!lookup(s.to, source) || !ProofHolds(source, s.sourceProof)) {
        left = LeaveStep(s.from, UndoReason::kOriginalGone, s.to);
        return CopyCheck::kLeave;
    }
    return CopyCheck::kHolds;
}

// Decides journal's steps into plan (PlanUndo's steps, without the counters). False when stop
// asked it to end before it was done.
bool PlanSteps(const RunJournal& journal, UndoPlan& plan, const RunState* stop);

}  // namespace pelkano
