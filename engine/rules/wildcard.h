// SPDX-License-Identifier: GPL-3.0-or-later
// Wildcard patterns for the file, folder and path conditions of the rule table.
#pragma once

#include <string_view>

namespace pelkano {

// True when text matches pattern. Both are compared from their starts one character at a time,
// a character being one UTF-8 sequence (an invalid byte is a character of its own):
//  - "?" takes exactly one character of the text;
//  - "*" as the last character of the pattern takes whatever is left of the text, nothing included;
//  - "*" with more pattern behind it takes zero or more characters, but only while the text is not
//    at its end: a "*" followed by more pattern never matches at the end of the text ("a**" does
//    not match "a");
//  - any other character must equal the text's next character, ASCII letters without regard to
//    case, every other byte exactly.
// The pattern must match the whole text; an empty pattern matches only an empty text. Runs in
// O(pattern × text) at worst, without recursion and without copies.
bool MatchWildcard(std::string_view pattern, std::string_view text);

}  // namespace pelkano
