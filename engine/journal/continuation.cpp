// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/journal/continuation.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>
#include <string_view>

#include "engine/journal/undo.h"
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

bool SameStamp(const platform::FileStat& a, const platform::FileStat& b) {
    return a.size == b.size && a.updatedSeconds == b.updatedSeconds &&
           a.updatedNanoseconds == b.updatedNanoseconds;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
    platform::FileStat st;
    return !platform::StatEntry(path, st);
}

}  // namespace

namespace {

// Whether a journal whose last bytes (tail) show that its run ended belongs to a run killed after
// its end but before it saved its settings file: a counter of its end lines is higher than the one
// the settings file holds, and that file was not saved clearly after the end (a user who lowered a
// counter since has the last word). A run undone since is not. The counters decide, not the clock
// alone: a short run ends within the coarse clock's lag of the save before it.
bool EndedUnsaved(std::string_view tail, const std::string& settingsPath, const JobTables& tables,
                  int64_t tablesReadNs) {
    const std::size_t at = tail.rfind("\nended\t");
    if (at == std::string_view::npos || tail.find("\nundo", at) != std::string_view::npos) {
        return false;
    }
    int64_t endedNs = 0;
    const char* end = tail.data() + tail.size();
    if (std::from_chars(tail.data() + at + 7, end, endedNs).ec != std::errc() ||
        endedNs >= tablesReadNs) {
        return false;
    }
    // A file's times come from the kernel's coarse clock, which lags the clock the journal reads
    // by some milliseconds; no person saves a settings file this soon after a run's end.
    constexpr int64_t kCoarseClockSlackNs = 100'000'000;
    platform::FileStat settings;
    if (platform::StatEntry(settingsPath, settings) ||
        settings.updatedSeconds * 1000000000 + settings.updatedNanoseconds >=
            endedNs + kCoarseClockSlackNs) {
        return false;
    }
    constexpr std::string_view kCounter = "\ncounter\t";
    for (std::size_t line = tail.find(kCounter, at); line != std::string_view::npos;
         line = tail.find(kCounter, line + 1)) {
        const char* p = tail.data() + line + kCounter.size();
        int64_t index = 0;
        int64_t counter = 0;
        auto r = std::from_chars(p, end, index);
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != '\t') {
            continue;
        }
        r = std::from_chars(r.ptr + 1, end, counter);
        if (r.ec == std::errc() && index >= 0 &&
            static_cast<std::size_t>(index) < tables.targets().size() &&
            counter > tables.targets()[static_cast<std::size_t>(index)].counter) {
            return true;
        }
    }
    return false;
}

}  // namespace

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
    const bool modeChanged = ModeOf(j.copyMode) != mode;
    summary_.copyModeChanged = summary_.copyModeChanged || modeChanged;
    // Targets whose folder is no longer the one the run placed into.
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
    // A run that ended says where it left each counter (failed placements took numbers too).
    for (const JournalTarget& t : j.targets) {
        if (j.ended && t.afterKnown && t.index >= 0 &&
            static_cast<std::size_t>(t.index) < changed.size()) {
            int64_t& h = highest_[static_cast<std::size_t>(t.index)];
            h = std::max<int64_t>(h, static_cast<int64_t>(t.after) - 1);
        }
    }
    auto inTarget = [&](const JournalEntry& e) {
        return e.target >= 0 && static_cast<std::size_t>(e.target) < changed.size();
    };
    auto used = [&](const JournalEntry& e) {
        if (inTarget(e)) {
            int64_t& h = highest_[static_cast<std::size_t>(e.target)];
            h = std::max<int64_t>(h, e.counter);
        }
    };
    // Whether the delete completing each copy was made (or, cut short, whether it happened).
    const std::vector<int64_t> pair = PairDeletesWithCopies(j);
    std::vector<bool> sourceGone(j.entries.size(), false);
    for (std::size_t i = 0; i < pair.size(); ++i) {
        if (pair[i] >= 0 && j.entries[i].outcome != OpOutcome::kFailed) {
            sourceGone[static_cast<std::size_t>(pair[i])] =
                j.entries[i].outcome == OpOutcome::kDone || !Exists(j.entries[i].source);
        }
    }
    // Whether nothing is left to do for the source of the copy at i: this run deleted it, or a
    // later run of the chain decided it. A source this run deleted is its own for the runs before
    // it too: their copies of it were taken over, and the file is gone from where they found it.
    auto settled = [&](std::size_t i, const JournalEntry& e) {
        if (sourceGone[i]) {
            decided_[e.source] = true;
        }
        return decided_.count(e.source) != 0;
    };
    auto leave = [&](const JournalEntry& e, ContinueReason why) {
        Item item;
        item.source = e.source;
        item.destination = e.destination;
        item.run = j.id;
        item.why = why;
        left_.push_back(std::move(item));
    };

    for (std::size_t i = 0; i < j.entries.size(); ++i) {
        const JournalEntry& e = j.entries[i];
        if (e.op == JournalOp::kMove) {
            // Cut short: it happened unless its source is still there.
            if (e.outcome == OpOutcome::kDone ||
                (e.outcome == OpOutcome::kUnknown && !Exists(e.source))) {
                used(e);
            }
            continue;
        }
        if (e.op != JournalOp::kCopy || e.outcome == OpOutcome::kFailed) {
            continue;
        }
        // A copy whose source is gone needs no look: it was finished.
        if (e.outcome == OpOutcome::kDone) {
            used(e);
            if (settled(i, e)) {
                continue;  // finished, or decided by a later run of the chain
            }
        }
        platform::FileStat placed;
        const bool there = !platform::StatEntry(e.destination, placed);
        FileProof proof = DoneProof(e);
        if (e.outcome == OpOutcome::kUnknown) {
            // Cut short as it claimed its name: the disk decides whether the copy got it.
            if (!there || placed.kind != platform::FileStat::Kind::kFile) {
                continue;
            }
            used(e);
            if (!InterruptedProof(e, e.destination, proof) || !ProofHolds(placed, proof)) {
                if (!decided_.count(e.source) && Exists(e.source)) {
                    decided_[e.source] = true;
                    leave(e, ContinueReason::kCopyUnproven);
                }
                continue;
            }
            if (settled(i, e)) {
                continue;
            }
        }
        decided_[e.source] = true;
        if (modeChanged || (inTarget(e) && changed[static_cast<std::size_t>(e.target)])) {
            continue;  // said once for the whole run: the walk does what the settings say now
        }
        Item item;
        item.source = e.source;
        item.destination = e.destination;
        item.run = j.id;
        item.sourceStamp = AsFileStat(e.stamp);
        if (!there || !ProofHolds(placed, proof)) {
            if (Exists(e.source)) {
                leave(e, ContinueReason::kCopyChanged);
            }
            continue;
        }
        item.placedStamp = AsFileStat(StampOf(placed));
        if (mode == kCopyModeCopy) {
            platform::FileStat source;
            if (platform::StatEntry(e.source, source)) {
                continue;  // gone: nothing to copy again
            }
            if (!e.stampKnown || !(StampOf(source) == e.stamp)) {
                leave(e, ContinueReason::kSourceChanged);
                continue;
            }
            passOver_[e.source] = PassOver::kNotCopiedAgain;
            notCopied_.push_back(std::move(item));
        } else if (e.stampKnown && Exists(e.source)) {
            // The source is looked at again just before its deletion. One gone already leaves
            // nothing to take over: the new run's journal records no copy it did not complete.
            takeOver_.push_back(std::move(item));
        }
    }
}

