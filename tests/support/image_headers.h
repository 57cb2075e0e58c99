// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-made image files for the probe and rule tests: just the bytes a header reader looks at.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys_calls.h"

namespace pelkano::testing {

inline void PutLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}
inline void PutBe(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

inline std::string GifHeader(uint32_t width, uint32_t height) {
    std::string s = "GIF89a";
    PutLe(s, width, 2);
    PutLe(s, height, 2);
    s += std::string("\xF7\x00\x00", 3);
    return s;
}

// A file header and the 40-byte information header (or the 12-byte core header), no pixels.
inline std::string BmpHeader(uint32_t width, int32_t height, bool core = false) {
    std::string s = "BM";
    PutLe(s, 0, 4);  // file size, not read
    PutLe(s, 0, 4);
    PutLe(s, core ? 26 : 54, 4);
    PutLe(s, core ? 12 : 40, 4);
    PutLe(s, width, core ? 2 : 4);
    PutLe(s, static_cast<uint32_t>(height), core ? 2 : 4);
    PutLe(s, 1, 2);   // planes
    PutLe(s, 24, 2);  // bits per pixel
    if (!core) {
        s += std::string(24, '\0');
    }
    return s;
}

inline std::string PngHeader(uint32_t width, uint32_t height) {
    std::string s = "\x89PNG\r\n\x1A\n";
    PutBe(s, 13, 4);
    s += "IHDR";
    PutBe(s, width, 4);
    PutBe(s, height, 4);
    s += std::string("\x08\x02\x00\x00\x00", 5);
    return s;
}

// A marker segment: FF, the marker, the length (which counts itself), then filler bytes.
inline std::string JpegSegment(unsigned char marker, uint32_t length) {
    std::string s = {'\xFF', static_cast<char>(marker)};
    PutBe(s, length, 2);
    s += std::string(length >= 2 ? length - 2 : 0, '\x5A');
    return s;
}

// A frame header with the given start-of-frame marker (C0 baseline, C2 progressive).
inline std::string JpegFrame(uint32_t width, uint32_t height, unsigned char marker = 0xC0) {
    std::string s = {'\xFF', static_cast<char>(marker)};
    PutBe(s, 17, 2);
    s.push_back(8);
    PutBe(s, height, 2);
    PutBe(s, width, 2);
    s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return s;
}

inline const std::string kJpegStart("\xFF\xD8", 2);

// A JPEG with an APP0 segment and then frame (and a little scan data behind it).
inline std::string JpegFile(uint32_t width, uint32_t height, unsigned char marker = 0xC0) {
    return kJpegStart + JpegSegment(0xE0, 16) + JpegFrame(width, height, marker) +
           JpegSegment(0xDA, 12) + std::string(64, '\x11');
}

// A JPEG whose frame header follows an APP0 segment and an Exif APP1 segment of exifBytes bytes
// (at most 65 533, what one segment holds).
inline std::string ExifJpeg(uint32_t width, uint32_t height, uint32_t exifBytes,
                            unsigned char marker = 0xC0) {
    return kJpegStart + JpegSegment(0xE0, 16) + JpegSegment(0xE1, exifBytes + 2) +
           JpegFrame(width, height, marker) + JpegSegment(0xDA, 12) + std::string(64, '\x11');
}

// ---- ISO base media file format (HEIF, HEIC, AVIF) ----

inline std::string IsoBox(const std::string& type, const std::string& payload) {
    std::string s;
    PutBe(s, static_cast<uint32_t>(8 + payload.size()), 4);
    return s + type + payload;
}
inline std::string IsoFullBox(const std::string& type, uint32_t version, uint32_t flags,
                              const std::string& payload) {
    std::string s;
    PutBe(s, (version << 24) | flags, 4);
    return IsoBox(type, s + payload);
}

struct HeifOptions {
    std::string brand = "heic";  // the major brand
    int rotation = -1;           // the primary item's irot angle in quarter turns; -1: no irot
    bool wideIds = false;        // 32-bit item ids (pitm and ipma version 1)
    bool wideIndex = false;      // 16-bit property indices (ipma flag 1)
    bool metaLast = false;       // the media data box comes before the meta box
    uint32_t mediaBytes = 64;    // size of the media data
    bool primaryItem = true;     // a pitm box names item 1
    bool primaryExtent = true;   // item 1 is associated with its ispe
};

// A still-image file: a file type box, a meta box whose primary item 1 has the given spatial
// extent (ispe) and optionally a rotation, and a media data box. A thumbnail item 2 with its own,
// different extent comes first in both the property list and the associations, so a reader that
// takes the wrong item's properties gets 160 x 120.
inline std::string HeifFile(uint32_t width, uint32_t height, const HeifOptions& o = {}) {
    std::string ftyp = o.brand;
    PutBe(ftyp, 0, 4);
    ftyp += "mif1miaf" + o.brand;
    auto id = [&](uint32_t value) {
        std::string s;
        PutBe(s, value, o.wideIds ? 4 : 2);
        return s;
    };
    auto extent = [](uint32_t w, uint32_t h) {
        std::string s;
        PutBe(s, w, 4);
        PutBe(s, h, 4);
        return IsoFullBox("ispe", 0, 0, s);
    };
    // Property 1: decoder configuration; 2: the thumbnail's extent; 3: the primary's; 4: irot.
    std::string properties = IsoBox(o.brand == "avif" ? "av1C" : "hvcC", std::string(23, '\x01')) +
                             extent(160, 120) + extent(width, height);
    if (o.rotation >= 0) {
        properties += IsoBox("irot", std::string(1, static_cast<char>(o.rotation)));
    }
    auto association = [&](unsigned index, bool essential) {
        std::string s;
        if (o.wideIndex) {
            PutBe(s, (essential ? 0x8000u : 0u) | index, 2);
        } else {
            s.push_back(static_cast<char>((essential ? 0x80u : 0u) | index));
        }
        return s;
    };
    std::string entries;
    PutBe(entries, 2, 4);
    entries += id(2) + std::string(1, '\x02') + association(1, true) + association(2, false);
    entries += id(1) +
               std::string(1, static_cast<char>(1 + (o.primaryExtent ? 1 : 0) +
                                                (o.rotation >= 0 ? 1 : 0))) +
               association(1, true) + (o.primaryExtent ? association(3, false) : "");
    if (o.rotation >= 0) {
        entries += association(4, true);
    }
    const std::string iprp =
        IsoBox("iprp", IsoBox("ipco", properties) +
                           IsoFullBox("ipma", o.wideIds ? 1 : 0, o.wideIndex ? 1 : 0, entries));
    const std::string meta = IsoFullBox(
        "meta", 0, 0,
        IsoFullBox("hdlr", 0, 0, std::string(4, '\0') + "pict" + std::string(13, '\0')) +
            (o.primaryItem ? IsoFullBox("pitm", o.wideIds ? 1 : 0, 0, id(1)) : "") + iprp);
    const std::string mdat = IsoBox("mdat", std::string(o.mediaBytes, '\x33'));
    return IsoBox("ftyp", ftyp) + (o.metaLast ? mdat + meta : meta + mdat);
}

// ---- WebP ----

inline std::string WebpFile(const std::string& chunk, const std::string& payload) {
    std::string body = "WEBP" + chunk;
    PutLe(body, static_cast<uint32_t>(payload.size()), 4);
    body += payload;
    std::string s = "RIFF";
    PutLe(s, static_cast<uint32_t>(body.size()), 4);
    return s + body;
}
// Lossy: a key frame's tag, start code and 14-bit sizes (the top two bits scale, not size).
inline std::string WebpLossy(uint32_t width, uint32_t height, bool keyFrame = true) {
    std::string p = {
        static_cast<char>(keyFrame ? 0x10 : 0x11), '\x02', '\x00', '\x9D', '\x01', '\x2A'};
    PutLe(p, width | 0x4000, 2);
    PutLe(p, height | 0x8000, 2);
    return WebpFile("VP8 ", p + std::string(16, '\0'));
}
// Lossless: the signature byte, then width - 1 and height - 1 in 14 bits each, low bits first.
inline std::string WebpLossless(uint32_t width, uint32_t height) {
    std::string p = "\x2F";
    PutLe(p, ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14) | (1u << 28), 4);
    return WebpFile("VP8L", p + std::string(16, '\0'));
}
// Extended: flags, then the canvas's width - 1 and height - 1 in 24 bits each.
inline std::string WebpExtended(uint32_t width, uint32_t height) {
    std::string p = std::string("\x10\0\0\0", 4);
    PutLe(p, width - 1, 3);
    PutLe(p, height - 1, 3);
    return WebpFile("VP8X", p) + WebpLossy(1, 1).substr(12);
}

