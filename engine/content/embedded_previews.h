// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures that photo files carry besides their main one, found without decoding anything: the
// Exif thumbnail of a JPEG (IFD1), the preview JPEGs of TIFF-based raws (CR2, NEF, ARW, DNG, ...:
// JPEGInterchangeFormat, or a single JPEG strip, in IFD0, the IFDs chained after it and IFD0's
// SubIFDs), and CR3's preview boxes (THMB in Canon's moov box, PRVW in its own uuid box). Each is
// checked to be a JPEG that an ordinary decoder reads (a baseline, extended or progressive frame)
// and to lie within the file, and comes with the size its frame header gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/fs.h"

namespace pelkano::content {

// Embedded pictures kept from one file; more are passed over.
inline constexpr std::size_t kMaxEmbeddedImages = 16;
// Longer embedded JPEGs are passed over: no preview is that large.
inline constexpr uint64_t kMaxEmbeddedImageBytes = 64u << 20;

struct EmbeddedImage {
    uint64_t offset = 0;  // of its start-of-image marker, from the file's start
    uint64_t length = 0;  // up to the end of what holds it (the tag's length, the box's end)
    uint32_t width = 0;   // as stored, before the orientation turns it
    uint32_t height = 0;
};

struct EmbeddedPreviews {
    enum class Container { kUnknown, kJpeg, kTiff, kCr3 };
    Container container = Container::kUnknown;
    // The container's structure could be read, and everything it names lies within the file.
    bool structureRead = false;
    std::vector<EmbeddedImage> images;  // in the order found
    uint32_t orientation = 0;           // the Exif orientation of the main picture, 1-8; 0 unknown
};

// Reads the structure of the open file. Never fails: a file whose structure cannot be read, or
// that needs more reads than the content readers' budget, gives what was found before.
EmbeddedPreviews FindEmbeddedPreviews(platform::ReadOnlyFile& file);

// The embedded image to show in a box of size x size: the smallest whose longer side reaches size,
// else the largest. nullptr when there is none.
const EmbeddedImage* ChoosePreview(const EmbeddedPreviews& previews, uint32_t size);

// True when the JPEG in bytes is whole: its segments lead to a scan, and an end-of-image marker
// follows the first scan's data (in entropy-coded data a 0xFF byte is followed only by 0x00 or a
// restart marker, so the first FF D9 there ends the image). A decoder fills a cut-off image with
// grey without failing; this tells such a file apart.
bool JpegIsComplete(std::span<const unsigned char> bytes);

}  // namespace pelkano::content
