// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/run/gather_run.h"

#include <fcntl.h>

#include <algorithm>
#include <unordered_set>

#include "engine/rules/rules.h"

namespace pelkano {

namespace {

// Whether the run walks a search folder: an enabled one, of those the options name when they name
// any.
bool IsWalked(const FolderEntry& folder, const std::vector<std::string>& only) {
    return folder.enabled != 0 &&
           (only.empty() || std::find(only.begin(), only.end(), folder.path) != only.end());
}

}  // namespace

GatherRun::GatherRun(const JobTables& tables, RunOptions options, RunState& runState,
                     RunObserver& observer, std::unique_ptr<FileOps> ops)
    : tables_(tables),
      options_(std::move(options)),
      extensions_(options_.extensionList),
      runState_(runState),
      observer_(observer),
      ops_(std::move(ops)),
      placement_(options_.targets, options_.copyMode, *ops_, observer) {
    facts_.SetMetadataReader(&metadataReader_);
}

void GatherRun::Execute() {
    // A stop requested before the worker got here stays requested.
    RunPhase idle = RunPhase::kIdle;
    runState_.compare_exchange_strong(idle, RunPhase::kRunning);

    // The rule table stays as it is during a run.
    ruleHints_ = std::make_unique<RuleHints>(options_.rules);
    digests_ = DigestSet::ForRules(options_.rules, settingsDir_, ops_->dryRun(), observer_);
    placement_.SetRecorder(digests_.get());

    // Files placed in a folder that receives files in this run must not be met again by the walk:
    // the current target's in simple mode, those that an enabled rule extracts to in extended mode.
    targetFolders_.clear();
    for (const int index : ReceivingTargets()) {
        const std::string& folder = options_.targets[static_cast<std::size_t>(index)].folder;
        platform::FileId id;
        // A folder that is not an absolute path receives nothing and is never resolved.
        if (!folder.empty() && folder[0] == '/' && !platform::DirectoryId(folder, id)) {
            targetFolders_.push_back(id);
        }
    }

    if (continuation_ != nullptr) {
        continuation_->Execute(*ops_, observer_);
    }

    // The window may add, remove, move, tick or untick folders during a run. Each entry is reached
    // at most once, by its path (a folder removed and added again is the same folder): the next
    // one is the first entry of the list as it stands now that has not been reached yet, so an
    // entry is walked in its place in the list of the moment, and never twice.
    std::unordered_set<std::string> reached;
    FolderEntry folder;
    while (tables_.FirstFolder([&](const FolderEntry& e) { return !reached.contains(e.path); },
                               folder)) {
        reached.insert(folder.path);
        if (!IsWalked(folder, options_.searchFolders)) {
            continue;
        }
        observer_.OnSearchFolderStarted(folder.path);
        ScanFolder(AT_FDCWD, folder.path, true);
    }

    if (digests_ != nullptr) {
        digests_->Finish();
    }
    ops_->RunEnded(options_.targets);
    runState_.store(RunPhase::kIdle);
    const int current = options_.currentTarget;
    int32_t counter = 0;
    if (current >= 0 && current < static_cast<int>(options_.targets.size())) {
        counter = options_.targets[static_cast<std::size_t>(current)].counter;
    }
    observer_.OnRunFinished(counter);
}

std::vector<int> GatherRun::ReceivingTargets() const {
    const int count = static_cast<int>(options_.targets.size());
    std::vector<int> out;
    if (!options_.byRules) {
        const int current = options_.currentTarget;
        if (current >= 0 && current < count) {
            out.push_back(current);
        }
        return out;
    }
    for (const RunRule& rule : options_.rules) {
        if (!rule.enabled) {
            continue;
        }
        const int64_t target = static_cast<int64_t>(rule.action) - kActionFirstTarget;
        if (target >= 0 && target < count &&
            std::find(out.begin(), out.end(), static_cast<int>(target)) == out.end()) {
            out.push_back(static_cast<int>(target));
        }
    }
    return out;
}

bool GatherRun::IsPassedOver(const platform::FileId& id, FolderSkip& why) const {
    if (std::find(walkPath_.begin(), walkPath_.end(), id) != walkPath_.end()) {
        why = FolderSkip::kLinkLoop;
        return true;
    }
    if (std::find(targetFolders_.begin(), targetFolders_.end(), id) != targetFolders_.end()) {
        why = FolderSkip::kDestinationFolder;
        return true;
    }
    return false;
}

GatherRun::FolderOutcome GatherRun::ScanFolder(int parentFd, const std::string& name,
                                               bool searchFolder) {
    if (StopRequested()) {
        return FolderOutcome::kNotEmptied;
    }
    const std::size_t parentLength = folderPath_.size();
    if (searchFolder) {
        folderPath_ = name;
        while (!folderPath_.empty() && folderPath_.back() == '/') {
            folderPath_.pop_back();
        }
    } else {
        folderPath_.push_back('/');
        folderPath_.append(name);
    }
    auto restore = [&] {
        if (searchFolder) {
            folderPath_.clear();
        } else {
            folderPath_.resize(parentLength);
        }
    };

    platform::Directory dir;
    if (auto ec = dir.Open(parentFd, name.c_str())) {
        observer_.OnFolderSkipped(searchFolder ? name : folderPath_, FolderSkip::kCannotOpen, ec);
        restore();
        return FolderOutcome::kCannotOpen;
    }
    FolderSkip why{};
    if (IsPassedOver(dir.id(), why)) {
        observer_.OnFolderSkipped(folderPath_, why, {});
        restore();
        return FolderOutcome::kPassedOver;
    }
    walkPath_.push_back(dir.id());
    ops_->FolderOpened(dir.fd(), folderPath_);
    observer_.OnFolderEntered(name);

    // The entries in name order, so that sequential names follow the order a person sees and two
    // copies of one folder are numbered alike on any file system.
    FolderListing listing;
    const std::error_code readError = listing.Read(dir);
    // Ends the read-ahead before dir closes: its requests name entries of dir.
    struct EndReadAhead {
        ReadAhead* ahead;
        ~EndReadAhead() {
            if (ahead != nullptr) {
                ahead->EndFolder();
            }
        }
    } const readAhead{StartReadAhead(dir, listing)};
    // Companions are grouped over the whole listing; a group is decided at its first member, and
    // the others, met later, only count.
    std::unique_ptr<CompanionGroups> groups;
    std::vector<uint8_t> groupGone;
    std::size_t nextTake = 0;
    if (options_.companions) {
        groups = std::make_unique<CompanionGroups>(options_.sidecarExtensions);
        groups->Build(listing);
        groupGone.assign(listing.size(), 0);
    }
    // A file alone in its folder may still be the rest of a group a killed run began to place.
    const bool continuedGroups = continuation_ != nullptr && continuation_->placedAny();
    // Entries that remain in the folder: every one met, less those that left it.
    int64_t remaining = 0;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const platform::DirEntry entry = listing[i];
        ++remaining;
        if (entry.type == platform::EntryType::kDirectory) {
            const std::string sub(entry.name, entry.nameLength);
            // A folder that could not be opened counts as gone, as the design has always had it:
            // removing it is only tried, and fails harmlessly when anything is in it.
            const FolderOutcome outcome = ScanFolder(dir.fd(), sub, false);
            if (outcome == FolderOutcome::kEmptied || outcome == FolderOutcome::kCannotOpen) {
                if (options_.removeEmptiedFolders &&
                    !ops_->RemoveDirectory(dir.fd(), sub.c_str())) {
                    observer_.OnFolderRemoved(platform::JoinPath(folderPath_, sub));
                }
                --remaining;
            }
        } else if (entry.type == platform::EntryType::kFile &&
                   (groups == nullptr || (groups->MembersOf(i).size() < 2 && !continuedGroups))) {
            ReadAhead::Fetched fetched;
            if (readAhead.ahead != nullptr && i >= nextTake) {
                fetched = readAhead.ahead->Take(i);
                nextTake = i + 1;
            }
            if (DecideFile(dir.fd(), entry, fetched, groups != nullptr && groups->IsSidecar(i))) {
                --remaining;
            }
        } else if (entry.type == platform::EntryType::kFile) {
            const std::span<const uint32_t> members = groups->MembersOf(i);
            if (members.front() == i) {
                DecideGroup(dir.fd(), listing, *groups, members, readAhead.ahead, nextTake,
                            groupGone);
            }
            if (groupGone[i] != 0) {
                --remaining;
            }
        } else {
            // Sockets, FIFOs and devices are never read or moved: copying a FIFO would wait
            // forever.
            facts_.Reset(dir.fd(), std::string_view(entry.name, entry.nameLength), folderPath_);
            ReportLeft(facts_, LeftReason::kNotRegularFile);
        }
        if (StopRequested()) {
            // Entries may remain unseen: the folder was not finished and must not count as emptied.
            remaining = std::max<int64_t>(remaining, 1);
            break;
        }
    }
    if (readError) {
        observer_.OnFolderSkipped(folderPath_, FolderSkip::kNotReadToEnd, readError);
    }
    placement_.FinishFolder();
    walkPath_.pop_back();
    restore();
    return remaining <= 0 ? FolderOutcome::kEmptied : FolderOutcome::kNotEmptied;
}

