// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/digest/digest_recording.h"

#include <fcntl.h>

#include <algorithm>

#include "engine/digest/content_digest.h"
#include "platform/fs.h"

namespace pelkano {

namespace {

// Lines are written in batches of about this many bytes.
constexpr std::size_t kBatchBytes = 64 * 1024;

// Walks folder trees depth first and adds the digest of each file it can read to the store. A
// folder or file that fails is reported and passed over; a failed write or a stop request ends the
// whole walk.
class FolderRecorder {
  public:
    FolderRecorder(DigestStore& store, const RunState& stop, DigestRecordingObserver& observer)
        : store_(store), stop_(stop), observer_(observer) {}

    void Walk(int parentFd, const std::string& name, const std::string& path) {
        if (Stopped()) {
            return;
        }
        platform::Directory dir;
        if (auto ec = dir.Open(parentFd, name.c_str())) {
            observer_.OnFolderSkipped(path, FolderSkip::kCannotOpen, ec);
            return;
        }
        // walkPath_ holds only the folders from the starting one down to here, so meeting an id
        // again means a loop. A folder reached twice by separate branches is walked twice.
        if (std::find(walkPath_.begin(), walkPath_.end(), dir.id()) != walkPath_.end()) {
            observer_.OnFolderSkipped(path, FolderSkip::kLinkLoop, {});
            return;
        }
        walkPath_.push_back(dir.id());
        // A starting folder is reported by its full path, one below it by its name alone.
        observer_.OnFolder(parentFd == AT_FDCWD ? path : name);
        platform::DirEntry entry;
        std::error_code readError;
        while (!Stopped() && dir.Next(entry, readError)) {
            const std::string entryName(entry.name, entry.nameLength);
            const std::string entryPath = platform::JoinPath(path, entryName);
            if (entry.type == platform::EntryType::kDirectory) {
                Walk(dir.fd(), entryName, entryPath);
            } else if (entry.type == platform::EntryType::kFile) {
                Record(dir.fd(), entryName, entryPath);
            }
        }
        // Entries read before the error have been recorded already and stay so.
        if (readError) {
            observer_.OnFolderSkipped(path, FolderSkip::kNotReadToEnd, readError);
        }
        // Must match the push above: an id left behind would make a later visit to this folder
        // look like a loop.
        walkPath_.pop_back();
    }

    void Flush() {
        if (auto ec = store_.WritePending()) {
            writeFailed_ = true;
            observer_.OnWriteFailed(store_.path(), ec);
        }
    }

    uint64_t added() const { return added_; }

  private:
    bool Stopped() const {
        // Relaxed order is enough, since no other data is read on the strength of this flag. It is
        // looked at between entries, so a file being hashed is finished first.
        return writeFailed_ || stop_.load(std::memory_order_relaxed) == RunPhase::kStopRequested;
    }

    void Record(int dirFd, const std::string& name, const std::string& path) {
        ContentDigest digest;
        if (auto ec = reader_.Full(dirFd, name.c_str(), digest)) {
            observer_.OnFileFailed(path, ec);
            return;
        }
        const bool added = store_.Add(digest, path, true);
        added_ += added ? 1 : 0;
        observer_.OnFileRecorded(path, added);
        // Checked after each file, so pending lines can pass the limit by what one file adds.
        if (store_.pendingBytes() >= kBatchBytes) {
            Flush();
        }
    }

    DigestStore& store_;
    const RunState& stop_;
    DigestRecordingObserver& observer_;
    ContentReader reader_;
    std::vector<platform::FileId> walkPath_;
    uint64_t added_ = 0;
    bool writeFailed_ = false;
};

}  // namespace

uint64_t RecordFolders(DigestStore& store, const std::vector<std::string>& folders,
                       const RunState& stop, DigestRecordingObserver& observer) {
    FolderRecorder recorder(store, stop, observer);
    for (const std::string& folder : folders) {
        std::string path = folder;
        // "/a/b//" becomes "/a/b", while "/" keeps its only slash.
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        recorder.Walk(AT_FDCWD, path, path);
    }
    // Writes what the last batch left over, after a stop request too.
    recorder.Flush();
    return recorder.added();
}

}  // namespace pelkano
