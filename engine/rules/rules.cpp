// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rules/rules.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "engine/rules/extension_list.h"
#include "engine/rules/wildcard.h"

namespace pelkano {

namespace {

// folderPath + "/" + name, matched without building the path on the heap for ordinary lengths.
bool MatchFullPath(std::string_view pattern, const FileFacts& facts) {
    const std::string_view folder = facts.folderPath();
    const std::string_view name = facts.name();
    const std::size_t length = folder.size() + 1 + name.size();
    char local[4096 + 256 + 1];
    if (length <= sizeof local) {
        std::memcpy(local, folder.data(), folder.size());
        local[folder.size()] = '/';
        std::memcpy(local + folder.size() + 1, name.data(), name.size());
        return MatchWildcard(pattern, std::string_view(local, length));
    }
    std::string path;
    path.reserve(length);
    path.append(folder).append(1, '/').append(name);
    return MatchWildcard(pattern, path);
}

// Compares text with an already lower-cased literal, ASCII letters without regard to case.
bool EqualsLowered(std::string_view text, std::string_view lowered) {
    if (text.size() != lowered.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (AsciiLower(text[i]) != lowered[i]) {
            return false;
        }
    }
    return true;
}

// False only when text cannot match the pattern the hints were made from.
bool MayMatch(const RuleHints::Hint& hint, std::string_view text) {
    const std::size_t p = hint.prefix.size();
    const std::size_t s = hint.suffix.size();
    return text.size() >= p + s && EqualsLowered(text.substr(0, p), hint.prefix) &&
           EqualsLowered(text.substr(text.size() - s), hint.suffix);
}

// The file's extension lower-cased once, for all the extension lists of a table.
class LoweredExtension {
  public:
    explicit LoweredExtension(const FileFacts& facts) : facts_(facts) {}
    // False when the extension is too long to keep here; the caller then matches the plain way.
    bool Get(std::string_view& out) {
        if (state_ == 0) {
            const std::string_view ext = facts_.extensionText();
            state_ = ext.size() <= sizeof buffer_ ? 1 : -1;
            for (std::size_t i = 0; state_ > 0 && i < ext.size(); ++i) {
                buffer_[i] = AsciiLower(ext[i]);
            }
            length_ = ext.size();
        }
        out = std::string_view(buffer_, length_);
        return state_ > 0;
    }

