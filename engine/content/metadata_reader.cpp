#include "engine/content/metadata_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "model/text.h"
#include "platform/fs.h"

namespace pelkano {

namespace {

uint32_t Le16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
uint32_t Le24(const unsigned char* p) {
    return Le16(p) | (static_cast<uint32_t>(p[2]) << 16);
}
uint32_t Le32(const unsigned char* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}
uint32_t Be16(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 8) | static_cast<uint32_t>(p[1]);
}
uint32_t Be32(const unsigned char* p) {
    return (Be16(p) << 16) | Be16(p + 2);
}
uint64_t Be64(const unsigned char* p) {
    return (static_cast<uint64_t>(Be32(p)) << 32) | Be32(p + 4);
}

constexpr uint32_t FourCc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

bool StartsWith(const unsigned char* bytes, std::size_t count, std::string_view prefix,
                std::size_t at = 0) {
    return count >= at + prefix.size() &&
           std::memcmp(bytes + at, prefix.data(), prefix.size()) == 0;
}

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Positioned reads of one file through the probe's buffer. Every read lands at the start of the
// buffer and replaces what was there; the bytes it brought are the window. A caller takes its
// values out of a window before it asks for the next range.
class Window {
  public:
    Window(platform::ReadOnlyFile& file, unsigned char* buffer) : file_(file), buffer_(buffer) {}

    // Reads the first count bytes (fewer when the file is shorter). False when the read fails.
    bool Start(std::size_t count) {
        reads_ = 1;
        std::size_t got = 0;
        if (file_.ReadAt(0, buffer_, count, got)) {
            return false;
        }
        count_ = got;
        if (got < count) {
            size_ = got;
            sizeKnown_ = true;
        }
        return true;
    }

    // The bytes of the first read, for telling the format by its signature.
    const unsigned char* prefix() const { return buffer_; }
    std::size_t prefixCount() const { return base_ == 0 ? count_ : 0; }

    // The length bytes at offset: from the window when they lie in it, else from one new read of
    // at least a window's worth starting at offset. nullptr when they do not all lie within the
    // file, are longer than the buffer, the reads are spent, or a read fails or falls short.
    const unsigned char* At(uint64_t offset, std::size_t length) {
        if (offset >= base_ && offset - base_ <= count_ && length <= count_ - (offset - base_)) {
            return buffer_ + (offset - base_);
        }
        uint64_t size = 0;
        if (length > kProbeBufferBytes || !FileSize(size) || offset > size ||
            length > size - offset || reads_ >= kProbeMaxReads) {
            return nullptr;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(
            std::min(std::max(length, kProbeWindowBytes), kProbeBufferBytes), size - offset));
        ++reads_;
        base_ = offset;
        count_ = 0;
        std::size_t got = 0;
        if (file_.ReadAt(offset, buffer_, want, got) || got < length) {
            return nullptr;
        }
        count_ = got;
        return buffer_;
    }

    // The file's size: known from a first read that fell short, else asked once.
    bool FileSize(uint64_t& out) {
        if (!sizeKnown_) {
            if (file_.Size(size_)) {
                return false;
            }
            sizeKnown_ = true;
        }
        out = size_;
        return true;
    }

