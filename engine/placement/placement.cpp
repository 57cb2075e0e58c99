// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/placement/placement.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model/folder_pattern.h"

namespace pelkano {

namespace {

// The whole path must fit what a path may hold; how long each name may be is the destination's
// file system's to say (exFAT takes 255 UTF-16 units, more than 255 bytes of kanji).
bool FitsPlatformLimits(std::string_view path) {
    return path.size() <= kPathCapacity;
}

// How often a name the file system refuses as too long is cut shorter before the file fails.
constexpr int kMostShortenings = 8;
// An extension longer than this is not kept whole when a name is cut.
constexpr std::size_t kLongestKeptExtension = 32;

// Cuts the last name of path to at most limit bytes: the part from its first "." on (when short)
// and a "[n]" suffix before it stay, the text before them is cut at the start of a UTF-8
// character. False, leaving path as it was, when nothing of that text would remain.
bool ShortenLastName(std::string& path, std::size_t limit) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(start);
    std::size_t kept = name.size();
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos && name.size() - dot <= kLongestKeptExtension) {
        kept = dot;
    }
    if (kept > 0 && name[kept - 1] == ']') {
        std::size_t p = kept - 1;
        while (p > 0 && name[p - 1] >= '0' && name[p - 1] <= '9') {
            --p;
        }
        if (p > 0 && name[p - 1] == '[') {
            kept = p - 1;
        }
    }
    const std::size_t tail = name.size() - kept;
    if (limit <= tail) {
        return false;
    }
    std::size_t cut = std::min(kept, limit - tail);
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    if (cut == 0 || cut == kept) {
        return false;
    }
    path.erase(start + cut, kept - cut);
    return true;
}

std::error_code NameTooLong() {
    return std::make_error_code(std::errc::filename_too_long);
}

}  // namespace

UniqueNameSequence::UniqueNameSequence(std::string& path) : path_(path) {
    const std::size_t slash = path_.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = FindChar(std::string_view(path_).substr(nameStart), '.');
    position_ = dot == kNoPosition ? path_.size() : nameStart + dot;
    extension_ = path_.substr(position_);
    // An existing "[digits]" before the extension is replaced rather than followed by a second one.
    if (position_ > nameStart && path_[position_ - 1] == ']') {
        std::size_t p = position_ - 1;
        while (p > nameStart && path_[p - 1] >= '0' && path_[p - 1] <= '9') {
            --p;
        }
        if (p > nameStart && path_[p - 1] == '[') {
            const std::string digits = path_.substr(p, position_ - 1 - p);
            n_ = digits.empty() ? 0 : ReadNumber(digits);
            position_ = p - 1;
        }
    }
}

bool UniqueNameSequence::Next() {
    if (n_ > INT32_MAX) {
        return false;
    }
    path_.resize(position_);
    path_.push_back('[');
    path_.append(std::to_string(n_));
    path_.push_back(']');
    path_.append(extension_);
    ++n_;
    return true;
}

void Placement::Report(FileAction action, FileFacts& facts, std::string_view destination,
                       FailureStep step, std::error_code error) {
    FileEvent event{action, facts.folderPath(), facts.name(), destination, error, step};
    event.byWriteTime = byWriteTime_;
    event.sidecarOf = sidecarOf_;
    observer_.OnFile(event);
}

