// Hand-made image files for the probe and rule tests: just the bytes a header reader looks at.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>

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

}  // namespace pelkano::testing
