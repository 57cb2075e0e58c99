// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/name_tokens.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "model/job_tables.h"

namespace pelkano {

namespace {

// Builds file names from prefix and suffix texts that may hold brace tokens. NameTokenAt
// recognises a token at one position, and both FindNameTokens and AppendNameTokens scan with it,
// so they agree on what counts as a token. FindNameStyle scans a target's texts once, and
// AppendSequentialName then relies on that result for each name, so the style must be found again
// after the target's head, foot or numbering changes. Output is appended to the caller's string,
// and no state is kept between calls.
struct TokenName {
    std::string_view text;
    NameToken token;
};
// Matching is case-sensitive, which is all that separates {MM} from {mm}. No entry is the
// beginning of another, so their order does not affect the result.
constexpr std::array<TokenName, 8> kTokens = {{{"{YYYY}", NameToken::kYear},
                                               {"{YY}", NameToken::kShortYear},
                                               {"{MM}", NameToken::kMonth},
                                               {"{DD}", NameToken::kDay},
                                               {"{hh}", NameToken::kHour},
                                               {"{mm}", NameToken::kMinute},
                                               {"{ss}", NameToken::kSecond},
                                               {"{name}", NameToken::kStem}}};

// The slash is not listed because AppendValue replaces it under all rules. The cast keeps UTF-8
// bytes, negative where char is signed, from counting as control characters.
bool FatRefuses(char c) {
    switch (c) {
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
        case '\\':
            return true;
        default:
            return static_cast<unsigned char>(c) < 0x20;
    }
}

// Two digits of a value below 100, or four of a year.
void AppendDigits(std::string& out, int32_t value, int width) {
    // Filled from the last digit backwards, so 7 at width 2 gives 07. The width must not exceed 4,
    // and digits that do not fit are dropped from the front.
    char digits[4];
    int n = width;
    uint32_t v = static_cast<uint32_t>(value);
    while (n > 0) {
        digits[--n] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

void AppendValue(std::string& out, NameToken token, const NameTokenValues& values,
                 NameRules rules) {
    const NameMoment& m = values.moment;
    switch (token) {
        case NameToken::kNone:
            break;
        case NameToken::kYear:
            AppendDigits(out, m.year, 4);
            break;
        case NameToken::kShortYear:
            AppendDigits(out, m.year % 100, 2);
            break;
        case NameToken::kMonth:
            AppendDigits(out, m.month, 2);
            break;
        case NameToken::kDay:
            AppendDigits(out, m.day, 2);
            break;
        case NameToken::kHour:
            AppendDigits(out, m.hour, 2);
            break;
        case NameToken::kMinute:
            AppendDigits(out, m.minute, 2);
            break;
        case NameToken::kSecond:
            AppendDigits(out, m.second, 2);
            break;
        case NameToken::kStem:
            for (const char c : values.stem) {
                // One byte replaces one byte, so the stem keeps its length: "a:b" becomes "a_b"
                // under FAT and stays "a:b" elsewhere.
                out.push_back(c == '/' || c == '\0' || (rules.fat && FatRefuses(c)) ? '_' : c);
            }
            break;
    }
}

// A prefix or suffix as the name shows it.
void AppendNamePart(std::string& out, std::string_view text, NameTokenUse use,
                    const NameTokenValues& values, NameRules rules, bool endsName) {
    // The FAT replacements apply to token values, not to literal text, so a text without tokens
    // can be copied as it stands.
    if (use.any()) {
        AppendNameTokens(out, text, values, rules, endsName);
    } else {
        out.append(text);
    }
}

}  // namespace

NameToken NameTokenAt(std::string_view text, std::size_t at, std::size_t& length) {
    if (at >= text.size() || text[at] != '{') {
        return NameToken::kNone;
    }
    for (const TokenName& t : kTokens) {
        // substr clips at the end of text, so a token that is cut short there compares unequal.
        // length is written only on a match and means nothing when kNone is returned.
        if (text.substr(at, t.text.size()) == t.text) {
            length = t.text.size();
            return t.token;
        }
    }
    return NameToken::kNone;
}

NameTokenUse FindNameTokens(std::string_view text) {
    NameTokenUse use;
    // The search resumes one byte after the brace, so in "{{MM}" the second brace still starts a
    // token. No token holds a second "{", so none is counted twice.
    for (std::size_t i = text.find('{'); i != std::string_view::npos; i = text.find('{', i + 1)) {
        std::size_t length = 0;
        const NameToken token = NameTokenAt(text, i, length);
        if (token == NameToken::kStem) {
            ++use.stems;
        } else if (token != NameToken::kNone) {
            use.moment = true;
        }
    }
    return use;
}

void AppendNameTokens(std::string& out, std::string_view text, const NameTokenValues& values,
                      NameRules rules, bool endsName) {
    out.reserve(out.size() + text.size() + values.stem.size());
    std::size_t valueStart = 0;  // in out, where the last value began and ended
    // npos equals no real size, so a text without tokens skips the FAT step at the end.
    std::size_t valueEnd = std::string::npos;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const NameToken token = NameTokenAt(text, i, length);
        if (token == NameToken::kNone) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        valueStart = out.size();
        AppendValue(out, token, values, rules);
        valueEnd = out.size();
        i += length;
    }
    // FAT would drop the dots and spaces that end a name, giving a name other than the one claimed.
    if (rules.fat && endsName && valueEnd == out.size()) {
        // The value ends the text only if nothing was appended after it. With the stem "a. ",
        // "x.{name}" becomes "x.a__": the loop stops at valueStart and leaves the literal dot
        // alone.
        for (std::size_t p = out.size(); p > valueStart && (out[p - 1] == '.' || out[p - 1] == ' ');
             --p) {
            out[p - 1] = '_';
        }
    }
}

NameStyle FindNameStyle(const Target& t, NameRules rules) {
    NameStyle style;
    if (t.numbering != 0) {
        style.head = FindNameTokens(t.head);
        style.foot = FindNameTokens(t.foot);
    }
    style.rules = rules;
    return style;
}

bool AppendSequentialName(std::string& out, const Target& t, const NameStyle& style,
                          int32_t counter, const NameTokenValues& values,
                          std::string_view extension) {
    AppendNamePart(out, t.head, style.head, values, style.rules, false);
    // A width beyond a name's length can only make a name that no file system takes.
    if (std::abs(static_cast<int64_t>(t.digits)) > static_cast<int64_t>(kNameCapacity)) {
        return false;
    }
    // The check above limits the width to 255 either way, so number and terminator fit. It widens
    // to 64 bits first because the lowest int32_t has no positive counterpart in 32 bits.
    char number[kNameCapacity + 16];
    // Counter 7 at width 3 gives 007, and a counter with more digits than the width is written
    // whole. A negative width makes printf align left and pad with spaces.
    std::snprintf(number, sizeof number, "%0*d", t.digits, counter);
    out.append(number);
    // The suffix ends the name only when no extension follows; the prefix never does, since the
    // number comes after it.
    AppendNamePart(out, t.foot, style.foot, values, style.rules, extension.empty());
    out.append(extension);
    return true;
}

}  // namespace pelkano
