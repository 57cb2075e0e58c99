#include "engine/content/capture_time.h"

namespace pelkano {

bool IsValidCaptureTime(const CaptureTime& t) {
    static constexpr int32_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > kDays[t.month - 1] || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 60) {
        return false;
    }
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return t.month != 2 || t.day <= 28 || leap;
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
