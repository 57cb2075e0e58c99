// SPDX-License-Identifier: GPL-3.0-or-later
// Positioned, bounded reads of one file through the metadata reader's buffer, and the byte-order
// helpers the format readers share. Internal to engine/content.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/fs.h"

namespace pelkano {

// The first read of a file takes a window of kProbeWindowBytes (kImageHeaderBytes for the names of
// fixed-header formats); whatever a reader needs beyond the bytes at hand comes by further
// positioned reads of a window each (more when one structure is larger, up to the buffer), never
// beyond the file's end. One question about a file (its size, its capture time) reads at most
// kProbeMaxReadBytes in at most kProbeMaxReads reads: the walks' own bounds (segments, boxes,
// chunks, IFD entries) keep well below them, and a file that would need more is unreadable.
inline constexpr std::size_t kImageHeaderBytes = 26;
inline constexpr std::size_t kProbeWindowBytes = 4096;
inline constexpr std::size_t kProbeBufferBytes = 32768;
inline constexpr int kProbeMaxReads = 1024;
inline constexpr uint64_t kProbeMaxReadBytes = 2 << 20;

}  // namespace pelkano

namespace pelkano::content {

inline uint32_t Le16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}
inline uint32_t Le24(const unsigned char* p) {
    return Le16(p) | (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t Le32(const unsigned char* p) {
    return Le16(p) | (Le16(p + 2) << 16);
}
inline uint32_t Be16(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 8) | static_cast<uint32_t>(p[1]);
}
inline uint32_t Be32(const unsigned char* p) {
    return (Be16(p) << 16) | Be16(p + 2);
}
inline uint64_t Be64(const unsigned char* p) {
    return (static_cast<uint64_t>(Be32(p)) << 32) | Be32(p + 4);
}

constexpr uint32_t FourCc(const char (&s)[5]) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

inline bool StartsWith(const unsigned char* bytes, std::size_t count, std::string_view prefix,
                       std::size_t at = 0) {
    return count >= at + prefix.size() &&
           std::memcmp(bytes + at, prefix.data(), prefix.size()) == 0;
}

// Every read lands at the start of the buffer and replaces what was there; the bytes it brought
// are the window. A caller takes its values out of a window before it asks for the next range.
class Window {
  public:
    Window(platform::ReadOnlyFile& file, unsigned char* buffer) : file_(file), buffer_(buffer) {}

    // Reads the first count bytes (fewer when the file is shorter). False when the read fails.
    bool Start(std::size_t count) {
        reads_ = 1;
        bytes_ = count;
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
    // file, are longer than the buffer, the budget is spent, or a read fails or falls short.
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
        if (bytes_ + want > kProbeMaxReadBytes) {
            return nullptr;
        }
        ++reads_;
        bytes_ += want;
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
    uint64_t bytes_ = 0;
};

}  // namespace pelkano::content