ReadAhead* GatherRun::StartReadAhead(const platform::Directory& dir, const FolderListing& listing) {
    const ReadAheadSettings& settings = readAheadSettings_;
    if (settings.use == ReadAheadUse::kNever) {
        return nullptr;
    }
    const dev_t device = dir.id().device;
    if (settings.use == ReadAheadUse::kWhereFar) {
        const auto [known, fresh] = farDevices_.try_emplace(device, false);
        if (fresh) {
            known->second = platform::RequestsTravelFar(dir.fd());
        }
        if (!known->second) {
            return nullptr;
        }
    }
    // A move within one file system renames; across file systems, and in the copy modes, the
    // file is copied and its opening pays to do ahead. A dry run copies nothing.
    const bool copies =
        !ops_->dryRun() &&
        (options_.copyMode != kCopyModeMove ||
         std::none_of(targetFolders_.begin(), targetFolders_.end(),
                      [device](const platform::FileId& id) { return id.device == device; }));
    std::vector<ReadAhead::Item> items(listing.size());
    bool any = false;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const platform::DirEntry entry = listing[i];
        if (entry.type == platform::EntryType::kFile) {
            items[i] = {entry.name, AheadWants({entry.name, entry.nameLength}, copies)};
            any = any || items[i].wants != ReadAhead::kNothing;
        }
    }
    if (!any) {
        return nullptr;
    }
    if (readAhead_ == nullptr) {
        readAhead_ = std::make_unique<ReadAhead>(settings.threads, settings.window);
        readAhead_->SetSettled(settings.settled);
        // A file the dates leave where it is is not opened.
        readAhead_->SetOpenTest([this](const platform::FileStat& st) {
            return CreatedInRange([&st] { return platform::LocalPackedDate(st.createdSeconds); });
        });
    }
    readAhead_->BeginFolder(dir.fd(), std::move(items));
    return readAhead_.get();
}

