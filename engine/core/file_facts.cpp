// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/core/file_facts.h"

namespace pelkano {

const std::optional<CaptureTime>& FileFacts::captureTime() {
    if (!captureTimeDone_) {
        if (reader_ != nullptr) {
            reader_->ReadCaptureTime(*this);  // hands the time over by SetCaptureTime
        }
        captureTimeDone_ = true;
    }
    return captureTime_;
}

}  // namespace pelkano
