// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/placement/source_proof.h"

namespace pelkano {

namespace {

// Size alone misses an overwrite of equal length, and whole seconds miss one made within the same
// second, so all three fields must agree.
bool SameSizeAndWriteTime(const platform::FileStat& a, const platform::FileStat& b) {
    return a.size == b.size && a.updatedSeconds == b.updatedSeconds &&
           a.updatedNanoseconds == b.updatedNanoseconds;
}

}  // namespace

SourceProof ProveSource(const platform::FileStat& before, const SourceProofSteps& steps) {
    SourceProof proof;
    // The assignment in the condition is intended: an empty error code tests false, so success
    // goes on and a failure stays in proof.error.
    if ((proof.error = steps.flushCopy())) {
        proof.verdict = SourceVerdict::kFlushFailed;
        return proof;
    }
    if ((proof.error = steps.lookAtSource(proof.now))) {
        proof.verdict = proof.error == std::errc::no_such_file_or_directory
                            ? SourceVerdict::kGone
                            : SourceVerdict::kLookFailed;
        return proof;
    }
    // Both steps succeeded, so error is empty and the verdict still has its default, kUnchanged;
    // only a difference needs recording.
    if (!SameSizeAndWriteTime(proof.now, before)) {
        proof.verdict = SourceVerdict::kChanged;
        proof.error = std::make_error_code(std::errc::device_or_resource_busy);
    }
    return proof;
}

FailureStep FailureStepOf(SourceVerdict verdict) {
    switch (verdict) {
        case SourceVerdict::kFlushFailed:
            return FailureStep::kFlushCopy;
        case SourceVerdict::kChanged:
            return FailureStep::kSourceChanged;
        // Listed without a default label, so that a compiler can warn about a verdict added later.
        case SourceVerdict::kUnchanged:
        case SourceVerdict::kGone:
        case SourceVerdict::kLookFailed:
            break;
    }
    return FailureStep::kDeleteSource;
}

}  // namespace pelkano
