/*
 * Fetches a file's capture time on first request, setting the flag beforehand so that a fruitless
 * read is not repeated.
 */
#include "engine/run/file_facts.h"

#include "engine/content/metadata_reader.h"

namespace pelkano {

const std::optional<CaptureTime>& FileFacts::captureTime() {
    if (!captureTimeDone_) {
        captureTimeDone_ = true;
        if (reader_ != nullptr) {
            reader_->ReadCaptureTime(*this);
        }
    }
    return captureTime_;
}

}  // namespace pelkano
