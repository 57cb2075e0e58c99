#include "engine/image_probe.h"

#include <string_view>

#include "model/text.h"
#include "platform/fs.h"

namespace pelkano {

namespace {

uint32_t Le16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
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

// 0 when the extension names no known type.
int32_t ImageType(const FileFacts& facts) {
    if (facts.extension == kNoPosition) {
        return 0;
    }
    const std::string_view ext = facts.extensionText();
    for (std::size_t i = 0; i < std::size(imageTypeNames); ++i) {
        if (EqualsIgnoreAsciiCase(ext, imageTypeNames[i])) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return 0;
}

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

bool ReadGif(const unsigned char* b, std::size_t got, Size& out) {
    if (got < 10) {
        return false;
    }
    out = {Le16(b + 6), Le16(b + 8)};
    return true;
}

// The 12-byte core header (OS/2 1.x) holds 16-bit fields; every later header 32-bit ones, with a
// negative height for a bitmap stored top down.
bool ReadBmp(const unsigned char* b, std::size_t got, Size& out) {
    if (got >= 22 && Le32(b + 14) == 12) {
        out = {Le16(b + 18), Le16(b + 20)};
        return true;
    }
    if (got < 26) {
        return false;
    }
    const uint32_t height = Le32(b + 22);
    out = {Le32(b + 18), (height & 0x80000000u) != 0 ? 0u - height : height};
    return true;
}

bool ReadPng(const unsigned char* b, std::size_t got, Size& out) {
    if (got < 24) {
        return false;
    }
    out = {Be32(b + 16), Be32(b + 20)};
    return true;
}

// Walks the segments from just behind the start-of-image marker to the baseline start-of-frame
// marker (FF C0). Every look stays within the bytes read (the frame's fields end 9 bytes behind
// its marker), and every step moves on by at least 2 bytes, so the walk ends.
bool ReadJpeg(const unsigned char* b, std::size_t got, Size& out) {
    std::size_t p = 2;
    while (p + 9 <= got) {
        if (b[p] == 0xFF && b[p + 1] == 0xC0) {
            out = {Be16(b + p + 7), Be16(b + p + 5)};
            return true;
        }
        p += 2 + Be16(b + p + 2);
    }
    return false;
}

}  // namespace

void ImageProbe::ProbeImage(FileFacts& facts) {
    if (facts.probeState != 0) {
        return;
    }
    facts.probeState = -1;
    const int32_t type = ImageType(facts);
    if (type == 0) {
        return;
    }
    const std::size_t want = type > kImageTypePng ? kJpegScanBytes : kImageHeaderBytes;
    std::size_t got = 0;
    if (platform::ReadPrefix(facts.dirFd(), facts.nameZ(), buffer_.data(), want, got)) {
        return;
    }
    const unsigned char* b = buffer_.data();
    Size size;
    bool ok = false;
    switch (type) {
        case kImageTypeGif:
            ok = ReadGif(b, got, size);
            break;
        case kImageTypeBmp:
            ok = ReadBmp(b, got, size);
            break;
        case kImageTypePng:
            ok = ReadPng(b, got, size);
            break;
        default:
            ok = ReadJpeg(b, got, size);
            break;
    }
    if (ok) {
        facts.imageWidth = size.width;
        facts.imageHeight = size.height;
        facts.probeState = type;
    }
}

}  // namespace pelkano
