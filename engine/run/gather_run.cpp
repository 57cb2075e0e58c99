#include "engine/run/gather_run.h"

#include <fcntl.h>

#include <algorithm>
#include <unordered_set>

#include "engine/rules/rules.h"
#include "engine/run/folder_listing.h"

namespace pelkano {

RunGlobals PrepareRun(JobTables& tables, FormValues& form, bool withGeometry) {
    for (Target& t : tables.targets()) {
        t.prepared = false;
    }
    CollectSettings(tables, form, withGeometry);
    RunGlobals g;
    g.extensionFilter = std::string(CutToCapacity(form.extensionList, kExtensionFilterCapacity));
    // CollectSettings has just read the date fields into Date0 and Date1.
    g.dateFrom = static_cast<PackedDate>(tables.parameters[kParamDate0]);
    g.dateUntil = static_cast<PackedDate>(tables.parameters[kParamDate1]);
    return g;
}

GatherRun::GatherRun(JobTables& tables, RunGlobals globals, RunState& runState,
                     RunListener& listener, RunObserver* observer, std::unique_ptr<FileOps> ops)
    : tables_(tables),
      globals_(std::move(globals)),
      extensions_(globals_.extensionFilter),
      runState_(runState),
      listener_(listener),
      observer_(observer),
      ops_(std::move(ops)),
      placement_(tables, tables.parameters[kParamCopyMode], *ops_, observer) {
    facts_.SetMetadataReader(&metadataReader_);
}

void GatherRun::Execute() {
    // A stop requested before the worker got here stays requested.
    RunPhase idle = RunPhase::kIdle;
    runState_.compare_exchange_strong(idle, RunPhase::kRunning);

    // The rule table stays as it is during a run.
    ruleHints_ = std::make_unique<RuleHints>(tables_.rules());
    digests_ = DigestSet::ForRules(tables_.rules(), settingsDir_, ops_->dryRun(), observer_);
    placement_.SetRecorder(digests_.get());

    // Files placed in a folder that receives files in this run must not be met again by the walk:
    // the current target's in simple mode, those that an enabled rule extracts to in extended mode.
    targetFolders_.clear();
    for (const int index : ReceivingTargets()) {
        const std::string& folder = tables_.targets()[static_cast<std::size_t>(index)].folder;
        platform::FileId id;
        // A folder that is not an absolute path receives nothing and is never resolved.
        if (!folder.empty() && folder[0] == '/' && !platform::DirectoryId(folder, id)) {
            targetFolders_.push_back(id);
        }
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
        if (folder.enabled == 0) {
            continue;
        }
        listener_.ShowSearchFolder(std::string(kSearchingPrefix) + folder.path);
        ScanFolder(AT_FDCWD, folder.path, true);
    }

    if (digests_ != nullptr) {
        digests_->Finish();
    }
    ops_->RunEnded();
    runState_.store(RunPhase::kIdle);
    const int current = tables_.parameters[kParamTarget];
    int32_t counter = 0;
    if (current >= 0 && current < static_cast<int>(tables_.targets().size())) {
        counter = tables_.targets()[current].counter;
    }
    listener_.RunFinished(counter);
}

std::vector<int> GatherRun::ReceivingTargets() const {
    const int count = static_cast<int>(tables_.targets().size());
    std::vector<int> out;
    if (tables_.parameters[kParamExtMode] == 0) {
        const int current = tables_.parameters[kParamTarget];
        if (current >= 0 && current < count) {
            out.push_back(current);
        }
        return out;
    }
    for (const RuleHints::Rule& rule : ruleHints_->enabledRules()) {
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

int GatherRun::ScanFolder(int parentFd, const std::string& name, bool searchFolder) {
    if (StopRequested()) {
        return 1;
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
        if (observer_ != nullptr) {
            observer_->OnFolderSkipped(searchFolder ? name : folderPath_, FolderSkip::kCannotOpen,
                                       ec);
        }
        restore();
        return 0;
    }
    FolderSkip why{};
    if (IsPassedOver(dir.id(), why)) {
        if (observer_ != nullptr) {
            observer_->OnFolderSkipped(folderPath_, why, {});
        }
        restore();
        return 1;
    }
    walkPath_.push_back(dir.id());
    ops_->FolderOpened(dir.fd(), folderPath_);
    listener_.ShowFolder(name);

    // The entries in name order, so that sequential names follow the order a person sees and two
    // copies of one folder are numbered alike on any file system.
    FolderListing listing;
    const std::error_code readError = listing.Read(dir);
    int count = 0;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const platform::DirEntry entry = listing[i];
        ++count;
        if (entry.type == platform::EntryType::kDirectory) {
            const std::string sub(entry.name, entry.nameLength);
            if (ScanFolder(dir.fd(), sub, false) == 0) {
                if (tables_.parameters[kParamDelFolder] != 0 &&
                    !ops_->RemoveDirectory(dir.fd(), sub.c_str()) && observer_ != nullptr) {
                    observer_->OnFolderRemoved(platform::JoinPath(folderPath_, sub));
                }
                --count;
            }
        } else if (entry.type == platform::EntryType::kFile) {
            DecideFile(dir.fd(), entry, count);
        } else if (observer_ != nullptr) {
            // Sockets, FIFOs and devices are never read or moved: copying a FIFO would wait
            // forever.
            facts_.Reset(dir.fd(), std::string_view(entry.name, entry.nameLength), folderPath_);
            observer_->OnFile(FileEvent{FileAction::kLeft,
                                        folderPath_,
                                        std::string_view(entry.name, entry.nameLength),
                                        {},
                                        "not a regular file",
                                        {}});
        }
        if (StopRequested()) {
            // Entries may remain unseen: the folder was not finished and must not count as emptied.
            count = std::max(count, 1);
            break;
        }
    }
    if (readError && observer_ != nullptr) {
        observer_->OnFolderSkipped(folderPath_, FolderSkip::kNotReadToEnd, readError);
    }
    placement_.FinishFolder();
    walkPath_.pop_back();
    restore();
    return count;
}

void GatherRun::DecideFile(int dirFd, const platform::DirEntry& entry, int& count) {
    facts_.Reset(dirFd, std::string_view(entry.name, entry.nameLength), folderPath_);
    count += tables_.parameters[kParamExtMode] != 0 ? DecideByRules() : DecideSimple();
    metadataReader_.Release();
}

void GatherRun::ReportLeft(std::string_view why) {
    if (observer_ != nullptr) {
        observer_->OnFile(
            FileEvent{FileAction::kLeft, facts_.folderPath(), facts_.name(), {}, why, {}});
    }
}

int GatherRun::DecideSimple() {
    const ParameterBlock& p = tables_.parameters;
    // The extension is tested before the dates: the outcome is the same, and a file of another type
    // is never stat'ed.
    bool selected = extensions_.Matches(facts_.extension != kNoPosition, facts_.extensionText());
    if (selected && p[kParamSwDate0] != 0 && facts_.created() < globals_.dateFrom) {
        selected = false;
    }
    if (selected && p[kParamSwDate1] != 0 && facts_.created() >= globals_.dateUntil) {
        selected = false;
    }
    if (!selected) {
        ReportLeft();
        return 0;
    }
    return placement_.PlaceFile(facts_, p[kParamTarget]);
}

int GatherRun::DecideByRules() {
    const int32_t action =
        EvaluateRules(tables_.rules(), facts_, metadataReader_, ruleHints_.get(), digests_.get());
    switch (action) {
        case kActionDelete:
            placement_.DeleteFile(facts_);
            return -1;
        case kActionTrash:
            placement_.RecycleFile(facts_);
            return -1;
        default:
            break;
    }
    if (action < kActionFirstTarget) {
        ReportLeft();  // ignore, or no rule holds
        return 0;
    }
    const int64_t target = static_cast<int64_t>(action) - kActionFirstTarget;
    if (target >= static_cast<int64_t>(tables_.targets().size())) {
        // A rule may still name a target that was deleted since: the file stays where it is.
        missingTarget_ =
            "rule names target " + std::to_string(target + 1) + ", which does not exist";
        ReportLeft(missingTarget_);
        return 0;
    }
    return placement_.PlaceFile(facts_, static_cast<int>(target));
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
    runState_.store(RunPhase::kStopRequested);
    Wait();
}

void Worker::Wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
    search_.reset();
}

}  // namespace pelkano