  private:
    const FileFacts& facts_;
    int state_ = 0;
    std::size_t length_ = 0;
    char buffer_[256];
};

bool MatchHintedList(const RuleHints::Hint& hint, const ExtensionCondition& condition,
                     const FileFacts& facts, LoweredExtension& lowered) {
    if (hint.listEmpty) {
        return true;
    }
    if (facts.extension == kNoPosition) {
        return false;
    }
    std::string_view ext;
    if (!lowered.Get(ext)) {
        return MatchExtensionList(true, facts.extensionText(), condition.list);
    }
    for (const std::string& item : hint.items) {
        if (item.size() == ext.size() && std::equal(item.begin(), item.end(), ext.begin())) {
            return true;
        }
    }
    return false;
}

// What one condition is tested with: the file, its hint (null for none) and, for the digest
// condition, the digests and what the rule would do.
struct ConditionContext {
    FileFacts& facts;
    MetadataReader& probe;
    LoweredExtension& lowered;
    const RuleHints::Hint* hint;
    DigestSet* digests;
    int32_t action;
};

bool Holds(const PatternCondition& c, ConditionContext& t) {
    switch (c.subject) {
        case PatternSubject::kFileName:
            return (t.hint == nullptr || MayMatch(*t.hint, t.facts.name())) &&
                   MatchWildcard(c.pattern, t.facts.name());
        case PatternSubject::kFolderPath:
            return (t.hint == nullptr || MayMatch(*t.hint, t.facts.folderPath())) &&
                   MatchWildcard(c.pattern, t.facts.folderPath());
        case PatternSubject::kFullPath:
            return MatchFullPath(c.pattern, t.facts);
    }
    return false;
}

bool Holds(const ExtensionCondition& c, ConditionContext& t) {
    if (t.hint != nullptr) {
        return MatchHintedList(*t.hint, c, t.facts, t.lowered);
    }
    return MatchExtensionList(t.facts.extension != kNoPosition, t.facts.extensionText(), c.list);
}

// A file that cannot be examined (it vanished since the folder was read) fails the size and the
// file dates.
bool Holds(const SizeCondition& c, ConditionContext& t) {
    return t.facts.examined() && SizeHolds(c, t.facts.size());
}

bool Holds(const DateCondition& c, ConditionContext& t) {
    switch (c.subject) {
        case DateSubject::kCreated:
            return t.facts.examined() && !OutOfRange(c.days, t.facts.created());
        case DateSubject::kUpdated:
            return t.facts.examined() && !OutOfRange(c.days, t.facts.updated());
        case DateSubject::kCaptured: {
            // A file without a capture date fails, whatever the bounds.
            const PackedDate day = t.facts.capturedDay();
            return day != 0 && !OutOfRange(c.days, day);
        }
    }
    return false;
}

bool Holds(const ImageCondition& c, ConditionContext& t) {
    t.probe.ProbeImage(t.facts);
    const uint32_t pixels =
        c.subject == ImageSubject::kWidth ? t.facts.imageWidth : t.facts.imageHeight;
    return t.facts.probeState > 0 && !OutOfRange(c.pixels, pixels);
}

bool Holds(const DigestCondition& c, ConditionContext& t) {
    return t.digests != nullptr && t.digests->Holds(c, t.facts, t.action);
}

bool Holds(const AnyFile&, ConditionContext&) {
    return true;
}

bool ConditionHolds(const RuleCondition& condition, ConditionContext context) {
    return std::visit([&context](const auto& c) { return Holds(c, context); }, condition);
}

// The hints of one condition: only name and folder patterns and extension lists have any.
RuleHints::Hint HintFor(const RuleCondition& condition) {
    RuleHints::Hint h;
    if (const auto* p = std::get_if<PatternCondition>(&condition);
        p != nullptr && p->subject != PatternSubject::kFullPath) {
        const std::string_view text = p->pattern;
        const std::size_t firstWild = text.find_first_of("*?");
        h.prefix = AsciiLower(text.substr(0, firstWild));
        const std::size_t lastStar = text.rfind('*');
        if (lastStar != std::string_view::npos &&
            text.find('?', lastStar) == std::string_view::npos) {
            h.suffix = AsciiLower(text.substr(lastStar + 1));
        }
    } else if (const auto* e = std::get_if<ExtensionCondition>(&condition)) {
        h.listEmpty = e->list.empty();
        if (!h.listEmpty) {
            ForEachExtensionItem(e->list, [&h](std::string_view item) {
                h.items.push_back(AsciiLower(item));
                return false;
            });
        }
    }
    return h;
}

}  // namespace

bool OutOfRange(const Bounds& bounds, uint32_t value) {
    return value < bounds.least || (bounds.most && value > *bounds.most);
}

bool SizeHolds(const SizeCondition& condition, uint64_t size) {
    const auto inUnits = [size](const SizeLimit& limit) { return size >> (10 * limit.unit); };
    return (!condition.least || inUnits(*condition.least) >= condition.least->count) &&
           (!condition.most || inUnits(*condition.most) <= condition.most->count);
}

RuleHints::RuleHints(const std::vector<RunRule>& rules) {
    for (std::size_t r = 0; r < rules.size(); ++r) {
        firstHint_.push_back(hints_.size());
        for (const RuleCondition& c : rules[r].conditions) {
            hints_.push_back(HintFor(c));
        }
        if (rules[r].enabled) {
            enabled_.push_back(r);
        }
    }
    firstHint_.push_back(hints_.size());

    // Every extension named by some list, and what each rule's lists say of it.
    for (const Hint& h : hints_) {
        for (const std::string& item : h.items) {
            byExtension_.try_emplace(item);
        }
    }
    // ext null: an extension that no list names.
    auto listsAllow = [&](std::size_t r, bool hasExtension, const std::string* ext) {
        const std::vector<RuleCondition>& conditions = rules[r].conditions;
        for (std::size_t c = 0; c < conditions.size(); ++c) {
            const Hint& h = hints_[firstHint_[r] + c];
            if (!std::holds_alternative<ExtensionCondition>(conditions[c]) || h.listEmpty) {
                continue;
            }
            if (!hasExtension || ext == nullptr ||
                std::find(h.items.begin(), h.items.end(), *ext) == h.items.end()) {
                return false;
            }
        }
        return true;
    };
    for (auto& [ext, allowed] : byExtension_) {
        for (const std::size_t r : enabled_) {
            allowed.push_back(listsAllow(r, true, &ext) ? 1 : 0);
        }
    }
    for (const std::size_t r : enabled_) {
        otherExtension_.push_back(listsAllow(r, true, nullptr) ? 1 : 0);
        noExtension_.push_back(listsAllow(r, false, nullptr) ? 1 : 0);
    }
}

const std::vector<uint8_t>& RuleHints::AllowedFor(bool hasExtension,
                                                  std::string_view lowered) const {
    if (!hasExtension) {
        return noExtension_;
    }
    const auto it = byExtension_.find(lowered);
    return it != byExtension_.end() ? it->second : otherExtension_;
}

namespace {

// Whether every condition of rule r holds, in order, up to the first that fails. Extension lists
// are passed over with skipLists (the hints have let the rule through).
bool AllHold(const std::vector<RunRule>& rules, std::size_t r, FileFacts& facts,
             MetadataReader& probe, const RuleHints* hints, LoweredExtension& lowered,
             DigestSet* digests, bool skipLists) {
    const RunRule& rule = rules[r];
    for (std::size_t c = 0; c < rule.conditions.size(); ++c) {
        const RuleCondition& condition = rule.conditions[c];
        if (skipLists && std::holds_alternative<ExtensionCondition>(condition)) {
            continue;
        }
        const RuleHints::Hint* hint = hints != nullptr ? hints->At(r, c) : nullptr;
        if (!ConditionHolds(condition,
                            ConditionContext{facts, probe, lowered, hint, digests, rule.action})) {
            return false;
        }
    }
    return true;
}

// With hints: only the enabled rules whose extension lists let the file through are tested, and
// their extension conditions are already known to hold.
int32_t EvaluateHinted(const std::vector<RunRule>& rules, FileFacts& facts, MetadataReader& probe,
                       const RuleHints& hints, LoweredExtension& lowered, DigestSet* digests) {
    const bool hasExtension = facts.extension != kNoPosition;
    std::string_view ext;
    if (hasExtension && !lowered.Get(ext)) {
        return -2;  // too long to look up: the caller evaluates the plain way
    }
    const std::vector<uint8_t>& allowed = hints.AllowedFor(hasExtension, ext);
    const std::vector<std::size_t>& enabled = hints.enabledRules();
    for (std::size_t e = 0; e < enabled.size(); ++e) {
        if (allowed[e] != 0 &&
            AllHold(rules, enabled[e], facts, probe, &hints, lowered, digests, true)) {
            return rules[enabled[e]].action;
        }
    }
    return -1;
}

}  // namespace

int32_t EvaluateRules(const std::vector<RunRule>& rules, FileFacts& facts, MetadataReader& probe,
                      const RuleHints* hints, DigestSet* digests) {
    if (hints != nullptr && hints->ruleCount() != rules.size()) {
        hints = nullptr;  // made from other rules
    }
    LoweredExtension lowered(facts);
    if (hints != nullptr) {
        const int32_t action = EvaluateHinted(rules, facts, probe, *hints, lowered, digests);
        if (action != -2) {
            return action;
        }
    }
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (rules[r].enabled && AllHold(rules, r, facts, probe, hints, lowered, digests, false)) {
            return rules[r].action;
        }
    }
    return -1;
}

}  // namespace pelkano