std::error_code Placement::Claim(FileFacts& facts, std::string& path, std::size_t folderLength,
                                 bool& copied, platform::FileStat& stamp,
                                 platform::ContentSink* sink) {
    const bool move = copyMode_ == kCopyModeMove;
    bool copy = !move;
    bool staged = false;
    std::unique_ptr<UniqueNameSequence> sequence;
    int shortenings = 0;
    std::error_code ec;
    for (;;) {
        if (!FitsPlatformLimits(path)) {
            ec = NameTooLong();
            break;
        }
        if (!copy) {
            ec = ops_.Move(facts.dirFd(), facts.nameZ(), path);
            if (ec == std::errc::cross_device_link) {
                copy = true;
            }
        }
        if (copy && !staged) {
            // A copy whose source is to be deleted remembers the source as it was.
            if (copyMode_ != kCopyModeCopy) {
                ec = ops_.Stamp(facts.dirFd(), facts.nameZ(), stamp);
                if (ec) {
                    break;
                }
            }
            ec = ops_.StageCopy(facts.dirFd(), facts.nameZ(), path.substr(0, folderLength), sink,
                                facts.sourceAhead());
            if (ec) {
                break;
            }
            staged = true;
        }
        if (copy) {
            ec = ops_.ClaimCopy(path);
        }
        if (ec == std::errc::filename_too_long && shortenings < kMostShortenings) {
            // The destination's file system refuses the name: cut it to what it says it takes,
            // or, where it counts otherwise and refused that much already, by a quarter.
            const std::size_t slash = path.rfind('/');
            const std::size_t length = path.size() - slash - 1;
            std::size_t limit = platform::NameLengthLimit(path.substr(0, slash));
            if (length <= limit) {
                limit = length - length / 4;
            }
            if (ShortenLastName(path, limit)) {
                ++shortenings;
                sequence.reset();  // the "[n]" suffixes go on from the shorter name
                continue;
            }
        }
        if (ec != std::errc::file_exists) {
            break;
        }
        if (!sequence) {
            sequence = std::make_unique<UniqueNameSequence>(path);
        }
        if (!sequence->Next()) {
            break;  // every suffix the name can hold is taken: ec stays EEXIST
        }
    }
    if (staged && ec) {
        ops_.DiscardCopy();
    }
    copied = copy;
    return ec;
}

void Placement::RemoveUnfinishedCopies(const Target& t, std::string_view base) {
    std::vector<std::string> folders{base.empty() ? std::string("/") : std::string(base)};
    if (t.partition != 0 && t.folderPattern.empty()) {
        // Numbered subfolders from the current one on: where this target's earlier, killed runs
        // were writing (a killed run saves no counter, so the next starts where it started).
        const int64_t current = static_cast<int64_t>(t.counter) / t.partition;
        for (const std::string& name : ops_.Subfolders(folders[0])) {
            if (name.size() >= 6 && name.size() <= 10 &&
                name.find_first_not_of("0123456789") == std::string::npos &&
                std::stoll(name) >= current) {
                folders.push_back(platform::JoinPath(folders[0], name));
            }
        }
    }
    for (const std::string& folder : folders) {
        std::size_t removed = 0;
        ops_.RemoveUnfinishedCopies(folder, removed);
        if (removed > 0) {
            observer_.OnUnfinishedCopiesRemoved(folder, removed);
        }
    }
}

bool Placement::AppendName(const Target& t, const FileFacts& facts, std::string& path) const {
    if (t.numbering == 0) {
        path.append(facts.name());
        return true;
    }
    path.append(t.head);
    // A width beyond a name's length can only make a name that no file system takes.
    if (std::abs(static_cast<int64_t>(t.digits)) > static_cast<int64_t>(kNameCapacity)) {
        return false;
    }
    char number[kNameCapacity + 16];
    std::snprintf(number, sizeof number, "%0*d", t.digits, t.counter);
    path.append(number);
    path.append(t.foot);
    if (facts.extension != kNoPosition) {
        path.append(facts.name().substr(facts.extension));
    }
    return true;
}

bool Placement::AppendDateFolders(const Target& t, FileFacts& facts, std::string& path,
                                  FolderFailure& failure) {
    PackedDate day = facts.capturedDay();
    byWriteTime_ = day == 0;
    if (day == 0) {
        day = facts.updated();
        if (day == 0) {
            return false;  // the file cannot be examined (it went since its folder was read)
        }
    }
    AppendDayFolders(t, day, path, failure);
    return true;
}

