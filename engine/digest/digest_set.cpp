// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/digest/digest_set.h"

#include <map>
#include <variant>

#include "platform/fs.h"
#include "platform/process.h"

namespace pelkano {

namespace {

using Read = ContentFacts::Read;

// The state a reader call leaves: read is whether it succeeded.
Read Known(bool read) {
    return read ? Read::kKnown : Read::kUnreadable;
}

}  // namespace

std::string ResolveDigestPath(std::string_view text, const std::string& settingsDir) {
    if (!text.empty() && text[0] == '/') {
        return std::string(text);
    }
    std::string base = settingsDir;
    if (base.empty() && platform::CurrentDirectory(base)) {
        return std::string(text);  // never taken from the root
    }
    return platform::JoinPath(base, text);
}

std::unique_ptr<DigestSet> DigestSet::ForRules(const std::vector<RunRule>& rules,
                                               const std::string& settingsDir, bool dryRun,
                                               RunObserver& observer) {
    std::unique_ptr<DigestSet> set(new DigestSet(dryRun, observer));
    std::map<std::string, DigestStore*> byPath;
    bool any = false;
    bool unnamedReported = false;
    for (const RunRule& rule : rules) {
        if (!rule.enabled) {
            continue;  // disabled rules are never tested
        }
        for (const RuleCondition& condition : rule.conditions) {
            const auto* digest = std::get_if<DigestCondition>(&condition);
            if (digest == nullptr) {
                continue;
            }
            any = true;
            if (digest->path.empty()) {
                if (!unnamedReported) {
                    unnamedReported = true;
                    set->Report(
                        "",
                        {DigestProblemKind::kNoFileNamed, static_cast<int64_t>(digest->line) + 1},
                        {});
                }
                continue;
            }
            set->SetLineStore(digest->line, set->StoreFor(digest->path, settingsDir, byPath));
        }
    }
    if (!any) {
        return nullptr;
    }
    return set;
}

DigestStore* DigestSet::StoreFor(const std::string& text, const std::string& settingsDir,
                                 std::map<std::string, DigestStore*>& byPath) {
    const std::string path = ResolveDigestPath(text, settingsDir);
    auto [it, added] = byPath.try_emplace(path, nullptr);
    if (added) {
        auto store = std::make_unique<DigestStore>();
        store->Load(path);
        if (store->usable()) {
            anyUsable_ = true;
        } else {
            Report(path, store->problem(), store->loadError());
        }
        it->second = store.get();
        stores_.push_back(std::move(store));
        writeReported_.push_back(false);
    }
    return it->second;
}

void DigestSet::SetLineStore(std::size_t line, DigestStore* store) {
    if (line >= lineStores_.size()) {
        lineStores_.resize(line + 1, nullptr);
    }
    lineStores_[line] = store;
}

void DigestSet::Report(const std::string& path, DigestProblem problem, std::error_code error) {
    observer_.OnDigestProblem(path, problem, error);
}

void DigestSet::ReportWriteError(std::size_t store, std::error_code error) {
    if (!writeReported_[store]) {
        writeReported_[store] = true;
        Report(stores_[store]->path(), {DigestProblemKind::kNotWritten}, error);
    }
}

bool DigestSet::EnsureFull(FileFacts& facts) {
    ContentFacts& c = facts.content;
    if (c.fullState == Read::kNotYet) {
        c.fullState = Known(!reader_.Full(facts.dirFd(), facts.nameZ(), c.full));
    }
    return c.fullState == Read::kKnown;
}

bool DigestSet::EnsureLeading(FileFacts& facts) {
    ContentFacts& c = facts.content;
    if (c.leadingState == Read::kNotYet) {
        if (c.fullKnown()) {
            c.leadingSize = c.full.size;
            c.leadingCrc = c.full.leadingCrc;
            c.leadingState = Read::kKnown;
        } else {
            c.leadingState =
                Known(!reader_.Leading(facts.dirFd(), facts.nameZ(), c.leadingSize, c.leadingCrc));
        }
    }
    return c.leadingState == Read::kKnown;
}

bool DigestSet::EnsureThumbnail(FileFacts& facts) {
    ContentFacts& c = facts.content;
    if (c.thumbnailState == Read::kNotYet) {
        if (c.fullKnown()) {
            c.hasThumbnail = c.full.hasThumbnail;
            c.thumbnail = c.full.thumbnail;
            c.thumbnailState = Read::kKnown;
        } else {
            c.thumbnailState = Known(
                !reader_.Thumbnail(facts.dirFd(), facts.nameZ(), c.hasThumbnail, c.thumbnail));
        }
    }
    return c.thumbnailState == Read::kKnown;
}

// Whether the whole content may be recorded, judged from the first 64 KiB: content that is
// recorded has a recorded size and leading CRC-32 too. A card whose files all have one size is
// then read whole only for the files that may be recorded, and a file that is placed next is read
// once, by its copy.
bool DigestSet::MayHoldContent(const DigestStore& store, FileFacts& facts) {
    const ContentFacts& c = facts.content;
    if (c.fullKnown()) {
        return true;
    }
    return EnsureLeading(facts) && store.HasLeading(c.leadingSize, c.leadingCrc);
}

bool DigestSet::Holds(const DigestCondition& condition, FileFacts& facts, int32_t action) {
    const DigestStore* store =
        condition.line < lineStores_.size() ? lineStores_[condition.line] : nullptr;
    if (store == nullptr || !store->usable() || !facts.examined()) {
        return false;
    }
    // Nothing is deleted on a partial match: a rule that deletes compares the whole content.
    const bool wholeOnly = action == kActionDelete || action == kActionTrash;
    const bool leading = condition.leadingOnly && !wholeOnly;
    const bool thumbnails = condition.thumbnails && !wholeOnly;
    if (!pending_.empty()) {
        RecordPending(false);
        if (!pending_.empty() && PendingMayMatch(facts, thumbnails)) {
            RecordPending(true);
        }
    }
    if (store->HasSize(facts.size())) {
        const ContentFacts& c = facts.content;
        if (leading) {
            if (EnsureLeading(facts) && store->HasLeading(c.leadingSize, c.leadingCrc)) {
                return true;
            }
        } else if (MayHoldContent(*store, facts) && EnsureFull(facts) &&
                   store->HasContent(c.full)) {
            return true;
        }
    }
    if (thumbnails && store->hasThumbnails() && EnsureThumbnail(facts)) {
        return facts.content.hasThumbnail && store->HasThumbnail(facts.content.thumbnail);
    }
    return false;
}

platform::ContentSink* DigestSet::BeforePlace(FileFacts& facts, bool move) {
    // Records wait for their hashing by a few files at the most.
    RecordPending(pending_.size() >= kMostPending);
    copyHasher_.Discard();  // a copy that failed before it was placed
    if (!anyUsable_ || facts.content.fullKnown()) {
        return nullptr;
    }
    if (move) {
        // A move leaves nothing to read at the source: the content is read now. Should the move
        // turn into a copy across file systems, that copy needs no hashing.
        EnsureFull(facts);
        return nullptr;
    }
    return &copyHasher_;
}

void DigestSet::Placed(FileFacts& facts, const std::string& destination) {
    if (!anyUsable_) {
        return;
    }
    ContentFacts& c = facts.content;
    if (!c.fullKnown() && copyHasher_.begun()) {
        // The copy's bytes may still be hashing: the file is recorded once they are, at the latest
        // before a file that may have the same content is compared, and before the run ends.
        const bool leadingKnown = c.leadingState == Read::kKnown && c.leadingSize == facts.size();
        pending_.push_back(PendingRecord{copyHasher_.Finish(), facts.size(), leadingKnown,
                                         c.leadingCrc, destination});
        return;
    }
    if (!c.fullKnown()) {
        // A copy that did not feed the hasher (a dry run's): the source is still there.
        c.fullState = Read::kNotYet;
        EnsureFull(facts);
    }
    if (!c.fullKnown()) {
        std::string source(facts.folderPath());
        source.push_back('/');
        source.append(facts.name());
        Report(source, {DigestProblemKind::kPlacedNotRecorded}, {});
        return;
    }
    Record(c.full, destination);
}

void DigestSet::RecordPending(bool wait) {
    while (!pending_.empty() && (wait || copyHasher_.Ready(pending_.front().ticket))) {
        const PendingRecord& p = pending_.front();
        Record(copyHasher_.Take(p.ticket), p.destination);
        pending_.pop_front();
    }
}

bool DigestSet::PendingMayMatch(FileFacts& facts, bool thumbnails) {
    if (thumbnails) {
        return true;  // a pending file's thumbnail is known only once it is hashed
    }
    for (const PendingRecord& p : pending_) {
        if (p.size != facts.size()) {
            continue;
        }
        // Content that is the same starts the same: a first 64 KiB that differs rules it out.
        if (!p.leadingKnown || !EnsureLeading(facts) || facts.content.leadingCrc == p.leadingCrc) {
            return true;
        }
    }
    return false;
}

void DigestSet::Record(const ContentDigest& digest, const std::string& destination) {
    for (std::size_t i = 0; i < stores_.size(); ++i) {
        DigestStore& store = *stores_[i];
        if (!store.usable()) {
            continue;
        }
        store.Add(digest, destination, !dryRun_);
        if (!dryRun_) {
            if (auto ec = store.WritePending()) {
                ReportWriteError(i, ec);
            }
        }
    }
}
void DigestSet::Finish() {
    RecordPending(true);
    if (dryRun_) {
        return;
    }
    for (std::size_t i = 0; i < stores_.size(); ++i) {
        if (stores_[i]->usable()) {
            if (auto ec = stores_[i]->Close()) {
                ReportWriteError(i, ec);
            }
        }
    }
}

}  // namespace pelkano
