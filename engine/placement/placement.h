// SPDX-License-Identifier: GPL-3.0-or-later
// Puts one file into one target: builds the destination path (numbered subfolder, sequential or
// kept name), claims a free name ("[n]" suffixes on a clash) and moves, copies, or copies and then
// deletes the source. Nothing existing is ever replaced: every destination is claimed atomically,
// and a source is deleted only after its copy is complete and flushed to disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/placement/file_ops.h"
#include "engine/placement/placed_file_recorder.h"
#include "engine/run/file_facts.h"
#include "engine/run/run_events.h"
#include "model/job_tables.h"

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
    // record false: the recorder is not told (a sidecar, whose content changes with every edit).
    SourceFate PlaceFile(FileFacts& facts, int targetIndex, bool record = true);

    // One file of a group of companions placed together (see PlaceGroup).
    struct Companion {
        FileFacts* facts = nullptr;
        // For a sidecar: the name of the photo file it follows; empty for a photo file.
        std::string_view sidecarOf;
        SourceFate fate = SourceFate::kStays;  // set by PlaceGroup
    };
    // Places the companions of one group, photo files in name order first of all, into target
    // targetIndex as PlaceFile places one file, with one number (the counter advances once), one
    // date folder (the capture date of the first photo file that records one, else the last-write
    // day of the first) and one "[n]" suffix: the first for which every member's name is free. A
    // name taken after that judgement gives its member alone the next free one. Each name is the
    // group's new stem followed by what follows the group's stem (its first stemLength bytes) in
    // the member's own name. Sidecars are not told to the recorder.
    void PlaceGroup(std::span<Companion> members, std::size_t stemLength, int targetIndex);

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
        std::string sidecarOf;
    };
    // A numbered subfolder that could not be made, so that files failing there are reported with
    // that first failure rather than with the "no such folder" that follows from it.
    struct FolderFailure {
        std::string path;
        std::error_code error;
    };

    // The destination's name for the file in target t after the folder part already in path:
    // sequential (head, number, foot, the file's own extension) or the file's own name. False
    // when a sequential number's width can make no name.
    bool AppendName(const Target& t, const FileFacts& facts, std::string& path) const;
    void Report(FileAction action, FileFacts& facts, std::string_view destination = {},
                FailureStep step = FailureStep::kNone, std::error_code error = {});
    // Claims a name from path on, trying "[n]" suffixes while it is taken, and moves or copies the
    // file there. Before a copy whose source is to be deleted, stamp receives the source's facts.
    std::error_code Claim(FileFacts& facts, std::string& path, std::size_t folderLength,
                          bool& copied, platform::FileStat& stamp, platform::ContentSink* sink);
    void RemoveUnfinishedCopies(const Target& t, std::string_view base);
    // Why target t receives nothing (the refusal of its pattern said once per run), or kNone.
    FailureStep Refusal(const Target& t, int targetIndex);
    // The target's folder, its unfinished copies removed on its first use in the run; firstUse
    // receives whether it was.
    std::string StartTarget(Target& t, bool& firstUse);
    // Appends the numbered subfolder for the target's counter to path, making it when needed.
    void AppendNumberedFolder(const Target& t, bool firstUse, std::string& path,
                              FolderFailure& failure);
    // The claim of a name made at path (its folder part folderLength bytes) and what follows it:
    // the events, the recorder (when record), the batch of sources to delete.
    SourceFate ClaimAndFinish(FileFacts& facts, std::string& path, std::size_t folderLength,
                              const FolderFailure& folderFailure, bool record);
    // Appends the date folders of the file to path (the target's folder), making those not made or
    // found in this run yet. A folder that cannot be made is kept in failure with the whole
    // path. False when the file's dates cannot be read.
    bool AppendDateFolders(const Target& t, FileFacts& facts, std::string& path,
                           FolderFailure& failure);
    // The day that names a group's date folders (0: its files cannot be examined); byWriteTime_
    // says whether it is a last-write day.
    PackedDate GroupDay(std::span<Companion> members);
    // The new stem of a group: the sequential name without extension, or the group's own stem.
    // False when a sequential number's width can make no name.
    bool GroupStem(const Target& t, std::span<Companion> members, std::size_t stemLength,
                   std::string& stem) const;
    // Gives every path the first "[n]" suffix (or none) for which all of them are free.
    void FirstFreeSuffix(std::vector<std::string>& paths);
    // The same for a given day (not 0).
    void AppendDayFolders(const Target& t, PackedDate day, std::string& path,
                          FolderFailure& failure);
    void FlushBatch();

    std::vector<Target>& targets_;
    CopyMode copyMode_;
    FileOps& ops_;
    RunObserver& observer_;
    PlacedFileRecorder* recorder_ = nullptr;
    BatchLimits limits_;
    std::vector<Pending> pending_;
    uint64_t batchBytes_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
    std::vector<FolderFailure> folderFailures_;    // by target index
    std::unordered_set<std::string> dateFolders_;  // made or found in this run
    std::vector<int> refusedPatterns_;             // targets whose refusal was said
    bool byWriteTime_ = false;                     // of the file being placed
    std::string_view sidecarOf_;                   // of the file being placed
};

}  // namespace pelkano