void Placement::AppendDayFolders(const Target& t, PackedDate day, std::string& path,
                                 FolderFailure& failure) {
    const std::string folders = ExpandFolderPattern(t.folderPattern, day);
    const std::size_t baseLength = path.size();
    path.push_back('/');
    path.append(folders);
    if (dateFolders_.contains(path) || path.size() > kPathCapacity) {
        return;  // an overlong path fails as a name that is too long
    }
    // Each level from the top: a folder that exists is fine, and is not made or recorded again.
    std::error_code ec;
    std::size_t end = baseLength;
    while (!ec && end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string level = path.substr(0, end);
        if (dateFolders_.contains(level)) {
            continue;
        }
        ec = ops_.MakeDirectory(level);
        if (ec == std::errc::file_exists) {
            ec.clear();
        }
        if (!ec) {
            dateFolders_.insert(level);
        }
    }
    failure = FolderFailure{ec ? path : std::string(), ec};
    if (!ec) {
        std::size_t removed = 0;
        ops_.RemoveUnfinishedCopies(path, removed);
        if (removed > 0) {
            observer_.OnUnfinishedCopiesRemoved(path, removed);
        }
    }
}

FailureStep Placement::Refusal(const Target& t, int targetIndex) {
    if (t.folder.empty() || t.folder[0] != '/') {
        return FailureStep::kNoDestination;
    }
    if (const FolderPatternProblem problem = CheckFolderPattern(t.folderPattern);
        problem != FolderPatternProblem::kNone) {
        if (std::find(refusedPatterns_.begin(), refusedPatterns_.end(), targetIndex) ==
            refusedPatterns_.end()) {
            refusedPatterns_.push_back(targetIndex);
            observer_.OnFolderPatternRefused(targetIndex, t.folderPattern, problem);
        }
        return FailureStep::kFolderPattern;
    }
    return FailureStep::kNone;
}

std::string Placement::StartTarget(Target& t, bool& firstUse) {
    std::string_view base = t.folder;
    while (base.size() > 1 && base.back() == '/') {
        base.remove_suffix(1);
    }
    if (base == "/") {
        base = {};  // the root contributes nothing before the next "/"
    }
    firstUse = !t.prepared;
    t.prepared = true;
    if (firstUse) {
        RemoveUnfinishedCopies(t, base);
    }
    return std::string(base);
}

void Placement::AppendNumberedFolder(const Target& t, bool firstUse, std::string& path,
                                     FolderFailure& failure) {
    const int64_t quotient = static_cast<int64_t>(t.counter) / t.partition;
    char piece[32];
    std::snprintf(piece, sizeof piece, "/%06" PRId64, quotient);
    path.append(piece);
    if (firstUse || static_cast<int64_t>(t.counter) % t.partition == 0) {
        if (path.size() <= kPathCapacity) {
            // An existing folder is fine; any other failure is what the claims below meet.
            std::error_code ec = ops_.MakeDirectory(path);
            if (ec == std::errc::file_exists) {
                ec.clear();
            }
            failure = FolderFailure{ec ? path : std::string(), ec};
        }
    }
}

