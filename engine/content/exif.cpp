// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/content/exif.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace pelkano::content {

namespace {

// Header sets this from the first header byte, and the multi-byte numbers of the structure are
// read through it, so Header has to succeed before any IFD is read.
struct ByteOrder {
    bool little = true;
    uint32_t U16(const unsigned char* p) const { return little ? Le16(p) : Be16(p); }
    uint32_t U32(const unsigned char* p) const { return little ? Le32(p) : Be32(p); }
};

constexpr uint32_t kTagNewSubfileType = 254;
constexpr uint32_t kTagImageWidth = 256;
constexpr uint32_t kTagImageLength = 257;
constexpr uint32_t kTagOrientation = 274;
constexpr uint32_t kTagDateTime = 306;
constexpr uint32_t kTagCompression = 259;
constexpr uint32_t kTagStripOffsets = 273;
constexpr uint32_t kTagStripByteCounts = 279;
constexpr uint32_t kTagSubIfds = 330;
constexpr uint32_t kTagJpegInterchangeFormat = 513;
constexpr uint32_t kTagJpegInterchangeFormatLength = 514;
constexpr uint32_t kTagExifIfd = 34665;
constexpr uint32_t kTagDateTimeOriginal = 36867;
constexpr uint32_t kTagDateTimeDigitized = 36868;
constexpr uint32_t kTagOffsetTime = 36880;
constexpr uint32_t kTagOffsetTimeOriginal = 36881;
constexpr uint32_t kTagOffsetTimeDigitized = 36882;
constexpr uint32_t kTypeAscii = 2;
constexpr uint32_t kTypeShort = 3;
constexpr uint32_t kTypeLong = 4;
// An offset to an IFD, stored like a LONG. It is accepted beside LONG for the SubIFD and Exif
// pointers only; EntryNumber refuses it.
constexpr uint32_t kTypeIfd = 13;
// This also sizes the fixed arrays that take SubIFD offsets, so a count from the file must be cut
// to it before they are filled.
constexpr uint32_t kMaxSubIfds = 16;

// An ASCII entry: its count and its 4-byte value field (the text itself when it fits, else where
// the text lies, from the structure's header).
struct TextTag {
    bool present = false;
    // As the file states it, with no bound yet; Text cuts it to its buffer.
    uint32_t count = 0;
    unsigned char field[4] = {};
};

// The date tags, in the order they are preferred, each with its offset tag.
enum DateSlot { kOriginal, kDigitized, kModified, kDateSlots };

// The values are kept as the file gives them and judged later by the callers. ReadIfd sets only
// what it finds, so it needs a fresh Ifd, in which 0 or false then stands for a tag that is
// missing or of the wrong type.
struct Ifd {
    bool haveWidth = false;
    bool haveHeight = false;
    Size size;
    uint32_t subfileType = 0;  // NewSubFileType; bit 0 marks a reduced-resolution image
    uint32_t subIfdCount = 0;
    uint32_t subIfdValue = 0;  // the one offset, or where the list of offsets lies
    uint32_t orientation = 0;
    uint32_t exifIfd = 0;
    uint32_t next = 0;  // the IFD chained after this one, 0 for none
    // A JPEG stream of its own (JPEGInterchangeFormat), or one JPEG-compressed strip.
    uint32_t jpegOffset = 0;
    uint32_t jpegLength = 0;
    uint32_t compression = 0;
    // Taken from the entry's count whatever its type. With more than one LONG offset, stripOffset
    // holds the place of the list and not of a strip, so JpegSpanOf uses it only when this is 1.
    uint32_t stripCount = 0;
    uint32_t stripOffset = 0;
    uint32_t stripBytes = 0;
    TextTag dates[kDateSlots];
    // Paired with dates by index: the offset in a slot belongs to the date in the same slot.
    TextTag offsets[kDateSlots];
};

// A SHORT or LONG value held in an entry's 4-byte value field.
bool EntryNumber(const ByteOrder& order, const unsigned char* entry, uint32_t& out) {
    // An entry is 12 bytes: tag at 0, type at 2, count at 4, value field at 8. On failure out
    // keeps what it held.
    const uint32_t type = order.U16(entry + 2);
    if (order.U32(entry + 4) == 0 || (type != kTypeShort && type != kTypeLong)) {
        return false;
    }
    // A SHORT fills the first two bytes of the field in either byte order. In a big-endian file
    // the bytes 00 06 00 00 are 6 as a SHORT, but would read as 393216 as a LONG.
    out = type == kTypeShort ? order.U16(entry + 8) : order.U32(entry + 8);
    return true;
}

void KeepText(const ByteOrder& order, const unsigned char* entry, TextTag& tag) {
    if (tag.present || order.U16(entry + 2) != kTypeAscii) {
        return;  // the first one stands
    }
    tag.present = true;
    tag.count = order.U32(entry + 4);
    // Copied, since the entry lies in the window and a later read may move it. Whether these bytes
    // are text or an offset is left for Text to decide from the count.
    std::copy(entry + 8, entry + 12, tag.field);
}

// The IFD at offset (from base), which must lie behind the 8-byte header and within end.
bool ReadIfd(Window& w, const ByteOrder& order, uint64_t base, uint64_t end, uint32_t offset,
             Ifd& ifd) {
    // Added in 64 bits, so a large 32-bit offset cannot wrap round to a small position.
    const uint64_t at = base + offset;
    // The test of at against end comes first because the subtraction is unsigned and would wrap.
    // An offset of 0, which means no IFD, fails here as well.
    if (offset < 8 || at > end || end - at < 2) {
        return false;
    }
    const unsigned char* b = w.At(at, 2);
    if (b == nullptr) {
        return false;
    }
    const uint32_t entries = order.U16(b);
    // The whole table must fit before any entry is read. With 50 bytes behind the entry count, 50
    // / 12 gives 4, so a count of 5 is refused.
    if (entries > kMaxIfdEntries || (end - at - 2) / 12 < entries) {
        return false;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        // Asked for afresh for each entry, as the window need not hold the whole table at once.
        const unsigned char* e = w.At(at + 2 + 12ull * i, 12);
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
            case kTagOrientation:
                EntryNumber(order, e, ifd.orientation);
                break;
            case kTagCompression:
                EntryNumber(order, e, ifd.compression);
                break;
            case kTagStripOffsets:
                ifd.stripCount = order.U32(e + 4);
                EntryNumber(order, e, ifd.stripOffset);
                break;
            case kTagStripByteCounts:
                EntryNumber(order, e, ifd.stripBytes);
                break;
            case kTagJpegInterchangeFormat:
                EntryNumber(order, e, ifd.jpegOffset);
                break;
            case kTagJpegInterchangeFormatLength:
                EntryNumber(order, e, ifd.jpegLength);
                break;
            case kTagSubIfds: {
                const uint32_t type = order.U16(e + 2);
                // With another type the count stays 0, and the IFD is treated as having no
                // SubIFDs.
                if (type == kTypeLong || type == kTypeIfd) {
                    ifd.subIfdCount = order.U32(e + 4);
                    ifd.subIfdValue = order.U32(e + 8);
                }
                break;
            }
            case kTagExifIfd: {
                const uint32_t type = order.U16(e + 2);
                if (type == kTypeLong || type == kTypeIfd) {
                    ifd.exifIfd = order.U32(e + 8);
                }
                break;
            }
            case kTagDateTimeOriginal:
                KeepText(order, e, ifd.dates[kOriginal]);
                break;
            case kTagDateTimeDigitized:
                KeepText(order, e, ifd.dates[kDigitized]);
                break;
            case kTagDateTime:
                KeepText(order, e, ifd.dates[kModified]);
                break;
            case kTagOffsetTimeOriginal:
                KeepText(order, e, ifd.offsets[kOriginal]);
                break;
            case kTagOffsetTimeDigitized:
                KeepText(order, e, ifd.offsets[kDigitized]);
                break;
            case kTagOffsetTime:
                KeepText(order, e, ifd.offsets[kModified]);
                break;
            default:
                break;
        }
    }
    // The check on entries above guarantees that this is not past end, so the subtraction below
    // cannot wrap.
    const uint64_t nextAt = at + 2 + 12ull * entries;
    const unsigned char* n = end - nextAt >= 4 ? w.At(nextAt, 4) : nullptr;
    // A table that ends the structure without a next field is still good: it just ends the chain.
    ifd.next = n != nullptr ? order.U32(n) : 0;
    return true;
}

