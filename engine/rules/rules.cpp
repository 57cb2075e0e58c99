// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rules/rules.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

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
bool MayMatch(const RuleHints::Line& hint, std::string_view text) {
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

bool MatchHintedList(const RuleHints::Line& hint, const RuleItem& line, const FileFacts& facts,
                     LoweredExtension& lowered) {
    if (hint.listEmpty) {
        return true;
    }
    if (facts.extension == kNoPosition) {
        return false;
    }
    std::string_view ext;
    if (!lowered.Get(ext)) {
        return MatchExtensionList(true, facts.extensionText(), line.text);
    }
    for (const std::string& item : hint.items) {
        if (item.size() == ext.size() && std::equal(item.begin(), item.end(), ext.begin())) {
            return true;
        }
    }
    return false;
}

// The digest condition needs to know which line it is and what the rule would do.
struct DigestContext {
    DigestSet* digests;
    std::size_t line;
    int32_t action;
};

bool ConditionHolds(const RuleItem& line, const RuleHints::Line* hint, FileFacts& facts,
                    MetadataReader& probe, LoweredExtension& lowered, const DigestContext& digest) {
    switch (line.kind) {
        case kKindFileName:
            return (hint == nullptr || MayMatch(*hint, facts.name())) &&
                   MatchWildcard(line.text, facts.name());
        case kKindFolderName:
            return (hint == nullptr || MayMatch(*hint, facts.folderPath())) &&
                   MatchWildcard(line.text, facts.folderPath());
        case kKindExtension:
            if (hint != nullptr) {
                return MatchHintedList(*hint, line, facts, lowered);
            }
            return MatchExtensionList(facts.extension != kNoPosition, facts.extensionText(),
                                      line.text);
        case kKindPathName:
            return MatchFullPath(line.text, facts);
        // A file that cannot be examined (it vanished since the folder was read) fails these.
        case kKindSize:
            return facts.examined() && SizeHolds(line, facts.size());
        case kKindCreated:
            return facts.examined() && !OutOfRange(line, facts.created());
        case kKindUpdated:
            return facts.examined() && !OutOfRange(line, facts.updated());
        case kKindCaptured: {
            // A file without a capture date fails, whatever the bounds.
            const PackedDate day = facts.capturedDay();
            return day != 0 && !OutOfRange(line, day);
        }
        case kKindWidth:
            probe.ProbeImage(facts);
            return facts.probeState > 0 && !OutOfRange(line, facts.imageWidth);
        case kKindHeight:
            probe.ProbeImage(facts);
            return facts.probeState > 0 && !OutOfRange(line, facts.imageHeight);
        case kKindDigest:
            return digest.digests != nullptr &&
                   digest.digests->Holds(digest.line, line, facts, digest.action);
        default:  // unknown kinds have no effect
            return true;
    }
}

}  // namespace

bool OutOfRange(const RuleItem& line, uint32_t value) {
    return value < line.low || (line.high != 0 && value > line.high);
}

bool SizeHolds(const RuleItem& line, uint64_t size) {
    const uint64_t inLowUnits = size >> (10 * SizeBoundUnit(line.low));
    if (inLowUnits < SizeBoundCount(line.low)) {
        return false;
    }
    const uint32_t highCount = SizeBoundCount(line.high);
    return highCount == 0 || (size >> (10 * SizeBoundUnit(line.high))) <= highCount;
}