SourceFate Placement::PlaceFile(FileFacts& facts, int targetIndex, bool record) {
    Target& t = targets_[static_cast<std::size_t>(targetIndex)];
    byWriteTime_ = false;
    if (const FailureStep refused = Refusal(t, targetIndex); refused != FailureStep::kNone) {
        Report(FileAction::kFailed, facts, {}, refused,
               refused == FailureStep::kNoDestination
                   ? std::make_error_code(std::errc::no_such_file_or_directory)
                   : std::make_error_code(std::errc::invalid_argument));
        return SourceFate::kStays;
    }
    const bool move = copyMode_ == kCopyModeMove;
    // A move that fails leaves its source, yet counts as gone, as it always has.
    const SourceFate failed = move ? SourceFate::kGone : SourceFate::kStays;
    bool firstUse = false;
    std::string path = StartTarget(t, firstUse);
    if (folderFailures_.size() <= static_cast<std::size_t>(targetIndex)) {
        folderFailures_.resize(static_cast<std::size_t>(targetIndex) + 1);
    }
    FolderFailure& folderFailure = folderFailures_[static_cast<std::size_t>(targetIndex)];

    if (!t.folderPattern.empty()) {
        if (!AppendDateFolders(t, facts, path, folderFailure)) {
            t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
            Report(FileAction::kFailed, facts, {}, move ? FailureStep::kMove : FailureStep::kCopy,
                   std::make_error_code(std::errc::no_such_file_or_directory));
            return failed;
        }
    } else if (t.partition != 0) {
        AppendNumberedFolder(t, firstUse, path, folderFailure);
    }
    // Claims change only what follows the folder part, so it stays path's first folderLength bytes.
    const std::size_t folderLength = path.size();
    path.push_back('/');
    const bool named = AppendName(t, facts, path);
    t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
    if (!named) {
        Report(FileAction::kFailed, facts, path, FailureStep::kName, NameTooLong());
        return failed;
    }
    if (path.find('\0') != std::string::npos) {
        // No file system holds such a name; each "[n]" candidate would end at the same byte.
        Report(FileAction::kFailed, facts, path, FailureStep::kName,
               std::make_error_code(std::errc::invalid_argument));
        return failed;
    }
    ops_.Placing(targetIndex, static_cast<int32_t>(static_cast<uint32_t>(t.counter) - 1u));
    return ClaimAndFinish(facts, path, folderLength, folderFailure, record);
}

SourceFate Placement::ClaimAndFinish(FileFacts& facts, std::string& path, std::size_t folderLength,
                                     const FolderFailure& folderFailure, bool record) {
    const bool move = copyMode_ == kCopyModeMove;
    const bool copyDelete = copyMode_ == kCopyModeCopyDelete;
    const SourceFate failed = move ? SourceFate::kGone : SourceFate::kStays;
    PlacedFileRecorder* recorder = record ? recorder_ : nullptr;
    bool copied = false;
    platform::FileStat stamp;
    platform::ContentSink* sink =
        recorder != nullptr ? recorder->BeforePlace(facts, move) : nullptr;
    const std::error_code ec = Claim(facts, path, folderLength, copied, stamp, sink);
    if (ec) {
        if (folderFailure.error &&
            folderFailure.path == std::string_view(path).substr(0, folderLength)) {
            Report(FileAction::kFailed, facts, path, FailureStep::kMakeFolder, folderFailure.error);
        } else {
            Report(FileAction::kFailed, facts, path, move ? FailureStep::kMove : FailureStep::kCopy,
                   ec);
        }
        return failed;
    }
    if (recorder != nullptr) {
        recorder->Placed(facts, path);
    }
    if (!copied) {
        Report(FileAction::kMoved, facts, path);
        return SourceFate::kGone;
    }
    if (move || copyDelete) {
        if (pending_.empty()) {
            batchBytes_ = 0;
            batchStart_ = std::chrono::steady_clock::now();
        }
        pending_.push_back(Pending{
            facts.dirFd(), std::string(facts.name()), std::string(facts.folderPath()), path,
            path.substr(0, folderLength), move ? FileAction::kMoved : FileAction::kCopiedDeleted,
            stamp, byWriteTime_, std::string(sidecarOf_)});
        batchBytes_ += stamp.size;
        if (batchBytes_ >= limits_.bytes ||
            std::chrono::steady_clock::now() - batchStart_ >= limits_.time) {
            FlushBatch();
        }
        return SourceFate::kGone;
    }
    Report(FileAction::kCopied, facts, path);
    return SourceFate::kStays;
}

