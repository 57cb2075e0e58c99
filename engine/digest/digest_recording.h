// SPDX-License-Identifier: GPL-3.0-or-later
// Takes whole folders into a digest file: every regular file under them is recorded, so that an
// archive gathered before the digest existed is known to later runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/run_events.h"
#include "engine/core/run_state.h"
#include "engine/digest/digest_store.h"

namespace pelkano {

class DigestRecordingObserver {
  public:
    virtual ~DigestRecordingObserver() = default;
    // A folder entered: the full path of a given folder, the bare name of a subfolder.
    virtual void OnFolder(const std::string& text) = 0;
    // A file read; added false when its content was recorded already.
    virtual void OnFileRecorded(const std::string& path, bool added) = 0;
    virtual void OnFileFailed(const std::string& path, std::error_code error) = 0;
    // A folder that could not be opened (error set), or one passed over because it is already on
    // the walk's path (a link loop).
    virtual void OnFolderSkipped(const std::string& path, FolderSkip why,
                                 std::error_code error) = 0;
    // The digest file could not be written; nothing more is recorded.
    virtual void OnWriteFailed(const std::string& path, std::error_code error) = 0;
};

// Reads every regular file under folders, in order, and adds it to store (which must be usable),
// writing the lines in batches; files whose content is recorded already are not recorded again.
// The folders are walked as a run walks them: every entry in the order the file system gives,
// links to folders followed, a folder already on the walk's path passed over, special files
// (FIFOs, sockets, devices) left alone. Stops early once stop is kStopRequested. The caller closes
// the store. Returns the number of files added.
uint64_t RecordFolders(DigestStore& store, const std::vector<std::string>& folders,
                       const RunState& stop, DigestRecordingObserver& observer);

}  // namespace pelkano