// The text of an ASCII entry, at most 32 bytes of it (dates are 20, offsets 7), up to its first
// zero byte. Empty when it cannot be read.
std::string_view Text(Window& w, const ByteOrder& order, uint64_t base, uint64_t end,
                      const TextTag& tag, char (&out)[32]) {
    const std::size_t count = std::min<std::size_t>(tag.count, sizeof out);
    const unsigned char* b = nullptr;
    // Up to 4 bytes sit in the entry itself: "Z" with its zero byte has a count of 2. "+09:00"
    // with its zero byte has 7 and lies elsewhere, at an offset counted from base.
    if (tag.count <= 4) {
        b = tag.field;
    } else {
        const uint64_t at = base + order.U32(tag.field);
        b = at <= end && end - at >= count ? w.At(at, count) : nullptr;
    }
    if (b == nullptr) {
        return {};
    }
    // The view returned points into out, not into the window, so it outlives later reads but not
    // the next use of the same buffer.
    std::copy(b, b + count, out);
    const auto* zero = std::find(out, out + count, '\0');
    return std::string_view(out, static_cast<std::size_t>(zero - out));
}

// Fills only the empty slots of into. Dates and offsets are filled separately because a pair may
// be split: DateTime belongs in IFD0, while its OffsetTime belongs in the Exif IFD.
void Merge(Ifd& into, const Ifd& from) {
    for (int s = 0; s < kDateSlots; ++s) {
        if (!into.dates[s].present) {
            into.dates[s] = from.dates[s];
        }
        if (!into.offsets[s].present) {
            into.offsets[s] = from.offsets[s];
        }
    }
}

