// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/placement/placement.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/placement/source_proof.h"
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
    event.verified = verified_;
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
            if (ShortenName(path, folderLength, limit)) {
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

bool Placement::AppendName(const NameParts& name, std::string& path) const {
    if (name.target->numbering == 0) {
        path.append(name.ownName);
        return true;
    }
    const std::string_view extension =
        name.extension == kNoPosition ? std::string_view() : name.ownName.substr(name.extension);
    return AppendSequentialName(path, *name.target, name.style, name.counter, name.values,
                                extension);
}

const NameStyle& Placement::NameStyleOf(const Target& t, int targetIndex, std::string_view base) {
    if (nameStyles_.size() <= static_cast<std::size_t>(targetIndex)) {
        nameStyles_.resize(static_cast<std::size_t>(targetIndex) + 1);
    }
    std::optional<NameStyle>& style = nameStyles_[static_cast<std::size_t>(targetIndex)];
    if (!style) {
        style = FindNameStyle(t, NameRules{});
        // Only a stem can bring a character the destination refuses; digits never do.
        if (style->head.stems + style->foot.stems > 0) {
            style->rules.fat = platform::IsFatFileSystem(base.empty() ? "/" : std::string(base));
        }
    }
    return *style;
}

bool Placement::OwnTokenValues(FileFacts& facts, const NameStyle& style, NameTokenValues& values) {
    values.stem = facts.name().substr(0, facts.extension);
    if (!style.head.moment && !style.foot.moment) {
        return true;
    }
    // The moment date folders go by: the capture time, else the last-write time.
    if (const std::optional<CaptureTime>& c = facts.captureTime()) {
        values.moment = NameMoment{c->year, c->month, c->day, c->hour, c->minute, c->second};
        return true;
    }
    platform::LocalTime written;
    if (!facts.UpdatedLocalTime(written)) {
        return false;
    }
    values.moment = NameMoment{written.year, written.month,  written.day,
                               written.hour, written.minute, written.second};
    byWriteTime_ = true;
    return true;
}

bool Placement::ShortenName(std::string& path, std::size_t folderLength, std::size_t limit) {
    NameParts& name = name_;
    const int stems = name.style.head.stems + name.style.foot.stems;
    const std::size_t length = path.size() - folderLength - 1;
    if (!name.stemCuts || stems == 0 || length <= limit) {
        return ShortenLastName(path, limit);
    }
    // Each {name} gives up its share of what is too much, whole characters from its end.
    const std::size_t cut =
        (length - limit + static_cast<std::size_t>(stems) - 1) / static_cast<std::size_t>(stems);
    const std::string_view stem = name.values.stem;
    const std::string_view shorter =
        cut < stem.size() ? CutToCapacity(stem, stem.size() - cut) : "";
    if (shorter.empty()) {
        // The rest is too long by itself: cut as any name is, never made again from its parts.
        name.stemCuts = false;
        return ShortenLastName(path, limit);
    }
    name.values.stem = shorter;
    path.resize(folderLength + 1);
    return AppendName(name, path);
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
    const std::string folders = ExpandFolderPattern(t.folderPattern, day);
    const std::size_t baseLength = path.size();
    path.push_back('/');
    path.append(folders);
    if (dateFolders_.contains(path) || path.size() > kPathCapacity) {
        return true;  // an overlong path fails as a name that is too long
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
    return true;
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

std::string_view Placement::StartTarget(Target& t, bool& firstUse) {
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
    return base;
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

SourceFate Placement::PlaceFile(FileFacts& facts, int targetIndex, const NameTokenValues* values,
                                bool record) {
    Target& t = targets_[static_cast<std::size_t>(targetIndex)];
    byWriteTime_ = false;
    verified_ = false;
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
    const auto cannotExamine = [&] {
        t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
        Report(FileAction::kFailed, facts, {}, move ? FailureStep::kMove : FailureStep::kCopy,
               std::make_error_code(std::errc::no_such_file_or_directory));
        return failed;
    };
    bool firstUse = false;
    const std::string_view base = StartTarget(t, firstUse);
    if (folderFailures_.size() <= static_cast<std::size_t>(targetIndex)) {
        folderFailures_.resize(static_cast<std::size_t>(targetIndex) + 1);
    }
    FolderFailure& folderFailure = folderFailures_[static_cast<std::size_t>(targetIndex)];

    std::string path(base);
    if (!t.folderPattern.empty()) {
        if (!AppendDateFolders(t, facts, path, folderFailure)) {
            return cannotExamine();
        }
    } else if (t.partition != 0) {
        AppendNumberedFolder(t, firstUse, path, folderFailure);
    }
    name_ = NameParts{
        &t, NameStyleOf(t, targetIndex, base), t.counter, facts.name(), facts.extension, {}};
    if (values != nullptr) {
        name_.values = *values;
    } else if (!OwnTokenValues(facts, name_.style, name_.values)) {
        return cannotExamine();
    }
    // Claims change only what follows the folder part, so it stays path's first folderLength bytes.
    const std::size_t folderLength = path.size();
    path.push_back('/');
    const bool named = AppendName(name_, path);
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
    PlacedFileRecorder* recorder = record ? recorder_ : nullptr;
    const bool move = copyMode_ == kCopyModeMove;
    const bool copyDelete = copyMode_ == kCopyModeCopyDelete;
    bool copied = false;
    platform::FileStat stamp;
    platform::ContentSink* sink =
        recorder != nullptr ? recorder->BeforePlace(facts, move) : nullptr;
    if (const std::error_code ec = Claim(facts, path, folderLength, copied, stamp, sink)) {
        if (folderFailure.error &&
            folderFailure.path == std::string_view(path).substr(0, folderLength)) {
            Report(FileAction::kFailed, facts, path, FailureStep::kMakeFolder, folderFailure.error);
        } else {
            Report(FileAction::kFailed, facts, path, move ? FailureStep::kMove : FailureStep::kCopy,
                   ec);
        }
        return move ? SourceFate::kGone : SourceFate::kStays;  // a failed move counts as gone
    }
    if (recorder != nullptr) {
        recorder->Placed(facts, path);
    }
    CopyHash hash;
    verified_ = copied && ops_.VerifiedCopy(hash);
    if (!copied) {
        Report(FileAction::kMoved, facts, path);
        return SourceFate::kGone;
    }
    if (!move && !copyDelete) {
        Report(FileAction::kCopied, facts, path);
        return SourceFate::kStays;
    }
    if (pending_.empty()) {
        batchBytes_ = 0;
        batchStart_ = std::chrono::steady_clock::now();
    }
    pending_.push_back(Pending{facts.dirFd(), std::string(facts.name()),
                               std::string(facts.folderPath()), path, path.substr(0, folderLength),
                               move ? FileAction::kMoved : FileAction::kCopiedDeleted, stamp,
                               byWriteTime_, verified_, std::string(sidecarOf_)});
    batchBytes_ += stamp.size;
    if (batchBytes_ >= limits_.bytes ||
        std::chrono::steady_clock::now() - batchStart_ >= limits_.time) {
        FlushBatch();
    }
    return SourceFate::kGone;
}

void Placement::FailGroup(std::span<Companion> members, const std::vector<std::string>* paths,
                          FailureStep step, std::error_code error, SourceFate fate) {
    for (std::size_t i = 0; i < members.size(); ++i) {
        sidecarOf_ = members[i].sidecarOf;
        Report(FileAction::kFailed, *members[i].facts,
               paths != nullptr ? std::string_view((*paths)[i]) : std::string_view(), step, error);
        members[i].fate = fate;
    }
    sidecarOf_ = {};
}

void Placement::PlaceGroup(std::span<Companion> members, std::size_t stemLength, int targetIndex,
                           const ContinuedGroup* continued) {
    if (members.size() == 1 && members[0].sidecarOf.empty() && continued == nullptr) {
        members[0].fate = PlaceFile(*members[0].facts, targetIndex);
        return;
    }
    Target& t = targets_[static_cast<std::size_t>(targetIndex)];
    byWriteTime_ = false;
    const bool move = copyMode_ == kCopyModeMove;
    const SourceFate failed = move ? SourceFate::kGone : SourceFate::kStays;
    const auto failAll = [&](const std::vector<std::string>* paths, FailureStep step,
                             std::error_code ec,
                             SourceFate fate) { FailGroup(members, paths, step, ec, fate); };
    if (const FailureStep refused = Refusal(t, targetIndex); refused != FailureStep::kNone) {
        failAll(nullptr, refused,
                refused == FailureStep::kNoDestination
                    ? std::make_error_code(std::errc::no_such_file_or_directory)
                    : std::make_error_code(std::errc::invalid_argument),
                SourceFate::kStays);
        return;
    }
    const auto cannotExamine = [&] {
        t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
        failAll(nullptr, move ? FailureStep::kMove : FailureStep::kCopy,
                std::make_error_code(std::errc::no_such_file_or_directory), failed);
    };
    if (continued != nullptr) {
        PlaceContinuedGroup(members, stemLength, t, targetIndex, *continued);
        return;
    }
    bool firstUse = false;
    const std::string_view base = StartTarget(t, firstUse);
    if (folderFailures_.size() <= static_cast<std::size_t>(targetIndex)) {
        folderFailures_.resize(static_cast<std::size_t>(targetIndex) + 1);
    }
    FolderFailure& folderFailure = folderFailures_[static_cast<std::size_t>(targetIndex)];
    const NameStyle& style = NameStyleOf(t, targetIndex, base);
    // A capture time costs a look into each photo file: read only for a date folder or a token.
    const bool moment = !t.folderPattern.empty() || style.head.moment || style.foot.moment;
    FileFacts& lead = moment ? GroupLead(members) : *members[0].facts;
    std::string folder(base);
    if (!t.folderPattern.empty()) {
        if (!AppendDateFolders(t, lead, folder, folderFailure)) {
            cannotExamine();
            return;
        }
    } else if (t.partition != 0) {
        AppendNumberedFolder(t, firstUse, folder, folderFailure);
    }
    NameParts group{&t, style, t.counter, {}, stemLength, {}};
    if (!OwnTokenValues(lead, group.style, group.values)) {
        cannotExamine();
        return;
    }
    group.values.stem = members[0].facts->name().substr(0, stemLength);
    const std::size_t folderLength = folder.size();
    folder.push_back('/');
    t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
    std::vector<NameParts> names(members.size(), group);
    std::vector<std::string> paths(members.size(), folder);
    bool named = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        names[i].ownName = members[i].facts->name();
        named = AppendName(names[i], paths[i]) && named;
    }
    if (!named || paths[0].find('\0') != std::string::npos) {
        failAll(&paths, FailureStep::kName,
                named ? std::make_error_code(std::errc::invalid_argument) : NameTooLong(), failed);
        return;
    }
    FirstFreeSuffix(paths);
    ops_.Placing(targetIndex, group.counter);
    for (std::size_t i = 0; i < members.size(); ++i) {
        name_ = names[i];
        sidecarOf_ = members[i].sidecarOf;
        members[i].fate = ClaimAndFinish(*members[i].facts, paths[i], folderLength, folderFailure,
                                         members[i].sidecarOf.empty());
    }
    sidecarOf_ = {};
}

void Placement::PlaceContinuedGroup(std::span<Companion> members, std::size_t stemLength, Target& t,
                                    int targetIndex, const ContinuedGroup& continued) {
    bool firstUse = false;
    StartTarget(t, firstUse);
    const std::size_t folderLength = continued.stemPath.rfind('/');
    // The killed run's folder may lie before the numbered subfolders and date folders this run
    // cleans on their first use: the unfinished copy it left of this group goes first.
    if (const std::string folder = continued.stemPath.substr(0, folderLength);
        continuedFolders_.insert(folder).second) {
        std::size_t removed = 0;
        ops_.RemoveUnfinishedCopies(folder, removed);
        if (removed > 0) {
            observer_.OnUnfinishedCopiesRemoved(folder, removed);
        }
    }
    std::vector<std::string> paths;
    paths.reserve(members.size());
    for (const Companion& m : members) {
        paths.push_back(continued.stemPath);
        paths.back().append(m.facts->name().substr(stemLength));
    }
    ops_.Placing(targetIndex, continued.counter);
    const FolderFailure noFailure;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A name too long is cut as any name is: the parts it was made from are the killed run's.
        name_ = NameParts{};
        name_.stemCuts = false;
        sidecarOf_ = members[i].sidecarOf;
        members[i].fate = ClaimAndFinish(*members[i].facts, paths[i], folderLength, noFailure,
                                         members[i].sidecarOf.empty());
    }
    sidecarOf_ = {};
}

FileFacts& Placement::GroupLead(std::span<Companion> members) {
    FileFacts* first = nullptr;
    for (Companion& m : members) {
        if (!m.sidecarOf.empty()) {
            continue;
        }
        if (first == nullptr) {
            first = m.facts;
        }
        if (m.facts->capturedDay() != 0) {
            return *m.facts;
        }
    }
    return first != nullptr ? *first : *members[0].facts;
}

void Placement::FirstFreeSuffix(std::vector<std::string>& paths) {
    const auto allFree = [&] {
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
    auto flushOnce = [&](const std::string& path) {
        for (const auto& [folder, error] : flushed) {
            if (folder == path) {
                return error;
            }
        }
        return flushed.emplace_back(path, ops_.Flush(path)).second;
    };
    for (Pending& p : pending_) {
        FileEvent event{p.action, p.folder, p.name, p.destination, {}, {}};
        event.byWriteTime = p.byWriteTime;
        event.verified = p.verified;
        event.sidecarOf = p.sidecarOf;
        const SourceProof proof =
            ProveSource(p.stamp, {.flushCopy = [&flushOnce, &p] { return flushOnce(p.flushPath); },
                                  .lookAtSource =
                                      [this, &p](platform::FileStat& now) {
                                          return ops_.Stamp(p.dirFd, p.name.c_str(), now);
                                      }});
        const std::error_code ec =
            proof.deleteAllowed() ? ops_.Delete(p.dirFd, p.name.c_str()) : proof.error;
        if (ec) {
            event.action = FileAction::kFailed;
            event.step = FailureStepOf(proof.verdict);
            event.error = ec;
        }
        observer_.OnFile(event);
    }
    pending_.clear();
}

void Placement::DeleteFile(FileFacts& facts) {
    byWriteTime_ = false;
    verified_ = false;
    if (auto ec = ops_.Delete(facts.dirFd(), facts.nameZ())) {
        Report(FileAction::kFailed, facts, {}, FailureStep::kDelete, ec);
    } else {
        Report(FileAction::kDeleted, facts);
    }
}

void Placement::RecycleFile(FileFacts& facts) {
    byWriteTime_ = false;
    verified_ = false;
    if (auto ec = ops_.Trash(facts.dirFd(), facts.nameZ(), facts.folderPath(), nullptr)) {
        Report(FileAction::kFailed, facts, {}, FailureStep::kTrash, ec);
    } else {
        Report(FileAction::kTrashed, facts);
    }
}

}  // namespace pelkano
