// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/content/iso_boxes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/clock.h"
#include "platform/fs.h"

namespace pelkano::content {

namespace {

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

}  // namespace

// Found through meta: pitm names the primary item, iprp/ipma lists its properties by their index
// in iprp/ipco.
bool ReadHeifSize(Window& w, Size& out) {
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

namespace {

// An unsigned number of size 0, 2, 4 or 8 bytes at offset within a box ending at end.
bool Number(BoxReader& r, uint64_t offset, unsigned size, uint64_t end, uint64_t& out) {
    if (size == 0) {
        out = 0;
        return true;
    }
    if (size != 2 && size != 4 && size != 8) {
        return false;
    }
    const unsigned char* b = r.Field(offset, size, end);
    if (b == nullptr) {
        return false;
    }
    out = size == 2 ? Be16(b) : size == 4 ? Be32(b) : Be64(b);
    return true;
}

// The primary item's id (0 when meta names none).
uint32_t PrimaryItem(BoxReader& r, const Box& meta) {
    Box pitm;
    if (!r.Find(meta.body + 4, meta.end, FourCc("pitm"), pitm)) {
        return 0;
    }
    const unsigned char* b = r.Field(pitm.body, 4, pitm.end);
    if (b == nullptr) {
        return 0;
    }
    const unsigned idSize = b[0] == 0 ? 2 : 4;
    uint64_t id = 0;
    return Number(r, pitm.body + 4, idSize, pitm.end, id) ? static_cast<uint32_t>(id) : 0;
}

// The ids of the Exif items that iinf lists, at most capacity of them.
int ExifItems(BoxReader& r, const Box& meta, uint32_t* ids, int capacity) {
    Box iinf;
    if (!r.Find(meta.body + 4, meta.end, FourCc("iinf"), iinf)) {
        return 0;
    }
    const unsigned char* b = r.Field(iinf.body, 4, iinf.end);
    if (b == nullptr) {
        return 0;
    }
    int count = 0;
    Box infe;
    for (uint64_t p = iinf.body + 4 + (b[0] == 0 ? 2 : 4); p < iinf.end && count < capacity;
         p = infe.end) {
        if (!r.Read(p, iinf.end, infe)) {
            break;
        }
        if (infe.type != FourCc("infe")) {
            continue;
        }
        b = r.Field(infe.body, 4, infe.end);
        if (b == nullptr || b[0] < 2) {
            continue;  // versions 0 and 1 name no item type
        }
        const unsigned idSize = b[0] == 2 ? 2 : 4;
        uint64_t id = 0;
        b = Number(r, infe.body + 4, idSize, infe.end, id)
                ? r.Field(infe.body + 4 + idSize + 2, 4, infe.end)
                : nullptr;
        if (b != nullptr && Be32(b) == FourCc("Exif")) {
            ids[count++] = static_cast<uint32_t>(id);
        }
    }
    return count;
}

// True when iref holds a content description reference (cdsc) from item to primary.
bool DescribesPrimary(BoxReader& r, const Box& meta, uint32_t item, uint32_t primary) {
    Box iref;
    if (!r.Find(meta.body + 4, meta.end, FourCc("iref"), iref)) {
        return false;
    }
    const unsigned char* b = r.Field(iref.body, 4, iref.end);
    if (b == nullptr) {
        return false;
    }
    const unsigned idSize = b[0] == 0 ? 2 : 4;
    Box ref;
    for (uint64_t p = iref.body + 4; p < iref.end; p = ref.end) {
        if (!r.Read(p, iref.end, ref)) {
            return false;
        }
        uint64_t from = 0;
        uint64_t count = 0;
        if (ref.type != FourCc("cdsc") || !Number(r, ref.body, idSize, ref.end, from) ||
            from != item || !Number(r, ref.body + idSize, 2, ref.end, count)) {
            continue;
        }
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t to = 0;
            if (!Number(r, ref.body + idSize + 2 + i * idSize, idSize, ref.end, to)) {
                break;
            }
            if (to == primary) {
                return true;
            }
        }
    }
    return false;
}

// Where the first extent of item lies in the file, from iloc (construction method 0, the file, or
// 1, meta's idat box). A length of 0 reaches the end of the file.
bool ItemExtent(BoxReader& r, const Box& meta, uint32_t item, uint64_t fileSize, uint64_t& offset,
                uint64_t& length) {
    Box iloc;
    if (!r.Find(meta.body + 4, meta.end, FourCc("iloc"), iloc)) {
        return false;
    }
    const unsigned char* b = r.Field(iloc.body, 6, iloc.end);
    if (b == nullptr || b[0] > 2) {
        return false;
    }
    const unsigned version = b[0];
    const unsigned offsetSize = b[4] >> 4;
    const unsigned lengthSize = b[4] & 15;
    const unsigned baseSize = b[5] >> 4;
    const unsigned indexSize = version >= 1 ? b[5] & 15u : 0u;
    const unsigned idSize = version < 2 ? 2 : 4;
    uint64_t items = 0;
    uint64_t p = iloc.body + 6;
    if (!Number(r, p, idSize, iloc.end, items)) {
        return false;
    }
    p += idSize;
    for (uint64_t i = 0; i < items && i < static_cast<uint64_t>(kBoxLimit); ++i) {
        uint64_t id = 0;
        uint64_t method = 0;
        uint64_t base = 0;
        uint64_t extents = 0;
        if (!Number(r, p, idSize, iloc.end, id)) {
            return false;
        }
        p += idSize;
        if (version >= 1) {
            if (!Number(r, p, 2, iloc.end, method)) {
                return false;
            }
            method &= 15;
            p += 2;
        }
        p += 2;  // data reference index
        if (!Number(r, p, baseSize, iloc.end, base) ||
            !Number(r, p + baseSize, 2, iloc.end, extents)) {
            return false;
        }
        p += baseSize + 2;
        const uint64_t each = indexSize + offsetSize + lengthSize;
        if (id != item) {
            p += extents * each;
            if (p > iloc.end) {
                return false;
            }
            continue;
        }
        uint64_t extentOffset = 0;
        if (extents == 0 || !Number(r, p + indexSize, offsetSize, iloc.end, extentOffset) ||
            !Number(r, p + indexSize + offsetSize, lengthSize, iloc.end, length)) {
            return false;
        }
        uint64_t origin = 0;
        if (method == 1) {
            Box idat;
            if (!r.Find(meta.body + 4, meta.end, FourCc("idat"), idat)) {
                return false;
            }
            origin = idat.body;
        } else if (method != 0) {
            return false;
        }
        if (base > fileSize || extentOffset > fileSize - base ||
            origin > fileSize - base - extentOffset) {
            return false;
        }
        offset = origin + base + extentOffset;
        if (length == 0 || length > fileSize - offset) {
            length = fileSize - offset;
        }
        return true;
    }
    return false;
}

// The Exif block of an Exif item: 4 bytes giving the distance from behind them to the TIFF
// header, sometimes with the "Exif\0\0" of a JPEG segment before the header.
std::optional<CaptureTime> ExifItemTime(Window& w, uint64_t offset, uint64_t length) {
    const unsigned char* b = length >= 4 ? w.At(offset, 4) : nullptr;
    if (b == nullptr) {
        return std::nullopt;
    }
    const uint64_t end = offset + length;
    uint64_t tiff = offset + 4 + Be32(b);
    if (tiff > end) {
        return std::nullopt;
    }
    b = end - tiff >= 6 ? w.At(tiff, 6) : nullptr;
    if (b != nullptr && std::memcmp(b, "Exif\0\0", 6) == 0) {
        tiff += 6;
    }
    ExifFacts exif;
    return ReadExif(w, tiff, end, exif) ? exif.time : std::nullopt;
}

std::optional<CaptureTime> HeifTime(Window& w, BoxReader& r, const Box& meta, uint64_t fileSize) {
    // Bring the whole meta box (or as much as the buffer holds) in with one read.
    if (w.At(meta.body, static_cast<std::size_t>(std::min<uint64_t>(
                            meta.end - meta.body, kProbeBufferBytes))) == nullptr) {
        return std::nullopt;
    }
    uint32_t ids[16];
    const int count = ExifItems(r, meta, ids, static_cast<int>(std::size(ids)));
    if (count == 0) {
        return std::nullopt;
    }
    const uint32_t primary = PrimaryItem(r, meta);
    uint32_t chosen = ids[0];
    for (int i = 0; i < count; ++i) {
        if (DescribesPrimary(r, meta, ids[i], primary)) {
            chosen = ids[i];
            break;
        }
    }
    uint64_t offset = 0;
    uint64_t length = 0;
    if (!ItemExtent(r, meta, chosen, fileSize, offset, length)) {
        return std::nullopt;
    }
    return ExifItemTime(w, offset, length);
}

// Canon's box of metadata in a CR3's moov: a uuid box of this user type holding CMT1 (IFD0), CMT2
// (the Exif IFD), CMT3 and CMT4, each a TIFF structure of its own.
constexpr unsigned char kCanonUuid[16] = {0x85, 0xC0, 0xB6, 0x87, 0x82, 0x0F, 0x11, 0xE0,
                                          0x81, 0x11, 0xF4, 0xCE, 0x46, 0x2B, 0x6A, 0x48};

std::optional<CaptureTime> CanonTime(Window& w, BoxReader& r, const Box& uuid) {
    Box cmt;
    std::optional<CaptureTime> fromIfd0;
    for (uint64_t p = uuid.body + 16; p < uuid.end; p = cmt.end) {
        if (!r.Read(p, uuid.end, cmt)) {
            break;
        }
        ExifFacts exif;
        if (cmt.type == FourCc("CMT2") && ReadExif(w, cmt.body, cmt.end, exif) && exif.time) {
            return exif.time;
        }
        if (cmt.type == FourCc("CMT1") && ReadExif(w, cmt.body, cmt.end, exif)) {
            fromIfd0 = exif.time;
        }
    }
    return fromIfd0;
}

constexpr std::string_view kCreationDateKey = "com.apple.quicktime.creationdate";

// The QuickTime metadata item com.apple.quicktime.creationdate of a meta box: its index among the
// keys, then the UTF-8 value of the list item of that index.
std::optional<CaptureTime> QuickTimeCreationDate(BoxReader& r, const Box& meta) {
    // QuickTime's meta is a plain box; the ISO one is a full box, with version and flags first.
    uint64_t children = meta.body;
    const unsigned char* b = r.Field(meta.body + 4, 4, meta.end);
    if (b == nullptr) {
        return std::nullopt;
    }
    if (Be32(b) != FourCc("hdlr")) {
        children += 4;
    }
    Box keys;
    Box ilst;
    if (!r.Find(children, meta.end, FourCc("keys"), keys) ||
        !r.Find(children, meta.end, FourCc("ilst"), ilst)) {
        return std::nullopt;
    }
    b = r.Field(keys.body, 8, keys.end);
    if (b == nullptr) {
        return std::nullopt;
    }
    const uint32_t entries = Be32(b + 4);
    uint32_t index = 0;
    uint64_t p = keys.body + 8;
    for (uint32_t i = 1; i <= entries && i <= static_cast<uint32_t>(kBoxLimit); ++i) {
        b = r.Field(p, 8, keys.end);
        if (b == nullptr) {
            return std::nullopt;
        }
        const uint32_t size = Be32(b);
        if (size < 8 || size > keys.end - p) {
            return std::nullopt;
        }
        if (size - 8 == kCreationDateKey.size()) {
            b = r.Field(p + 8, kCreationDateKey.size(), keys.end);
            if (b != nullptr &&
                std::memcmp(b, kCreationDateKey.data(), kCreationDateKey.size()) == 0) {
                index = i;
                break;
            }
        }
        p += size;
    }
    Box item;
    if (index == 0 || !r.Find(ilst.body, ilst.end, index, item)) {
        return std::nullopt;
    }
    Box data;
    if (!r.Find(item.body, item.end, FourCc("data"), data)) {
        return std::nullopt;
    }
    b = r.Field(data.body, 8, data.end);  // the value's type, then its locale
    if (b == nullptr || Be32(b) != 1) {   // 1: UTF-8 text
        return std::nullopt;
    }
    const std::size_t length =
        static_cast<std::size_t>(std::min<uint64_t>(data.end - data.body - 8, 64));
    b = r.Field(data.body + 8, length, data.end);
    if (b == nullptr) {
        return std::nullopt;
    }
    return ParseIsoTime(std::string_view(reinterpret_cast<const char*>(b), length));
}

// Seconds from 1904-01-01 to 1970-01-01, both UTC.
constexpr int64_t kSeconds1904To1970 = 2082844800;

std::optional<CaptureTime> MovieHeaderTime(BoxReader& r, const Box& mvhd) {
    const unsigned char* b = r.Field(mvhd.body, 4, mvhd.end);
    if (b == nullptr) {
        return std::nullopt;
    }
    uint64_t created = 0;
    if (!Number(r, mvhd.body + 4, b[0] == 1 ? 8 : 4, mvhd.end, created) || created == 0 ||
        created > static_cast<uint64_t>(INT64_MAX / 2)) {
        return std::nullopt;
    }
    platform::LocalTime local;
    if (!platform::ToLocalTime(static_cast<int64_t>(created) - kSeconds1904To1970, local)) {
        return std::nullopt;
    }
    const CaptureTime t{local.year,   local.month,           local.day, local.hour, local.minute,
                        local.second, local.utcOffsetMinutes};
    return IsValidCaptureTime(t) ? std::optional<CaptureTime>(t) : std::nullopt;
}

std::optional<CaptureTime> MovieTime(BoxReader& r, Window& w, const Box& moov) {
    Box child;
    Box mvhd;
    bool haveMvhd = false;
    for (uint64_t p = moov.body; p < moov.end; p = child.end) {
        if (!r.Read(p, moov.end, child)) {
            break;
        }
        if (child.type == FourCc("uuid")) {
            const unsigned char* b = r.Field(child.body, 16, child.end);
            if (b != nullptr && std::memcmp(b, kCanonUuid, 16) == 0) {
                return CanonTime(w, r, child);
            }
        } else if (child.type == FourCc("meta")) {
            if (std::optional<CaptureTime> t = QuickTimeCreationDate(r, child)) {
                return t;
            }
        } else if (child.type == FourCc("mvhd") && !haveMvhd) {
            mvhd = child;
            haveMvhd = true;
        }
    }
    return haveMvhd ? MovieHeaderTime(r, mvhd) : std::nullopt;
}

// The top-level uuid box of a CR3 that holds the PRVW box.
constexpr unsigned char kCanonPreviewUuid[16] = {0xEA, 0xF4, 0x2B, 0x5E, 0x1C, 0x98, 0x4B, 0x88,
                                                 0xB9, 0xFB, 0xB7, 0xDC, 0x40, 0x6E, 0x4D, 0x16};
// Where, from the start of a THMB or PRVW box's body, its JPEG may start: the fields before it
// (width, height, the JPEG's length, unknown ones) differ between the boxes and their versions.
constexpr std::size_t kPreviewFieldsBytes = 32;

bool IsUuid(BoxReader& r, const Box& box, const unsigned char (&uuid)[16]) {
    const unsigned char* b = r.Field(box.body, 16, box.end);
    return box.type == FourCc("uuid") && b != nullptr && std::memcmp(b, uuid, 16) == 0;
}

// The JPEG of a THMB or PRVW box: from the first start-of-image marker among its first bytes.
void KeepPreviewJpeg(BoxReader& r, const Box& box, TiffJpegs& out) {
    const std::size_t span =
        static_cast<std::size_t>(std::min<uint64_t>(kPreviewFieldsBytes + 3, box.end - box.body));
    const unsigned char* b = r.Field(box.body, span, box.end);
    for (std::size_t i = 0; b != nullptr && i + 3 <= span && out.count < kMaxTiffJpegs; ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) {
            out.spans[out.count++] = {box.body + i, box.end - (box.body + i)};
            return;
        }
    }
}

// Canon's metadata box: CMT1's orientation and THMB's JPEG.
void CanonBoxPreviews(Window& w, BoxReader& r, const Box& uuid, TiffJpegs& out) {
    Box child;
    for (uint64_t p = uuid.body + 16; p < uuid.end; p = child.end) {
        if (!r.Read(p, uuid.end, child)) {
            return;
        }
        ExifFacts exif;
        if (child.type == FourCc("CMT1") && ReadExif(w, child.body, child.end, exif)) {
            out.orientation = exif.orientation;
        } else if (child.type == FourCc("THMB")) {
            KeepPreviewJpeg(r, child, out);
        }
    }
}

// The PRVW box inside the preview uuid box, which keeps 8 bytes of its own before it.
void PreviewBoxPreviews(BoxReader& r, const Box& uuid, TiffJpegs& out) {
    Box child;
    for (uint64_t p = uuid.body + 16 + 8; p < uuid.end; p = child.end) {
        if (!r.Read(p, uuid.end, child)) {
            return;
        }
        if (child.type == FourCc("PRVW")) {
            KeepPreviewJpeg(r, child, out);
        }
    }
}

}  // namespace