// The first date slot that holds a valid time, with its offset when that can be read.
std::optional<CaptureTime> TimeOf(Window& w, const ByteOrder& order, uint64_t base, uint64_t end,
                                  const Ifd& tags) {
    for (int s = 0; s < kDateSlots; ++s) {
        if (!tags.dates[s].present) {
            continue;
        }
        char text[32];
        std::optional<CaptureTime> t =
            ParseExifTime(Text(w, order, base, end, tags.dates[s], text));
        // A tag that is present but names no real time, such as zeros from a clock never set,
        // gives way to the next slot.
        if (!t) {
            continue;
        }
        if (tags.offsets[s].present) {
            // The buffer can be used again because the date is already parsed. An offset that
            // cannot be parsed leaves the time without one rather than rejecting it.
            t->utcOffsetMinutes = ParseUtcOffset(Text(w, order, base, end, tags.offsets[s], text));
        }
        return t;
    }
    return std::nullopt;
}

bool Header(Window& w, uint64_t base, uint64_t end, ByteOrder& order, uint32_t& ifd0) {
    const unsigned char* b = base <= end && end - base >= 8 ? w.At(base, 8) : nullptr;
    if (b == nullptr || !IsTiffHeader(b, 8)) {
        return false;
    }
    // One byte is enough: IsTiffHeader has accepted the header, and its signatures start with
    // either "II" or "MM".
    order.little = b[0] == 'I';
    // Not checked here; ReadIfd tests it against the header and end.
    ifd0 = order.U32(b + 4);
    return true;
}

// IFD0's facts and the Exif IFD's dates merged into tags.
bool ReadIfd0AndExif(Window& w, const ByteOrder& order, uint64_t base, uint64_t end, uint32_t ifd0,
                     Ifd& tags) {
    if (!ReadIfd(w, order, base, end, ifd0, tags)) {
        return false;
    }
    Ifd exif;
    // Read into an Ifd of its own, so an Exif IFD that breaks off halfway adds nothing and IFD0's
    // dates stand alone. That is not a failure.
    if (tags.exifIfd != 0 && ReadIfd(w, order, base, end, tags.exifIfd, exif)) {
        Ifd merged = exif;  // the Exif IFD's own dates first: DateTimeOriginal lives there
        Merge(merged, tags);
        // Only dates and offsets are taken over; size, orientation and SubIFDs remain those of
        // IFD0.
        for (int s = 0; s < kDateSlots; ++s) {
            tags.dates[s] = merged.dates[s];
            tags.offsets[s] = merged.offsets[s];
        }
    }
    return true;
}

