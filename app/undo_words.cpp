// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/undo_words.h"

namespace pelkano {

// Turns the undo engine's reasons, kept counters and steps into short English phrases without a
// line end, for the caller to print. Each function is a switch without a default, and the empty
// string after it means there is nothing to say. The wording of a step left builds on the wording
// of its reason. The path in other changes its part with the reason: it can be the taken original
// path, the source of a cut-short move, or its destination.
std::string UndoReasonWords(UndoReason reason, const std::string& other) {
    switch (reason) {
        case UndoReason::kNone:
            break;
        case UndoReason::kDeletedAtOnce:
            return "deleted at once; it cannot come back";
        case UndoReason::kChanged:
            return "changed since the run; it stays";
        case UndoReason::kTaken:
            return other.empty() ? "its original path is taken; it stays"
                                 : "its original path " + other + " is taken; it stays";
        case UndoReason::kFolderGone:
            return "the folder it came from is gone; it stays";
        case UndoReason::kFolderHolds:
            return "a folder the run made holds other files now; it stays";
        case UndoReason::kNotWherePlaced:
            return "no longer where the run put it";
        case UndoReason::kNotInTrash:
            return "no longer in the trash";
        case UndoReason::kInterruptedMoveUnproven:
            return "the run ended while moving " + other +
                   " here, and this file cannot be proven to be that one";
        case UndoReason::kInterruptedMoveMissing:
            return "the run ended while moving it to " + other + ", and it is not there";
        case UndoReason::kUnfinishedCopy:
            return "an unfinished copy of " + other + "; it stays";
        case UndoReason::kOriginalGone:
            return "its original " + other + " is gone or changed; the copy stays";
        case UndoReason::kTrashEntryLost:
            return "trashed as the run ended; its trash entry cannot be found";
        case UndoReason::kTrashUnnamed:
            return "trashed, but the trash did not say where; it stays there";
        case UndoReason::kFolderNameTaken:
            return "a folder the run removed cannot be made again: something else has its name";
        case UndoReason::kFolderAboveGone:
            return "the folder above it is gone";
        case UndoReason::kCopyBackNotDurable:
            return "the copy back could not be put on disk; the file stays";
        case UndoReason::kChangedWhileCopiedBack:
            return "changed while it was copied back; it stays";
        case UndoReason::kCopiedBackCopyNotRemoved:
            return "copied back, but the copy could not be removed";
    }
    return {};
}

// Switches on keep alone, so a counter that goes back is expected to carry kNone and yields an
// empty string.
std::string CounterKeepWords(const CounterStep& step) {
    switch (step.keep) {
        case CounterKeep::kNone:
            break;
        case CounterKeep::kTargetGone:
            return "the target no longer exists";
        case CounterKeep::kNotEnded:
            return "the run ended before it saved its counters, and this one moved since";
        case CounterKeep::kFolderChanged:
            return "the target's folder changed since the run";
        case CounterKeep::kMovedSince:
            // The one reason that needs a number: after is the value the run left, shown so that
            // it can be compared with the present one the caller prints.
            return "a later run moved it (the run ended at " + std::to_string(step.after) + ")";
    }
    return {};
}

// Steps that make something name the path in to, steps that remove something name the one in from,
// and moves name both.
std::string DescribeStep(const UndoStep& s) {
    switch (s.action) {
        case UndoAction::kMoveBack:
            return "move-back " + s.from + " -> " + s.to;
        case UndoAction::kRemoveCopy:
            // Here to is not a destination: nothing is written there, it is where the original
            // still lies.
            return "remove-copy " + s.from + " (the original stays at " + s.to + ")";
        case UndoAction::kRestoreTrashed:
            return "restore-from-trash " + s.from + " -> " + s.to;
        case UndoAction::kMakeFolder:
            return "make-folder " + s.to;
        case UndoAction::kRemoveFolder:
            return "remove-folder " + s.from;
        case UndoAction::kLeave:
            // Puts the reason in the line itself, as in "leave a.jpg: no longer in the trash".
            // This serves the dry run's plan; during a real undo UndoConsole words such steps
            // without calling this function.
            return "leave " + s.from + ": " + UndoReasonWords(s.why, s.other);
        case UndoAction::kRemoveTrashInfo:
            return "remove-trash-info " + s.from;
    }
    return {};
}

}  // namespace pelkano