void Placement::PlaceGroup(std::span<Companion> members, std::size_t stemLength, int targetIndex) {
    if (members.size() == 1 && members[0].sidecarOf.empty()) {
        members[0].fate = PlaceFile(*members[0].facts, targetIndex);
        return;
    }
    Target& t = targets_[static_cast<std::size_t>(targetIndex)];
    byWriteTime_ = false;
    const bool move = copyMode_ == kCopyModeMove;
    const SourceFate failed = move ? SourceFate::kGone : SourceFate::kStays;
    auto failAll = [&](std::string_view destination, FailureStep step, std::error_code ec) {
        for (Companion& m : members) {
            sidecarOf_ = m.sidecarOf;
            Report(FileAction::kFailed, *m.facts, destination, step, ec);
            m.fate = step == FailureStep::kNoDestination || step == FailureStep::kFolderPattern
                         ? SourceFate::kStays
                         : failed;
        }
        sidecarOf_ = {};
    };
    if (const FailureStep refused = Refusal(t, targetIndex); refused != FailureStep::kNone) {
        failAll({}, refused,
                refused == FailureStep::kNoDestination
                    ? std::make_error_code(std::errc::no_such_file_or_directory)
                    : std::make_error_code(std::errc::invalid_argument));
        return;
    }
    bool firstUse = false;
    std::string folder = StartTarget(t, firstUse);
    if (folderFailures_.size() <= static_cast<std::size_t>(targetIndex)) {
        folderFailures_.resize(static_cast<std::size_t>(targetIndex) + 1);
    }
    FolderFailure& folderFailure = folderFailures_[static_cast<std::size_t>(targetIndex)];
    if (!t.folderPattern.empty()) {
        const PackedDate day = GroupDay(members);
        if (day == 0) {
            t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
            failAll({}, move ? FailureStep::kMove : FailureStep::kCopy,
                    std::make_error_code(std::errc::no_such_file_or_directory));
            return;
        }
        AppendDayFolders(t, day, folder, folderFailure);
    } else if (t.partition != 0) {
        AppendNumberedFolder(t, firstUse, folder, folderFailure);
    }
    const std::size_t folderLength = folder.size();
    folder.push_back('/');
    // The group's new stem: the sequential name without an extension, or the group's own stem.
    std::string stem;
    const bool named = GroupStem(t, members, stemLength, stem);
    const int32_t counter = t.counter;
    t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
    std::vector<std::string> paths;
    paths.reserve(members.size());
    for (const Companion& m : members) {
        paths.push_back(folder + stem);
        paths.back().append(m.facts->name().substr(stemLength));
    }
    if (!named || stem.find('\0') != std::string::npos) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            sidecarOf_ = members[i].sidecarOf;
            Report(FileAction::kFailed, *members[i].facts, paths[i], FailureStep::kName,
                   named ? std::make_error_code(std::errc::invalid_argument) : NameTooLong());
            members[i].fate = failed;
        }
        sidecarOf_ = {};
        return;
    }
    FirstFreeSuffix(paths);
    ops_.Placing(targetIndex, counter);
    for (std::size_t i = 0; i < members.size(); ++i) {
        sidecarOf_ = members[i].sidecarOf;
        members[i].fate = ClaimAndFinish(*members[i].facts, paths[i], folderLength, folderFailure,
                                         members[i].sidecarOf.empty());
    }
    sidecarOf_ = {};
}

PackedDate Placement::GroupDay(std::span<Companion> members) {
    FileFacts* first = nullptr;
    for (Companion& m : members) {
        if (!m.sidecarOf.empty()) {
            continue;
        }
        if (first == nullptr) {
            first = m.facts;
        }
        if (const PackedDate day = m.facts->capturedDay(); day != 0) {
            byWriteTime_ = false;
            return day;
        }
    }
    if (first == nullptr) {
        first = members[0].facts;
    }
    byWriteTime_ = true;
    return first->updated();
}