void Continuation::Execute(FileOps& ops, RunObserver& observer) {
    auto report = [&](const Item& item, ContinuedAction action, ContinueReason why) {
        observer.OnContinued(ContinuedFile{action, why, item.source, item.destination, item.run});
    };
    auto fail = [&](const Item& item, FailureStep step, std::error_code ec) {
        const std::size_t slash = item.source.rfind('/');
        FileEvent event;
        event.action = FileAction::kFailed;
        event.folder = std::string_view(item.source).substr(0, slash);
        event.name = std::string_view(item.source).substr(slash + 1);
        event.destination = item.destination;
        event.error = ec;
        event.step = step;
        observer.OnFile(event);
    };

    // The copies taken over are recorded first, then flushed once per folder, then their sources
    // go.
    std::vector<bool> recorded(takeOver_.size(), false);
    std::map<std::string, std::error_code> flushed;
    for (std::size_t i = 0; i < takeOver_.size(); ++i) {
        const Item& item = takeOver_[i];
        // Whatever happens to it now, the walk must not copy it a second time.
        passOver_[item.source] = PassOver::kTakenOver;
        if (auto ec = ops.TakeOverCopy(item.source, item.destination, item.sourceStamp,
                                       item.placedStamp)) {
            fail(item, FailureStep::kDeleteSource, ec);
            continue;
        }
        recorded[i] = true;
        flushed.emplace(FolderOf(item.destination), std::error_code());
    }
    for (auto& [folder, error] : flushed) {
        error = ops.Flush(folder);
    }
    std::string openFolder;
    std::unique_ptr<platform::Directory> dir;
    for (std::size_t i = 0; i < takeOver_.size(); ++i) {
        const Item& item = takeOver_[i];
        if (!recorded[i]) {
            continue;
        }
        if (auto ec = flushed[FolderOf(item.destination)]) {
            fail(item, FailureStep::kFlushCopy, ec);
            continue;
        }
        const std::string folder = FolderOf(item.source);
        if (folder != openFolder) {
            openFolder = folder;
            dir = std::make_unique<platform::Directory>();
            if (dir->Open(AT_FDCWD, folder.c_str())) {
                dir.reset();
            } else {
                ops.FolderOpened(dir->fd(), folder);
            }
        }
        const std::string name = item.source.substr(item.source.rfind('/') + 1);
        platform::FileStat now;
        std::error_code ec = dir == nullptr
                                 ? std::make_error_code(std::errc::no_such_file_or_directory)
                             : ops.dryRun() ? platform::StatFile(dir->fd(), name.c_str(), now)
                                            : ops.Stamp(dir->fd(), name.c_str(), now);
        if (ec == std::errc::no_such_file_or_directory) {
            continue;  // gone meanwhile: nothing left to do
        }
        if (ec) {
            fail(item, FailureStep::kDeleteSource, ec);
            continue;
        }
        if (!SameStamp(now, item.sourceStamp)) {
            // Written to since it was copied: the copy lacks what was added. The walk does what
            // it does with it today.
            passOver_.erase(item.source);
            ++summary_.left;
            report(item, ContinuedAction::kLeft, ContinueReason::kSourceChanged);
            continue;
        }
        if (auto del = ops.Delete(dir->fd(), name.c_str())) {
            fail(item, FailureStep::kDeleteSource, del);
            continue;
        }
        ++summary_.copiesCompleted;
        report(item, ContinuedAction::kSourceDeleted, ContinueReason::kNone);
    }
    for (const Item& item : notCopied_) {
        ++summary_.copiesCompleted;
        report(item, ContinuedAction::kNotCopiedAgain, ContinueReason::kNone);
    }
    for (const Item& item : left_) {
        ++summary_.left;
        report(item, ContinuedAction::kLeft, item.why);
    }
    observer.OnContinuationDone(summary_);
}

const Continuation::PassOver* Continuation::Find(const std::string& path) const {
    const auto found = passOver_.find(path);
    return found == passOver_.end() ? nullptr : &found->second;
}

}  // namespace pelkano
