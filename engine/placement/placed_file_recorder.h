// SPDX-License-Identifier: GPL-3.0-or-later
// Told about every file that placement moves or copies, so that what was placed can be recorded.
#pragma once

#include <string>

#include "engine/core/file_facts.h"
#include "platform/file_stream.h"

namespace pelkano {

class PlacedFileRecorder {
  public:
    virtual ~PlacedFileRecorder() = default;
    // Before the file is moved (move true) or copied. May return a sink that the copy feeds with
    // the file's bytes, so that the copy's read serves the recording too; null otherwise.
    virtual platform::ContentSink* BeforePlace(FileFacts& facts, bool move) = 0;
    // The file now lies at destination (or would, in a dry run). Called at once, before the next
    // file is decided, also when the source's deletion after a copy is still to come.
    virtual void Placed(FileFacts& facts, const std::string& destination) = 0;
};

}  // namespace pelkano
