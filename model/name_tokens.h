// SPDX-License-Identifier: GPL-3.0-or-later
// The tokens of the prefix and suffix of sequential names, and of the date folders. A text is
// literal but for these tokens, case as written: {YYYY} (year, four digits), {YY} (its last two),
// {MM} (month), {DD} (day), {hh} (hour, 00-23), {mm} (minute), {ss} (second), all two digits but
// the year, and {name} (the file's own name without its last extension). Any other text, braces
// included, stays as it is written, so "{x}", "{" and "{yyyy}" are text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelkano {

struct Target;

enum class NameToken { kNone, kYear, kShortYear, kMonth, kDay, kHour, kMinute, kSecond, kStem };

// The token that starts at text[at], and its length in bytes; kNone when none does.
NameToken NameTokenAt(std::string_view text, std::size_t at, std::size_t& length);

// Which tokens a text holds.
struct NameTokenUse {
    bool moment = false;  // a token of the date or the time
    int stems = 0;        // how many {name}
    bool any() const { return moment || stems > 0; }
};
NameTokenUse FindNameTokens(std::string_view text);

// A moment as the calendar and the clock show it: year 1-9999, month 1-12, day 1-31, hour 0-23,
// minute 0-59, second 0-60.
struct NameMoment {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

// What the tokens of a name stand for: the moment the file (or the group of files named together)
// was taken, and the stem that {name} gives.
struct NameTokenValues {
    NameMoment moment;
    std::string_view stem;
};

// How the destination's file system takes names.
struct NameRules {
    // FAT and exFAT: ':' '*' '?' '"' '<' '>' '|' '\' and control characters are refused, and a
    // name's trailing dots and spaces are dropped.
    bool fat = false;
};

// Appends text to out with each token replaced by its value. What {name} gives never holds "/" or
// a NUL, nor under rules.fat a character FAT refuses: each becomes "_". When endsName (nothing
// follows text in the name), a value that ends the text does not end in dots or spaces under
// rules.fat either: those become "_" too. The digits of the date and the time are always safe.
void AppendNameTokens(std::string& out, std::string_view text, const NameTokenValues& values,
                      NameRules rules, bool endsName);

// How a target's sequential names are made: the tokens its prefix and suffix hold (found once, so
// that a name without tokens costs what it always did) and the rules of its destination.
struct NameStyle {
    NameTokenUse head;
    NameTokenUse foot;
    NameRules rules;
};
// The style of t's prefix and suffix under rules (no tokens when t keeps the files' own names).
NameStyle FindNameStyle(const Target& t, NameRules rules);

// Appends t's sequential name for number counter: the prefix, the number in t.digits places
// (zeros in front), the suffix, then extension (the file's own from its last ".", or empty), the
// tokens of prefix and suffix standing for values. False, having appended the prefix only, when
// t.digits is wider than a name can be.
bool AppendSequentialName(std::string& out, const Target& t, const NameStyle& style,
                          int32_t counter, const NameTokenValues& values,
                          std::string_view extension);

}  // namespace pelkano
