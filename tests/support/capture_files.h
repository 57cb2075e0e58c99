// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-made files that carry a capture time, for the metadata reader's tests and the fuzzer's
// seeds: the Exif block in each container, the QuickTime metadata and the movie header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/image_headers.h"

namespace pelkano::testing {

// The date tags of an Exif block; an empty text leaves its tag out.
struct ExifDates {
    bool bigEndian = false;
    std::string original;         // DateTimeOriginal, in the Exif IFD
    std::string digitized;        // DateTimeDigitized, in the Exif IFD
    std::string modified;         // DateTime, in IFD0
    std::string offsetOriginal;   // OffsetTimeOriginal
    std::string offsetDigitized;  // OffsetTimeDigitized
    std::string offsetTime;       // OffsetTime
    uint16_t orientation = 0;     // 0: no Orientation tag
    uint32_t width = 0;           // with height, ImageWidth and ImageLength in IFD0 (a TIFF file)
    uint32_t height = 0;
    uint32_t padding = 0;         // bytes between IFD0 and the Exif IFD (maker data, say)
    bool exifTagsInIfd0 = false;  // the Exif tags in IFD0 itself, as CR3's CMT2 keeps them
};

// A TIFF structure: header, IFD0, padding, the Exif IFD, then the texts.
inline std::string ExifTiffBlock(const ExifDates& d) {
    auto put = [&](std::string& s, uint32_t v, int bytes) {
        d.bigEndian ? PutBe(s, v, bytes) : PutLe(s, v, bytes);
    };
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;
        std::string text;  // ASCII entries
    };
    std::vector<Entry> ifd0;
    std::vector<Entry> exif;
    auto text = [](std::vector<Entry>& into, uint16_t tag, const std::string& t) {
        if (!t.empty()) {
            into.push_back({tag, 2, static_cast<uint32_t>(t.size() + 1), 0, t + '\0'});
        }
    };
    if (d.width != 0) {
        ifd0.push_back({256, 4, 1, d.width, {}});
        ifd0.push_back({257, 4, 1, d.height, {}});
    }
    if (d.orientation != 0) {
        ifd0.push_back({274, 3, 1, d.orientation, {}});
    }
    text(ifd0, 306, d.modified);
    std::vector<Entry>& exifTags = d.exifTagsInIfd0 ? ifd0 : exif;
    text(exifTags, 36867, d.original);
    text(exifTags, 36868, d.digitized);
    text(exifTags, 36880, d.offsetTime);
    text(exifTags, 36881, d.offsetOriginal);
    text(exifTags, 36882, d.offsetDigitized);
    const bool exifIfd = !exif.empty();
    if (exifIfd) {
        ifd0.push_back({34665, 4, 1, 0, {}});  // its value is set below
    }
    const uint32_t ifd0Size = static_cast<uint32_t>(2 + 12 * ifd0.size() + 4);
    const uint32_t exifAt = 8 + ifd0Size + d.padding;
    const uint32_t exifSize = exifIfd ? static_cast<uint32_t>(2 + 12 * exif.size() + 4) : 0;
    uint32_t textAt = exifAt + exifSize;
    std::string texts;
    auto ifd = [&](std::vector<Entry>& entries) {
        std::string s;
        put(s, static_cast<uint32_t>(entries.size()), 2);
        for (Entry& e : entries) {
            put(s, e.tag, 2);
            put(s, e.type, 2);
            put(s, e.count, 4);
            if (e.tag == 34665) {
                put(s, exifAt, 4);
            } else if (e.type == 3) {
                put(s, e.value, 2);
                put(s, 0, 2);
            } else if (e.type == 2 && e.text.size() <= 4) {
                s += e.text + std::string(4 - e.text.size(), '\0');
            } else if (e.type == 2) {
                put(s, textAt + static_cast<uint32_t>(texts.size()), 4);
                texts += e.text;
            } else {
                put(s, e.value, 4);
            }
        }
        put(s, 0, 4);
        return s;
    };
    std::string s = d.bigEndian ? "MM" : "II";
    put(s, 42, 2);
    put(s, 8, 4);
    s += ifd(ifd0);
    s += std::string(d.padding, '\x55');
    if (exifIfd) {
        s += ifd(exif);
    }
    return s + texts;
}

// A JPEG: APP0, the Exif APP1 segment holding tiff, a frame, scan data.
inline std::string JpegWithExif(const std::string& tiff, uint32_t width = 640,
                                uint32_t height = 480) {
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    std::string s = kJpegStart + JpegSegment(0xE0, 16) + "\xFF\xE1";
    PutBe(s, static_cast<uint32_t>(payload.size() + 2), 2);
    return s + payload + JpegFrame(width, height) + JpegSegment(0xDA, 12) +
           std::string(64, '\x11') + "\xFF\xD9";
}

inline std::string PngChunk(const std::string& type, const std::string& data) {
    std::string s;
    PutBe(s, static_cast<uint32_t>(data.size()), 4);
    return s + type + data + std::string(4, '\0');  // the CRC is not checked
}

