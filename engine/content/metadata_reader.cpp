// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/content/metadata_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/content/byte_window.h"
#include "engine/content/exif.h"
#include "engine/content/iso_boxes.h"
#include "model/text.h"
#include "platform/fs.h"

namespace pelkano {

using namespace content;

namespace {

// ---- GIF, BMP, PNG: fixed fields near the start, read as they always were ----

bool ReadGif(Window& w, Size& out) {
    const unsigned char* b = w.At(0, 10);
    if (b == nullptr) {
        return false;
    }
    out = {Le16(b + 6), Le16(b + 8)};
    return true;
}

// The 12-byte core header (OS/2 1.x) holds 16-bit fields; every later header 32-bit ones, with a
// negative height for a bitmap stored top down.
bool ReadBmp(Window& w, Size& out) {
    const unsigned char* b = w.At(0, 22);
    if (b != nullptr && Le32(b + 14) == 12) {
        out = {Le16(b + 18), Le16(b + 20)};
        return true;
    }
    b = w.At(0, 26);
    if (b == nullptr) {
        return false;
    }
    const uint32_t height = Le32(b + 22);
    out = {Le32(b + 18), (height & 0x80000000u) != 0 ? 0u - height : height};
    return true;
}

bool ReadPng(Window& w, Size& out) {
    const unsigned char* b = w.At(0, 24);
    if (b == nullptr) {
        return false;
    }
    out = {Be32(b + 16), Be32(b + 20)};
    return true;
}

// ---- JPEG ----

// Every start-of-frame kind (baseline, extended, progressive, lossless, hierarchical, arithmetic)
// carries the size; C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) do not.
bool IsStartOfFrame(unsigned marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// What the walk over a JPEG's segments found.
struct JpegFacts {
    bool haveSize = false;
    Size size;       // as stored; turned by the Exif orientation when it is read
    ExifFacts exif;  // from the first Exif APP1 segment
};

// Walks the marker segments from the start-of-image marker to the first frame header, wherever
// it lies, reading the first Exif APP1 segment on the way while its bytes are at hand; without
// toFrame the walk ends there (the Exif segment comes before the frame). Only the segments'
// headers are read,
// each from where the last segment's length puts it, so the bytes read do not grow with the
// segments' lengths. The walk ends at the frame header, and gives up at scan data or the end of
// the image before any frame, at a segment that runs past the end of the file, after
// kJpegMaxSegments segments, and when the reads' budget is spent.
void WalkJpeg(Window& w, bool toFrame, JpegFacts& out) {
    bool exifRead = false;
    const unsigned char* b = w.At(0, 2);
    if (b == nullptr || b[0] != 0xFF || b[1] != 0xD8) {
        return;
    }
    uint64_t p = 2;
    for (int segments = 0;;) {
        b = w.At(p, 2);
        if (b == nullptr || b[0] != 0xFF) {
            return;
        }
        const unsigned marker = b[1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++p;
            continue;
        }
        if (IsStartOfFrame(marker)) {
            b = w.At(p, 9);  // marker, length, sample precision, height, width
            if (b != nullptr) {
                out.size = {Be16(b + 7), Be16(b + 5)};
                out.haveSize = true;
            }
            return;
        }
        if (++segments > kJpegMaxSegments) {
            return;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;  // a marker that stands alone, without a length
            continue;
        }
        if (marker == 0x00 || marker == 0xD9 || marker == 0xDA) {
            return;  // scan data or the end of the image came first
        }
        b = w.At(p + 2, 2);
        if (b == nullptr) {
            return;
        }
        const uint32_t length = Be16(b);
        if (length < 2) {  // the length counts its own two bytes
            return;
        }
        if (marker == 0xE1 && !exifRead && length >= 2 + 6 + 8) {
            b = w.At(p + 4, 6);
            if (b != nullptr && std::memcmp(b, "Exif\0\0", 6) == 0) {
                exifRead = true;
                ReadExif(w, p + 4 + 6, p + 2 + length, out.exif);
                if (!toFrame) {
                    return;
                }
            }
        }
        p += 2 + length;
    }
}

// ---- PNG and WebP: the Exif block in a chunk ----

// The TIFF structure of an Exif chunk, which some writers start with the "Exif\0\0" of a JPEG
// segment.
std::optional<CaptureTime> ChunkTime(Window& w, uint64_t start, uint64_t end) {
    const unsigned char* b = end - start >= 6 ? w.At(start, 6) : nullptr;
    if (b != nullptr && std::memcmp(b, "Exif\0\0", 6) == 0) {
        start += 6;
    }
    ExifFacts exif;
    return ReadExif(w, start, end, exif) ? exif.time : std::nullopt;
}

// Chunks visited in a PNG or WebP file before it counts as having no Exif chunk.
constexpr int kChunkLimit = 1000;

// The eXIf chunk, wherever it lies before IEND: the chunks are passed by their headers.
std::optional<CaptureTime> PngTime(Window& w, uint64_t fileSize) {
    uint64_t p = 8;
    for (int chunks = 0; chunks < kChunkLimit && p <= fileSize && fileSize - p >= 12; ++chunks) {
        const unsigned char* b = w.At(p, 8);
        if (b == nullptr) {
            return std::nullopt;
        }
        const uint64_t length = Be32(b);
        const uint32_t type = Be32(b + 4);
        if (length > fileSize - p - 12) {
            return std::nullopt;
        }
        if (type == FourCc("eXIf")) {
            return ChunkTime(w, p + 8, p + 8 + length);
        }
        if (type == FourCc("IEND")) {
            return std::nullopt;
        }
        p += 12 + length;  // length, type, data, CRC
    }
    return std::nullopt;
}

// The EXIF chunk of an extended WebP file, the chunks passed by their headers.
std::optional<CaptureTime> WebpTime(Window& w, uint64_t fileSize) {
    const unsigned char* b = w.At(4, 4);
    if (b == nullptr) {
        return std::nullopt;
    }
    const uint64_t end = std::min<uint64_t>(fileSize, 8 + uint64_t{Le32(b)});
    uint64_t p = 12;
    for (int chunks = 0; chunks < kChunkLimit && p <= end && end - p >= 8; ++chunks) {
        b = w.At(p, 8);
        if (b == nullptr) {
            return std::nullopt;
        }
        const uint32_t type = Be32(b);
        const uint64_t length = Le32(b + 4);
        if (length > end - p - 8) {
            return std::nullopt;
        }
        if (type == FourCc("EXIF")) {
            return ChunkTime(w, p + 8, p + 8 + length);
        }
        p += 8 + length + (length & 1);  // chunks are padded to an even length
    }
    return std::nullopt;
}

// ---- WebP ----

// The first chunk behind the RIFF header: VP8 (lossy) holds the frame size behind its key frame's
// start code, VP8L (lossless) packs it into 14-bit fields, VP8X (extended) holds the canvas size.
bool ReadWebp(Window& w, Size& out) {
    const unsigned char* b = w.At(12, 4);
    if (b == nullptr) {
        return false;
    }
    const uint32_t chunk = Be32(b);
    if (chunk == FourCc("VP8 ")) {
        b = w.At(20, 10);
        if (b == nullptr || (b[0] & 1) != 0 || b[3] != 0x9D || b[4] != 0x01 || b[5] != 0x2A) {
            return false;  // not a key frame
        }
        out = {Le16(b + 6) & 0x3FFF, Le16(b + 8) & 0x3FFF};
        return true;
    }
    if (chunk == FourCc("VP8L")) {
        b = w.At(20, 5);
        if (b == nullptr || b[0] != 0x2F) {
            return false;
        }
        const uint32_t bits = Le32(b + 1);
        if ((bits >> 29) != 0) {  // version
            return false;
        }
        out = {(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
        return true;
    }
    if (chunk == FourCc("VP8X")) {
        b = w.At(20, 10);
        if (b == nullptr) {
            return false;
        }
        out = {Le24(b + 4) + 1, Le24(b + 7) + 1};
        return true;
    }
    return false;
}

// AVIF when the file type box's major brand says so, or its compatible brands name AVIF and not
// HEIC; any other file with a file type box is read as HEIF.
int32_t HeifFormat(const unsigned char* b, std::size_t count) {
    if (StartsWith(b, count, "avif", 8) || StartsWith(b, count, "avis", 8)) {
        return kImageAvif;
    }
    const std::size_t boxEnd = std::min<std::size_t>(Be32(b), count);
    bool avif = false;
    for (std::size_t p = 16; p + 4 <= boxEnd; p += 4) {
        if (StartsWith(b, count, "heic", p) || StartsWith(b, count, "heix", p)) {
            return kImageHeif;
        }
        avif = avif || StartsWith(b, count, "avif", p);
    }
    return avif ? kImageAvif : kImageHeif;
}

// ---- Which format ----

// The format the first bytes of a file show, or 0.
int32_t FormatOfContent(const unsigned char* b, std::size_t count) {
    using namespace std::string_view_literals;
    if (StartsWith(b, count, "\x89PNG\r\n\x1A\n"sv)) {
        return kImagePng;
    }
    if (StartsWith(b, count, "GIF87a"sv) || StartsWith(b, count, "GIF89a"sv)) {
        return kImageGif;
    }
    if (StartsWith(b, count, "\xFF\xD8"sv)) {
        return kImageJpeg;
    }
    if (StartsWith(b, count, "II*\0"sv) || StartsWith(b, count, "MM\0*"sv)) {
        return kImageTiff;
    }
    if (StartsWith(b, count, "RIFF"sv) && StartsWith(b, count, "WEBP"sv, 8)) {
        return kImageWebp;
    }
    if (StartsWith(b, count, "ftyp"sv, 4) && count >= 12) {
        return HeifFormat(b, count);
    }
    if (StartsWith(b, count, "BM"sv)) {
        return kImageBmp;
    }
    return 0;
}

// Whether the bytes start a file of boxes: a file type box, or (QuickTime movies written without
// one) a movie, media data, wide, free or skip box.
bool IsBoxFile(const unsigned char* b, std::size_t count) {
    for (const char* type : {"ftyp", "moov", "mdat", "wide", "free", "skip"}) {
        if (StartsWith(b, count, type, 4)) {
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t ImageFormatOfExtension(std::string_view extension) {
    static constexpr int32_t kFormats[std::size(imageTypeNames)] = {
        kImageGif,  kImageBmp,  kImagePng,  kImageJpeg, kImageJpeg, kImageJpeg, kImageHeif,
        kImageHeif, kImageHeif, kImageAvif, kImageWebp, kImageTiff, kImageTiff, kImageTiff,
    };
    for (std::size_t i = 0; i < std::size(imageTypeNames); ++i) {
        if (EqualsIgnoreAsciiCase(extension, imageTypeNames[i])) {
            return kFormats[i];
        }
    }
    return 0;
}

platform::ReadOnlyFile* MetadataReader::Open(const FileFacts& facts) {
    if (facts.serial() == 0) {
        return nullptr;  // facts of no file
    }
    if (fileSerial_ != facts.serial()) {
        fileSerial_ = facts.serial();
        fileOpened_ = !file_.Open(facts.dirFd(), facts.nameZ());
    }
    return fileOpened_ ? &file_ : nullptr;
}

void MetadataReader::ProbeImage(FileFacts& facts) {
    if (facts.probeState != 0) {
        return;
    }
    facts.probeState = -1;
    if (facts.extension == kNoPosition) {
        return;
    }
    const int32_t named = ImageFormatOfExtension(facts.extensionText());
    if (named == 0) {
        return;
    }
    platform::ReadOnlyFile* file = Open(facts);
    if (file == nullptr) {
        return;
    }
    Window w(*file, buffer_.data());
    const bool fixedHeader = named == kImageGif || named == kImageBmp || named == kImagePng;
    if (!w.Start(fixedHeader ? kImageHeaderBytes : kProbeWindowBytes)) {
        return;
    }
    int32_t format = FormatOfContent(w.prefix(), w.prefixCount());
    if (format == 0 && fixedHeader) {
        format = named;
    }
    // JPEG and TIFF are read whole by one walk, for the size and the capture time alike.
    if (format == kImageJpeg || format == kImageTiff) {
        ReadExifImage(w, format, facts, true,
                      !facts.captureTimeKnown() && MayHoldCaptureTime(facts.extensionText()));
        return;
    }
    Size size;
    bool ok = false;
    switch (format) {
        case kImageGif:
            ok = ReadGif(w, size);
            break;
        case kImageBmp:
            ok = ReadBmp(w, size);
            break;
        case kImagePng:
            ok = ReadPng(w, size);
            break;
        case kImageHeif:
        case kImageAvif:
            ok = ReadHeifSize(w, size);
            break;
        case kImageWebp:
            ok = ReadWebp(w, size);
            break;
        default:
            break;
    }
    if (ok) {
        facts.imageWidth = size.width;
        facts.imageHeight = size.height;
        facts.probeState = format;
    }
}

void MetadataReader::ReadExifImage(Window& w, int32_t format, FileFacts& facts, bool wantSize,
                                   bool wantTime) {
    bool haveSize = false;
    Size size;
    ExifFacts exif;
    if (format == kImageJpeg) {
        JpegFacts jpeg;
        WalkJpeg(w, wantSize, jpeg);
        exif = jpeg.exif;
        haveSize = jpeg.haveSize;
        size = jpeg.size;
        if (exif.turned()) {
            std::swap(size.width, size.height);
        }
    } else {
        uint64_t fileSize = 0;
        TiffFileFacts tiff;
        if (w.FileSize(fileSize) && ReadTiffFile(w, fileSize, wantSize, tiff)) {
            haveSize = tiff.haveSize;
            size = tiff.size;
            exif = tiff.exif;
        }
    }
    if (wantSize) {
        facts.probeState = haveSize ? format : -1;
        if (haveSize) {
            facts.imageWidth = size.width;
            facts.imageHeight = size.height;
        }
    }
    if (wantTime) {
        facts.SetCaptureTime(exif.time);
    }
}

void MetadataReader::ReadCaptureTime(FileFacts& facts) {
    platform::ReadOnlyFile* file =
        MayHoldCaptureTime(facts.extensionText()) ? Open(facts) : nullptr;
    if (file == nullptr) {
        facts.SetCaptureTime(std::nullopt);
        return;
    }
    Window w(*file, buffer_.data());
    uint64_t fileSize = 0;
    if (!w.Start(kProbeWindowBytes) || !w.FileSize(fileSize)) {
        facts.SetCaptureTime(std::nullopt);
        return;
    }
    const unsigned char* b = w.prefix();
    const std::size_t count = w.prefixCount();
    using namespace std::string_view_literals;
    std::optional<CaptureTime> found;
    // A TIFF's size comes with the same walk when it is still to be read, the name is an image's
    // and ProbeImage would read the content as TIFF. A JPEG's walk ends at its Exif segment.
    const int32_t sizeFormat =
        facts.probeState == 0 && ImageFormatOfExtension(facts.extensionText()) != 0
            ? FormatOfContent(b, count)
            : 0;
    if (StartsWith(b, count, "\xFF\xD8"sv)) {
        ReadExifImage(w, kImageJpeg, facts, false, true);
        return;
    }
    if (IsTiffHeader(b, count)) {
        ReadExifImage(w, kImageTiff, facts, sizeFormat == kImageTiff, true);
        return;
    }
    if (StartsWith(b, count, "\x89PNG\r\n\x1A\n"sv)) {
        found = PngTime(w, fileSize);
    } else if (StartsWith(b, count, "RIFF"sv) && StartsWith(b, count, "WEBP"sv, 8)) {
        found = WebpTime(w, fileSize);
    } else if (IsBoxFile(b, count)) {
        found = ReadIsoCaptureTime(w);
    }
    facts.SetCaptureTime(found);
}

std::optional<CaptureTime> ReadCaptureTime(int dirFd, const char* name) {
    auto reader = std::make_unique<MetadataReader>();
    FileFacts facts;
    facts.SetMetadataReader(reader.get());
    facts.Reset(dirFd, name, {});
    return facts.captureTime();
}

}  // namespace pelkano