bool Placement::GroupStem(const Target& t, std::span<Companion> members, std::size_t stemLength,
                          std::string& stem) const {
    if (t.numbering == 0) {
        stem = members[0].facts->name().substr(0, stemLength);
        return true;
    }
    stem.append(t.head);
    if (std::abs(static_cast<int64_t>(t.digits)) > static_cast<int64_t>(kNameCapacity)) {
        return false;
    }
    char number[kNameCapacity + 16];
    std::snprintf(number, sizeof number, "%0*d", t.digits, t.counter);
    stem.append(number);
    stem.append(t.foot);
    return true;
}

void Placement::FirstFreeSuffix(std::vector<std::string>& paths) {
    auto allFree = [&] {
        return std::none_of(paths.begin(), paths.end(),
                            [this](const std::string& p) { return ops_.Taken(p); });
    };
    if (allFree()) {
        return;
    }
    // Every member's name holds the same stem, so their sequences go in step.
    std::vector<UniqueNameSequence> sequences(paths.begin(), paths.end());
    for (;;) {
        for (UniqueNameSequence& sequence : sequences) {
            if (!sequence.Next()) {
                return;  // no suffix is left: each claim meets its name taken
            }
        }
        if (allFree()) {
            return;
        }
    }
}

void Placement::FlushBatch() {
    if (pending_.empty()) {
        return;
    }
    // One flush per destination folder in the batch instead of one per file.
    std::vector<std::pair<std::string, std::error_code>> flushed;
    for (Pending& p : pending_) {
        std::error_code flushError;
        bool found = false;
        for (const auto& [path, error] : flushed) {
            if (path == p.flushPath) {
                flushError = error;
                found = true;
            }
        }
        if (!found) {
            flushError = ops_.Flush(p.flushPath);
            flushed.emplace_back(p.flushPath, flushError);
        }
        FileEvent event{p.action, p.folder, p.name, p.destination, {}, {}};
        event.byWriteTime = p.byWriteTime;
        event.sidecarOf = p.sidecarOf;
        platform::FileStat now;
        std::error_code stampError;
        if (!flushError) {
            stampError = ops_.Stamp(p.dirFd, p.name.c_str(), now);
        }
        if (flushError) {
            event.action = FileAction::kFailed;
            event.step = FailureStep::kFlushCopy;
            event.error = flushError;
        } else if (stampError) {
            event.action = FileAction::kFailed;
            event.step = FailureStep::kDeleteSource;
            event.error = stampError;
        } else if (now.size != p.stamp.size || now.updatedSeconds != p.stamp.updatedSeconds ||
                   now.updatedNanoseconds != p.stamp.updatedNanoseconds) {
            // Written to while or after it was copied: the copy may lack what was added.
            event.action = FileAction::kFailed;
            event.step = FailureStep::kSourceChanged;
            event.error = std::make_error_code(std::errc::device_or_resource_busy);
        } else if (auto ec = ops_.Delete(p.dirFd, p.name.c_str())) {
            event.action = FileAction::kFailed;
            event.step = FailureStep::kDeleteSource;
            event.error = ec;
        }
        observer_.OnFile(event);
    }
    pending_.clear();
}

void Placement::DeleteFile(FileFacts& facts) {
    byWriteTime_ = false;
    if (auto ec = ops_.Delete(facts.dirFd(), facts.nameZ())) {
        Report(FileAction::kFailed, facts, {}, FailureStep::kDelete, ec);
    } else {
        Report(FileAction::kDeleted, facts);
    }
}

void Placement::RecycleFile(FileFacts& facts) {
    byWriteTime_ = false;
    if (auto ec = ops_.Trash(facts.dirFd(), facts.nameZ(), facts.folderPath(), nullptr)) {
        Report(FileAction::kFailed, facts, {}, FailureStep::kTrash, ec);
    } else {
        Report(FileAction::kTrashed, facts);
    }
}

}  // namespace pelkano
