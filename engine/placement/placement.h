// SPDX-License-Identifier: GPL-3.0-or-later
// Puts one file into one target: builds the destination path (numbered subfolder, sequential or
// kept name), claims a free name ("[n]" suffixes on a clash) and moves, copies, or copies and then
// deletes the source. Nothing existing is ever replaced: every destination is claimed atomically,
// and a source is deleted only after its copy is complete and flushed to disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/file_facts.h"
#include "engine/core/run_events.h"
#include "engine/placement/file_ops.h"
#include "engine/placement/placed_file_recorder.h"
#include "model/job_tables.h"
#include "model/name_tokens.h"

namespace pelkano {

// The next name to try after a clash on path, changed in place: the suffix "[n]" goes before the
// first "." of the last path component, replacing a suffix "[n]" that stands there already, so that
// photo.jpg gives photo[0].jpg, then photo[1].jpg, and a clash on photo[3].jpg tries photo[3].jpg,
// then photo[4].jpg.
class UniqueNameSequence {
  public:
    explicit UniqueNameSequence(std::string& path);
    // Writes the next candidate into the path. False, leaving the path as it was, once n would pass
    // the largest suffix a name holds (2147483647, as "[%d]" writes it): the sequence has ended.
    bool Next();

  private:
    std::string& path_;
    std::size_t position_ = 0;  // where the suffix starts
    std::string extension_;     // from the first "." of the name on
    int64_t n_ = 0;
};

// When a batch of copies is flushed and their sources deleted (copy-then-delete, and moves across
// file systems): once this much has been copied or this long has passed since the batch's first
// copy, and at the end of every folder. A run killed midway has then copied at most one batch
// whose sources are still there, and copies them again next time.
struct BatchLimits {
    uint64_t bytes = 256ull << 20;
    std::chrono::milliseconds time{2000};
};

// Whether a placed file has left its search folder (moved, or copied with its source deleted or
// about to be) or is still there (copied, or failed). The walk removes only folders it emptied.
enum class SourceFate { kGone, kStays };

class Placement {
  public:
    // targets: the run's own, whose counters and run-time fields placing advances.
    Placement(std::vector<Target>& targets, CopyMode copyMode, FileOps& ops, RunObserver& observer)
        : targets_(targets), copyMode_(copyMode), ops_(ops), observer_(observer) {}

    // Places the file in target targetIndex and says whether it has left its folder: a move that
    // failed counts as gone, as it always has (the folder is then only tried for removal). The
    // target's counter advances once per call, also when the operation fails, except when the
    // target has no folder at all or its folder pattern is refused (then the file stays and nothing
    // changes). On a target's first use in a run, the unfinished copies that killed runs left in
    // its folder and in its numbered subfolders from the current one on are removed (and
    // reported); with a folder pattern, those in each date folder on its first use in the run.
    //
    // A target with a folder pattern puts the file into the folders the pattern names for the
    // file's capture date, or for its last-write day when it records none (the event says so);
    // the folders are made when missing, and the numbered split is not applied.
    //
    // The tokens of a sequential name's prefix and suffix (see model/name_tokens.h) stand for
    // values when given, else for the file's own: its capture time (its last-write time when it
    // records none, as for date folders) and its stem. A name the destination refuses as too long
    // is shortened in its {name} part.
    //
    // record false: the recorder is not told (a sidecar, whose content changes with every edit).
    SourceFate PlaceFile(FileFacts& facts, int targetIndex, const NameTokenValues* values = nullptr,
                         bool record = true);

    // One file of a group of companions placed together (see PlaceGroup).
    struct Companion {
        FileFacts* facts = nullptr;
        // For a sidecar: the name of the photo file it follows; empty for a photo file.
        std::string_view sidecarOf;
        SourceFate fate = SourceFate::kStays;  // set by PlaceGroup
    };
    // Places the companions of one group, photo files in name order first of all, into target
    // targetIndex as PlaceFile places one file, with one number (the counter advances once), one
    // date folder and one moment for the name's tokens (those of the first photo file that records
    // a capture time, else the last-write time of the first photo file), {name} the group's stem
    // (the first stemLength bytes of every member's name), and one "[n]" suffix: the first for
    // which every member's name is free. A name taken after that judgement gives its member alone
    // the next free one. Each name is the group's new stem followed by what follows the group's
    // stem in the member's own name. Sidecars are not told to the recorder.
    //
    // continued: the group's place when a killed run this run continues placed some of its
    // members in this target already: the rest join them under the same number and suffix, and
    // the counter does not advance again.
    struct ContinuedGroup {
        std::string stemPath;  // the members' destination up to the group's new stem
        int32_t counter = 0;   // the number the killed run gave the group
    };
    void PlaceGroup(std::span<Companion> members, std::size_t stemLength, int targetIndex,
                    const ContinuedGroup* continued = nullptr);

    // Deletes the file at once / sends it to the desktop's trash. Failures are reported to the
    // observer.
    void DeleteFile(FileFacts& facts);
    void RecycleFile(FileFacts& facts);

    // Sources of copy-then-delete and of moves across file systems are deleted in batches (see
    // BatchLimits): the copies are flushed first, and a source whose copy could not be flushed, or
    // that changed after its copy began, is kept. The walk calls FinishFolder before it closes a
    // folder, whose descriptor the batch may still need.
    void FinishFolder() { FlushBatch(); }
    void SetBatchLimits(BatchLimits limits) { limits_ = limits; }
    // Told about every file moved or copied from here on (null: nobody).
    void SetRecorder(PlacedFileRecorder* recorder) { recorder_ = recorder; }