uint8_t GatherRun::AheadWants(std::string_view name, bool copies) const {
    if (options_.byRules) {
        // The rules may ask for dates and sizes; what they do with a file is known only then.
        return ReadAhead::kStatus;
    }
    const std::size_t dot = FindLastChar(name, '.');
    if (!extensions_.Matches(dot != kNoPosition,
                             dot == kNoPosition ? std::string_view() : name.substr(dot + 1))) {
        return ReadAhead::kNothing;
    }
    uint8_t wants = ReadAhead::kNothing;
    if (options_.createdFrom || options_.createdBefore) {
        wants |= ReadAhead::kStatus;
    }
    if (copies) {
        wants |= ReadAhead::kOpen;
    }
    return wants;
}

bool GatherRun::PassedOver(FileFacts& facts) {
    if (continuation_ == nullptr || !continuation_->passesOver()) {
        return false;
    }
    passOverPath_ = facts.folderPath();
    passOverPath_.push_back('/');
    passOverPath_.append(facts.name());
    const Continuation::PassOver* how = continuation_->Find(passOverPath_);
    if (how == nullptr) {
        return false;
    }
    // A killed run's copy of it was taken over, or is kept in its stead (copy mode); it stays in
    // its folder either way (in the dry run, the deletion is only planned).
    if (*how == Continuation::PassOver::kNotCopiedAgain) {
        ReportLeft(facts, LeftReason::kCopiedByKilledRun);
    }
    return true;
}

