// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/content/embedded_previews.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/content/byte_window.h"
#include "engine/content/exif.h"
#include "engine/content/iso_boxes.h"

namespace pelkano::content {

namespace {

// JPEG segments passed over on the way to a frame or to the Exif segment.
constexpr int kMaxSegments = 1000;

enum class SegmentWalk { kGoOn, kStop };

// Calls visit(marker, at, length) for each marker segment of the JPEG stream at start, ending by
// end, from the one after the start-of-image marker until visit stops, a scan or the end of the
// image comes, or the structure breaks. length counts the segment's length field, not its marker.
template <typename Visit>
void WalkSegments(Window& w, uint64_t start, uint64_t end, Visit visit) {
    const unsigned char* b = end - start >= 4 ? w.At(start, 2) : nullptr;
    if (b == nullptr || b[0] != 0xFF || b[1] != 0xD8) {
        return;
    }
    uint64_t p = start + 2;
    for (int segments = 0; segments < kMaxSegments && p < end && end - p >= 4; ++segments) {
        b = w.At(p, 4);
        if (b == nullptr || b[0] != 0xFF) {
            return;
        }
        const unsigned marker = b[1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++p;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            p += 2;  // a marker that stands alone, without a length
            continue;
        }
        const uint32_t length = Be16(b + 2);
        if (marker == 0x00 || marker == 0xD9 || length < 2 || length > end - p - 2 ||
            visit(marker, p, length) == SegmentWalk::kStop) {
            return;
        }
        p += 2 + length;
    }
}

// Baseline, extended sequential and progressive frames with Huffman coding: what the usual
// decoders read. Lossless frames (the raw data of CR2 and DNG) and the rest are left out.
bool IsDecodableFrame(unsigned marker) {
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
}

bool IsAnyFrame(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The size of the JPEG in span when its first frame is one a decoder reads.
bool DecodableFrame(Window& w, const JpegSpan& span, EmbeddedImage& out) {
    bool found = false;
    WalkSegments(w, span.offset, span.offset + span.length,
                 [&](unsigned marker, uint64_t at, uint32_t length) {
                     if (!IsAnyFrame(marker)) {
                         return SegmentWalk::kGoOn;
                     }
                     const unsigned char* b = length >= 7 ? w.At(at, 9) : nullptr;
                     if (b != nullptr && IsDecodableFrame(marker)) {
                         out = {span.offset, span.length, Be16(b + 7), Be16(b + 5)};
                         found = out.width > 0 && out.height > 0;
                     }
                     return SegmentWalk::kStop;
                 });
    return found;
}

// The Exif segment of a JPEG, read as a TIFF structure.
void JpegExif(Window& w, uint64_t fileSize, TiffJpegs& out) {
    WalkSegments(w, 0, fileSize, [&](unsigned marker, uint64_t at, uint32_t length) {
        if (IsAnyFrame(marker)) {
            return SegmentWalk::kStop;
        }
        if (marker != 0xE1 || length < 2 + 6 + 8) {
            return SegmentWalk::kGoOn;
        }
        const unsigned char* b = w.At(at + 4, 6);
        if (b == nullptr || std::memcmp(b, "Exif\0\0", 6) != 0) {
            return SegmentWalk::kGoOn;
        }
        ReadTiffJpegs(w, at + 10, at + 2 + length, out);
        return SegmentWalk::kStop;
    });
}

bool IsCr3(const unsigned char* b, std::size_t count) {
    return count >= 12 && std::memcmp(b + 4, "ftypcrx ", 8) == 0;
}

}  // namespace

EmbeddedPreviews FindEmbeddedPreviews(platform::ReadOnlyFile& file) {
    EmbeddedPreviews result;
    auto buffer = std::make_unique<unsigned char[]>(kProbeBufferBytes);
    Window w(file, buffer.get());
    uint64_t fileSize = 0;
    if (!w.Start(kProbeWindowBytes) || !w.FileSize(fileSize)) {
        return result;
    }
    const unsigned char* head = w.prefix();
    const std::size_t count = w.prefixCount();
    TiffJpegs found;
    if (count >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
        result.container = EmbeddedPreviews::Container::kJpeg;
        JpegExif(w, fileSize, found);
        result.structureRead = true;
    } else if (IsTiffHeader(head, count)) {
        result.container = EmbeddedPreviews::Container::kTiff;
        result.structureRead = ReadTiffJpegs(w, 0, fileSize, found);
    } else if (IsCr3(head, count)) {
        result.container = EmbeddedPreviews::Container::kCr3;
        result.structureRead = ReadCr3Previews(w, found);
    }
    result.orientation = found.orientation <= 8 ? found.orientation : 0;
    for (int i = 0; i < found.count; ++i) {
        const JpegSpan& span = found.spans[i];
        const bool seen =
            std::any_of(result.images.begin(), result.images.end(),
                        [&](const EmbeddedImage& e) { return e.offset == span.offset; });
        EmbeddedImage image;
        if (!seen && span.length <= kMaxEmbeddedImageBytes &&
            result.images.size() < kMaxEmbeddedImages && DecodableFrame(w, span, image)) {
            result.images.push_back(image);
        }
    }
    return result;
}

const EmbeddedImage* ChoosePreview(const EmbeddedPreviews& previews, uint32_t size) {
    const EmbeddedImage* best = nullptr;
    auto longSide = [](const EmbeddedImage& e) { return std::max(e.width, e.height); };
    for (const EmbeddedImage& e : previews.images) {
        if (best == nullptr) {
            best = &e;
            continue;
        }
        const bool fits = longSide(e) >= size;
        const bool bestFits = longSide(*best) >= size;
        if ((fits && (!bestFits || longSide(e) < longSide(*best))) ||
            (!fits && !bestFits && longSide(e) > longSide(*best))) {
            best = &e;
        }
    }
    return best;
}

bool JpegIsComplete(std::span<const unsigned char> bytes) {
    // The segments up to the first scan, then its data up to FF D9.
    std::size_t p = 2;
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return false;
    }
    for (int segments = 0;; ++segments) {
        if (segments == kMaxSegments) {
            return false;
        }
        while (p < bytes.size() && bytes[p] == 0xFF && p + 1 < bytes.size() &&
               bytes[p + 1] == 0xFF) {
            ++p;  // fill bytes
        }
        if (bytes.size() - p < 4 || bytes[p] != 0xFF) {
            return false;
        }
        const unsigned marker = bytes[p + 1];
        if (marker == 0xD9) {
            return false;  // the end of the image before any scan
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            p += 2;
            continue;
        }
        const std::size_t length = Be16(&bytes[p + 2]);
        if (length < 2 || length > bytes.size() - p - 2) {
            return false;
        }
        p += 2 + length;
        if (marker == 0xDA) {
            break;
        }
    }
    for (; p + 1 < bytes.size(); ++p) {
        const auto* ff =
            static_cast<const unsigned char*>(std::memchr(&bytes[p], 0xFF, bytes.size() - p - 1));
        if (ff == nullptr) {
            return false;
        }
        p = static_cast<std::size_t>(ff - bytes.data());
        if (bytes[p + 1] == 0xD9) {
            return true;
        }
    }
    return false;
}

}  // namespace pelkano::content
