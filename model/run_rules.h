// SPDX-License-Identifier: GPL-3.0-or-later
// Extended mode's rule table as a run takes it: each rule with its action and its conditions as
// typed values. The settings file keeps the table as lines whose numbers mean something else for
// each kind (see RuleItem); RunRulesOf is the one place that reads them for a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/job_tables.h"
#include "model/text.h"

namespace pelkano {

// Inclusive bounds on an unsigned 32-bit value, compared unsigned (so packed dates compare in
// calendar order and a width typed as -1 is the largest there is). A least of 0 does not limit;
// neither does an absent most.
struct Bounds {
    uint32_t least = 0;
    std::optional<uint32_t> most;
    bool operator==(const Bounds&) const = default;
};

// A file's name, its folder's path, or the two joined by "/", against a wildcard pattern.
enum class PatternSubject { kFileName, kFolderPath, kFullPath };
struct PatternCondition {
    PatternSubject subject = PatternSubject::kFileName;
    std::string pattern;
    bool operator==(const PatternCondition&) const = default;
};

// The file's extension against a list as the user wrote it (see engine/rules/extension_list.h).
struct ExtensionCondition {
    std::string list;
    bool operator==(const ExtensionCondition&) const = default;
};

// A size limit: count whole units of 1024^unit bytes (unit 0-3), the size's remainder dropped.
struct SizeLimit {
    uint32_t unit = 0;
    uint32_t count = 0;
    bool operator==(const SizeLimit&) const = default;
};
// An absent limit does not limit.
struct SizeCondition {
    std::optional<SizeLimit> least;
    std::optional<SizeLimit> most;
    bool operator==(const SizeCondition&) const = default;
};

// The day a file was created, last written or captured (from its own metadata), as a PackedDate.
enum class DateSubject { kCreated, kUpdated, kCaptured };
struct DateCondition {
    DateSubject subject = DateSubject::kCreated;
    Bounds days;
    bool operator==(const DateCondition&) const = default;
};

// An image's width or height in pixels.
enum class ImageSubject { kWidth, kHeight };
struct ImageCondition {
    ImageSubject subject = ImageSubject::kWidth;
    Bounds pixels;
    bool operator==(const ImageCondition&) const = default;
};

// The file's content recorded in the digest file at path (empty when the line names none). By
// default the whole content is compared; leadingOnly compares the first 64 KiB, thumbnails also
// compares Exif thumbnails. line is where the condition stands in the rule table (from 0): what
// messages name, and what tells one digest condition from another.
struct DigestCondition {
    std::string path;
    bool leadingOnly = false;
    bool thumbnails = false;
    std::size_t line = 0;
    bool operator==(const DigestCondition&) const = default;
};

// A kind no editor writes (only a hand-edited file holds one): it holds for every file.
struct AnyFile {
    bool operator==(const AnyFile&) const = default;
};

using RuleCondition = std::variant<PatternCondition, ExtensionCondition, SizeCondition,
                                   DateCondition, ImageCondition, DigestCondition, AnyFile>;

// One rule: when enabled and every condition holds, action (an ActionCode as stored, also when it
// names a target that does not exist) decides the file.
struct RunRule {
    bool enabled = false;
    int32_t action = 0;
    std::vector<RuleCondition> conditions;
    bool operator==(const RunRule&) const = default;
};

// The rules of a rule table in table order. Each first line begins a rule (lead 0 disabled, above
// 0 enabled, with its action) whose conditions are that line and the continuation lines behind it;
// lines before the first first line belong to no rule and are left out. Disabled rules are kept.
std::vector<RunRule> RunRulesOf(const std::vector<RuleItem>& lines);

}  // namespace pelkano