bool GatherRun::DecideFile(int dirFd, const platform::DirEntry& entry, ReadAhead::Fetched& fetched,
                           bool sidecar) {
    facts_.Reset(dirFd, std::string_view(entry.name, entry.nameLength), folderPath_);
    if (fetched.statusFetched) {
        facts_.SetStatus(fetched.status);
    }
    facts_.SetSourceAhead(fetched.opened.get());
    if (PassedOver(facts_)) {
        return false;
    }
    const bool gone = Carry(Choose(facts_, sidecar), facts_, sidecar);
    metadataReader_.Release();
    return gone;
}

void GatherRun::DecideGroup(int dirFd, const FolderListing& listing, const CompanionGroups& groups,
                            std::span<const uint32_t> members, ReadAhead* ahead,
                            std::size_t& nextTake, std::vector<uint8_t>& gone) {
    using Kind = Decision::Kind;
    const std::size_t n = members.size();
    groupFacts_.resize(std::max(groupFacts_.size(), n));
    groupFetched_.clear();
    groupFetched_.resize(n);
    groupDecisions_.assign(n, Decision{});
    auto position = [&](uint32_t index) {
        return static_cast<std::size_t>(std::find(members.begin(), members.end(), index) -
                                        members.begin());
    };
    // Each photo file decided on its own, as without companions.
    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t i = members[k];
        const platform::DirEntry entry = listing[i];
        if (ahead != nullptr && i >= nextTake) {
            groupFetched_[k] = ahead->Take(i);
            nextTake = i + 1;
        }
        FileFacts& facts = groupFacts_[k];
        facts.SetMetadataReader(&metadataReader_);
        facts.Reset(dirFd, std::string_view(entry.name, entry.nameLength), folderPath_);
        if (groupFetched_[k].statusFetched) {
            facts.SetStatus(groupFetched_[k].status);
        }
        facts.SetSourceAhead(groupFetched_[k].opened.get());
        if (groups.IsSidecar(i)) {
            continue;
        }
        groupDecisions_[k] = PassedOver(facts) ? Decision{Kind::kPassedOver} : Choose(facts, false);
        metadataReader_.Release();
    }
    // The members of this group that killed runs placed, when this run continues any: the rest
    // join them.
    std::vector<Continuation::GroupMember> continued;
    if (continuation_ != nullptr) {
        continued = continuation_->PlacedOfGroup(
            folderPath_, groupFacts_[0].name().substr(0, groups.StemLength(members[0])));
    }
    // A sidecar follows its whole-name file when that is extracted, else the group's first photo
    // file extracted, else what a killed run placed of its group; one that follows nothing is
    // decided on its own.
    std::size_t firstPlaced = n;
    for (std::size_t k = 0; k < n && firstPlaced == n; ++k) {
        if (!groups.IsSidecar(members[k]) && groupDecisions_[k].kind == Kind::kPlace) {
            firstPlaced = k;
        }
    }
    groupFollows_.assign(n, GroupFollow{});
    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t i = members[k];
        if (!groups.IsSidecar(i)) {
            continue;
        }
        const uint32_t owner = groups.OwnerOf(i);
        const std::size_t leader = owner == CompanionGroups::kNone ? firstPlaced : position(owner);
        if (IsUnticked(groupFacts_[k])) {
            groupDecisions_[k] = Decision{Kind::kLeft, LeftReason::kUnticked};
        } else if (leader < n && groupDecisions_[leader].kind == Kind::kPlace) {
            groupFollows_[k].photo = groupFacts_[leader].name();
            groupDecisions_[k] = groupDecisions_[leader];
        } else if (PassedOver(groupFacts_[k])) {
            groupDecisions_[k] = Decision{Kind::kPassedOver};
        } else if (const Continuation::GroupMember* placed = PlacedPhoto(
                       continued, groups,
                       owner == CompanionGroups::kNone ? std::string_view()
                                                       : groupFacts_[position(owner)].name())) {
            groupFollows_[k].photo = placed->name;
            groupDecisions_[k] = Decision{Kind::kPlace, LeftReason::kNotSelected, placed->target};
        } else {
            groupDecisions_[k] = Choose(groupFacts_[k], true);
            metadataReader_.Release();
        }
    }
    PlaceGroupMembers(groups, members, continued, gone);
    groupFetched_.clear();
}

