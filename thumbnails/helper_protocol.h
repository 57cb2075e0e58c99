// SPDX-License-Identifier: GPL-3.0-or-later
// What pelkano-thumbnailer writes to its standard output for one file, and how it ends:
//   pelkano-thumbnailer heif|video SIZE PATH
// writes a header (kHelperMagic, then little-endian width, height, orientation 1-8 still to apply,
// and the video's length in milliseconds or -1) followed by width * height RGBA pixels, row by
// row, the picture fitting in SIZE x SIZE. Shared by the helper and the thumbnailer; no Qt.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pelkano::thumbnails {

inline constexpr std::string_view kHelperMagic = "PLKTHMB1";
inline constexpr std::size_t kHelperHeaderBytes = 8 + 4 + 4 + 4 + 8;
// The largest box the helper is asked for; its output is bounded by it.
inline constexpr int kHelperMaxSize = 1024;
inline constexpr std::size_t kHelperMaxOutput =
    kHelperHeaderBytes + std::size_t{kHelperMaxSize} * kHelperMaxSize * 4;

// The helper's exit statuses.
enum HelperExit : int {
    kHelperMade = 0,
    kHelperUnreadable = 1,  // the file is broken, or the decoder failed
    kHelperUsage = 2,
    kHelperNoPicture = 3,  // a readable file with nothing to show (a movie without video)
};

struct HelperPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t orientation = 1;
    int64_t videoMs = -1;
    std::string_view rgba;  // width * height * 4 bytes
};

inline std::string EncodeHelperHeader(const HelperPicture& p) {
    std::string s(kHelperMagic);
    auto put = [&s](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    put(p.width, 4);
    put(p.height, 4);
    put(p.orientation, 4);
    put(static_cast<uint64_t>(p.videoMs), 8);
    return s;
}

// False unless out holds a whole header and exactly the pixels it announces, within the bounds.
inline bool DecodeHelperOutput(std::string_view bytes, HelperPicture& out) {
    if (bytes.size() < kHelperHeaderBytes || bytes.substr(0, 8) != kHelperMagic) {
        return false;
    }
    auto get = [&bytes](std::size_t at, int count) {
        uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i) {
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        }
        return v;
    };
    out.width = static_cast<uint32_t>(get(8, 4));
    out.height = static_cast<uint32_t>(get(12, 4));
    out.orientation = static_cast<uint32_t>(get(16, 4));
    out.videoMs = static_cast<int64_t>(get(20, 8));
    if (out.width == 0 || out.height == 0 || out.width > kHelperMaxSize ||
        out.height > kHelperMaxSize ||
        bytes.size() - kHelperHeaderBytes != std::size_t{out.width} * out.height * 4) {
        return false;
    }
    out.rgba = bytes.substr(kHelperHeaderBytes);
    return true;
}

}  // namespace pelkano::thumbnails
