// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the wildcard matcher against a direct transcription of the recursive rule it must agree
// with (memoised, so that the reference itself stays fast; memoising changes no answer). Any
// difference aborts; a matcher that took exponential time would show as a libFuzzer timeout.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rules/wildcard.h"
#include "model/text.h"

namespace {

using namespace pelkano;

bool SameChar(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.size() == 1) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(a[0]) == lower(b[0]);
    }
    return a == b;
}

// The rule, one character at a time:
//   empty pattern: matches only the empty text;
//   "*" last: matches whatever is left;
//   "*" with more behind it: fails at the end of the text, else the rest of the pattern here, or
//       the "*" again one character further on;
//   "?": takes one character; any other character must be the same character.
class Reference {
  public:
    Reference(std::string_view pattern, std::string_view text)
        : p_(pattern), t_(text), memo_((p_.size() + 1) * (t_.size() + 1), -1) {}

    bool Match(std::size_t i, std::size_t j) {
        signed char& m = memo_[i * (t_.size() + 1) + j];
        if (m < 0) {
            m = Compute(i, j) ? 1 : 0;
        }
        return m != 0;
    }

  private:
    bool Compute(std::size_t i, std::size_t j) {
        if (i == p_.size()) {
            return j == t_.size();
        }
        const std::size_t pc = CharLength(p_, i);
        const std::size_t tc = CharLength(t_, j);
        if (pc == 1 && p_[i] == '*') {
            if (i + 1 == p_.size()) {
                return true;
            }
            if (j == t_.size()) {
                return false;
            }
            return Match(i + 1, j) || Match(i, j + tc);
        }
        if (j == t_.size()) {
            return false;
        }
        if (pc == 1 && p_[i] == '?') {
            return Match(i + 1, j + tc);
        }
        return SameChar(p_.substr(i, pc), t_.substr(j, tc)) && Match(i + pc, j + tc);
    }

    std::string_view p_;
    std::string_view t_;
    std::vector<signed char> memo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string pattern = in.ConsumeRandomLengthString(512);
    const std::string text = in.ConsumeRemainingBytesAsString();
    if (text.size() > 4096) {
        return 0;
    }
    const bool expected = Reference(pattern, text).Match(0, 0);
    const bool got = MatchWildcard(pattern, text);
    if (got != expected) {
        std::fprintf(stderr, "MatchWildcard(\"%s\", \"%s\") = %d, the rule says %d\n",
                     pattern.c_str(), text.c_str(), got, expected);
        std::abort();
    }
    return 0;
}