const Continuation::GroupMember* GatherRun::PlacedPhoto(
    const std::vector<Continuation::GroupMember>& continued, const CompanionGroups& groups,
    std::string_view owner) {
    for (const Continuation::GroupMember& m : continued) {
        if (owner.empty() ? !groups.IsSidecarName(m.name)
                          : AsciiLower(m.name) == AsciiLower(owner)) {
            return &m;
        }
    }
    return nullptr;
}

void GatherRun::PlaceGroupMembers(const CompanionGroups& groups, std::span<const uint32_t> members,
                                  const std::vector<Continuation::GroupMember>& continued,
                                  std::vector<uint8_t>& gone) {
    using Kind = Decision::Kind;
    const std::size_t n = members.size();
    const auto placed = [&](std::size_t k) {
        return groupDecisions_[k].kind == Kind::kPlace &&
               (!groups.IsSidecar(members[k]) || !groupFollows_[k].photo.empty());
    };
    // In name order; the members extracted into one target are placed together, photo files
    // first, then their sidecars, when the first of them is met.
    std::vector<bool> done(n, false);
    for (std::size_t k = 0; k < n; ++k) {
        if (done[k]) {
            continue;
        }
        const Decision& d = groupDecisions_[k];
        if (!placed(k)) {
            const bool sidecar = groups.IsSidecar(members[k]);
            gone[members[k]] =
                d.kind != Kind::kPassedOver && Carry(d, groupFacts_[k], sidecar) ? 1 : 0;
            done[k] = true;
            continue;
        }
        const int64_t target = d.target;
        std::vector<std::size_t> taken;
        for (const bool sidecars : {false, true}) {
            for (std::size_t m = 0; m < n; ++m) {
                if (!done[m] && placed(m) && groups.IsSidecar(members[m]) == sidecars &&
                    groupDecisions_[m].target == target) {
                    taken.push_back(m);
                    done[m] = true;
                }
            }
        }
        companions_.clear();
        for (const std::size_t m : taken) {
            companions_.push_back(
                Placement::Companion{&groupFacts_[m], groupFollows_[m].photo, SourceFate::kStays});
        }
        std::optional<Placement::ContinuedGroup> before;
        for (const Continuation::GroupMember& m : continued) {
            if (m.target == target) {
                before = Placement::ContinuedGroup{m.stemPath, m.counter};
                break;
            }
        }
        placement_.PlaceGroup(companions_, groups.StemLength(members[k]), static_cast<int>(target),
                              before ? &*before : nullptr);
        metadataReader_.Release();
        for (std::size_t c = 0; c < taken.size(); ++c) {
            gone[members[taken[c]]] = companions_[c].fate == SourceFate::kGone ? 1 : 0;
        }
    }
}