// IFDs visited for their JPEG streams in one TIFF structure, and IFDs followed along one chain.
constexpr int kMaxJpegIfds = 32;
// IFD0 counts as the first, so at most 7 more are followed.
constexpr int kMaxChainedIfds = 8;

// kNone is the ordinary case of an IFD without a usable JPEG stream; kOutside means one is named
// but does not fit in the structure.
enum class SpanOf { kNone, kFound, kOutside };

// The JPEG stream an IFD names, made absolute.
SpanOf JpegSpanOf(const Ifd& ifd, uint64_t base, uint64_t end, JpegSpan& out) {
    uint64_t offset = 0;
    uint64_t length = 0;
    if (ifd.jpegOffset != 0 && ifd.jpegLength != 0) {
        offset = ifd.jpegOffset;
        length = ifd.jpegLength;
    } else if ((ifd.compression == 6 || ifd.compression == 7) && ifd.stripCount == 1 &&
               ifd.stripOffset != 0 && ifd.stripBytes != 0) {
        offset = ifd.stripOffset;
        length = ifd.stripBytes;
    } else {
        return SpanOf::kNone;
    }
    // Compared by subtraction so that no sum can overflow; Header has made sure that end is not
    // before base. With 1000 bytes from base to end, offset 900 allows a length of 100, and 101 is
    // outside.
    if (offset > end - base || length > end - base - offset) {
        return SpanOf::kOutside;
    }
    out = {base + offset, length};
    return SpanOf::kFound;
}

// IFD0's SubIFDs, at most kMaxSubIfds of them, appended to queue.
void QueueSubIfds(Window& w, const ByteOrder& order, uint64_t base, uint64_t end, const Ifd& ifd,
                  uint32_t* queue, int& queued) {
    const uint32_t count = std::min(ifd.subIfdCount, kMaxSubIfds);
    // A single offset fits in the value field, so subIfdValue is the SubIFD's own place. With
    // more, it is the place of a list of 4-byte offsets.
    if (count == 1) {
        queue[queued++] = ifd.subIfdValue;
        return;
    }
    const uint64_t at = base + ifd.subIfdValue;
    const unsigned char* b =
        count > 1 && at <= end && end - at >= 4 * count ? w.At(at, 4 * count) : nullptr;
    for (uint32_t i = 0; b != nullptr && i < count; ++i) {
        // The whole list is copied in one go, before reading a SubIFD can move the window away
        // from it.
        queue[queued++] = order.U32(b + 4 * i);
    }
}

}  // namespace

// Works through a queue of IFD offsets: IFD0 first, then its SubIFDs, then chained IFDs as their
// predecessors are read. Each IFD gives at most one span. A later IFD that is broken is skipped
// and only turns the result false.
bool ReadTiffJpegs(Window& w, uint64_t base, uint64_t end, TiffJpegs& out) {
    ByteOrder order;
    uint32_t ifd0 = 0;
    if (!Header(w, base, end, order, ifd0)) {
        return false;
    }
    // IFD0 and 16 SubIFDs take at most 17 of the 24 places, which leaves 7 for chained IFDs.
    uint32_t queue[kMaxChainedIfds + kMaxSubIfds] = {ifd0};
    int queued = 1;
    bool whole = true;
    for (int i = 0, chained = 1; i < queued && i < kMaxJpegIfds; ++i) {
        Ifd ifd;
        if (!ReadIfd(w, order, base, end, queue[i], ifd)) {
            if (i == 0) {
                return false;
            }
            whole = false;
            continue;
        }
        if (i == 0) {
            out.orientation = ifd.orientation;
            QueueSubIfds(w, order, base, end, ifd, queue, queued);
        }
        JpegSpan span;
        const SpanOf named = JpegSpanOf(ifd, base, end, span);
        whole = whole && named != SpanOf::kOutside;
        // Spans beyond kMaxTiffJpegs are dropped without making the result false.
        if (out.count < kMaxTiffJpegs && named == SpanOf::kFound) {
            out.spans[out.count++] = span;
        }
        // Looks through everything queued so far, visited or not, so a chain that points back, say
        // from IFD1 to IFD0, ends instead of going round.
        const bool seen = std::find(queue, queue + queued, ifd.next) != queue + queued;
        if (ifd.next != 0 && !seen && chained < kMaxChainedIfds &&
            queued < static_cast<int>(std::size(queue))) {
            queue[queued++] = ifd.next;
            ++chained;
        }
    }
    return whole;
}