  private:
    platform::ReadOnlyFile& file_;
    unsigned char* buffer_;
    uint64_t base_ = 0;
    std::size_t count_ = 0;
    uint64_t size_ = 0;
    bool sizeKnown_ = false;
    int reads_ = 0;
};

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

// Walks the marker segments from the start-of-image marker to the first frame header, wherever it
// lies, jumping over each segment by its length. Each segment moves the walk on by at least 4
// bytes; the walk gives up at scan data or the end of the image before any frame, at a segment
// that runs past the end of the file, and after kJpegMaxSegments segments.
bool ReadJpeg(Window& w, Size& out) {
    const unsigned char* b = w.At(0, 2);
    if (b == nullptr || b[0] != 0xFF || b[1] != 0xD8) {
        return false;
    }
    uint64_t p = 2;
    for (int segments = 0;;) {
        b = w.At(p, 2);
        if (b == nullptr || b[0] != 0xFF) {
            return false;
        }
        const unsigned marker = b[1];
        if (marker == 0xFF) {  // a fill byte before the marker
            ++p;
            continue;
        }
        if (IsStartOfFrame(marker)) {
            b = w.At(p, 9);  // marker, length, sample precision, height, width
            if (b == nullptr) {
                return false;
            }
            out = {Be16(b + 7), Be16(b + 5)};
            return true;
        }
        if (++segments > kJpegMaxSegments) {
            return false;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;  // a marker that stands alone, without a length
            continue;
        }
        if (marker == 0x00 || marker == 0xD9 || marker == 0xDA) {
            return false;  // scan data or the end of the image came first
        }
        b = w.At(p + 2, 2);
        if (b == nullptr) {
            return false;
        }
        const uint32_t length = Be16(b);
        if (length < 2) {  // the length counts its own two bytes
            return false;
        }
        p += 2 + length;
    }
}

// ---- HEIF, HEIC and AVIF: boxes of the ISO base media file format ----

struct Box {
    uint32_t type = 0;
    uint64_t body = 0;  // offset of the content behind the header
    uint64_t end = 0;   // offset behind the box
};

class BoxReader {
  public:
    explicit BoxReader(Window& w) : w_(w) {}

    // The box whose header starts at offset, which must end by limit (a size of 0 reaches limit).
    // False when it does not fit or the box limit is reached.
    bool Read(uint64_t offset, uint64_t limit, Box& box) {
        if (++boxes_ > kBoxLimit || limit < offset || limit - offset < 8) {
            return false;
        }
        const unsigned char* b = w_.At(offset, 8);
        if (b == nullptr) {
            return false;
        }
        uint64_t size = Be32(b);
        box.type = Be32(b + 4);
        uint64_t header = 8;
        if (size == 1) {
            b = limit - offset >= 16 ? w_.At(offset + 8, 8) : nullptr;
            if (b == nullptr) {
                return false;
            }
            size = Be64(b);
            header = 16;
        } else if (size == 0) {
            size = limit - offset;
        }
        if (size < header || size > limit - offset) {
            return false;
        }
        box.body = offset + header;
        box.end = offset + size;
        return true;
    }

    // The first child of parent, from first on, of the given type. False when there is none or
    // a child is broken.
    bool Find(uint64_t first, uint64_t end, uint32_t type, Box& out) {
        for (uint64_t p = first; p < end; p = out.end) {
            if (!Read(p, end, out)) {
                return false;
            }
            if (out.type == type) {
                return true;
            }
        }
        return false;
    }

    // length bytes at offset, which must lie within a box ending at end.
    const unsigned char* Field(uint64_t offset, std::size_t length, uint64_t end) {
        return offset <= end && length <= end - offset ? w_.At(offset, length) : nullptr;
    }

