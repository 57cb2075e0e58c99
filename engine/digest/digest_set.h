// SPDX-License-Identifier: GPL-3.0-or-later
// The digest files of a run: every file named by a digest condition of an enabled rule, loaded when
// the run starts. The digest condition holds when a file's content is recorded in its digest file;
// every file the run places is recorded in each of them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/file_facts.h"
#include "engine/core/run_events.h"
#include "engine/digest/background_hasher.h"
#include "engine/digest/content_digest.h"
#include "engine/digest/digest_store.h"
#include "engine/placement/placed_file_recorder.h"
#include "model/run_rules.h"

namespace pelkano {

// A digest condition's path: as it stands when absolute, otherwise taken relative to the folder of
// the settings file (settingsDir; the current directory when that is empty).
std::string ResolveDigestPath(std::string_view text, const std::string& settingsDir);

class DigestSet : public PlacedFileRecorder {
  public:
    // Loads every digest file named by a digest condition of an enabled rule (each file once,
    // however many conditions name it). Files that cannot be used are reported to observer
    // once each. A dry run compares for real but writes nothing: what it plans to place counts as
    // recorded in memory only. Returns null when no enabled rule has a digest condition.
    static std::unique_ptr<DigestSet> ForRules(const std::vector<RunRule>& rules,
                                               const std::string& settingsDir, bool dryRun,
                                               RunObserver& observer);

    // A digest condition of the rules this set was made for, for a rule whose action is action:
    // - by default the same size and the same SHA-256 of the whole content are recorded;
    // - with leadingOnly, the same size and the same CRC-32 of the first 64 KiB;
    // - with thumbnails, a JPEG whose Exif thumbnail's SHA-256 is recorded holds as well.
    // A rule that deletes or trashes always compares the whole content. A file whose size is not
    // recorded is not read (unless thumbnails are compared and some are recorded). A digest file
    // that cannot be used, and a file that cannot be read, fail the condition.
    bool Holds(const DigestCondition& condition, FileFacts& facts, int32_t action);

    platform::ContentSink* BeforePlace(FileFacts& facts, bool move) override;
    void Placed(FileFacts& facts, const std::string& destination) override;

    // The run's end: writes what is still queued, flushes every digest file written to and closes
    // it. Failures are reported.
    void Finish();

    std::size_t fileCount() const { return stores_.size(); }

  private:
    DigestSet(bool dryRun, RunObserver& observer) : dryRun_(dryRun), observer_(observer) {}
    // The store of the digest file text names, loaded on its first use (byPath: the stores so far
    // by their resolved paths).
    DigestStore* StoreFor(const std::string& text, const std::string& settingsDir,
                          std::map<std::string, DigestStore*>& byPath);
    void SetLineStore(std::size_t line, DigestStore* store);
    bool EnsureFull(FileFacts& facts);
    bool EnsureLeading(FileFacts& facts);
    bool EnsureThumbnail(FileFacts& facts);
    bool MayHoldContent(const DigestStore& store, FileFacts& facts);
    // Records the copied files whose hashing has ended (with wait, all of them, waiting).
    void RecordPending(bool wait);
    // Whether a copied file not recorded yet may have the content of the file in facts.
    bool PendingMayMatch(FileFacts& facts, bool thumbnails);
    void Record(const ContentDigest& digest, const std::string& destination);
    void ReportWriteError(std::size_t store, std::error_code error);
    void Report(const std::string& path, DigestProblem problem, std::error_code error);

    bool dryRun_;
    RunObserver& observer_;
    std::vector<std::unique_ptr<DigestStore>> stores_;
    std::vector<bool> writeReported_;
    // By the rule table line of each digest condition; null for other lines.
    std::vector<DigestStore*> lineStores_;
    bool anyUsable_ = false;
    ContentReader reader_;
    BackgroundHasher copyHasher_;
    // Copied files whose records wait for the end of their hashing, oldest first.
    struct PendingRecord {
        uint64_t ticket;
        uint64_t size;
        bool leadingKnown;  // leadingCrc was read for the condition
        uint32_t leadingCrc;
        std::string destination;
    };
    // More than the hashing thread is left to gather before it is woken, so that the copy seldom
    // waits for it.
    static constexpr std::size_t kMostPending = 16;
    std::deque<PendingRecord> pending_;
};

}  // namespace pelkano
