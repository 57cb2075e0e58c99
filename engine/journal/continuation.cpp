// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/continuation.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string_view>

#include "engine/journal/undo.h"
#include "model/text.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/journal_file.h"

namespace pelkano {

namespace {

constexpr int64_t kNone = INT64_MIN;

// Any copy mode but move and copy then delete acts as copy.
int32_t ModeOf(int32_t mode) {
    return mode == kCopyModeMove || mode == kCopyModeCopyDelete ? mode : kCopyModeCopy;
}

platform::FileStat AsFileStat(const FileStamp& s) {
    platform::FileStat st;
    st.size = s.size;
    st.updatedSeconds = s.seconds;
    st.updatedNanoseconds = s.nanoseconds;
    return st;
}

// Whether a journal whose last bytes (tail) show that its run ended belongs to a run killed after
// its end but before it saved its settings file: a counter of its end lines is higher than the one
// the settings file holds, and that file was not saved clearly after the end (a user who lowered a
// counter since has the last word). A run undone since is not. The counters decide, not the clock
// alone: a short run ends within the coarse clock's lag of the save before it.
bool EndedUnsaved(std::string_view tail, const std::string& settingsPath, const JobTables& tables,
                  int64_t tablesReadNs) {
    JournalEnd end;
    if (!TailShowsEnd(tail, end) || end.endedNs >= tablesReadNs) {
        return false;
    }
    // No person saves a settings file within the coarse clock's lag of a run's end.
    platform::FileStat settings;
    if (platform::StatEntry(settingsPath, settings) ||
        settings.updatedSeconds * 1000000000 + settings.updatedNanoseconds >=
            end.endedNs + platform::kCoarseClockLagNs) {
        return false;
    }
    const std::vector<Target>& targets = tables.targets();
    return std::any_of(end.counters.begin(), end.counters.end(), [&](const JournalEnd::Counter& c) {
        return c.index >= 0 && static_cast<std::size_t>(c.index) < targets.size() &&
               c.counter > targets[static_cast<std::size_t>(c.index)].counter;
    });
}

// For each copy of journal: whether the delete completing it was made (or, cut short, whether it
// happened).
std::vector<bool> SourcesGone(const RunJournal& journal) {
    const std::vector<int64_t> pair = PairDeletesWithCopies(journal);
    std::vector<bool> gone(journal.entries.size(), false);
    for (std::size_t i = 0; i < pair.size(); ++i) {
        const JournalEntry& e = journal.entries[i];
        if (pair[i] >= 0 && e.outcome != OpOutcome::kFailed) {
            gone[static_cast<std::size_t>(pair[i])] =
                e.outcome == OpOutcome::kDone || !platform::Exists(e.source);
        }
    }
    return gone;
}

// The folder of the sources whose copies are taken over, kept open from one source to the next
// (they mostly share one) and told to the file operations as the walk tells its folders.
class SourceFolder {
  public:
    explicit SourceFolder(FileOps& ops) : ops_(ops) {}

    // The facts of the source at path as they are now; fd receives its folder's descriptor.
    std::error_code Look(const std::string& path, platform::FileStat& now, int& fd) {
        std::string folder = platform::ParentFolder(path);
        if (!tried_ || folder != folder_) {
            tried_ = true;
            dir_ = std::make_unique<platform::Directory>();
            openError_ = dir_->Open(AT_FDCWD, folder.c_str());
            if (openError_) {
                dir_.reset();
            } else {
                ops_.FolderOpened(dir_->fd(), folder);
            }
            folder_ = std::move(folder);
        }
        if (dir_ == nullptr) {
            return openError_;
        }
        fd = dir_->fd();
        // A layer that changes nothing reports an empty stamp: the source is looked at itself.
        const std::string name = platform::NameOf(path);
        return ops_.dryRun() ? platform::StatFile(fd, name.c_str(), now)
                             : ops_.Stamp(fd, name.c_str(), now);
    }

  private:
    FileOps& ops_;
    bool tried_ = false;
    std::string folder_;
    std::unique_ptr<platform::Directory> dir_;
    std::error_code openError_;
};

}  // namespace

// What Decide knows of the journal it reads.
struct Continuation::Reading {
    const RunJournal& journal;
    int32_t mode;                  // the new run's copy mode
    bool modeChanged;              // the run's copy mode is no longer the new run's
    std::vector<bool> changed;     // by target: its folder is no longer the one the run placed into
    std::vector<bool> sourceGone;  // by entry, for copies: the delete completing it was made

