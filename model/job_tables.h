// SPDX-License-Identifier: GPL-3.0-or-later
// The tables that describe a job: search folders, destinations (targets), the rule table and the
// two blocks of named integers. The UI thread owns them; during a run the worker only reads them,
// except for the targets' counters and run-time fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/text.h"

namespace pelkano {

// Capacities in bytes (without a terminator) of texts taken from the user or the settings file.
// A whole path, and one of its components.
inline constexpr std::size_t kPathCapacity = 4095;
inline constexpr std::size_t kNameCapacity = 255;
// Head and foot of a target: as stored in the settings file, and as typed into the destination
// fields.
inline constexpr std::size_t kHeadFootCapacity = 31;
inline constexpr std::size_t kHeadFootFieldCapacity = 30;
// The text of a rule line: as read from the settings file, and as typed into the condition editor.
inline constexpr std::size_t kRuleTextCapacity = 259;
inline constexpr std::size_t kRuleTextFieldCapacity = 257;
// The simple layout's extension list, as a run takes it.
inline constexpr std::size_t kExtensionFilterCapacity = 511;

inline constexpr int kFolderListCapacity = 240;
inline constexpr int kRuleTableStep = 234;
inline constexpr int kTargetTableStep = 8;
inline constexpr int kPermanentTargets = 8;

struct FolderEntry {
    int8_t enabled = 0;     // 1 = searched, 0 = skipped
    int32_t textWidth = 0;  // pixel width of path in the list's font plus 24 (set by the window)
    std::string path;       // absolute folder path, never changed after adding
};

// ActionCode: what a rule does with a file.
enum ActionCode : int32_t {
    kActionDelete = 0,
    kActionTrash = 1,
    kActionIgnore = 2,
    kActionFirstTarget = 3,  // 3 + n extracts to target n
};

// ConditionKind of a rule line.
enum ConditionKind : int32_t {
    kKindFileName = 0,
    kKindFolderName = 1,
    kKindPathName = 2,
    kKindExtension = 3,
    kKindSize = 4,
    kKindCreated = 5,
    kKindUpdated = 6,
    kKindWidth = 7,
    kKindHeight = 8,
    kKindDigest = 9,
    kKindCaptured = 10,  // the day the photo or video was taken, from its own metadata
};

// SizeBound: low 30 bits a count, top 2 bits a unit (1024^unit bytes). Count 0 = no bound.
using SizeBound = uint32_t;
inline constexpr SizeBound MakeSizeBound(uint32_t unit, uint32_t count) {
    return ((unit & 3u) << 30) | (count & 0x3FFFFFFFu);
}
inline constexpr uint32_t SizeBoundUnit(SizeBound b) {
    return b >> 30;
}
inline constexpr uint32_t SizeBoundCount(SizeBound b) {
    return b & 0x3FFFFFFFu;
}

// A text the settings file holds longer than its capacity, as the file holds it (empty when it
// fits). The program works with the text cut to the capacity; a save writes this back for as long
// as the cut text stands unchanged, so that loading and saving never shortens what was written.
struct OverlongText {
    std::string written;

    // What a save writes for value, the text in use, whose capacity is capacity.
    std::string_view ToSave(std::string_view value, std::size_t capacity) const {
        return !written.empty() && CutToCapacity(written, capacity) == value ? written : value;
    }
};

struct RuleItem {
    // A rule is its first line and the continuation lines after it. lead holds what the settings
    // file stores: kContinuation, kDisabledRule or kEnabledRule (a value above 1 is enabled too).
    static constexpr int32_t kContinuation = -1;
    static constexpr int32_t kDisabledRule = 0;
    static constexpr int32_t kEnabledRule = 1;
    bool firstLine() const { return lead >= 0; }
    bool enabledFirstLine() const { return lead > 0; }

