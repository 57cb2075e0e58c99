// SPDX-License-Identifier: GPL-3.0-or-later
// What reading a file's content can show about it, as plain values: when it was taken (its capture
// time) and its digests. The readers that find them live in engine/content and engine/digest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "model/text.h"

namespace pelkano {

// A moment on the camera's clock: the local time the camera showed when it took the picture.
// An Exif time is taken as it stands, with or without its offset; a time with an offset (the
// QuickTime creation date) as the local time it names; a time kept in UTC only (the movie header)
// turned into this machine's local time.
struct CaptureTime {
    int32_t year = 0;    // 1-9999
    int32_t month = 0;   // 1-12
    int32_t day = 0;     // 1 to the month's last day
    int32_t hour = 0;    // 0-23
    int32_t minute = 0;  // 0-59
    int32_t second = 0;  // 0-60 (a leap second)
    // How far the camera's clock was ahead of UTC, in minutes, when the file says so.
    std::optional<int32_t> utcOffsetMinutes;

    // The day in the settings' packed form, (year << 16) + (month << 8) + day.
    PackedDate packedDate() const { return PackDate(year, month, day); }
    bool operator==(const CaptureTime&) const = default;
};

struct Sha256Digest {
    std::array<uint8_t, 32> bytes{};
    bool operator==(const Sha256Digest&) const = default;
};

struct ContentDigest {
    uint64_t size = 0;
    uint32_t leadingCrc = 0;  // of the first min(size, 64 KiB) bytes
    Sha256Digest sha256;
    bool hasThumbnail = false;
    Sha256Digest thumbnail;
};

// What a file's content digest has revealed so far, kept for the rest of the file's decision and
// its placement so that the file is read at most once.
struct ContentFacts {
    enum class Read : int8_t { kNotYet, kKnown, kUnreadable };

    void Reset() {
        leadingState = Read::kNotYet;
        fullState = Read::kNotYet;
        thumbnailState = Read::kNotYet;
    }
    bool fullKnown() const { return fullState == Read::kKnown; }

    Read leadingState = Read::kNotYet;
    Read fullState = Read::kNotYet;
    Read thumbnailState = Read::kNotYet;
    uint64_t leadingSize = 0;
    uint32_t leadingCrc = 0;
    bool hasThumbnail = false;
    Sha256Digest thumbnail;
    ContentDigest full;
};

}  // namespace pelkano