// ---- TIFF and DNG ----

inline constexpr uint16_t kTiffShort = 3;
inline constexpr uint16_t kTiffLong = 4;

struct TiffEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // for tag 330 (SubIFDs): ignored, see TiffFile
};

// A TIFF file in the given byte order: the header, the first IFD, the list of SubIFD offsets when
// there are several, gap bytes of image data, then the other IFDs. A SubIFDs entry (tag 330) in
// the first IFD points at all the other IFDs: its count is set to their number and its value to
// the one IFD's offset or to the list. SHORT values sit in the first two bytes of the value field.
inline std::string TiffFile(bool little, const std::vector<std::vector<TiffEntry>>& ifds,
                            uint32_t gap = 0) {
    auto put = [&](std::string& s, uint32_t v, int bytes) {
        little ? PutLe(s, v, bytes) : PutBe(s, v, bytes);
    };
    const uint32_t subIfds = static_cast<uint32_t>(ifds.size() - 1);
    const uint32_t listBytes = subIfds > 1 ? 4 * subIfds : 0;
    std::vector<uint32_t> offsets;
    uint32_t at = 8;
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        offsets.push_back(at);
        at += static_cast<uint32_t>(2 + 12 * ifds[i].size() + 4) + (i == 0 ? listBytes + gap : 0);
    }
    const uint32_t list = offsets[0] + static_cast<uint32_t>(2 + 12 * ifds[0].size() + 4);
    std::string s = little ? "II" : "MM";
    put(s, 42, 2);
    put(s, 8, 4);
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        put(s, static_cast<uint32_t>(ifds[i].size()), 2);
        for (const TiffEntry& e : ifds[i]) {
            put(s, e.tag, 2);
            put(s, e.type, 2);
            if (e.tag == 330) {
                put(s, subIfds, 4);
                put(s, subIfds == 1 ? offsets[1] : list, 4);
            } else if (e.type == kTiffShort) {
                put(s, e.count, 4);
                put(s, e.value, 2);
                put(s, 0, 2);
            } else {
                put(s, e.count, 4);
                put(s, e.value, 4);
            }
        }
        put(s, 0, 4);  // no next IFD
        if (i == 0) {
            for (std::size_t k = 1; listBytes > 0 && k < offsets.size(); ++k) {
                put(s, offsets[k], 4);
            }
            s += std::string(gap, '\x44');
        }
    }
    return s;
}

