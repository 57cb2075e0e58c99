// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/text.h"

#include <algorithm>

namespace pelkano {

namespace {

// Supplies the byte-level rules for text, numbers, name order and packed dates. CharLength is the
// base of the UTF-8 part: it measures one character and reports 1 for an ill-formed byte, and
// validation, cutting and the search for non-ASCII bytes step by its result. CompareNames and
// AppendNameSortKey state the same name order in two forms and must change together. Number
// reading never fails; it yields 0 or a wrapped value instead, and the date fields are built on
// it.
bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

// The lead byte sets the expected length, then the bytes behind it are checked. A failed check
// gives 1, so a caller's loop advances inside the text whatever it holds. E3 81 82 measures 3; E3
// 81 at the end of the text measures 1, and then 81 measures 1 again.
std::size_t CharLength(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) {
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(text[pos]);
    std::size_t need = 0;
    if (b0 < 0x80) {
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
    } else {
        // Lands here for a stray continuation byte, for C0 and C1, which could only begin overlong
        // forms, and for F5 and above.
        return 1;
    }
    // This must precede the read of text[pos + 1], which may lie past the end when a sequence is
    // cut short.
    if (pos + need > text.size()) {
        return 1;
    }
    const auto b1 = static_cast<unsigned char>(text[pos + 1]);
    if (!IsContinuation(b1)) {
        return 1;
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not well-formed.
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) || (b0 == 0xF0 && b1 < 0x90) ||
        (b0 == 0xF4 && b1 > 0x8F)) {
        return 1;
    }
    for (std::size_t i = 2; i < need; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[pos + i]))) {
            return 1;
        }
    }
    return need;
}

std::size_t FindChar(std::string_view text, char c) {
    // An ASCII byte never occurs inside a well-formed multibyte sequence, so a plain byte search
    // finds the same position as stepping character by character.
    if (static_cast<unsigned char>(c) < 0x80) {
        return text.find(c);
    }
    // Stepping by characters keeps a byte inside a sequence from matching: 81 is not found in E3
    // 81 82, but it is found where it stands alone.
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
        if (text[pos] == c) {
            return pos;
        }
    }
    return kNoPosition;
}

std::size_t FindLastChar(std::string_view text, char c) {
    if (static_cast<unsigned char>(c) < 0x80) {
        return text.rfind(c);
    }
    // Character boundaries are known only from the front, so the scan runs forward over the whole
    // text and keeps the latest match.
    std::size_t found = kNoPosition;
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos)) {
        if (text[pos] == c) {
            found = pos;
        }
    }
    return found;
}

std::string_view CutToCapacity(std::string_view text, std::size_t capacity) {
    if (text.size() <= capacity) {
        return text;
    }
    // With capacity 4 and two characters of 3 bytes, end moves to 3, the next step would reach 6,
    // and the result is the first 3 bytes. A first character longer than the capacity gives an
    // empty result.
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + CharLength(text, end);
        if (next > capacity) {
            break;
        }
        end = next;
    }
    return text.substr(0, end);
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = CharLength(text, pos);
        // A length of 1 is right for ASCII only; for a byte of 80 or above it is CharLength's sign
        // of an ill-formed sequence.
        if (len == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) {
            return false;
        }
        pos += len;
    }
    return true;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    // Folding never changes the number of bytes, so texts of different sizes cannot be equal.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

namespace {
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Two runs of digits: the one with more significant digits is larger, else the digits
            // decide from the left.
            while (i < a.size() && a[i] == '0') {
                ++i;
            }
            while (j < b.size() && b[j] == '0') {
                ++j;
            }
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && IsDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && IsDigit(b[endB])) {
                ++endB;
            }
            // Comparing digit counts instead of converted values means a run of any length cannot
            // overflow. For IMG_9 and IMG_10 the counts are 1 and 2, so IMG_9 comes first.
            if (endA - i != endB - j) {
                return endA - i < endB - j ? -1 : 1;
            }
            const int digits = a.substr(i, endA - i).compare(b.substr(j, endB - j));
            if (digits != 0) {
                return digits;
            }
            i = endA;
            j = endB;
            continue;
        }
        // Compared as unsigned so that UTF-8 bytes sort behind ASCII even where char is signed.
        const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiLower(b[j]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    // Reached only when both names ended together, equal but for case or leading zeros: "img007"
    // comes before "img7" because "0" is the smaller byte.
    return a.compare(b);
}

// Appends without clearing out. IMG_9 becomes "img_", "0", a byte of value 1, "9"; IMG_10 has a
// byte of value 2 there and sorts behind it. A run of zeros alone gives a count byte of 0, so a
// key can contain NUL and must be handled by its length.
void AppendNameSortKey(std::string_view name, std::string& out) {
    for (std::size_t i = 0; i < name.size();) {
        if (!IsDigit(name[i])) {
            out.push_back(AsciiLower(name[i]));
            ++i;
            continue;
        }
        // A run of digits: a byte that orders as any digit does against other bytes, the count of
        // its significant digits (one byte: names are at most 255 bytes long), then those digits.
        std::size_t end = i;
        while (end < name.size() && IsDigit(name[end])) {
            ++end;
        }
        while (i < end && name[i] == '0') {
            ++i;
        }
        out.push_back('0');
        // Counts above 127 sort correctly only when bytes are compared as unsigned, as memcmp and
        // std::string do.
        out.push_back(static_cast<char>(std::min<std::size_t>(end - i, 255)));
        out.append(name.substr(i, end - i));
        i = end;
    }
}

int32_t ReadNumber(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Accumulated unsigned because signed overflow would be undefined: "4294967295" wraps to -1,
    // and "2147483648" to -2147483648.
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10u + static_cast<uint32_t>(text[pos] - '0');
        ++pos;
    }
    if (negative) {
        value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

std::string FormatNumber(int32_t value) {
    return std::to_string(value);
}

bool HasLineBreak(std::string_view text) {
    return text.find('\r') != kNoPosition || text.find('\n') != kNoPosition;
}

// Out-of-range parts carry upward, since PackDate adds them: month 300 of 2024 becomes month 44 of
// 2025. Three empty texts give 0, the value for no date.
PackedDate ReadDateFields(std::string_view year, std::string_view month, std::string_view day) {
    return PackDate(ReadNumber(year), ReadNumber(month), ReadNumber(day));
}

// Shows the parts after any such carry, not what was typed; no date shows as three zeros.
std::array<std::string, 3> ShowDateFields(PackedDate d) {
    return {std::to_string(d >> 16), std::to_string((d >> 8) & 255u), std::to_string(d & 255u)};
}

}  // namespace pelkano