bool IsTiffHeader(const unsigned char* b, std::size_t count) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes: "MM\0*"sv has 4 characters, where a plain C string would
    // end after "MM".
    return StartsWith(b, count, "II*\0"sv) || StartsWith(b, count, "MM\0*"sv) ||
           StartsWith(b, count, "IIRO"sv) || StartsWith(b, count, "IIRS"sv) ||
           StartsWith(b, count, "MMOR"sv) || StartsWith(b, count, "IIU\0"sv);
}

bool ReadExif(Window& w, uint64_t base, uint64_t end, ExifFacts& out) {
    ByteOrder order;
    uint32_t ifd0 = 0;
    Ifd tags;
    if (!Header(w, base, end, order, ifd0) || !ReadIfd0AndExif(w, order, base, end, ifd0, tags)) {
        return false;
    }
    // Stored as the file has it, without a range check; turned() is false for numbers outside 5 to
    // 8.
    out.orientation = tags.orientation;
    out.time = TimeOf(w, order, base, end, tags);
    return true;
}

// The size: the first IFD's width and length. When the first IFD holds a reduced-resolution image
// (the thumbnail at the front of a DNG), the largest full-resolution image among its SubIFDs
// instead; without one the size is unknown, since the thumbnail's size is not the picture's.
bool ReadTiffFile(Window& w, uint64_t fileSize, bool wantSize, TiffFileFacts& out) {
    ByteOrder order;
    uint32_t ifd0 = 0;
    Ifd first;
    if (!Header(w, 0, fileSize, order, ifd0) ||
        !ReadIfd0AndExif(w, order, 0, fileSize, ifd0, first)) {
        return false;
    }
    out.exif.orientation = first.orientation;
    out.exif.time = TimeOf(w, order, 0, fileSize, first);
    // The size may need further IFDs to be read, so a caller that wants only the Exif facts stops
    // here.
    if (!wantSize) {
        return true;
    }
    if ((first.subfileType & 1) == 0) {
        out.size = first.size;
        out.haveSize = first.haveWidth && first.haveHeight;
    } else {
        // All offsets first: reading an IFD may move the window off the list.
        const uint32_t subIfds = std::min(first.subIfdCount, kMaxSubIfds);
        // Right as it stands for a single SubIFD, whose offset is the value itself; a longer list
        // overwrites it below.
        uint32_t offsets[kMaxSubIfds] = {first.subIfdValue};
        if (subIfds > 1) {
            const unsigned char* b =
                first.subIfdValue <= fileSize && fileSize - first.subIfdValue >= 4 * subIfds
                    ? w.At(first.subIfdValue, 4 * subIfds)
                    : nullptr;
            // The Exif facts are already in out, so this is still a success, only with the size
            // unknown.
            if (b == nullptr) {
                return true;
            }
            for (uint32_t i = 0; i < subIfds; ++i) {
                offsets[i] = order.U32(b + 4 * i);
            }
        }
        uint64_t largest = 0;
        for (uint32_t i = 0; i < subIfds; ++i) {
            Ifd sub;
            if (!ReadIfd(w, order, 0, fileSize, offsets[i], sub)) {
                // The SubIFD that cannot be read might be the largest, so a size found before it
                // is withdrawn too.
                out.haveSize = false;
                return true;
            }
            // Multiplied in 64 bits: 70000 x 70000 is 4.9 billion, more than 32 bits hold.
            const uint64_t area = static_cast<uint64_t>(sub.size.width) * sub.size.height;
            // Only type 0 counts as full resolution, so reduced images and other special kinds are
            // passed over. Of two equal areas the first stays.
            if (sub.subfileType == 0 && sub.haveWidth && sub.haveHeight &&
                (!out.haveSize || area > largest)) {
                out.size = sub.size;
                largest = area;
                out.haveSize = true;
            }
        }
    }
    // Swapped last, once the picture is chosen: 6000 x 4000 with orientation 6 is given as 4000 x
    // 6000. The orientation is the first IFD's, even when the size comes from a SubIFD.
    if (out.haveSize && out.exif.turned()) {
        std::swap(out.size.width, out.size.height);
    }
    return true;
}

}  // namespace pelkano::content