RuleHints::RuleHints(const std::vector<RuleItem>& rules) : lines_(rules.size()) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const RuleItem& r = rules[i];
        Line& h = lines_[i];
        if (r.kind == kKindFileName || r.kind == kKindFolderName) {
            const std::string_view text = r.text;
            const std::size_t firstWild = text.find_first_of("*?");
            h.prefix = AsciiLower(text.substr(0, firstWild));
            const std::size_t lastStar = text.rfind('*');
            if (lastStar != std::string_view::npos &&
                text.find('?', lastStar) == std::string_view::npos) {
                h.suffix = AsciiLower(text.substr(lastStar + 1));
            }
        } else if (r.kind == kKindExtension) {
            h.listEmpty = r.text.empty();
            if (!h.listEmpty) {
                ForEachExtensionItem(r.text, [&h](std::string_view item) {
                    h.items.push_back(AsciiLower(item));
                    return false;
                });
            }
        }
    }

    // Rule spans: from a first line to the next one. Lines before the first first line belong to
    // none.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i].firstLine()) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < rules.size() && !rules[end].firstLine()) {
            ++end;
        }
        if (rules[i].enabledFirstLine()) {
            enabled_.push_back(Rule{i, end, rules[i].action});
        }
    }
    // Every extension named by some list, and what each rule's lists say of it.
    for (const Line& h : lines_) {
        for (const std::string& item : h.items) {
            byExtension_.try_emplace(item);
        }
    }
    // ext null: an extension that no list names.
    auto listsAllow = [&](const Rule& rule, bool hasExtension, const std::string* ext) {
        for (std::size_t i = rule.first; i < rule.end; ++i) {
            const Line& h = lines_[i];
            if (rules[i].kind != kKindExtension || h.listEmpty) {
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
        for (const Rule& rule : enabled_) {
            allowed.push_back(listsAllow(rule, true, &ext) ? 1 : 0);
        }
    }
    for (const Rule& rule : enabled_) {
        otherExtension_.push_back(listsAllow(rule, true, nullptr) ? 1 : 0);
        noExtension_.push_back(listsAllow(rule, false, nullptr) ? 1 : 0);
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

// With hints: only the enabled rules whose extension lists let the file through are tested, and
// their extension lines are already known to hold.
int32_t EvaluateHinted(const std::vector<RuleItem>& rules, FileFacts& facts, MetadataReader& probe,
                       const RuleHints& hints, LoweredExtension& lowered, DigestSet* digests) {
    const bool hasExtension = facts.extension != kNoPosition;
    std::string_view ext;
    if (hasExtension && !lowered.Get(ext)) {
        return -2;  // too long to look up: the caller evaluates the plain way
    }
    const std::vector<uint8_t>& allowed = hints.AllowedFor(hasExtension, ext);
    const auto& enabled = hints.enabledRules();
    for (std::size_t r = 0; r < enabled.size(); ++r) {
        if (allowed[r] == 0) {
            continue;
        }
        bool holds = true;
        for (std::size_t i = enabled[r].first; holds && i < enabled[r].end; ++i) {
            const RuleItem& line = rules[i];
            if (line.kind != kKindExtension) {
                holds = ConditionHolds(line, hints.At(i, rules.size()), facts, probe, lowered,
                                       DigestContext{digests, i, enabled[r].action});
            }
        }
        if (holds) {
            return enabled[r].action;
        }
    }
    return -1;
}

}  // namespace

int32_t EvaluateRules(const std::vector<RuleItem>& rules, FileFacts& facts, MetadataReader& probe,
                      const RuleHints* hints, DigestSet* digests) {
    if (hints != nullptr && hints->size() == rules.size()) {
        LoweredExtension lowered(facts);
        const int32_t action = EvaluateHinted(rules, facts, probe, *hints, lowered, digests);
        if (action != -2) {
            return action;
        }
    }
    // Whether every line so far of the rule being read is of an enabled rule and holds.
    bool holding = false;
    int32_t result = -1;
    LoweredExtension lowered(facts);
    const std::size_t count = rules.size();
    for (std::size_t i = 0; i < count; ++i) {
        const RuleItem& line = rules[i];
        if (line.firstLine()) {
            if (holding) {
                break;
            }
            holding = line.enabledFirstLine();
            if (holding) {
                result = line.action;
            }
        }
        if (!holding) {
            continue;
        }
        const RuleHints::Line* hint = hints != nullptr ? hints->At(i, count) : nullptr;
        if (!ConditionHolds(line, hint, facts, probe, lowered, DigestContext{digests, i, result})) {
            holding = false;
        }
    }
    return holding ? result : -1;
}

}  // namespace pelkano
