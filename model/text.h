// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-string helpers shared by the settings file, the tables and the walk.
//
// Texts are UTF-8 byte strings. A "character" is one well-formed UTF-8 sequence of 1 to 4 bytes; a
// byte that does not start a well-formed sequence is a character of its own. Every scan and every
// cut steps by characters, so a text is never cut inside a character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelkano {

inline constexpr std::size_t kNoPosition = std::string_view::npos;

// Length in bytes of the character that starts at text[pos] (1 to 4); 0 at or past the end.
std::size_t CharLength(std::string_view text, std::size_t pos);

// Position of the first byte equal to c that starts a character, or kNoPosition.
std::size_t FindChar(std::string_view text, char c);

// Position of the last byte equal to c that starts a character, or kNoPosition.
std::size_t FindLastChar(std::string_view text, char c);

// The longest prefix of text that holds at most capacity bytes and ends on a character boundary.
std::string_view CutToCapacity(std::string_view text, std::size_t capacity);

// True when text is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// The one case folding of keys, section names, extensions and name patterns: the ASCII letters A-Z
// become a-z; every other byte (UTF-8 sequences included) stays as it is.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLower(std::string_view text);

// ASCII case-insensitive equality (keys, section names, extensions). Other bytes compare exactly.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// The order of names in a folder, as a file manager sorts them by name: runs of decimal digits
// compare by their value (IMG_9 before IMG_10, leading zeros aside), ASCII letters without regard
// to case, every other byte by its value. Names equal that way (a.jpg and A.JPG, 01 and 1) are
// ordered by their bytes, so the order is total and the same on every file system. Returns a
// negative number when a comes first, 0 when the names are the same bytes, else a positive one.
int CompareNames(std::string_view a, std::string_view b);

// Appends to out the sort key of name: bytes whose plain order (memcmp, a shorter key that begins
// another first) is the order of CompareNames before its last tie-break, the names' own bytes.
// Sorting many names by key, then by bytes, costs less than comparing them with CompareNames.
void AppendNameSortKey(std::string_view name, std::string& out);

// Lenient number reading: leading white space, an optional "+" or "-", then decimal digits up to
// the first other byte. No digits give 0. The value wraps to a signed 32-bit integer as the digits
// accumulate.
int32_t ReadNumber(std::string_view text);

// Signed decimal without leading zeros.
std::string FormatNumber(int32_t value);

// True when text holds a CR or LF byte; such a text cannot live in a line-based file.
bool HasLineBreak(std::string_view text);

// Packed calendar date: (year << 16) | (month << 8) | day. Comparing two as unsigned integers
// orders them by date; 0 means no date.
using PackedDate = uint32_t;

inline constexpr PackedDate PackDate(int32_t year, int32_t month, int32_t day) {
    return (static_cast<uint32_t>(year) << 16) + (static_cast<uint32_t>(month) << 8) +
           static_cast<uint32_t>(day);
}

// Year, month and day texts read leniently and packed without any range check.
PackedDate ReadDateFields(std::string_view year, std::string_view month, std::string_view day);

// The three decimal texts that date fields show for d: d >> 16, (d >> 8) & 255, d & 255.
std::array<std::string, 3> ShowDateFields(PackedDate d);

}  // namespace pelkano
