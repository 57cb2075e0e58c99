// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/run_rules.h"

namespace pelkano {

namespace {

// low and high of a line as inclusive bounds: high 0 sets no upper bound.
Bounds BoundsOf(const RuleItem& item) {
    Bounds b{item.low, std::nullopt};
    if (item.high != 0) {
        b.most = item.high;
    }
    return b;
}

// A SizeBound whose count is 0 sets no limit, whatever its unit.
std::optional<SizeLimit> SizeLimitOf(SizeBound bound) {
    if (SizeBoundCount(bound) == 0) {
        return std::nullopt;
    }
    return SizeLimit{SizeBoundUnit(bound), SizeBoundCount(bound)};
}

// The condition line (at index line of the table) describes. low and high mean nothing to the
// pattern and list kinds, text nothing to the bounds kinds (it is the grid's summary there).
RuleCondition ConditionOf(const RuleItem& item, std::size_t line) {
    switch (item.kind) {
        case kKindFileName:
            return PatternCondition{PatternSubject::kFileName, item.text};
        case kKindFolderName:
            return PatternCondition{PatternSubject::kFolderPath, item.text};
        case kKindPathName:
            return PatternCondition{PatternSubject::kFullPath, item.text};
        case kKindExtension:
            return ExtensionCondition{item.text};
        case kKindSize:
            return SizeCondition{SizeLimitOf(item.low), SizeLimitOf(item.high)};
        case kKindCreated:
            return DateCondition{DateSubject::kCreated, BoundsOf(item)};
        case kKindUpdated:
            return DateCondition{DateSubject::kUpdated, BoundsOf(item)};
        case kKindCaptured:
            return DateCondition{DateSubject::kCaptured, BoundsOf(item)};
        case kKindWidth:
            return ImageCondition{ImageSubject::kWidth, BoundsOf(item)};
        case kKindHeight:
            return ImageCondition{ImageSubject::kHeight, BoundsOf(item)};
        case kKindDigest:
            // Any nonzero value ticks an option, as the editor reads it.
            return DigestCondition{item.text, item.low != 0, item.high != 0, line};
        default:
            return AnyFile{};
    }
}

}  // namespace

std::vector<RunRule> RunRulesOf(const std::vector<RuleItem>& lines) {
    std::vector<RunRule> rules;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const RuleItem& item = lines[i];
        if (item.firstLine()) {
            rules.push_back(RunRule{item.enabledFirstLine(), item.action, {}});
        } else if (rules.empty()) {
            continue;  // a continuation of no rule
        }
        rules.back().conditions.push_back(ConditionOf(item, i));
    }
    return rules;
}

}  // namespace pelkano
