// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock and the local calendar. Nothing here fails loudly: a time the local calendar
// cannot show gives the documented stand-in.
#pragma once

#include <cstdint>
#include <string>

namespace pelkano::platform {

// The wall clock in nanoseconds since 1970.
int64_t NowNanoseconds();

// How far a file's times may lie behind NowNanoseconds() read at the same moment: the kernel sets
// them from its coarse clock, which moves on only with each tick. A tick or two in fact; this
// leaves room for slow ticks and busy virtual machines.
inline constexpr int64_t kCoarseClockLagNs = 50'000'000;

// seconds as local time, "2025-03-14 10:15:00 +0900"; "?" when it cannot be shown.
std::string LocalTimeText(int64_t seconds);

// Calendar day of a time in the local time zone, packed as (year << 16) | (month << 8) | day; 0
// when it cannot be shown.
uint32_t LocalPackedDate(int64_t seconds);

// A moment in the local time zone, as the calendar and the clock show it.
struct LocalTime {
    int32_t year = 0;
    int32_t month = 0;  // 1-12
    int32_t day = 0;    // 1-31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t utcOffsetMinutes = 0;  // how far local time was ahead of UTC then
};
// seconds since 1970 (UTC) in the local time zone; false when it cannot be represented.
bool ToLocalTime(int64_t seconds, LocalTime& out);

}  // namespace pelkano::platform
