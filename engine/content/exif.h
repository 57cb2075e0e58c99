// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF structure: TIFF files and the raws built on it, and the Exif block that JPEG, PNG, WebP,
// HEIF and CR3 files carry. Internal to engine/content.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/content/byte_window.h"
#include "engine/content/capture_time.h"

namespace pelkano::content {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// IFD entries read in one IFD beyond which the structure counts as broken.
inline constexpr uint32_t kMaxIfdEntries = 1000;

// What the Exif block of a file says: the capture time (DateTimeOriginal with OffsetTimeOriginal,
// else DateTimeDigitized with OffsetTimeDigitized, else DateTime with OffsetTime; the first that is
// a valid calendar time) and the orientation (1-8, 0 when not given).
struct ExifFacts {
    std::optional<CaptureTime> time;
    uint32_t orientation = 0;
    // Orientations 5 to 8 turn the stored picture by 90 or 270 degrees.
    bool turned() const { return orientation >= 5 && orientation <= 8; }
};

// Reads the TIFF structure that starts at base (its byte-order header) and ends by end: IFD0 and
// the Exif IFD it points to, date tags taken from either (a CR3 keeps the Exif tags in an IFD0 of
// their own). Any later date tag does not replace one found earlier. False when there is no valid
// header or IFD0 is broken; a broken Exif IFD or a date that cannot be read leaves no time.
bool ReadExif(Window& w, uint64_t base, uint64_t end, ExifFacts& out);

// A TIFF file (and TIFF-based raws): the size of the first IFD's picture, or of the largest
// full-resolution SubIFD when the first IFD holds a reduced one (the thumbnail of a DNG), turned by
// the first IFD's orientation; its capture time. size is false when the size cannot be read.
struct TiffFileFacts {
    bool haveSize = false;
    Size size;
    ExifFacts exif;
};
bool ReadTiffFile(Window& w, uint64_t fileSize, bool wantSize, TiffFileFacts& out);

// True when the bytes start a TIFF structure: "II*\0" or "MM\0*", and the headers of the raws that
// alter the magic number (Olympus "IIRO", "IIRS", "MMOR"; Panasonic "IIU\0").
bool IsTiffHeader(const unsigned char* b, std::size_t count);

// A JPEG stream inside a file: where it starts and how long the structure says it is.
struct JpegSpan {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The JPEG streams a TIFF structure (from base, ending by end) names, and IFD0's orientation.
inline constexpr int kMaxTiffJpegs = 16;
struct TiffJpegs {
    uint32_t orientation = 0;
    JpegSpan spans[kMaxTiffJpegs];
    int count = 0;
};

// Walks IFD0, the IFDs chained after it (IFD1 holds a JPEG's Exif thumbnail and a raw's small
// preview) and IFD0's SubIFDs (a NEF's or DNG's previews), each once, keeping every
// JPEGInterchangeFormat stream and every single strip compressed as JPEG (6, or 7 in DNG) that
// lies within the structure. Unchecked: a lossless JPEG of raw data is among them. False when the
// header or an IFD cannot be read or a stream named lies outside the structure (a file cut
// short); what was found is kept all the same.
bool ReadTiffJpegs(Window& w, uint64_t base, uint64_t end, TiffJpegs& out);

}  // namespace pelkano::content