    int32_t lead = kDisabledRule;
    int32_t action = 0;  // ActionCode, read from first lines only
    int32_t kind = 0;    // ConditionKind
    uint32_t low = 0;
    uint32_t high = 0;
    std::string text;
    OverlongText textWritten{};  // text as the settings file held it, when longer
};

struct Target {
    int32_t partition = 0;  // files per numbered subfolder; 0 = none
    int32_t numbering = 0;  // nonzero = sequential names
    int32_t digits = 0;     // width of the number
    int32_t counter = 0;    // next sequence number
    std::string head;
    std::string foot;
    std::string folder;
    // Folders under folder named by each file's capture date (see model/folder_pattern.h); empty
    // for none. When set, the numbered split is not applied.
    std::string folderPattern{};
    // Head, foot and folder as the settings file held them, when longer than their capacities.
    OverlongText headWritten{};
    OverlongText footWritten{};
    OverlongText folderWritten{};
    // Run-time only, never saved: whether the target has been prepared in this run.
    bool prepared = false;
};

// The named integers of the "[Parameter]" section, in file order.
enum ParameterKey : int {
    kParamTarget,
    kParamSwDate0,
    kParamDate0,
    kParamSwDate1,
    kParamDate1,
    kParamCopyMode,
    kParamDelFolder,
    kParamExtMode,
    kParamSaveLog,
    kParamPartition,  // legacy
    kParamNumbering,  // legacy
    kParamOrder,      // legacy
    kParamInit,       // legacy
    kParameterCount
};
inline constexpr int kWrittenParameterCount = 8;
extern const std::array<std::string_view, kParameterCount> kParameterKeys;

enum PositionKey : int {
    kPosX,
    kPosY,
    kAPosX,
    kAPosY,
    kAHeight,
    kAWidth,
    kColum1,
    kColum2,
    kColum3,
    kPositionCount
};
extern const std::array<std::string_view, kPositionCount> kPositionKeys;

using ParameterBlock = std::array<int32_t, kParameterCount>;
using PositionBlock = std::array<int32_t, kPositionCount>;

enum CopyMode : int32_t { kCopyModeMove = 0, kCopyModeCopy = 1, kCopyModeCopyDelete = 2 };

class JobTables {
  public:
    JobTables();
    // A copy to plan a run on without touching the original (the folder list is copied under its
    // lock). Run-time fields are copied as they are.
    JobTables(const JobTables& other);
    JobTables& operator=(const JobTables&) = delete;

    // ---- Folder list ----
    enum class AddResult { kAdded, kUpdated, kRefusedFull, kRefusedInvalid };
    // Appends a folder, or only sets enabled when the list already holds exactly this path. Refuses
    // a 241st folder, an empty path, a path longer than kPathCapacity and a path holding CR or LF
    // (it could not be saved in the line-based settings file). A refused path is never stored, cut
    // or otherwise.
    AddResult AddFolder(std::string_view path, int8_t enabled);
    void RemoveFolder(int index);  // later entries move up; out-of-range index: nothing
    void SwapFolders(int index);   // entries index and index+1 exchange places
    void SetFolderEnabled(int index, int8_t enabled);
    void SetFolderTextWidth(int index, int32_t width);
    // The folder list may change while a run reads it: the operations above and the three below
    // take a lock, so a run never sees a half-changed list.
    int FolderCount() const;
    // Copies entry index into out; false when there is no such entry.
    bool FolderAt(int index, FolderEntry& out) const;
    // Copies the first entry, in the list's order at this moment, for which wanted is true into
    // out; false when there is none. wanted runs under the lock and must not touch the list.
    bool FirstFolder(const std::function<bool(const FolderEntry&)>& wanted, FolderEntry& out) const;
    // Unlocked access, for code that runs while no run is in progress (loading, saving, drawing on
    // the UI thread, which is the only writer).
    const std::vector<FolderEntry>& folders() const { return folders_; }

    // ---- Rule table ----
    // The count rises by n; new lines at the end start cleared. Capacity grows by 234 lines as
    // needed.
    void GrowRuleTable(int n);
    // The count falls by n; lines behind the removed ones move down to a.
    void RemoveRuleLines(int a, int n);
    // a < b: line b is taken out, lines a..b-1 move down by one, the taken line is put at a.
    void MoveRuleLine(int a, int b);
    std::vector<RuleItem>& rules() { return rules_; }
    const std::vector<RuleItem>& rules() const { return rules_; }
    int ruleCapacity() const { return ruleCapacity_; }

    // ---- Targets ----
    // Appends a cleared target; the room grows by 8 when full. Returns its index.
    int AddTarget();
    // Targets i and i+1 exchange places.
    void SwapTargets(int i);
    // Removes target i when i >= 8; the first eight are permanent. Returns false when refused.
    bool RemoveTarget(int i);
    // Makes sure target n exists, growing the table as AddTarget does.
    void EnsureTarget(int n);
    std::vector<Target>& targets() { return targets_; }
    const std::vector<Target>& targets() const { return targets_; }
    int targetCapacity() const { return targetCapacity_; }

    ParameterBlock parameters{};
    PositionBlock positions{};

  private:
    mutable std::mutex folderLock_;
    std::vector<FolderEntry> folders_;
    std::vector<RuleItem> rules_;
    std::vector<Target> targets_;
    int ruleCapacity_ = kRuleTableStep;
    int targetCapacity_ = kTargetTableStep;
};

}  // namespace pelkano
