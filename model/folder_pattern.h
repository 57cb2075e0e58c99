// SPDX-License-Identifier: GPL-3.0-or-later
// The folder pattern of a destination: the folders under the destination folder that a file goes
// into, named by the day the file was taken. A pattern is a relative path whose folder names are
// literal text and the tokens {YYYY} (year, four digits), {YY} (its last two), {MM} (month, two
// digits) and {DD} (day, two digits), for example "{YYYY}/{YYYY}-{MM}-{DD}". An empty pattern
// means no date folders.
#pragma once

#include <string>
#include <string_view>

#include "model/text.h"

namespace pelkano {

// Why a pattern is refused. Every refusal keeps files from landing outside the destination folder
// or in a folder nobody asked for.
enum class FolderPatternProblem {
    kNone,
    kAbsolute,      // starts with "/"
    kDotName,       // a folder named "." or ".." (".." would leave the destination)
    kEmptyName,     // "//", or a "/" at the end
    kUnknownToken,  // "{...}" that is none of the four tokens (a mistyped token, as "{YYY}")
    kBadCharacter,  // a line break or a NUL, which no settings line or file name holds
    kTooLong,  // the folders it names, expanded, longer than a path, or one of their names longer
               // than a name may be (a year taken as four digits)
};

// kNone for an empty pattern and for every pattern ExpandFolderPattern may be given.
FolderPatternProblem CheckFolderPattern(std::string_view pattern);

// The folders a pattern names for a date: each token replaced by the date's digits, literal text as
// it stands. The pattern must have passed CheckFolderPattern; then the result is a relative path
// of non-empty names, none of them "." or "..", never longer than the pattern, and for a year of
// four digits within the limits of a path and of a name.
std::string ExpandFolderPattern(std::string_view pattern, PackedDate date);

}  // namespace pelkano
