// SPDX-License-Identifier: GPL-3.0-or-later
// The one proof made before a source is deleted because a copy of it now stands elsewhere: a move
// across file systems and a copy then delete (Placement), a copy a killed run completed (the
// continuation of killed runs), a file an undo copied back across file systems (the undo).
//
// Its steps, in their order, each made by the caller's own layer:
//   1. The copy is flushed. A flush that fails keeps the source: kFlushFailed.
//   2. (A run that verifies copies read each one back from its storage as it was written, before
//      it got its name: one that read back otherwise was removed and never gets here.)
//   3. The source is looked at again. Gone: kGone. Any other failure keeps it: kLookFailed.
//   4. Its size and last-write time, to the nanosecond, against those taken before its copy began:
//      equal, kUnchanged, and only then may the caller delete it; otherwise kChanged, and it is
//      kept (written to since it was copied: the copy may lack what was added).
//
// A source that is gone is deleted by no one, and its copy is kept: it is all that is left of the
// file, whole or not. The caller reports it as the deletion of the source failing with "no such
// file" (error holds it), as when the source goes in the instant between the look and the
// deletion: neither as a change nor as a completed deletion.
#pragma once

#include <functional>
#include <system_error>

#include "engine/core/run_events.h"
#include "platform/fs.h"

namespace pelkano {

enum class SourceVerdict {
    kUnchanged,    // as before its copy: it may be deleted
    kFlushFailed,  // the copy could not be put on disk: kept
    kGone,         // no longer there: nothing to delete, the copy is kept
    kLookFailed,   // could not be looked at: kept
    kChanged,      // changed since it was copied: kept
};

struct SourceProof {
    SourceVerdict verdict = SourceVerdict::kUnchanged;
    // What the caller reports when the source stays: the flush's or the look's failure, "no such
    // file" when gone, "device or resource busy" when changed. Empty for kUnchanged.
    std::error_code error;
    platform::FileStat now;  // the source as the look found it (kUnchanged, kChanged)

    bool deleteAllowed() const { return verdict == SourceVerdict::kUnchanged; }
};

// The steps the proof asks of its caller.
struct SourceProofSteps {
    // Puts the copy on disk (the caller may flush once for many copies and answer from that).
    std::function<std::error_code()> flushCopy;
    // The source's size and last-write time as they are now, looked up the way they were before
    // its copy (a link taken as itself or followed alike).
    std::function<std::error_code(platform::FileStat& now)> lookAtSource;
};

// Makes the steps in their order and stops at the first that keeps the source. before: the
// source's size and last-write time taken before its copy began.
SourceProof ProveSource(const platform::FileStat& before, const SourceProofSteps& steps);

// The failed step a run reports for a source the proof kept (kDeleteSource for kUnchanged: the
// deletion that followed it failed).
FailureStep FailureStepOf(SourceVerdict verdict);

}  // namespace pelkano
