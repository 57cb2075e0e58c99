// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/digest/content_digest.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pelkano {

// Turns the bytes of files into content digests, and digests into hexadecimal text and back.
// ContentReader reads a file into its one buffer and hands the pieces to ContentHasher, which
// needs Begin, then Feed in file order, then Finish. Each piece goes to the CRC until the leading
// bytes are covered, to the thumbnail search while that still wants the head, and to Sha256. The
// partial reads, Leading and Thumbnail, bypass the hasher but use the same CRC and thumbnail
// functions. Buffer and hasher are reused from file to file, so a reader handles one file at a
// time.
uint32_t Crc32(uint32_t crc, const void* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

struct Sha256::Context {
    EVP_MD* md = nullptr;
    EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Fetched once: an implicit fetch on every start would cost more than hashing a small file.
    context_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    context_->ctx = EVP_MD_CTX_new();
    // Leaves the object ready for Update, so the first stream needs no Begin of its own.
    Begin();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_->ctx);
    EVP_MD_free(context_->md);
}

// Restarts the same context, dropping whatever an unfinished stream had fed; it is also needed
// after Finish before the next Update.
void Sha256::Begin() {
    EVP_DigestInit_ex(context_->ctx, context_->md, nullptr);
}

void Sha256::Update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_->ctx, data, size);
}

Sha256Digest Sha256::Finish() {
    Sha256Digest out;
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, out.bytes.data(), &length);
    return out;
}

Sha256Digest Sha256::Of(const void* data, std::size_t size) {
    Sha256Digest out;
    unsigned int length = 0;
    EVP_Digest(data, size, out.bytes.data(), &length, EVP_sha256(), nullptr);
    return out;
}

namespace {

// Whether the two bytes at bytes open a JPEG (its start-of-image marker).
bool StartsLikeJpeg(const uint8_t* bytes) {
    return bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// Integers of a TIFF structure in its byte order. Callers check the bounds.
struct TiffReader {
    // Positions count from the start of the TIFF structure, not from the start of the file.
    std::span<const uint8_t> data;
    bool little = true;
    uint32_t U16(std::size_t at) const {
        return little ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1];
    }
    uint32_t U32(std::size_t at) const {
        return little ? U16(at) | (U16(at + 2) << 16) : (U16(at) << 16) | U16(at + 2);
    }
};

// Goes from the header to IFD0, steps over its entries to the link behind them, and takes the
// thumbnail's place from IFD1. Offsets are added in 64 bits, so that a 32-bit offset near its
// maximum cannot wrap round and pass a bounds check. The results are written only on success.
bool ThumbnailInTiff(std::span<const uint8_t> tiff, std::size_t& offset, std::size_t& length) {
    const uint64_t size = tiff.size();
    if (size < 8) {
        return false;
    }
    TiffReader r{tiff};
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        r.little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        r.little = false;
    } else {
        return false;
    }
    // The fixed number of a TIFF header also confirms the byte order: read the wrong way round, it
    // would be 10752.
    if (r.U16(2) != 42) {
        return false;
    }
    const uint64_t ifd0 = r.U32(4);
    if (ifd0 + 2 > size) {
        return false;
    }
    // An IFD is a 2-byte entry count, 12 bytes for each entry and the 4-byte offset of the next
    // IFD. With IFD0 at 8 and 10 entries, that offset lies at 8 + 2 + 120 = 130.
    const uint64_t next = ifd0 + 2 + 12 * uint64_t{r.U16(ifd0)};
    if (next + 4 > size) {
        return false;
    }
    const uint64_t ifd1 = r.U32(next);
    // A link of 0 means that no further IFD follows, hence no thumbnail.
    if (ifd1 == 0 || ifd1 + 2 > size) {
        return false;
    }
    const uint32_t entries = r.U16(ifd1);
    uint64_t start = 0;
    uint64_t count = 0;
    bool haveStart = false;
    bool haveCount = false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t e = ifd1 + 2 + 12 * uint64_t{i};
        if (e + 12 > size) {
            return false;
        }
        const uint32_t tag = r.U16(e);
        const uint32_t type = r.U16(e + 2);
        uint64_t value = 0;
        if (type == 4) {  // LONG
            value = r.U32(e + 8);
        } else if (type == 3) {  // SHORT
            // A SHORT fills the first two bytes of the 4-byte value field in either byte order;
            // read as a LONG in a big-endian file, it would come out 65536 times too large.
            value = r.U16(e + 8);
        } else {
            continue;
        }
        if (tag == 0x0201) {  // JPEGInterchangeFormat
            start = value;
            haveStart = true;
        } else if (tag == 0x0202) {  // JPEGInterchangeFormatLength
            count = value;
            haveCount = true;
        }
    }
    // start is checked before the subtraction, which would otherwise wrap round. With a size of
    // 1000 and a start of 900, count may be at most 100.
    if (!haveStart || !haveCount || count == 0 || start > size || count > size - start) {
        return false;
    }
    offset = static_cast<std::size_t>(start);
    length = static_cast<std::size_t>(count);
    return true;
}

}  // namespace

