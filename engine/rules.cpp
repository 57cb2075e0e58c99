/*
 * Picks the action for a file from a flat list of lines, where a lead of zero or more starts a
 * rule and a negative lead adds a condition to the current one. EvaluateRules walks the list once
 * and hands the lines of a rule still in play to ConditionHolds, which tests names, extensions,
 * sizes, dates or image dimensions by kind. The first rule whose lines all hold decides, so the
 * order of the lines matters. The image probe runs only when a width or height line is reached.
 */
#include "engine/rules.h"

#include <cstring>
#include <string>
#include <string_view>

#include "engine/extension_list.h"
#include "engine/wildcard.h"

namespace pelkano {

namespace {

// folderPath + "/" + name, matched without building the path on the heap for ordinary lengths.
bool MatchFullPath(std::string_view pattern, const FileFacts& facts) {
    const std::string_view folder = facts.folderPath();
    const std::string_view name = facts.name();
    const std::size_t length = folder.size() + 1 + name.size();
    char local[4096 + 256 + 1];
    // The view carries its own length, so no terminator is needed and a path of exactly 4353 bytes
    // still fits.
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

bool ConditionHolds(const RuleItem& line, FileFacts& facts, ImageProbe& probe) {
    switch (line.kind) {
        case kKindFileName:
            return MatchWildcard(line.text, facts.name());
        case kKindFolderName:
            return MatchWildcard(line.text, facts.folderPath());
        case kKindPathName:
            return MatchFullPath(line.text, facts);
        case kKindExtension:
            return MatchExtensionList(facts.extension != kNoPosition, facts.extensionText(),
                                      line.text);
        // A file that cannot be examined (it vanished since the folder was read) fails these.
        case kKindSize:
            return facts.examined() && SizeHolds(line, facts.size());
        case kKindCreated:
            return facts.examined() && !OutOfRange(line, facts.created());
        case kKindUpdated:
            return facts.examined() && !OutOfRange(line, facts.updated());
        case kKindWidth:
            // Must come before the reads of probeState and imageWidth, which are taken as the
            // probe leaves them.
            probe.ProbeImage(facts);
            return facts.probeState > 0 && !OutOfRange(line, facts.imageWidth);
        case kKindHeight:
            probe.ProbeImage(facts);
            return facts.probeState > 0 && !OutOfRange(line, facts.imageHeight);
        default:  // the digest condition makes no test; unknown kinds have no effect
            return true;
    }
}

}  // namespace

bool OutOfRange(const RuleItem& line, uint32_t value) {
    // Both bounds are inclusive and a high of 0 means no upper limit: 10 to 20 accepts 20, 10 to 0
    // accepts anything from 10 up.
    return value < line.low || (line.high != 0 && value > line.high);
}

bool SizeHolds(const RuleItem& line, uint64_t size) {
    // The shift rounds down to whole units: with unit 1, 2047 bytes count as 1, so a low count of
    // 2 needs 2048. Units above 6 would shift by 64 bits or more, which is undefined.
    const uint64_t inLowUnits = size >> (10 * SizeBoundUnit(line.low));
    if (inLowUnits < SizeBoundCount(line.low)) {
        return false;
    }
    const uint32_t highCount = SizeBoundCount(line.high);
    return highCount == 0 || (size >> (10 * SizeBoundUnit(line.high))) <= highCount;
}

int32_t EvaluateRules(const std::vector<RuleItem>& rules, FileFacts& facts, ImageProbe& probe) {
    int32_t state = 0;
    int32_t result = -1;
    for (const RuleItem& line : rules) {
        if (line.lead >= 0) {
            // The previous rule reached its end with every line holding, so it wins.
            if (state > 0) {
                break;
            }
            state = line.lead;
            if (state > 0) {
                result = line.action;
            }
        }
        if (state <= 0) {
            continue;
        }
        if (!ConditionHolds(line, facts, probe)) {
            // Skips the rest of this rule; the next line with a positive lead sets state again.
            state = 0;
        }
    }
    // result may still hold the action of a rule that failed later, so state decides.
    return state > 0 ? result : -1;
}

}  // namespace pelkano