  private:
    Window& w_;
    int boxes_ = 0;
};

// The property indices (1-based, into ipco) an ipma box associates with item, appended to
// indices. False when the box is broken.
bool PropertiesOf(BoxReader& r, const Box& ipma, uint32_t item, uint16_t* indices, int& count,
                  int capacity) {
    const unsigned char* b = r.Field(ipma.body, 8, ipma.end);
    if (b == nullptr) {
        return false;
    }
    const unsigned version = b[0];
    const bool wideIndex = (b[3] & 1) != 0;
    const uint32_t entries = Be32(b + 4);
    uint64_t p = ipma.body + 8;
    for (uint32_t e = 0; e < entries; ++e) {
        const std::size_t idSize = version < 1 ? 2 : 4;
        b = r.Field(p, idSize + 1, ipma.end);
        if (b == nullptr) {
            return false;
        }
        const uint32_t id = idSize == 2 ? Be16(b) : Be32(b);
        const unsigned associations = b[idSize];
        p += idSize + 1;
        const std::size_t each = wideIndex ? 2 : 1;
        if (id == item) {
            for (unsigned a = 0; a < associations; ++a, p += each) {
                b = r.Field(p, each, ipma.end);
                if (b == nullptr) {
                    return false;
                }
                const uint32_t index = wideIndex ? Be16(b) & 0x7FFF : b[0] & 0x7F;
                if (index != 0 && count < capacity) {
                    indices[count++] = static_cast<uint16_t>(index);
                }
            }
            return true;  // an item has one entry
        }
        p += associations * each;
        if (p > ipma.end) {
            return false;
        }
    }
    return true;
}

// The primary item's image spatial extent (ispe), its width and height swapped when an irot
// property turns the image by 90 or 270 degrees. Found through meta: pitm names the primary item,
// iprp/ipma lists its properties by their index in iprp/ipco.
bool ReadHeif(Window& w, Size& out) {
    uint64_t fileSize = 0;
    if (!w.FileSize(fileSize)) {
        return false;
    }
    BoxReader r(w);
    Box meta;
    if (!r.Find(0, fileSize, FourCc("meta"), meta)) {
        return false;
    }
    // Bring the whole meta box (or as much as the buffer holds) in with one read.
    if (w.At(meta.body, static_cast<std::size_t>(std::min<uint64_t>(
                            meta.end - meta.body, kProbeBufferBytes))) == nullptr) {
        return false;
    }
    const uint64_t children = meta.body + 4;  // behind the version and flags
    Box pitm;
    Box iprp;
    if (!r.Find(children, meta.end, FourCc("pitm"), pitm) ||
        !r.Find(children, meta.end, FourCc("iprp"), iprp)) {
        return false;
    }
    const unsigned char* b = r.Field(pitm.body, 4, pitm.end);
    if (b == nullptr) {
        return false;
    }
    const std::size_t idSize = b[0] == 0 ? 2 : 4;
    b = r.Field(pitm.body + 4, idSize, pitm.end);
    if (b == nullptr) {
        return false;
    }
    const uint32_t primary = idSize == 2 ? Be16(b) : Be32(b);

    Box ipco;
    if (!r.Find(iprp.body, iprp.end, FourCc("ipco"), ipco)) {
        return false;
    }
    uint16_t indices[255];
    int count = 0;
    Box ipma;
    for (uint64_t p = iprp.body; p < iprp.end; p = ipma.end) {
        if (!r.Read(p, iprp.end, ipma)) {
            return false;
        }
        if (ipma.type == FourCc("ipma") &&
            !PropertiesOf(r, ipma, primary, indices, count, static_cast<int>(std::size(indices)))) {
            return false;
        }
    }
    if (count == 0) {
        return false;
    }
    const uint16_t last = *std::max_element(indices, indices + count);

    bool haveExtent = false;
    bool turned = false;
    Box property;
    uint32_t index = 1;
    for (uint64_t p = ipco.body; p < ipco.end && index <= last; p = property.end, ++index) {
        if (!r.Read(p, ipco.end, property)) {
            return false;
        }
        if (std::find(indices, indices + count, index) == indices + count) {
            continue;
        }
        if (property.type == FourCc("ispe") && !haveExtent) {
            b = r.Field(property.body, 12, property.end);  // version and flags, width, height
            if (b == nullptr) {
                return false;
            }
            out = {Be32(b + 4), Be32(b + 8)};
            haveExtent = true;
        } else if (property.type == FourCc("irot")) {
            b = r.Field(property.body, 1, property.end);
            if (b == nullptr) {
                return false;
            }
            turned = (b[0] & 1) != 0;  // angle in quarter turns: 1 or 3
        }
    }
    if (haveExtent && turned) {
        std::swap(out.width, out.height);
    }
    return haveExtent;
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

// ---- TIFF and DNG ----

struct ByteOrder {
    bool little = true;
    uint32_t U16(const unsigned char* p) const { return little ? Le16(p) : Be16(p); }
    uint32_t U32(const unsigned char* p) const { return little ? Le32(p) : Be32(p); }
};

struct Ifd {
    bool haveWidth = false;
    bool haveHeight = false;
    Size size;
    uint32_t subfileType = 0;  // NewSubFileType; bit 0 marks a reduced-resolution image
    uint32_t subIfdCount = 0;
    uint32_t subIfdValue = 0;  // the one offset, or where the list of offsets lies
};

constexpr uint32_t kTagNewSubfileType = 254;
constexpr uint32_t kTagImageWidth = 256;
constexpr uint32_t kTagImageLength = 257;
constexpr uint32_t kTagSubIfds = 330;
constexpr uint32_t kTypeShort = 3;
constexpr uint32_t kTypeLong = 4;
constexpr uint32_t kTypeIfd = 13;
constexpr uint32_t kMaxSubIfds = 16;

// A SHORT or LONG value held in an entry's 4-byte value field.
bool EntryNumber(const ByteOrder& order, const unsigned char* entry, uint32_t& out) {
    const uint32_t type = order.U16(entry + 2);
    if (order.U32(entry + 4) == 0 || (type != kTypeShort && type != kTypeLong)) {
        return false;
    }
    out = type == kTypeShort ? order.U16(entry + 8) : order.U32(entry + 8);
    return true;
}

bool ReadIfd(Window& w, const ByteOrder& order, uint32_t offset, Ifd& ifd) {
    const unsigned char* b = offset >= 8 ? w.At(offset, 2) : nullptr;  // not inside the header
    if (b == nullptr) {
        return false;
    }
    const uint32_t entries = order.U16(b);
    for (uint32_t i = 0; i < entries; ++i) {
        const unsigned char* e = w.At(offset + 2 + 12ull * i, 12);
        if (e == nullptr) {
            return false;
        }
        switch (order.U16(e)) {
            case kTagImageWidth:
                ifd.haveWidth = EntryNumber(order, e, ifd.size.width);
                break;
            case kTagImageLength:
                ifd.haveHeight = EntryNumber(order, e, ifd.size.height);
                break;
            case kTagNewSubfileType:
                EntryNumber(order, e, ifd.subfileType);
                break;
            case kTagSubIfds: {
                const uint32_t type = order.U16(e + 2);
                if (type == kTypeLong || type == kTypeIfd) {
                    ifd.subIfdCount = order.U32(e + 4);
                    ifd.subIfdValue = order.U32(e + 8);
                }
                break;
            }
            default:
                break;
        }
    }
    return true;
}

// The first IFD's width and length. When the first IFD holds a reduced-resolution image (the
// thumbnail at the front of a DNG), the largest full-resolution image among its SubIFDs instead;
// without one the file counts as unreadable, since the thumbnail's size is not the picture's.
bool ReadTiff(Window& w, Size& out) {
    const unsigned char* b = w.At(0, 8);
    if (b == nullptr) {
        return false;
    }
    const ByteOrder order{b[0] == 'I'};
    Ifd first;
    if (!ReadIfd(w, order, order.U32(b + 4), first)) {
        return false;
    }
    if ((first.subfileType & 1) == 0) {
        out = first.size;
        return first.haveWidth && first.haveHeight;
    }
    // All offsets first: reading an IFD may move the window off the list.
    const uint32_t subIfds = std::min(first.subIfdCount, kMaxSubIfds);
    uint32_t offsets[kMaxSubIfds] = {first.subIfdValue};
    if (subIfds > 1) {
        b = w.At(first.subIfdValue, 4 * subIfds);
        if (b == nullptr) {
            return false;
        }
        for (uint32_t i = 0; i < subIfds; ++i) {
            offsets[i] = order.U32(b + 4 * i);
        }
    }
    bool found = false;
    uint64_t largest = 0;
    for (uint32_t i = 0; i < subIfds; ++i) {
        Ifd sub;
        if (!ReadIfd(w, order, offsets[i], sub)) {
            return false;
        }
        const uint64_t area = static_cast<uint64_t>(sub.size.width) * sub.size.height;
        if (sub.subfileType == 0 && sub.haveWidth && sub.haveHeight && (!found || area > largest)) {
            out = sub.size;
            largest = area;
            found = true;
        }
    }
    return found;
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
        case kImageJpeg:
            ok = ReadJpeg(w, size);
            break;
        case kImageHeif:
        case kImageAvif:
            ok = ReadHeif(w, size);
            break;
        case kImageWebp:
            ok = ReadWebp(w, size);
            break;
        case kImageTiff:
            ok = ReadTiff(w, size);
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

void MetadataReader::ReadCaptureTime(FileFacts& facts) {
    std::optional<CaptureTime> found;
    if (MayHoldCaptureTime(facts.extensionText()) && Open(facts) != nullptr) {
        // The readers of each format come here.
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
