// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/folder_pattern.h"

#include <array>
#include <cstdio>

#include "model/job_tables.h"

namespace pelkano {

namespace {

enum class Token { kNone, kYear, kShortYear, kMonth, kDay };

struct TokenName {
    std::string_view text;
    Token token;
};
constexpr std::array<TokenName, 4> kTokens = {{{"{YYYY}", Token::kYear},
                                               {"{YY}", Token::kShortYear},
                                               {"{MM}", Token::kMonth},
                                               {"{DD}", Token::kDay}}};

// The token that starts at pattern[at] ("{"), and its length; kNone when the brace starts none.
Token TokenAt(std::string_view pattern, std::size_t at, std::size_t& length) {
    for (const TokenName& t : kTokens) {
        if (pattern.substr(at, t.text.size()) == t.text) {
            length = t.text.size();
            return t.token;
        }
    }
    return Token::kNone;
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
std::size_t TokenDigits(Token token) {
    return token == Token::kYear ? 4 : 2;
}

// The length of text once its tokens are replaced by a date's digits.
std::size_t ExpandedLength(std::string_view text) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t tokenLength = 0;
        const Token token = text[i] == '{' ? TokenAt(text, i, tokenLength) : Token::kNone;
        if (token == Token::kNone) {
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
            std::size_t length = 0;
            if (name[i] == '{' && TokenAt(name, i, length) == Token::kNone &&
                LooksLikeToken(name, i)) {
                return FolderPatternProblem::kUnknownToken;
            }
        }
        start = slash + 1;
    }
    return FolderPatternProblem::kNone;
}

std::string ExpandFolderPattern(std::string_view pattern, PackedDate date) {
    const int year = static_cast<int>(date >> 16);
    const int month = static_cast<int>((date >> 8) & 255);
    const int day = static_cast<int>(date & 255);
    std::string out;
    out.reserve(pattern.size());
    char digits[16];
    for (std::size_t i = 0; i < pattern.size();) {
        std::size_t length = 0;
        const Token token = pattern[i] == '{' ? TokenAt(pattern, i, length) : Token::kNone;
        switch (token) {
            case Token::kNone:
                out.push_back(pattern[i]);
                ++i;
                continue;
            case Token::kYear:
                std::snprintf(digits, sizeof digits, "%04d", year);
                break;
            case Token::kShortYear:
                std::snprintf(digits, sizeof digits, "%02d", year % 100);
                break;
            case Token::kMonth:
                std::snprintf(digits, sizeof digits, "%02d", month);
                break;
            case Token::kDay:
                std::snprintf(digits, sizeof digits, "%02d", day);
                break;
        }
        out.append(digits);
        i += length;
    }
    return out;
}

}  // namespace pelkano
