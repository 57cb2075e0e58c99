// SPDX-License-Identifier: GPL-3.0-or-later
#include <time.h>

#include <ctime>

#include "platform/clock.h"

namespace pelkano::platform {

// Joins the two halves of the timespec into one count: 1 s and 5 ns give 1000000005. The cast
// comes before the multiplication, so the product is formed in 64 bits whatever the width of
// time_t.
int64_t NowNanoseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string LocalTimeText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) {
        return "?";
    }
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

// Packs the fields so that comparing two results as plain numbers compares their dates. 2025-03-14
// gives (2025 << 16) + (3 << 8) + 14 = 132711182.
uint32_t LocalPackedDate(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return (static_cast<uint32_t>(local.tm_year + 1900) << 16) +
           (static_cast<uint32_t>(local.tm_mon + 1) << 8) + static_cast<uint32_t>(local.tm_mday);
}

bool ToLocalTime(int64_t seconds, LocalTime& out) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    // Casting back catches a value that a narrower time_t would cut short. On false, out keeps
    // what it held.
    if (static_cast<int64_t>(t) != seconds || ::localtime_r(&t, &local) == nullptr) {
        return false;
    }
    // The values follow the order of LocalTime's fields. tm_gmtoff counts seconds east of UTC, so
    // +0900 is 32400 / 60 = 540 minutes.
    out = {local.tm_year + 1900,
           local.tm_mon + 1,
           local.tm_mday,
           local.tm_hour,
           local.tm_min,
           local.tm_sec,
           static_cast<int32_t>(local.tm_gmtoff / 60)};
    return true;
}

}  // namespace pelkano::platform