    bool InTarget(const JournalEntry& e) const {
        return e.target >= 0 && static_cast<std::size_t>(e.target) < changed.size();
    }
    bool TargetChanged(const JournalEntry& e) const {
        return InTarget(e) && changed[static_cast<std::size_t>(e.target)];
    }
};

std::unique_ptr<Continuation> Continuation::Prepare(const std::string& folder,
                                                    const std::string& settingsPath,
                                                    CopyMode copyMode, JobTables& tables,
                                                    int64_t tablesReadNs) {
    // A journal that ended is read no further than its header (to find it) and its last bytes.
    constexpr std::size_t kTailRead = 4096;
    const std::string newest = NewestJournalOf(folder, settingsPath);
    std::string tail;
    if (newest.empty() || platform::ReadFileEnd(newest, kTailRead, tail) ||
        (!TailShowsCutShort(tail) && !EndedUnsaved(tail, settingsPath, tables, tablesReadNs)) ||
        platform::IsLockedByOther(newest)) {
        return nullptr;
    }
    std::vector<RunJournal> chain(1);
    std::string error;
    if (ReadJournal(newest, chain[0], error) || chain[0].undoStarted) {
        return nullptr;
    }
    // The runs it was continuing, which it may not have finished: it records them all. One of them
    // may have ended and been killed before it saved its settings; its counters still count.
    for (const std::string& id : chain[0].continues) {
        RunJournal j;
        if (ReadJournal(platform::JoinPath(folder, id + std::string(kJournalSuffix)), j, error) ||
            j.undoStarted || j.settingsPath != settingsPath) {
            continue;
        }
        chain.push_back(std::move(j));
    }
    auto c = std::unique_ptr<Continuation>(new Continuation());
    c->highest_.assign(tables.targets().size(), kNone);
    c->folderChanged_.assign(tables.targets().size(), false);
    const int32_t mode = ModeOf(copyMode);
    for (const RunJournal& j : chain) {
        c->summary_.runs.push_back(j.id);
        c->Decide(j, tables, mode);
    }
    for (std::size_t t = 0; t < tables.targets().size(); ++t) {
        if (c->highest_[t] == kNone || c->folderChanged_[t]) {
            continue;
        }
        Target& target = tables.targets()[t];
        const int64_t next = c->highest_[t] + 1;
        if (next > INT32_MAX || next <= target.counter) {
            continue;
        }
        c->summary_.counters.push_back(ContinuationSummary::Counter{
            static_cast<int>(t), target.counter, static_cast<int32_t>(next)});
        c->continued_.counters.push_back(
            ContinuedRuns::Counter{static_cast<int>(t), target.counter});
        target.counter = static_cast<int32_t>(next);
    }
    c->continued_.runs = c->summary_.runs;
    return c;
}

void Continuation::Decide(const RunJournal& j, JobTables& tables, int32_t mode) {
    const Reading r{j, mode, ModeOf(j.copyMode) != mode, ChangedTargets(j, tables), SourcesGone(j)};
    summary_.copyModeChanged = summary_.copyModeChanged || r.modeChanged;
    TakeEndCounters(r);
    for (std::size_t i = 0; i < j.entries.size(); ++i) {
        const JournalEntry& e = j.entries[i];
        if (e.op == JournalOp::kMove) {
            // Cut short: it happened unless its source is still there.
            if (e.outcome == OpOutcome::kDone ||
                (e.outcome == OpOutcome::kUnknown && !platform::Exists(e.source))) {
                Used(r, e);
            }
        } else if (e.op == JournalOp::kCopy && e.outcome != OpOutcome::kFailed) {
            DecideCopy(r, i);
        }
    }
}

std::vector<bool> Continuation::ChangedTargets(const RunJournal& j, const JobTables& tables) {
    std::vector<bool> changed(tables.targets().size(), false);
    for (const JournalTarget& t : j.targets) {
        if (t.index >= 0 && static_cast<std::size_t>(t.index) < changed.size() &&
            tables.targets()[static_cast<std::size_t>(t.index)].folder != t.folder) {
            changed[static_cast<std::size_t>(t.index)] = true;
            if (!folderChanged_[static_cast<std::size_t>(t.index)]) {
                folderChanged_[static_cast<std::size_t>(t.index)] = true;
                summary_.foldersChanged.push_back(t.index);
            }
        }
    }
    return changed;
}

// A run that ended says where it left each counter (failed placements took numbers too).
void Continuation::TakeEndCounters(const Reading& r) {
    for (const JournalTarget& t : r.journal.targets) {
        if (r.journal.ended && t.afterKnown && t.index >= 0 &&
            static_cast<std::size_t>(t.index) < r.changed.size()) {
            int64_t& h = highest_[static_cast<std::size_t>(t.index)];
            h = std::max<int64_t>(h, static_cast<int64_t>(t.after) - 1);
        }
    }
}

void Continuation::Used(const Reading& r, const JournalEntry& e) {
    if (r.InTarget(e)) {
        int64_t& h = highest_[static_cast<std::size_t>(e.target)];
        h = std::max<int64_t>(h, e.counter);
        if (!r.TargetChanged(e) && !e.destination.empty()) {
            placed_.try_emplace(AsciiLower(e.source),
                                Placement{e.source, e.destination, e.target, e.counter});
        }
    }
}

std::vector<Continuation::GroupMember> Continuation::PlacedOfGroup(std::string_view folder,
                                                                   std::string_view stem) const {
    std::vector<GroupMember> members;
    if (placed_.empty()) {
        return members;
    }
    // The file named stem itself (the photo a whole-name sidecar belongs to), then stem + ".".
    const std::string key = AsciiLower(platform::JoinPath(std::string(folder), std::string(stem)));
    for (auto it = placed_.lower_bound(key); it != placed_.end() && it->first.starts_with(key);
         ++it) {
        const Placement& p = it->second;
        const std::string_view tail = std::string_view(p.source).substr(key.size());
        // Only the folder's own files, and only names the run made from the group's stem.
        if ((!tail.empty() && tail[0] != '.') || tail.find('/') != std::string_view::npos ||
            !std::string_view(p.source).starts_with(folder) ||
            !std::string_view(p.destination).ends_with(tail)) {
            continue;
        }
        members.push_back(GroupMember{p.source.substr(p.source.rfind('/') + 1), p.target, p.counter,
                                      p.destination.substr(0, p.destination.size() - tail.size())});
    }
    return members;
}

// Whether nothing is left to do for the source of the copy at i: this run deleted it, or a later
// run of the chain decided it. A source this run deleted is its own for the runs before it too:
// their copies of it were taken over, and the file is gone from where they found it.
bool Continuation::Settled(const Reading& r, std::size_t i) {
    const JournalEntry& e = r.journal.entries[i];
    if (r.sourceGone[i]) {
        decided_[e.source] = true;
    }
    return decided_.count(e.source) != 0;
}

void Continuation::Leave(const Reading& r, const JournalEntry& e, ContinueReason why) {
    Item item;
    item.source = e.source;
    item.destination = e.destination;
    item.run = r.journal.id;
    item.why = why;
    left_.push_back(std::move(item));
}

void Continuation::DecideCopy(const Reading& r, std::size_t i) {
    const JournalEntry& e = r.journal.entries[i];
    // A copy whose source is gone needs no look: it was finished.
    if (e.outcome == OpOutcome::kDone) {
        Used(r, e);
        if (Settled(r, i)) {
            return;  // finished, or decided by a later run of the chain
        }
    }
    platform::FileStat placed;
    const bool there = !platform::StatEntry(e.destination, placed);
    FileProof proof = DoneProof(e);
    if (e.outcome == OpOutcome::kUnknown) {
        // Cut short as it claimed its name: the disk decides whether the copy got it.
        if (!there || placed.kind != platform::FileStat::Kind::kFile) {
            return;
        }
        Used(r, e);
        if (!InterruptedProof(e, e.destination, proof) || !ProofHolds(placed, proof)) {
            if (!decided_.count(e.source) && platform::Exists(e.source)) {
                decided_[e.source] = true;
                Leave(r, e, ContinueReason::kCopyUnproven);
            }
            return;
        }
        if (Settled(r, i)) {
            return;
        }
    }
    decided_[e.source] = true;
    if (r.modeChanged || r.TargetChanged(e)) {
        return;  // said once for the whole run: the walk does what the settings say now
    }
    if (!there || !ProofHolds(placed, proof)) {
        if (platform::Exists(e.source)) {
            Leave(r, e, ContinueReason::kCopyChanged);
        }
        return;
    }
    DecidePlacedCopy(r, e, placed);
}

// A copy found where and as the run placed it: in copy mode its source, unchanged, is not copied
// again; otherwise the copy is taken over and its source deleted.
void Continuation::DecidePlacedCopy(const Reading& r, const JournalEntry& e,
                                    const platform::FileStat& placed) {
    Item item;
    item.source = e.source;
    item.destination = e.destination;
    item.run = r.journal.id;
    item.sourceStamp = AsFileStat(e.stamp);
    item.placedStamp = AsFileStat(StampOf(placed));
    if (r.mode == kCopyModeCopy) {
        platform::FileStat source;
        if (platform::StatEntry(e.source, source)) {
            return;  // gone: nothing to copy again
        }
        if (!e.stampKnown || !(StampOf(source) == e.stamp)) {
            Leave(r, e, ContinueReason::kSourceChanged);
            return;
        }
        passOver_[e.source] = PassOver::kNotCopiedAgain;
        notCopied_.push_back(std::move(item));
    } else if (e.stampKnown && platform::Exists(e.source)) {
        // The source is proven again just before its deletion. One gone already leaves nothing
        // to take over: the new run's journal records no copy it did not complete.
        takeOver_.push_back(std::move(item));
    }
}

void Continuation::Execute(FileOps& ops, RunObserver& observer) {
    // The copies taken over are recorded first, then flushed once per folder, then their sources
    // go.
    const std::vector<bool> recorded = RecordTakeOvers(ops, observer);
    CompleteTakeOvers(ops, observer, recorded);
    ReportTheRest(observer);
    observer.OnContinuationDone(summary_);
}

std::vector<bool> Continuation::RecordTakeOvers(FileOps& ops, RunObserver& observer) {
    std::vector<bool> recorded(takeOver_.size(), false);
    for (std::size_t i = 0; i < takeOver_.size(); ++i) {
        const Item& item = takeOver_[i];
        // Whatever happens to it now, the walk must not copy it a second time.
        passOver_[item.source] = PassOver::kTakenOver;
        if (auto ec = ops.TakeOverCopy(item.source, item.destination, item.sourceStamp,
                                       item.placedStamp)) {
            ReportFailed(observer, item, FailureStep::kDeleteSource, ec);
            continue;
        }
        recorded[i] = true;
    }
    return recorded;
}

void Continuation::CompleteTakeOvers(FileOps& ops, RunObserver& observer,
                                     const std::vector<bool>& recorded) {
    std::map<std::string, std::error_code> flushed;
    for (std::size_t i = 0; i < takeOver_.size(); ++i) {
        if (recorded[i]) {
            flushed.emplace(platform::ParentFolder(takeOver_[i].destination), std::error_code());
        }
    }
    for (auto& [folder, error] : flushed) {
        error = ops.Flush(folder);
    }
    SourceFolder sources(ops);
    for (std::size_t i = 0; i < takeOver_.size(); ++i) {
        const Item& item = takeOver_[i];
        if (!recorded[i]) {
            continue;
        }
        int dirFd = -1;
        const SourceProof proof = ProveSource(
            item.sourceStamp,
            {.flushCopy = [&] { return flushed[platform::ParentFolder(item.destination)]; },
             .lookAtSource =
                 [&](platform::FileStat& now) { return sources.Look(item.source, now, dirFd); }});
        CompleteTakeOver(ops, observer, item, proof, dirFd);
    }
}

// Deletes the source of a copy taken over once the proof allows it; otherwise says why it stays.
void Continuation::CompleteTakeOver(FileOps& ops, RunObserver& observer, const Item& item,
                                    const SourceProof& proof, int dirFd) {
    if (proof.verdict == SourceVerdict::kChanged) {
        // Written to since it was copied: the copy lacks what was added. The walk does what it
        // does with it today.
        passOver_.erase(item.source);
        ++summary_.left;
        Report(observer, item, ContinuedAction::kLeft, ContinueReason::kSourceChanged);
        return;
    }
    const std::error_code ec = proof.deleteAllowed()
                                   ? ops.Delete(dirFd, platform::NameOf(item.source).c_str())
                                   : proof.error;
    if (ec) {
        ReportFailed(observer, item, FailureStepOf(proof.verdict), ec);
        return;
    }
    ++summary_.copiesCompleted;
    Report(observer, item, ContinuedAction::kSourceDeleted, ContinueReason::kNone);
}

void Continuation::ReportTheRest(RunObserver& observer) {
    for (const Item& item : notCopied_) {
        ++summary_.copiesCompleted;
        Report(observer, item, ContinuedAction::kNotCopiedAgain, ContinueReason::kNone);
    }
    for (const Item& item : left_) {
        ++summary_.left;
        Report(observer, item, ContinuedAction::kLeft, item.why);
    }
}

void Continuation::Report(RunObserver& observer, const Item& item, ContinuedAction action,
                          ContinueReason why) {
    observer.OnContinued(ContinuedFile{action, why, item.source, item.destination, item.run});
}

void Continuation::ReportFailed(RunObserver& observer, const Item& item, FailureStep step,
                                std::error_code ec) {
    const std::size_t slash = item.source.rfind('/');
    FileEvent event;
    event.action = FileAction::kFailed;
    event.folder =
        std::string_view(item.source).substr(0, slash);  // "" for the root, as events say
    event.name = std::string_view(item.source).substr(slash + 1);
    event.destination = item.destination;
    event.error = ec;
    event.step = step;
    observer.OnFile(event);
}

const Continuation::PassOver* Continuation::Find(const std::string& path) const {
    const auto found = passOver_.find(path);
    return found == passOver_.end() ? nullptr : &found->second;
}

}  // namespace pelkano
