// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/rules/wildcard.h"

#include <cstddef>

#include "model/text.h"

namespace pelkano {

namespace {

// CharLength with the common ASCII case kept inline.
inline std::size_t StepAt(std::string_view text, std::size_t pos) {
    return static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : CharLength(text, pos);
}

// The pattern's character at pi (pLen bytes) against the text's character at ti (tLen bytes).
// Characters of different lengths never match, so a lone byte of the pattern never matches the
// first byte of a longer character of the text, and the text is never entered mid-character.
bool SameChar(std::string_view pattern, std::size_t pi, std::size_t pLen, std::string_view text,
              std::size_t ti, std::size_t tLen) {
    if (pLen != tLen) {
        return false;
    }
    if (pLen == 1) {
        return AsciiLower(pattern[pi]) == AsciiLower(text[ti]);
    }
    return pattern.substr(pi, pLen) == text.substr(ti, tLen);
}

}  // namespace

// The classic single-backtrack glob: only the most recent "*" is ever retried. Retrying an earlier
// "*" cannot find more, because every text position the earlier one could hand on is also reachable
// by the later one (text positions always lie on the text's own character steps). The one rule
// beyond the classic algorithm: a "*" with more pattern behind it never moves to the end of the
// text, and the pattern left over at the end of the text matches only when it is empty or a single
// "*".
bool MatchWildcard(std::string_view pattern, std::string_view text) {
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    std::size_t pi = 0;
    std::size_t ti = 0;
    std::size_t starP = kNoPosition;  // position of the "*" to retry, or none
    std::size_t starT = 0;            // text position that "*" last handed on
    while (ti < n) {
        if (pi < m) {
            const char pc = pattern[pi];
            if (pc == '*') {
                if (pi + 1 == m) {
                    return true;
                }
                starP = pi;
                starT = ti;
                ++pi;
                continue;
            }
            const std::size_t tLen = StepAt(text, ti);
            if (pc == '?') {
                ++pi;
                ti += tLen;
                continue;
            }
            const std::size_t pLen = StepAt(pattern, pi);
            if (SameChar(pattern, pi, pLen, text, ti, tLen)) {
                pi += pLen;
                ti += tLen;
                continue;
            }
        }
        if (starP == kNoPosition) {
            return false;
        }
        // Hand the "*" one more character, and more while the text cannot start the literal
        // that follows it.
        const char next = pattern[starP + 1];
        const bool literal = next != '?';
        do {
            starT += StepAt(text, starT);
        } while (literal && starT < n && AsciiLower(text[starT]) != AsciiLower(next));
        if (starT >= n) {
            return false;
        }
        pi = starP + 1;
        ti = starT;
    }
    return pi == m || (pi + 1 == m && pattern[pi] == '*');
}

}  // namespace pelkano
