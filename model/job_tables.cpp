// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/job_tables.h"

#include <algorithm>
#include <utility>

namespace pelkano {

// Holds a job's folders, rule lines and targets in vectors and edits them by index; a move or
// removal with an index outside its table changes nothing. The folder functions here take
// folderLock_, because a run may read that list while it is edited, whereas the rule and target
// functions take no lock. The rule and target capacities are counters raised in fixed steps, apart
// from what the vectors reserve. The two key arrays are indexed by ParameterKey and PositionKey,
// so their order must match those enums.
const std::array<std::string_view, kParameterCount> kParameterKeys = {
    "Target",  "swDate0", "Date0",     "swDate1",   "Date1", "CopyMode", "DelFolder",
    "ExtMode", "SaveLog", "Partition", "Numbering", "order", "nInit"};

const std::array<std::string_view, kPositionCount> kPositionKeys = {
    "PosX", "PosY", "APosX", "APosY", "AHeight", "AWidth", "Colum1", "Colum2", "Colum3"};

JobTables::JobTables() {
    folders_.reserve(kFolderListCapacity);
    rules_.reserve(static_cast<std::size_t>(ruleCapacity_));
    // Targets 0 to 7 exist from the start, and RemoveTarget refuses to take them away.
    targets_.resize(kPermanentTargets);
}

JobTables::JobTables(const JobTables& other)
    : parameters(other.parameters),
      positions(other.positions),
      rules_(other.rules_),
      targets_(other.targets_),
      ruleCapacity_(other.ruleCapacity_),
      targetCapacity_(other.targetCapacity_) {
    // The folders are assigned in the body because a member initializer would read them before the
    // lock is held. The new object has a mutex of its own.
    std::lock_guard lock(other.folderLock_);
    folders_ = other.folders_;
    folders_.reserve(kFolderListCapacity);
}

JobTables::AddResult JobTables::AddFolder(std::string_view path, int8_t enabled) {
    std::lock_guard lock(folderLock_);
    // The search comes before the checks, so adding a listed path again still sets its state when
    // all 240 places are taken. Paths are compared byte for byte: "/a" and "/a/" are two entries.
    for (auto& entry : folders_) {
        if (entry.path == path) {
            entry.enabled = enabled;
            return AddResult::kUpdated;
        }
    }
    if (path.empty() || path.size() > kPathCapacity || HasLineBreak(path)) {
        return AddResult::kRefusedInvalid;
    }
    if (static_cast<int>(folders_.size()) >= kFolderListCapacity) {
        return AddResult::kRefusedFull;
    }
    folders_.push_back(FolderEntry{enabled, 0, std::string(path)});
    return AddResult::kAdded;
}

void JobTables::RemoveFolder(int index) {
    std::lock_guard lock(folderLock_);
    if (index >= 0 && index < static_cast<int>(folders_.size())) {
        folders_.erase(folders_.begin() + index);
    }
}

void JobTables::SwapFolders(int index) {
    std::lock_guard lock(folderLock_);
    if (index >= 0 && index + 1 < static_cast<int>(folders_.size())) {
        std::swap(folders_[index], folders_[index + 1]);
    }
}

void JobTables::SetFolderEnabled(int index, int8_t enabled) {
    std::lock_guard lock(folderLock_);
    if (index >= 0 && index < static_cast<int>(folders_.size())) {
        folders_[index].enabled = enabled;
    }
}

void JobTables::SetFolderTextWidth(int index, int32_t width) {
    std::lock_guard lock(folderLock_);
    if (index >= 0 && index < static_cast<int>(folders_.size())) {
        folders_[index].textWidth = width;
    }
}

int JobTables::FolderCount() const {
    std::lock_guard lock(folderLock_);
    return static_cast<int>(folders_.size());
}

bool JobTables::FolderAt(int index, FolderEntry& out) const {
    std::lock_guard lock(folderLock_);
    if (index < 0 || index >= static_cast<int>(folders_.size())) {
        return false;
    }
    // A copy, since another thread may erase or move the entry once the lock is released.
    out = folders_[index];
    return true;
}

bool JobTables::FirstFolder(const std::function<bool(const FolderEntry&)>& wanted,
                            FolderEntry& out) const {
    std::lock_guard lock(folderLock_);
    for (const FolderEntry& entry : folders_) {
        // std::mutex is not recursive, so calling FolderCount or FolderAt from wanted would lock
        // it twice on one thread.
        if (wanted(entry)) {
            out = entry;
            return true;
        }
    }
    return false;
}

void JobTables::GrowRuleTable(int n) {
    if (n <= 0) {
        return;
    }
    const int count = static_cast<int>(rules_.size()) + n;
    // With 230 lines and n = 10, count is 240 and one step lifts the capacity from 234 to 468.
    // RemoveRuleLines does not lower it again.
    while (count > ruleCapacity_) {
        ruleCapacity_ += kRuleTableStep;
    }
    // The room is counted in steps; the storage itself grows geometrically, so that a file with
    // many lines loads in linear time.
    rules_.resize(static_cast<std::size_t>(count));
}

void JobTables::RemoveRuleLines(int a, int n) {
    const int count = static_cast<int>(rules_.size());
    if (a < 0 || n <= 0 || a >= count) {
        return;
    }
    // With 10 lines, a = 8 and n = 5, n becomes 2 and the erase stops at the last line.
    n = std::min(n, count - a);
    rules_.erase(rules_.begin() + a, rules_.begin() + a + n);
}

void JobTables::MoveRuleLine(int a, int b) {
    if (a < 0 || a >= b || b >= static_cast<int>(rules_.size())) {
        return;
    }
    std::rotate(rules_.begin() + a, rules_.begin() + b, rules_.begin() + b + 1);
}

int JobTables::AddTarget() {
    // Testing for equality is enough because targets are added one at a time: the first call on a
    // new object finds 8 == 8 and raises the capacity to 16.
    if (static_cast<int>(targets_.size()) == targetCapacity_) {
        targetCapacity_ += kTargetTableStep;  // the storage itself grows geometrically
    }
    targets_.emplace_back();
    return static_cast<int>(targets_.size()) - 1;
}

void JobTables::SwapTargets(int i) {
    if (i >= 0 && i + 1 < static_cast<int>(targets_.size())) {
        std::swap(targets_[i], targets_[i + 1]);
    }
}

bool JobTables::RemoveTarget(int i) {
    if (i < kPermanentTargets || i >= static_cast<int>(targets_.size())) {
        return false;
    }
    targets_.erase(targets_.begin() + i);
    return true;
}

void JobTables::EnsureTarget(int n) {
    // With 8 targets, n = 10 adds three; a negative n or an existing target adds none.
    while (static_cast<int>(targets_.size()) <= n) {
        AddTarget();
    }
}

}  // namespace pelkano