// A PNG with an eXIf chunk holding tiff between IHDR and the image data (or behind it).
inline std::string PngWithExif(const std::string& tiff, bool afterData = false) {
    const std::string header = PngHeader(64, 48) + std::string(4, '\0');
    const std::string data = PngChunk("IDAT", std::string(5000, '\x78'));
    const std::string exif = PngChunk("eXIf", tiff);
    return header + (afterData ? data + exif : exif + data) + PngChunk("IEND", "");
}

inline std::string RiffChunk(const std::string& type, const std::string& data) {
    std::string s = type;
    PutLe(s, static_cast<uint32_t>(data.size()), 4);
    return s + data + (data.size() % 2 != 0 ? std::string(1, '\0') : "");
}

// An extended WebP: VP8X, an odd-sized ICCP chunk (padded), the image, then an EXIF chunk.
inline std::string WebpWithExif(const std::string& tiff) {
    std::string vp8x = std::string("\x08\0\0\0", 4);
    PutLe(vp8x, 63, 3);
    PutLe(vp8x, 47, 3);
    const std::string body = "WEBP" + RiffChunk("VP8X", vp8x) +
                             RiffChunk("ICCP", std::string(101, 'c')) +
                             WebpLossy(64, 48).substr(12) + RiffChunk("EXIF", tiff);
    std::string s = "RIFF";
    PutLe(s, static_cast<uint32_t>(body.size()), 4);
    return s + body;
}

// ---- Files of boxes ----

inline std::string Be32Text(uint32_t v) {
    std::string s;
    PutBe(s, v, 4);
    return s;
}

struct HeifExifOptions {
    bool thumbnailExifFirst = false;  // an Exif item describing the thumbnail, listed first
    bool inIdat = false;              // the primary's Exif item in meta's idat box
    bool withExifHeader = true;       // "Exif\0\0" before the TIFF header
};

// A HEIC whose primary item 1 is described by Exif item 2 (and thumbnail item 3 by Exif item 4,
// dated thumbnailTiff), the Exif data in the media data box behind meta.
inline std::string HeicWithExif(const std::string& tiff, const HeifExifOptions& o = {},
                                const std::string& thumbnailTiff = {}) {
    auto exifItem = [&](const std::string& t) {
        return o.withExifHeader ? Be32Text(6) + std::string("Exif\0\0", 6) + t : Be32Text(0) + t;
    };
    const std::string primaryExif = exifItem(tiff);
    const std::string thumbExif = exifItem(thumbnailTiff);
    auto infe = [](uint16_t id, const std::string& type) {
        std::string p;
        PutBe(p, id, 2);
        PutBe(p, 0, 2);
        return IsoFullBox("infe", 2, 0, p + type + std::string(1, '\0'));
    };
    auto cdsc = [](uint16_t from, uint16_t to) {
        std::string p;
        PutBe(p, from, 2);
        PutBe(p, 1, 2);
        PutBe(p, to, 2);
        return IsoBox("cdsc", p);
    };
    auto build = [&](uint32_t mdatAt) {
        std::string entries = infe(1, "hvc1") + infe(3, "hvc1");
        std::string refs;
        if (o.thumbnailExifFirst) {
            entries += infe(4, "Exif");
            refs += cdsc(4, 3);
        }
        entries += infe(2, "Exif");
        refs += cdsc(2, 1);
        std::string iinf;
        PutBe(iinf, o.thumbnailExifFirst ? 4 : 3, 2);
        // iloc version 1: offset and length 4 bytes, no base offset, no index.
        std::string iloc = std::string("\x44\x00", 2);
        std::vector<std::string> items;
        auto item = [&](uint16_t id, uint16_t method, uint32_t offset, uint32_t length) {
            std::string s;
            PutBe(s, id, 2);
            PutBe(s, method, 2);
            PutBe(s, 0, 2);  // data reference
            PutBe(s, 1, 2);  // one extent
            PutBe(s, offset, 4);
            PutBe(s, length, 4);
            items.push_back(s);
        };
        const uint32_t media = mdatAt + 8;
        item(1, 0, media, 100);
        item(3, 0, media + 100, 50);
        if (o.thumbnailExifFirst) {
            item(4, 0, media + 150, static_cast<uint32_t>(thumbExif.size()));
        }
        if (o.inIdat) {
            item(2, 1, 0, static_cast<uint32_t>(primaryExif.size()));
        } else {
            item(2, 0,
                 media + 150 + (o.thumbnailExifFirst ? static_cast<uint32_t>(thumbExif.size()) : 0),
                 static_cast<uint32_t>(primaryExif.size()));
        }
        PutBe(iloc, static_cast<uint32_t>(items.size()), 2);
        for (const std::string& i : items) {
            iloc += i;
        }
        const std::string meta = IsoFullBox(
            "meta", 0, 0,
            IsoFullBox("hdlr", 0, 0, std::string(4, '\0') + "pict" + std::string(13, '\0')) +
                IsoFullBox("pitm", 0, 0, std::string("\0\x01", 2)) +
                IsoFullBox("iinf", 0, 0, iinf + entries) + IsoFullBox("iref", 0, 0, refs) +
                IsoFullBox("iloc", 1, 0, iloc) + (o.inIdat ? IsoBox("idat", primaryExif) : ""));
        std::string ftyp = "heic";
        PutBe(ftyp, 0, 4);
        ftyp += "mif1heic";
        return IsoBox("ftyp", ftyp) + meta;
    };
    const std::string head = build(0);
    const uint32_t mdatAt = static_cast<uint32_t>(head.size());
    std::string media = std::string(150, '\x33');
    if (o.thumbnailExifFirst) {
        media += thumbExif;
    }
    if (!o.inIdat) {
        media += primaryExif;
    }
    return build(mdatAt) + IsoBox("mdat", media);
}

