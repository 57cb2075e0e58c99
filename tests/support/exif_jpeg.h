// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-made JPEG files with an Exif segment: a maker text in IFD0 and a thumbnail in IFD1, the way
// cameras write them, for the digest tests.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/image_headers.h"

namespace pelkano::testing {

struct ExifLayout {
    bool bigEndian = false;
    bool withIfd1 = true;         // false: IFD0 points to no next IFD
    uint32_t lengthExtra = 0;     // added to the thumbnail's recorded length
    bool shortValues = false;     // offset and length stored as SHORT instead of LONG
    bool scanBeforeExif = false;  // image data starts before the Exif segment
};

// The TIFF structure of the Exif segment: header, IFD0 (Make), IFD1 (thumbnail), Make, thumbnail.
inline std::string ExifTiff(const std::string& make, const std::string& thumbnail,
                            const ExifLayout& layout) {
    auto put = [&](std::string& s, uint32_t v, int bytes) {
        layout.bigEndian ? PutBe(s, v, bytes) : PutLe(s, v, bytes);
    };
    // A SHORT or LONG value in an entry's 4-byte field: a SHORT takes its first two bytes.
    auto putValue = [&](std::string& s, uint32_t v) {
        if (layout.shortValues) {
            put(s, 3, 2);
            put(s, 1, 4);
            put(s, v, 2);
            put(s, 0, 2);
        } else {
            put(s, 4, 2);
            put(s, 1, 4);
            put(s, v, 4);
        }
    };
    const uint32_t ifd1 = 26;
    const uint32_t makeAt = 56;
    const auto makeLength = static_cast<uint32_t>(make.size() + 1);
    const uint32_t thumbnailAt = makeAt + makeLength;
    std::string s = layout.bigEndian ? "MM" : "II";
    put(s, 42, 2);
    put(s, 8, 4);
    put(s, 1, 2);  // IFD0: Make
    put(s, 0x010F, 2);
    put(s, 2, 2);
    put(s, makeLength, 4);
    put(s, makeAt, 4);
    put(s, layout.withIfd1 ? ifd1 : 0, 4);
    put(s, 2, 2);  // IFD1: where the thumbnail lies
    put(s, 0x0201, 2);
    putValue(s, thumbnailAt);
    put(s, 0x0202, 2);
    putValue(s, static_cast<uint32_t>(thumbnail.size()) + layout.lengthExtra);
    put(s, 0, 4);
    s += make;
    s.push_back('\0');
    s += thumbnail;
    return s;
}

inline std::string ExifSegment(const std::string& make, const std::string& thumbnail,
                               const ExifLayout& layout = {}) {
    const std::string payload = std::string("Exif\0\0", 6) + ExifTiff(make, thumbnail, layout);
    std::string s = "\xFF\xE1";
    PutBe(s, static_cast<uint32_t>(payload.size() + 2), 2);
    return s + payload;
}

// A whole JPEG: APP0, the Exif segment, a frame, and body as its image data.
inline std::string ExifJpeg(const std::string& make, const std::string& thumbnail,
                            const std::string& body, const ExifLayout& layout = {}) {
    std::string s = kJpegStart + JpegSegment(0xE0, 16);
    if (layout.scanBeforeExif) {
        s += JpegSegment(0xDA, 12);
    }
    s += ExifSegment(make, thumbnail, layout) + JpegFrame(640, 480) + JpegSegment(0xDA, 12) + body;
    return s + "\xFF\xD9";
}

// A small thumbnail-like JPEG of its own.
inline std::string Thumbnail(char fill) {
    return kJpegStart + JpegSegment(0xDB, 40) + std::string(300, fill) + "\xFF\xD9";
}

}  // namespace pelkano::testing
