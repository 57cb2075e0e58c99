// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run_commands/console.h"

#include "engine/placement/copy_check.h"

namespace pelkano::runner {

// Supplies the wording for three kinds of trouble a run can report: a continued file left alone, a
// refused folder pattern and a failed file. The functions keep no state. The first two return
// fragments rather than whole sentences, because Console puts the file or the quoted pattern in
// front and more text behind. Text is returned without a final period or line break, so a new case
// has to follow the same form.
std::string ContinueReasonText(ContinueReason why) {
    switch (why) {
        case ContinueReason::kNone:
            break;
        case ContinueReason::kCopyModeChanged:
            return "the copy mode changed since";
        case ContinueReason::kFolderChanged:
            return "the destination's folder changed since";
        case ContinueReason::kCopyChanged:
            return "its copy changed or is gone since";
        case ContinueReason::kSourceChanged:
            return "it changed since it was copied";
        case ContinueReason::kCopyUnproven:
            return "the run ended as its copy got its name, and the file there cannot be proven "
                   "to be that copy";
    }
    // Reached for kNone, which gives an empty string.
    return {};
}

std::string FolderPatternProblemText(FolderPatternProblem problem) {
    switch (problem) {
        case FolderPatternProblem::kNone:
            break;
        case FolderPatternProblem::kAbsolute:
            return "is refused: it must be relative to the destination folder";
        case FolderPatternProblem::kDotName:
            return "is refused: a folder named . or .. would lead out of the destination";
        case FolderPatternProblem::kEmptyName:
            return "is refused: it names an empty folder (// or a / at the end)";
        case FolderPatternProblem::kUnknownToken:
            return "is refused: it holds a token other than {YYYY} {YY} {MM} {DD}";
        case FolderPatternProblem::kBadCharacter:
            return "is refused: it holds a line break or a NUL";
        case FolderPatternProblem::kTooLong:
            // The limits are read from the constants, so the message follows when they change.
            return "is refused: it is too long (a folder name may take " +
                   std::to_string(kNameCapacity) + " bytes, the folders " +
                   std::to_string(kPathCapacity) + ")";
    }
    // Unlike ContinueReasonText, kNone still gives a fragment here, so the caller's sentence stays
    // whole.
    return "is refused";
}

std::string FileFailureReason(const FileEvent& e) {
    // This one error is worded from the event's destination; any other uses the message of its own
    // error code.
    if (e.error == MakeError(CopyCheckError::kReadBackDiffers)) {
        return ReadBackDiffersText(e.destination);
    }
    return e.error.message();
}

}  // namespace pelkano::runner