  private:
    struct Pending {
        int dirFd;
        std::string name;
        std::string folder;  // full path of the source's folder
        std::string destination;
        std::string flushPath;
        FileAction action;         // kMoved (across file systems) or kCopiedDeleted
        platform::FileStat stamp;  // the source as it was just before its copy
        bool byWriteTime;
        bool verified;  // its copy read back as it was read
        std::string sidecarOf;
    };
    // A numbered subfolder that could not be made, so that files failing there are reported with
    // that first failure rather than with the "no such folder" that follows from it.
    struct FolderFailure {
        std::string path;
        std::error_code error;
    };

    // What the destination's name of the file being placed is made of; kept while it is claimed,
    // so that a name too long can be made again with a shorter {name}.
    struct NameParts {
        const Target* target = nullptr;
        NameStyle style;
        int32_t counter = 0;
        std::string_view ownName;
        std::size_t extension = kNoPosition;  // in ownName
        NameTokenValues values;
        bool stemCuts = true;  // whether a shorter {name} may still shorten the name
    };

    // The destination's name after the folder part already in path: sequential (head, number,
    // foot, the file's own extension) or the file's own name. False when a sequential number's
    // width can make no name.
    bool AppendName(const NameParts& name, std::string& path) const;
    const NameStyle& NameStyleOf(const Target& t, int targetIndex, std::string_view base);
    // The values of the file's own tokens for style. False when its dates cannot be read.
    bool OwnTokenValues(FileFacts& facts, const NameStyle& style, NameTokenValues& values);
    // Cuts the name after path's first folderLength bytes to at most limit bytes: by a shorter
    // {name} where the name holds one, else as ShortenLastName does. False when it cannot.
    bool ShortenName(std::string& path, std::size_t folderLength, std::size_t limit);
    void Report(FileAction action, FileFacts& facts, std::string_view destination = {},
                FailureStep step = FailureStep::kNone, std::error_code error = {});
    // Claims a name from path on, trying "[n]" suffixes while it is taken, and moves or copies the
    // file there. Before a copy whose source is to be deleted, stamp receives the source's facts.
    std::error_code Claim(FileFacts& facts, std::string& path, std::size_t folderLength,
                          bool& copied, platform::FileStat& stamp, platform::ContentSink* sink);
    void RemoveUnfinishedCopies(const Target& t, std::string_view base);
    // Appends the date folders of the file to path (the target's folder), making those not made or
    // found in this run yet. A folder that cannot be made is kept in failure with the whole
    // path. False when the file's dates cannot be read.
    bool AppendDateFolders(const Target& t, FileFacts& facts, std::string& path,
                           FolderFailure& failure);
    void FlushBatch();
    // Why nothing can be placed in target t (a missing folder, a refused folder pattern, said
    // once per run), or kNone.
    FailureStep Refusal(const Target& t, int targetIndex);
    // The target's folder without trailing "/" ("" for the root); on its first use in the run
    // (firstUse), the unfinished copies killed runs left there are removed first.
    std::string_view StartTarget(Target& t, bool& firstUse);
    // Appends the numbered subfolder of the target's counter to path, made on first use and at
    // each multiple of the partition; failure keeps why it could not be made.
    void AppendNumberedFolder(const Target& t, bool firstUse, std::string& path,
                              FolderFailure& failure);
    // Claims path (its folder part the first folderLength bytes) for the file and reports what
    // was done; copies whose source is to be deleted join the batch.
    // record false: the recorder is not told.
    SourceFate ClaimAndFinish(FileFacts& facts, std::string& path, std::size_t folderLength,
                              const FolderFailure& folderFailure, bool record);
    // The photo file whose moment names a group: the first that records a capture time, else the
    // first photo file (the first member when there is none).
    static FileFacts& GroupLead(std::span<Companion> members);
    // Places the members of a group a killed run began to place where it placed the others.
    void PlaceContinuedGroup(std::span<Companion> members, std::size_t stemLength, Target& t,
                             int targetIndex, const ContinuedGroup& continued);
    // Reports each member failed as step says, with its path when paths is given.
    void FailGroup(std::span<Companion> members, const std::vector<std::string>* paths,
                   FailureStep step, std::error_code error, SourceFate fate);
    // Gives every path the first "[n]" suffix (or none) for which all of them are free.
    void FirstFreeSuffix(std::vector<std::string>& paths);

    std::vector<Target>& targets_;
    CopyMode copyMode_;
    FileOps& ops_;
    RunObserver& observer_;
    PlacedFileRecorder* recorder_ = nullptr;
    BatchLimits limits_;
    std::vector<Pending> pending_;
    uint64_t batchBytes_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
    std::vector<FolderFailure> folderFailures_;         // by target index
    std::unordered_set<std::string> dateFolders_;       // made or found in this run
    std::unordered_set<std::string> continuedFolders_;  // killed runs' folders of groups, cleaned
    std::vector<int> refusedPatterns_;                  // targets whose refusal was said
    std::vector<std::optional<NameStyle>> nameStyles_;  // by target index, on first use
    NameParts name_;                                    // of the file being placed
    bool byWriteTime_ = false;                          // of the file being placed
    bool verified_ = false;                             // of the file being placed
    std::string_view sidecarOf_;                        // of the file being placed
};

}  // namespace pelkano