// A plain TIFF with width and length of the given field type, among other entries.
inline std::string TiffImage(bool little, uint16_t type, uint32_t width, uint32_t height) {
    return TiffFile(little, {{{254, kTiffLong, 1, 0},
                              {256, type, 1, width},
                              {257, type, 1, height},
                              {258, kTiffShort, 1, 8},
                              {259, kTiffShort, 1, 1}}});
}

// A DNG: a 256 x 171 thumbnail in the first IFD, and SubIFDs holding the raw image (full
// resolution, NewSubFileType 0) and a reduced preview, the raw behind gap bytes.
inline std::string DngFile(bool little, uint32_t width, uint32_t height, uint32_t gap = 0) {
    return TiffFile(
        little,
        {{{254, kTiffLong, 1, 1},
          {256, kTiffShort, 1, 256},
          {257, kTiffShort, 1, 171},
          {330, kTiffLong, 0, 0},
          {50706, 1, 4, 0x00000401}},
         {{254, kTiffLong, 1, 1}, {256, kTiffLong, 1, 1024}, {257, kTiffLong, 1, 683}},
         {{254, kTiffLong, 1, 0}, {256, kTiffLong, 1, width}, {257, kTiffLong, 1, height}}},
        gap);
}

// Counts the files opened through the platform layer while it lives.
class OpenCounter {
  public:
    OpenCounter() {
        count_ = 0;
        platform::Sys().openat = [](int dirFd, const char* path, int flags, mode_t mode) {
            ++count_;
            return platform::RealSysCalls().openat(dirFd, path, flags, mode);
        };
    }
    int count() const { return count_; }

  private:
    platform::ScopedSysCalls restore_;
    static inline int count_ = 0;
};

// Records the positioned reads made through the platform layer while it lives; with failRead n,
// the n-th of them fails with EIO.
class ReadLog {
  public:
    struct Read {
        uint64_t offset;
        std::size_t length;
    };
    explicit ReadLog(int failRead = 0) {
        reads_.clear();
        failRead_ = failRead;
        platform::Sys().pread = [](int fd, void* buf, size_t len, off_t offset) -> ssize_t {
            reads_.push_back({static_cast<uint64_t>(offset), len});
            if (static_cast<int>(reads_.size()) == failRead_) {
                errno = EIO;
                return -1;
            }
            return platform::RealSysCalls().pread(fd, buf, len, offset);
        };
    }
    const std::vector<Read>& reads() const { return reads_; }

  private:
    platform::ScopedSysCalls restore_;
    static inline std::vector<Read> reads_;
    static inline int failRead_ = 0;
};

}  // namespace pelkano::testing