bool FindExifThumbnail(std::span<const uint8_t> head, std::size_t& offset, std::size_t& length) {
    const std::size_t size = head.size();
    if (size < 4 || !StartsLikeJpeg(head.data())) {
        return false;
    }
    std::size_t pos = 2;
    // A step needs four bytes: the marker and the length behind it.
    while (pos + 4 <= size) {
        if (head[pos] != 0xFF) {
            return false;
        }
        const uint8_t marker = head[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
            pos += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {  // image data or the end: no Exif before it
            return false;
        }
        // The length is big-endian and counts its own two bytes but not the marker. A segment at 2
        // with length 16 therefore ends at 2 + 2 + 16 = 20, and a length below 2 is malformed.
        const std::size_t segmentLength = (std::size_t{head[pos + 2]} << 8) | head[pos + 3];
        if (segmentLength < 2) {
            return false;
        }
        const std::size_t payload = pos + 4;
        const std::size_t end = pos + 2 + segmentLength;
        static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
        // APP1 segments also carry other data, such as XMP, so the signature decides; one without
        // it is stepped over like any other segment.
        if (marker == 0xE1 && segmentLength >= 2 + sizeof kExif && payload + sizeof kExif <= size &&
            std::memcmp(&head[payload], kExif, sizeof kExif) == 0) {
            if (end > size) {
                return false;
            }
            const std::size_t tiff = payload + sizeof kExif;
            // The TIFF part is cut off at the end of its segment, which keeps the thumbnail inside
            // it. An Exif segment without a usable thumbnail ends the search; later segments are
            // not tried.
            if (!ThumbnailInTiff(head.subspan(tiff, end - tiff), offset, length)) {
                return false;
            }
            // From an offset within the TIFF part to one within head: for a segment at 2 the TIFF
            // part starts at 12, so 500 becomes 512.
            offset += tiff;
            return true;
        }
        pos = end;
    }
    return false;
}

// Resets everything an earlier file left behind, since Discard clears only begun_.
void ContentHasher::Begin() {
    sha_.Begin();
    crc_ = 0;
    size_ = 0;
    begun_ = true;
    keepHead_ = true;
    head_.clear();
    hasThumbnail_ = false;
    thumbnail_ = {};
}

void ContentHasher::Feed(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Only the part of a piece within the leading bytes counts: after 60 KiB, a piece of 10 KiB
    // adds its first 4 KiB. size_ must still be the count before this piece, so it is raised last.
    if (size_ < kLeadingBytes) {
        crc_ = Crc32(crc_, bytes, std::min<uint64_t>(size, kLeadingBytes - size_));
    }
    if (keepHead_) {
        KeepHead(bytes, size);
    }
    sha_.Update(bytes, size);
    size_ += size;
}

void ContentHasher::KeepHead(const uint8_t* bytes, std::size_t size) {
    if (head_.empty() && size >= 2 && !StartsLikeJpeg(bytes)) {
        keepHead_ = false;  // not a JPEG: no thumbnail to look for
        return;
    }
    if (head_.empty() && size >= kThumbnailWindow) {
        // The whole window in one piece, as a copy usually feeds it: searched where it lies.
        LookForThumbnail({bytes, kThumbnailWindow});
        keepHead_ = false;
        return;
    }
    const std::size_t take = std::min(size, kThumbnailWindow - head_.size());
    head_.insert(head_.end(), bytes, bytes + take);
    // Catches a file whose first piece was a single byte, too short for the test at the top.
    if (head_.size() >= 2 && !StartsLikeJpeg(head_.data())) {
        keepHead_ = false;
        head_.clear();
    } else if (head_.size() == kThumbnailWindow) {
        LookForThumbnail(head_);
        keepHead_ = false;
        head_.clear();
    }
}

void ContentHasher::LookForThumbnail(std::span<const uint8_t> head) {
    std::size_t offset = 0;
    std::size_t length = 0;
    if (FindExifThumbnail(head, offset, length)) {
        hasThumbnail_ = true;
        thumbnail_ = Sha256::Of(head.data() + offset, length);
    }
}

ContentDigest ContentHasher::Finish() {
    // keepHead_ still set means the input ended before the window was full and before the bytes
    // were ruled out as a JPEG.
    if (keepHead_ && !head_.empty()) {
        LookForThumbnail(head_);  // a file shorter than the window
    }
    ContentDigest out;
    out.size = size_;
    out.leadingCrc = crc_;
    out.sha256 = sha_.Finish();
    out.hasThumbnail = hasThumbnail_;
    out.thumbnail = thumbnail_;
    head_.clear();
    begun_ = false;
    return out;
}

// Not zeroed: only the bytes a read filled are ever looked at, and a megabyte of zeros would cost
// more than reading a small file.
ContentReader::ContentReader() : buffer_(std::make_unique_for_overwrite<uint8_t[]>(kBufferBytes)) {}

// Writes out only after the last read succeeded, so an error leaves it as it was.
std::error_code ContentReader::Full(int dirFd, const char* name, ContentDigest& out) {
    platform::InputFile file;
    if (auto ec = file.Open(dirFd, name)) {
        return ec;
    }
    hasher_.Begin();
    for (;;) {
        std::size_t got = 0;
        if (auto ec = file.Read(buffer_.get(), kBufferBytes, got)) {
            hasher_.Discard();
            return ec;
        }
        if (got > 0) {
            hasher_.Feed(buffer_.get(), got);
        }
        // A read that does not fill the buffer is taken as the end. A file of exactly 1 MiB needs
        // a second read, which gets 0 bytes.
        if (got < kBufferBytes) {
            break;
        }
    }
    out = hasher_.Finish();
    return {};
}

std::error_code ContentReader::Leading(int dirFd, const char* name, uint64_t& size, uint32_t& crc) {
    platform::InputFile file;
    if (auto ec = file.Open(dirFd, name)) {
        return ec;
    }
    std::size_t got = 0;
    if (auto ec = file.Read(buffer_.get(), kLeadingBytes, got)) {
        return ec;
    }
    size = file.size();
    // A file shorter than the leading part gives the CRC of all its bytes.
    crc = Crc32(0, buffer_.get(), got);
    return {};
}

std::error_code ContentReader::Thumbnail(int dirFd, const char* name, bool& has,
                                         Sha256Digest& thumbnail) {
    has = false;
    platform::InputFile file;
    if (auto ec = file.Open(dirFd, name)) {
        return ec;
    }
    std::size_t got = 0;
    if (auto ec = file.Read(buffer_.get(), 2, got)) {
        return ec;
    }
    if (got < 2 || !StartsLikeJpeg(buffer_.get())) {
        return {};  // not a JPEG: read no further
    }
    std::size_t rest = 0;
    // Read in behind the first two bytes, so that the buffer holds the file from its start and
    // offsets count from there. Together they are at most kThumbnailWindow bytes, as much as
    // ContentHasher searches.
    if (auto ec = file.Read(buffer_.get() + 2, kThumbnailWindow - 2, rest)) {
        return ec;
    }
    std::size_t offset = 0;
    std::size_t length = 0;
    if (FindExifThumbnail(std::span<const uint8_t>(buffer_.get(), got + rest), offset, length)) {
        has = true;
        thumbnail = Sha256::Of(buffer_.get() + offset, length);
    }
    return {};
}

std::string ToHex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(64, '0');
    for (std::size_t i = 0; i < 32; ++i) {
        // The high half comes first: 0x3F becomes "3f".
        out[2 * i] = kDigits[digest.bytes[i] >> 4];
        out[2 * i + 1] = kDigits[digest.bytes[i] & 15];
    }
    return out;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// The bytes of x that lie in [low, high], as their high bit; every byte of x must be below 0x80.
uint64_t BytesInRange(uint64_t x, uint8_t low, uint8_t high) {
    // For '0' to '9' the sums add 0x46 and 0x50: '5' (0x35) gives 0x7B and 0x85, so only the
    // second has its high bit and the byte is in range, while ':' (0x3A) reaches 0x80 in the
    // first. No sum exceeds 0xFF, so no byte carries into the next.
    const uint64_t above = x + (0x7F - high) * kOnes;   // high bit set where the byte > high
    const uint64_t atLeast = x + (0x80 - low) * kOnes;  // high bit set where the byte >= low
    return ~above & atLeast & kHighBits;
}

// Eight hexadecimal digits (either case) to four bytes; false when any is not a digit.
bool EightHexDigits(const char* text, uint8_t* out) {
    uint64_t x;
    // Copied because text may be unaligned. The steps below rely on a little-endian processor,
    // where the first character is the lowest byte.
    std::memcpy(&x, text, sizeof x);
    if ((x & kHighBits) != 0) {
        return false;
    }
    const uint64_t digits = BytesInRange(x, '0', '9');
    // Setting bit 0x20 turns 'A'-'F' into 'a'-'f', so one range covers both cases.
    const uint64_t letters = BytesInRange(x | 0x20 * kOnes, 'a', 'f');
    if ((digits | letters) != kHighBits) {
        return false;
    }
    // '0'-'9' have 0-9 in their low half, 'a'-'f' and 'A'-'F' 1-6.
    const uint64_t values = (x & 0x0F * kOnes) + (letters >> 7) * 9;
    // The first character of each pair is the high half of its byte.
    uint64_t pairs =
        ((values & 0x00FF00FF00FF00FFULL) << 4) | ((values >> 8) & 0x00FF00FF00FF00FFULL);
    // Each 16-bit group holds one finished byte in its low half: "1f" has given 0x001F. This step
    // and the next close the gaps until the four bytes lie side by side, the first one lowest.
    pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFULL;
    pairs = (pairs | (pairs >> 16)) & 0xFFFFFFFFULL;
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(pairs >> (8 * i));
    }
    return true;
}

}  // namespace

bool FromHex(std::string_view text, uint32_t& out) {
    uint8_t bytes[4];
    // The length is checked first, because EightHexDigits reads eight characters whatever the view
    // holds.
    if (text.size() != 8 || !EightHexDigits(text.data(), bytes)) {
        return false;
    }
    // "0000012c" gives the bytes 00 00 01 2C and so the value 300.
    out = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    return true;
}

bool FromHex(std::string_view text, Sha256Digest& out) {
    if (text.size() != 64) {
        return false;
    }
    for (std::size_t i = 0; i < 8; ++i) {
        // Eight characters make four bytes, so group i fills bytes 4i to 4i + 3. A bad digit in a
        // later group leaves the earlier ones already written to out.
        if (!EightHexDigits(text.data() + 8 * i, out.bytes.data() + 4 * i)) {
            return false;
        }
    }
    return true;
}

}  // namespace pelkano
