// SPDX-License-Identifier: GPL-3.0-or-later
// Photo files made at test time for the thumbnail tests: pictures in two colours (left half one,
// right half the other) encoded by Qt, wrapped the way cameras wrap them: a JPEG with an Exif
// orientation and IFD1 thumbnail, a TIFF-based raw with previews in IFD1 and SubIFDs, a CR3 with
// THMB and PRVW boxes.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/image_headers.h"

namespace pelkano::testing {

// The last-write time of path, in seconds; 0 when it cannot be read.
inline int64_t MtimeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// How many entries folder holds ("." and ".." left out); -1 when it cannot be read.
inline int CountFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* e = ::readdir(dir)) {
        count += std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..";
    }
    ::closedir(dir);
    return count;
}

inline QImage TwoColours(int width, int height, QColor left, QColor right) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height, left);
    p.fillRect(width / 2, 0, width - width / 2, height, right);
    return image;
}

// The picture encoded as format ("jpeg", "png", "webp", ...); empty when Qt cannot write it.
inline std::string Encoded(const QImage& image, const char* format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        return {};
    }
    return bytes.toStdString();
}

// A little-endian TIFF structure: IFD0 with its entries (and, with a thumbnail, IFD1 naming it as
// JPEGInterchangeFormat), offsets from the structure's start.
inline std::string ExifWithThumbnail(uint16_t orientation, const std::string& thumbnail) {
    std::string s = "II*";
    s.push_back('\0');
    PutLe(s, 8, 4);
    const bool withIfd1 = !thumbnail.empty();
    const uint32_t ifd1 = 8 + 2 + 12 + 4;
    const uint32_t data = ifd1 + 2 + 2 * 12 + 4;
    PutLe(s, 1, 2);  // IFD0: Orientation
    PutLe(s, 274, 2);
    PutLe(s, 3, 2);
    PutLe(s, 1, 4);
    PutLe(s, orientation, 4);
    PutLe(s, withIfd1 ? ifd1 : 0, 4);
    if (withIfd1) {
        PutLe(s, 2, 2);
        for (const auto& [tag, value] : {std::pair<uint32_t, uint32_t>{513, data},
                                         {514, static_cast<uint32_t>(thumbnail.size())}}) {
            PutLe(s, tag, 2);
            PutLe(s, 4, 2);
            PutLe(s, 1, 4);
            PutLe(s, value, 4);
        }
        PutLe(s, 0, 4);
        s += thumbnail;
    }
    return s;
}

// A JPEG whose APP1 holds the Exif structure; main is a JPEG of its own (its SOI is replaced).
inline std::string JpegWithExif(const std::string& main, uint16_t orientation,
                                const std::string& thumbnail) {
    const std::string payload =
        std::string("Exif\0\0", 6) + ExifWithThumbnail(orientation, thumbnail);
    std::string s = "\xFF\xD8\xFF\xE1";
    PutBe(s, static_cast<uint32_t>(payload.size() + 2), 2);
    return s + payload + main.substr(2);
}

// A TIFF-based raw as NEF and CR2 files lay theirs out: IFD0 (orientation, two SubIFDs), IFD1 with
// a small thumbnail; SubIFD 1 a preview JPEG, SubIFD 2 the "raw data" as a lossless JPEG strip
// that claims 6000 x 4000 and no decoder here reads.
inline std::string RawWithPreviews(uint16_t orientation, const std::string& thumbnail,
                                   const std::string& preview) {
    std::string raw = "\xFF\xD8";
    raw += JpegFrame(6000, 4000, 0xC3);
    raw += JpegSegment(0xDA, 12) + std::string(64, '\x11') + "\xFF\xD9";
    struct Ifd {
        std::vector<std::pair<uint16_t, uint32_t>> longs;  // tag, value (LONG, count 1)
        uint32_t next = 0;
    };
    // Layout: header, IFD0 (2 entries), IFD1 (2), SubIFD A (3), SubIFD B (4), list, data.
    const uint32_t ifd0 = 8, ifd1 = ifd0 + 2 + 2 * 12 + 4, subA = ifd1 + 2 + 2 * 12 + 4,
                   subB = subA + 2 + 3 * 12 + 4, list = subB + 2 + 4 * 12 + 4, thumbAt = list + 8,
                   previewAt = thumbAt + static_cast<uint32_t>(thumbnail.size()),
                   rawAt = previewAt + static_cast<uint32_t>(preview.size());
    const auto size = [](const std::string& s) { return static_cast<uint32_t>(s.size()); };
    const std::vector<Ifd> ifds = {
        {{{274, orientation}, {330, 0}}, ifd1},
        {{{513, thumbAt}, {514, size(thumbnail)}}, 0},
        {{{254, 1}, {513, previewAt}, {514, size(preview)}}, 0},
        {{{254, 0}, {259, 7}, {273, rawAt}, {279, size(raw)}}, 0},
    };
    std::string s = "II*";
    s.push_back('\0');
    PutLe(s, ifd0, 4);
    for (std::size_t i = 0; i < ifds.size(); ++i) {
        const auto& entries = ifds[i].longs;
        PutLe(s, static_cast<uint32_t>(entries.size()), 2);
        for (std::size_t e = 0; e < entries.size(); ++e) {
            PutLe(s, entries[e].first, 2);
            const bool subIfds = entries[e].first == 330;
            const bool shortValue = entries[e].first == 274;
            PutLe(s, shortValue ? 3 : 4, 2);
            PutLe(s, subIfds ? 2 : 1, 4);
            PutLe(s, subIfds ? list : entries[e].second, 4);
        }
        PutLe(s, ifds[i].next, 4);
    }
    PutLe(s, subA, 4);
    PutLe(s, subB, 4);
    return s + thumbnail + preview + raw;
}

// A CR3: ftyp "crx ", moov with Canon's uuid box (CMT1 with the orientation, THMB with the small
// JPEG), the preview uuid box (8 bytes, then PRVW with the larger JPEG), and mdat.
inline std::string Cr3WithPreviews(uint16_t orientation, const std::string& thumbnail,
                                   const std::string& preview) {
    static const std::string kCanon(
        "\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48", 16);
    static const std::string kPreview(
        "\xEA\xF4\x2B\x5E\x1C\x98\x4B\x88\xB9\xFB\xB7\xDC\x40\x6E\x4D\x16", 16);
    auto be = [](uint32_t v, int bytes) {
        std::string s;
        PutBe(s, v, bytes);
        return s;
    };
    const std::string thmb = IsoBox("THMB", be(0, 4) + be(160, 2) + be(120, 2) +
                                                be(static_cast<uint32_t>(thumbnail.size()), 4) +
                                                be(1, 2) + be(0, 2) + thumbnail);
    const std::string prvw =
        IsoBox("PRVW", be(0, 4) + be(1, 2) + be(640, 2) + be(480, 2) + be(1, 2) +
                           be(static_cast<uint32_t>(preview.size()), 4) + preview);
    const std::string cmt1 = IsoBox("CMT1", ExifWithThumbnail(orientation, {}));
    std::string s = IsoBox("ftyp", "crx " + be(1, 4) + "crx isom");
    s += IsoBox("moov", IsoBox("uuid", kCanon + cmt1 + thmb));
    s += IsoBox("uuid", kPreview + be(0, 4) + be(1, 4) + prvw);
    s += IsoBox("mdat", std::string(256, '\x42'));
    return s;
}

}  // namespace pelkano::testing
