// SPDX-License-Identifier: GPL-3.0-or-later
// The rule table of extended mode: which action the first rule that holds prescribes for a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/content/metadata_reader.h"
#include "engine/digest/digest_set.h"
#include "engine/run/file_facts.h"
#include "model/job_tables.h"

namespace pelkano {

// True when value lies outside the line's bounds, both inclusive: below low, or above high when
// high is not 0 (low 0 and high 0 set no limit). Unsigned 32-bit comparisons, so packed dates
// compare in calendar order.
bool OutOfRange(const RuleItem& line, uint32_t value);

// The size condition: low and high are SizeBounds (count 0 = no limit on that side). The size is
// taken in whole units of each bound's unit, remainder dropped, so an upper bound of 20 kB admits
// up to 21 503 bytes.
bool SizeHolds(const RuleItem& line, uint64_t size);

// What a run prepares once from its rule table so that most failing conditions are decided without
// reading their texts again: for a name, folder or path pattern the literal text before its first
// wildcard and after its last "*", which every matching text must start and end with; for an
// extension list its items, lower-cased. The answers are exactly those of the plain evaluation.
class RuleHints {
  public:
    explicit RuleHints(const std::vector<RuleItem>& rules);

    struct Line {
        std::string prefix;  // lower-cased ASCII; other bytes as they are
        std::string suffix;
        std::vector<std::string> items;  // extension lists, lower-cased
        bool listEmpty = true;
    };
    // Hints for line i, or null when the table has changed length since they were made.
    const Line* At(std::size_t i, std::size_t count) const {
        return count == lines_.size() ? &lines_[i] : nullptr;
    }
    std::size_t size() const { return lines_.size(); }

    // The enabled rules in table order, each with the lines it spans; disabled rules never decide.
    struct Rule {
        std::size_t first;
        std::size_t end;
        int32_t action;
    };
    const std::vector<Rule>& enabledRules() const { return enabled_; }

    // For a lower-cased extension (hasExtension false: a name without one), which enabled rules its
    // extension lists let through: a rule is let through when every extension list it holds
    // contains the extension (or is empty).
    const std::vector<uint8_t>& AllowedFor(bool hasExtension, std::string_view lowered) const;

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::vector<Line> lines_;
    std::vector<Rule> enabled_;
    std::unordered_map<std::string, std::vector<uint8_t>, Hash, std::equal_to<>> byExtension_;
    std::vector<uint8_t> otherExtension_;
    std::vector<uint8_t> noExtension_;
};

// The action of the first enabled rule whose conditions all hold, or -1 when none does.
//
// A rule is a first line (lead >= 0: 0 disabled, above 0 enabled, carrying the action) and the
// continuation lines (lead < 0) behind it; each line is one condition. Lines before the first
// first line are ignored. Conditions are tested in order and lazily: a disabled rule tests
// nothing, a rule stops at its first failing condition, and no rule after the deciding one is
// looked at, so a file is stat'ed or opened only when a condition needs it (and then once, through
// facts and probe). A condition that cannot be examined fails, and so does a capture-date
// condition for a file that records no capture date; kinds outside 0-10 hold. Digest lines are
// tested by digests (made from the same table); without it they fail. The action is returned as
// stored, also when it names a target that does not exist. hints, when given, must have been made
// from the same table.
int32_t EvaluateRules(const std::vector<RuleItem>& rules, FileFacts& facts, MetadataReader& probe,
                      const RuleHints* hints = nullptr, DigestSet* digests = nullptr);

}  // namespace pelkano
