// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/content/capture_time.h"

namespace pelkano {

// Turns date and time text into range-checked CaptureTime values and UTC offsets. Both time
// parsers go through DateAndTime, which reads fixed columns with Digits and lets
// IsValidCaptureTime refuse what is out of range. ParseIsoTime also takes a fraction and a zone
// after the seconds, while ParseExifTime ignores whatever follows them. Text that does not fit
// gives nullopt.
bool IsValidCaptureTime(const CaptureTime& t) {
    static constexpr int32_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays. Second 60 passes, as a leap second.
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > kDays[t.month - 1] || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 60) {
        return false;
    }
    // 2000 is a leap year and 1900 is not, so 29 February 1900 is refused.
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return t.month != 2 || t.day <= 28 || leap;
}

namespace {

// The number of count digits at text[at], or -1 when they are not all digits.
int32_t Digits(std::string_view text, std::size_t at, std::size_t count) {
    // Testing at first keeps the unsigned subtraction from wrapping.
    if (at > text.size() || text.size() - at < count) {
        return -1;
    }
    int32_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY?MM?DD?HH:MM:SS" with the given separators; the rest of the text is left to the caller.
std::optional<CaptureTime> DateAndTime(std::string_view text, std::string_view dateSeparators,
                                       std::string_view timeSeparators) {
    // The length test comes first because the fixed columns are indexed right after it. Both date
    // separators must be the same character.
    if (text.size() < 19 || dateSeparators.find(text[4]) == std::string_view::npos ||
        text[7] != text[4] || timeSeparators.find(text[10]) == std::string_view::npos ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    // A field that is not all digits becomes -1, which the validity check refuses.
    CaptureTime t{Digits(text, 0, 4),
                  Digits(text, 5, 2),
                  Digits(text, 8, 2),
                  Digits(text, 11, 2),
                  Digits(text, 14, 2),
                  Digits(text, 17, 2),
                  {}};
    if (!IsValidCaptureTime(t)) {
        return std::nullopt;
    }
    return t;
}

}  // namespace

std::optional<CaptureTime> ParseExifTime(std::string_view text) {
    return DateAndTime(text, ":-", " T");
}

std::optional<int32_t> ParseUtcOffset(std::string_view text) {
    if (text == "Z") {
        return 0;
    }
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-')) {
        return std::nullopt;
    }
    const int32_t hours = Digits(text, 1, 2);
    int32_t minutes = 0;
    if (text.size() == 6 && text[3] == ':') {
        minutes = Digits(text, 4, 2);
    } else if (text.size() == 5) {
        minutes = Digits(text, 3, 2);
    } else if (text.size() != 3) {
        return std::nullopt;
    }
    // Digits' -1 is caught here too. The limit is 18 hours either way: "+18:00" gives 1080 and
    // passes, "+18:01" does not.
    if (hours < 0 || minutes < 0 || minutes > 59 || hours * 60 + minutes > 18 * 60) {
        return std::nullopt;
    }
    const int32_t total = hours * 60 + minutes;
    return text[0] == '-' ? -total : total;
}

std::optional<CaptureTime> ParseIsoTime(std::string_view text) {
    std::optional<CaptureTime> t = DateAndTime(text, "-", "T ");
    if (!t) {
        return std::nullopt;
    }
    // For "2024-06-11T12:34:56.789+02:00" the rest is ".789+02:00"; the fraction is dropped and
    // the offset becomes 120.
    std::string_view rest = text.substr(19);
    if (!rest.empty() && (rest[0] == '.' || rest[0] == ',')) {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            ++digits;
        }
        rest.remove_prefix(digits);
    }
    // With no zone the offset stays unset, which differs from the 0 that "Z" gives. An unreadable
    // zone rejects the whole time.
    if (!rest.empty()) {
        t->utcOffsetMinutes = ParseUtcOffset(rest);
        if (!t->utcOffsetMinutes) {
            return std::nullopt;
        }
    }
    return t;
}

bool MayHoldCaptureTime(std::string_view extension) {
    for (const std::string_view known : kCaptureTimeExtensions) {
        if (EqualsIgnoreAsciiCase(extension, known)) {
            return true;
        }
    }
    return false;
}

}  // namespace pelkano
