// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of extended mode: which action the first rule that holds prescribes for a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/content/metadata_reader.h"
#include "engine/core/file_facts.h"
#include "engine/digest/digest_set.h"
#include "model/run_rules.h"

namespace pelkano {

// True when value lies outside bounds, both inclusive: below least, or above most when there is
// one. Unsigned 32-bit comparisons, so packed dates compare in calendar order.
bool OutOfRange(const Bounds& bounds, uint32_t value);

// The size condition: the size is taken in whole units of each limit's unit, remainder dropped, so
// an upper limit of 20 kB admits up to 21 503 bytes.
bool SizeHolds(const SizeCondition& condition, uint64_t size);

// What a run prepares once from its rules so that most failing conditions are decided without
// reading their texts again: for a name or folder pattern the literal text before its first
// wildcard and after its last "*", which every matching text must start and end with; for an
// extension list its items, lower-cased. The answers are exactly those of the plain evaluation.
class RuleHints {
  public:
    explicit RuleHints(const std::vector<RunRule>& rules);

    struct Hint {
        std::string prefix;  // lower-cased ASCII; other bytes as they are
        std::string suffix;
        std::vector<std::string> items;  // extension lists, lower-cased
        bool listEmpty = true;
    };
    // Hints for condition c of rule r, or null when the rules they were made from have no such
    // condition.
    const Hint* At(std::size_t r, std::size_t c) const {
        if (r + 1 >= firstHint_.size() || firstHint_[r] + c >= firstHint_[r + 1]) {
            return nullptr;
        }
        return &hints_[firstHint_[r] + c];
    }
    std::size_t ruleCount() const { return firstHint_.size() - 1; }

    // The indices of the enabled rules in table order; disabled rules never decide.
    const std::vector<std::size_t>& enabledRules() const { return enabled_; }

    // For a lower-cased extension (hasExtension false: a name without one), which enabled rules its
    // extension lists let through, in the order of enabledRules: a rule is let through when every
    // extension list it holds contains the extension (or is empty).
    const std::vector<uint8_t>& AllowedFor(bool hasExtension, std::string_view lowered) const;

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::vector<Hint> hints_;  // each rule's conditions in turn
    // Rule r's hints start at firstHint_[r]; the last entry is hints_.size().
    std::vector<std::size_t> firstHint_;
    std::vector<std::size_t> enabled_;
    std::unordered_map<std::string, std::vector<uint8_t>, Hash, std::equal_to<>> byExtension_;
    std::vector<uint8_t> otherExtension_;
    std::vector<uint8_t> noExtension_;
};

// The action of the first enabled rule whose conditions all hold, or -1 when none does.
//
// Conditions are tested in order and lazily: a disabled rule tests nothing, a rule stops at its
// first failing condition, and no rule after the deciding one is looked at, so a file is stat'ed
// or opened only when a condition needs it (and then once, through facts and probe). A condition
// that cannot be examined fails, and so does a capture-date condition for a file that records no
// capture date; AnyFile holds. Digest conditions are tested by digests (made from the same rules);
// without it they fail. The action is returned as stored, also when it names a target that does
// not exist. hints, when given, must have been made from the same rules.
int32_t EvaluateRules(const std::vector<RunRule>& rules, FileFacts& facts, MetadataReader& probe,
                      const RuleHints* hints = nullptr, DigestSet* digests = nullptr);

}  // namespace pelkano
