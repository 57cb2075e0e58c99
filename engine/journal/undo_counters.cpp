// SPDX-License-Identifier: GPL-3.0-or-later
// The counters of an undone run's targets: back to where they were before it, unless something
// moved them since.
#include "engine/journal/undo.h"

namespace pelkano {

namespace {

// Where a run left its targets' counters: its end lines say; for a run that did not end, the run
// that continued it restored them to where this one had taken them and began from there.
class CountersLeft {
  public:
    explicit CountersLeft(const RunJournal& journal) : journal_(journal) {}

    bool Find(const JournalTarget& t, int32_t& after) {
        if (t.afterKnown) {
            after = t.after;
            return true;
        }
        if (journal_.ended) {
            return false;
        }
        if (!looked_) {
            looked_ = true;
            if (!FindContinuer(journal_, continuer_)) {
                continuer_.targets.clear();
            }
        }
        for (const JournalTarget& next : continuer_.targets) {
            if (next.index == t.index && next.restored) {
                after = next.before;
                return true;
            }
        }
        return false;
    }

  private:
    const RunJournal& journal_;
    bool looked_ = false;
    RunJournal continuer_;
};

}  // namespace

std::vector<CounterStep> PlanCounters(const RunJournal& journal, const JobTables& tables) {
    CountersLeft left(journal);
    std::vector<CounterStep> out;
    for (const JournalTarget& t : journal.targets) {
        CounterStep c;
        c.index = t.index;
        c.before = t.before;
        c.after = t.afterKnown ? t.after : t.before;
        if (t.index < 0 || t.index >= static_cast<int>(tables.targets().size())) {
            if (t.afterKnown && t.after != t.before) {
                c.keep = CounterKeep::kTargetGone;
                out.push_back(c);
            }
            continue;
        }
        const Target& now = tables.targets()[static_cast<std::size_t>(t.index)];
        c.now = now.counter;
        if (now.counter == t.before) {
            continue;
        }
        if (!left.Find(t, c.after)) {
            c.keep = CounterKeep::kNotEnded;
        } else if (now.folder != t.folder) {
            c.keep = CounterKeep::kFolderChanged;
        } else if (now.counter != c.after) {
            c.keep = CounterKeep::kMovedSince;
        } else {
            c.restore = true;
        }
        out.push_back(c);
    }
    return out;
}

void RestoreCounters(const std::vector<CounterStep>& steps, JobTables& tables) {
    for (const CounterStep& c : steps) {
        if (c.restore && c.index >= 0 && c.index < static_cast<int>(tables.targets().size())) {
            tables.targets()[static_cast<std::size_t>(c.index)].counter = c.before;
        }
    }
}

}  // namespace pelkano