void GatherRun::ReportLeft(FileFacts& facts, LeftReason why, int64_t target) {
    FileEvent event;
    event.action = FileAction::kLeft;
    event.folder = facts.folderPath();
    event.name = facts.name();
    event.left = why;
    event.target = target;
    observer_.OnFile(event);
}

bool GatherRun::IsUnticked(const FileFacts& facts) const {
    if (options_.unticked.empty()) {
        return false;
    }
    std::string path(facts.folderPath());
    path.push_back('/');
    path.append(facts.name());
    return options_.unticked.contains(path);
}

GatherRun::Decision GatherRun::Choose(FileFacts& facts, bool sidecar) {
    if (IsUnticked(facts)) {
        // Whatever the settings would do with it, the user chose to keep it.
        return Decision{Decision::Kind::kLeft, LeftReason::kUnticked};
    }
    return options_.byRules ? ChooseByRules(facts, sidecar) : ChooseSimple(facts);
}

GatherRun::Decision GatherRun::ChooseSimple(FileFacts& facts) {
    // The extension is tested before the dates: the outcome is the same, and a file of another type
    // is never stat'ed.
    const bool selected =
        extensions_.Matches(facts.extension != kNoPosition, facts.extensionText()) &&
        CreatedInRange([&facts] { return facts.created(); });
    if (!selected) {
        return Decision{};
    }
    return Decision{Decision::Kind::kPlace, LeftReason::kNotSelected, options_.currentTarget};
}

GatherRun::Decision GatherRun::ChooseByRules(FileFacts& facts, bool sidecar) {
    // A sidecar's content changes with every edit: no digest condition holds for it.
    const int32_t action = EvaluateRules(options_.rules, facts, metadataReader_, ruleHints_.get(),
                                         sidecar ? nullptr : digests_.get());
    switch (action) {
        case kActionDelete:
            return Decision{Decision::Kind::kDelete};
        case kActionTrash:
            return Decision{Decision::Kind::kTrash};
        default:
            break;
    }
    if (action < kActionFirstTarget) {
        return Decision{};  // ignore, or no rule holds
    }
    const int64_t target = static_cast<int64_t>(action) - kActionFirstTarget;
    if (target >= static_cast<int64_t>(options_.targets.size())) {
        // A rule may still name a target that was deleted since: the file stays where it is.
        return Decision{Decision::Kind::kLeft, LeftReason::kNoSuchTarget, target};
    }
    return Decision{Decision::Kind::kPlace, LeftReason::kNotSelected, target};
}

bool GatherRun::Carry(const Decision& decision, FileFacts& facts, bool sidecar) {
    switch (decision.kind) {
        case Decision::Kind::kDelete:
            placement_.DeleteFile(facts);
            return true;
        case Decision::Kind::kTrash:
            placement_.RecycleFile(facts);
            return true;
        case Decision::Kind::kPlace:
            return placement_.PlaceFile(facts, static_cast<int>(decision.target), nullptr,
                                        !sidecar) == SourceFate::kGone;
        case Decision::Kind::kPassedOver:
            return false;
        case Decision::Kind::kLeft:
            break;
    }
    ReportLeft(facts, decision.why, decision.target);
    return false;
}

void Worker::Start(std::unique_ptr<GatherRun> search) {
    StopWorker();
    runState_.store(RunPhase::kRunning);
    search_ = std::move(search);
    thread_ = std::thread([s = search_.get()] { s->Execute(); });
}

void Worker::Start(std::function<void()> task) {
    StopWorker();
    runState_.store(RunPhase::kRunning);
    thread_ = std::thread(std::move(task));
}

void Worker::StopWorker() {
    if (thread_.joinable()) {
        runState_.store(RunPhase::kStopRequested);
    }
    Wait();
    // The request is spent, also when the worker had ended before it came.
    runState_.store(RunPhase::kIdle);
}

void Worker::Wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
    search_.reset();
}

}  // namespace pelkano