inline constexpr char kCanonUuid[] =
    "\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48";

// A CR3: its moov holds Canon's uuid box with CMT1 (IFD0, dated modified) and CMT2 (the Exif
// tags, dated original), then a track; the picture data behind.
inline std::string Cr3File(const std::string& original, const std::string& modified,
                           bool bigEndian = false) {
    ExifDates ifd0;
    ifd0.bigEndian = bigEndian;
    ifd0.modified = modified;
    ExifDates exif;
    exif.bigEndian = bigEndian;
    exif.original = original;
    exif.exifTagsInIfd0 = true;
    const std::string uuid = IsoBox(
        "uuid", std::string(kCanonUuid, 16) + IsoBox("CNCV", "CanonCR3_001/00.09.00/00.00.00") +
                    IsoBox("CMT1", ExifTiffBlock(ifd0)) + IsoBox("CMT2", ExifTiffBlock(exif)) +
                    IsoBox("CMT3", std::string(40, 'm')));
    std::string ftyp = "crx ";
    PutBe(ftyp, 1, 4);
    ftyp += "crx isom";
    return IsoBox("ftyp", ftyp) + IsoBox("moov", uuid + IsoBox("trak", std::string(300, 't'))) +
           IsoBox("mdat", std::string(3000, '\x22'));
}

struct MovieOptions {
    bool moovLast = false;  // the media data first, as cameras write while recording
    uint32_t mediaBytes = 100000;
    int mvhdVersion = 0;       // 1: 64-bit times
    uint64_t created = 0;      // seconds since 1904 (UTC); 0 = none
    std::string creationDate;  // the QuickTime metadata item, when not empty
    bool isoMeta = false;      // meta as a full box (version and flags first)
    std::string brand = "qt  ";
};

// A movie: ftyp, moov (mvhd, a track, and the QuickTime metadata box when a creation date is
// given) and mdat, in either order.
inline std::string MovieFile(const MovieOptions& o) {
    std::string mvhd;
    PutBe(mvhd, static_cast<uint32_t>(o.mvhdVersion) << 24, 4);
    if (o.mvhdVersion == 1) {
        PutBe(mvhd, static_cast<uint32_t>(o.created >> 32), 4);
        PutBe(mvhd, static_cast<uint32_t>(o.created), 4);
        PutBe(mvhd, 0, 4);
        PutBe(mvhd, static_cast<uint32_t>(o.created), 4);  // modified
    } else {
        PutBe(mvhd, static_cast<uint32_t>(o.created), 4);
        PutBe(mvhd, static_cast<uint32_t>(o.created), 4);
    }
    mvhd += std::string(80, '\0');
    std::string moov = IsoBox("mvhd", mvhd) + IsoBox("trak", std::string(2000, 't'));
    if (!o.creationDate.empty()) {
        auto key = [](const std::string& name) {
            return Be32Text(static_cast<uint32_t>(8 + name.size())) + "mdta" + name;
        };
        std::string keys = Be32Text(0) + Be32Text(3) + key("com.apple.quicktime.make") +
                           key("com.apple.quicktime.creationdate") +
                           key("com.apple.quicktime.model");
        auto value = [](uint32_t index, const std::string& text) {
            return IsoBox(Be32Text(index), IsoBox("data", Be32Text(1) + Be32Text(0) + text));
        };
        const std::string children =
            IsoFullBox("hdlr", 0, 0, std::string(4, '\0') + "mdta" + std::string(13, '\0')) +
            IsoBox("keys", keys) +
            IsoBox("ilst", value(1, "Apple") + value(2, o.creationDate) + value(3, "iPhone"));
        moov += o.isoMeta ? IsoFullBox("meta", 0, 0, children) : IsoBox("meta", children);
    }
    std::string ftyp = o.brand;
    PutBe(ftyp, 0, 4);
    ftyp += o.brand;
    const std::string moovBox = IsoBox("moov", moov);
    const std::string mdat = IsoBox("mdat", std::string(o.mediaBytes, '\x44'));
    return IsoBox("ftyp", ftyp) + (o.moovLast ? mdat + moovBox : moovBox + mdat);
}

}  // namespace pelkano::testing
