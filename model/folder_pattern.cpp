// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/folder_pattern.h"

#include "model/job_tables.h"
#include "model/name_tokens.h"

namespace pelkano {

namespace {

// Whether the token that starts at pattern[at] is one a folder takes: those of the date.
bool IsDateToken(std::string_view pattern, std::size_t at) {
    std::size_t length = 0;
    switch (NameTokenAt(pattern, at, length)) {
        case NameToken::kYear:
        case NameToken::kShortYear:
        case NameToken::kMonth:
        case NameToken::kDay:
            return true;
        default:
            return false;
    }
}

// "{" followed by letters and "}": written as a token, so a brace that starts none of the four is
// a mistake rather than literal text.
bool LooksLikeToken(std::string_view pattern, std::size_t at) {
    std::size_t i = at + 1;
    while (i < pattern.size() &&
           ((pattern[i] >= 'A' && pattern[i] <= 'Z') || (pattern[i] >= 'a' && pattern[i] <= 'z'))) {
        ++i;
    }
    return i > at + 1 && i < pattern.size() && pattern[i] == '}';
}

// The digits a token gives: four for a year, two for the rest.
std::size_t TokenDigits(NameToken token) {
    return token == NameToken::kYear ? 4 : 2;
}

// The length of text once its tokens are replaced by a date's digits.
std::size_t ExpandedLength(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t tokenLength = 0;
        const NameToken token =
            text[i] == '{' ? NameTokenAt(text, i, tokenLength) : NameToken::kNone;
        if (token == NameToken::kNone) {
            ++length;
            ++i;
        } else {
            length += TokenDigits(token);
            i += tokenLength;
        }
    }
    return length;
}

}  // namespace

FolderPatternProblem CheckFolderPattern(std::string_view pattern) {
    if (pattern.empty()) {
        return FolderPatternProblem::kNone;
    }
    // What the file system takes is the folders' names, so the limits apply to them expanded.
    if (ExpandedLength(pattern) > kPathCapacity) {
        return FolderPatternProblem::kTooLong;
    }
    if (pattern.front() == '/') {
        return FolderPatternProblem::kAbsolute;
    }
    for (const char c : pattern) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return FolderPatternProblem::kBadCharacter;
        }
    }
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t slash = pattern.find('/', start);
        if (slash == std::string_view::npos) {
            slash = pattern.size();
        }
        const std::string_view name = pattern.substr(start, slash - start);
        if (name.empty()) {
            return FolderPatternProblem::kEmptyName;
        }
        if (name == "." || name == "..") {
            return FolderPatternProblem::kDotName;
        }
        if (ExpandedLength(name) > kNameCapacity) {
            return FolderPatternProblem::kTooLong;
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] == '{' && !IsDateToken(name, i) && LooksLikeToken(name, i)) {
                return FolderPatternProblem::kUnknownToken;
            }
        }
        start = slash + 1;
    }
    return FolderPatternProblem::kNone;
}

std::string ExpandFolderPattern(std::string_view pattern, PackedDate date) {
    NameTokenValues values;
    values.moment.year = static_cast<int32_t>(date >> 16);
    values.moment.month = static_cast<int32_t>((date >> 8) & 255);
    values.moment.day = static_cast<int32_t>(date & 255);
    std::string out;
    AppendNameTokens(out, pattern, values, NameRules{}, false);
    return out;
}

}  // namespace pelkano