bool ReadCr3Previews(Window& w, TiffJpegs& out) {
    uint64_t fileSize = 0;
    if (!w.FileSize(fileSize)) {
        return false;
    }
    BoxReader r(w);
    Box box;
    for (uint64_t p = 0; p < fileSize; p = box.end) {
        if (!r.Read(p, fileSize, box)) {
            return false;
        }
        if (box.type == FourCc("moov")) {
            Box child;
            for (uint64_t q = box.body; q < box.end; q = child.end) {
                if (!r.Read(q, box.end, child)) {
                    break;
                }
                if (IsUuid(r, child, kCanonUuid)) {
                    CanonBoxPreviews(w, r, child, out);
                }
            }
        } else if (IsUuid(r, box, kCanonPreviewUuid)) {
            PreviewBoxPreviews(r, box, out);
        }
    }
    return true;
}

std::optional<CaptureTime> ReadIsoCaptureTime(Window& w) {
    uint64_t fileSize = 0;
    if (!w.FileSize(fileSize)) {
        return std::nullopt;
    }
    BoxReader r(w);
    Box box;
    for (uint64_t p = 0; p < fileSize; p = box.end) {
        if (!r.Read(p, fileSize, box)) {
            return std::nullopt;
        }
        if (box.type == FourCc("meta")) {
            return HeifTime(w, r, box, fileSize);
        }
        if (box.type == FourCc("moov")) {
            return MovieTime(r, w, box);
        }
    }
    return std::nullopt;
}

}  // namespace pelkano::content
