// SPDX-License-Identifier: GPL-3.0-or-later
// What a digest knows of a file's content: its size, the CRC-32 of its first 64 KiB, the SHA-256 of
// the whole, and for a JPEG with an Exif thumbnail the SHA-256 of that thumbnail. The hasher takes
// the bytes in order from any reader: a copy feeds it while it copies, so a copied file is read
// once for both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/content_facts.h"
#include "platform/file_stream.h"

namespace pelkano {

// The leading part of a file that the quick comparison reads.
inline constexpr std::size_t kLeadingBytes = 64 * 1024;
// The part of a JPEG searched for its Exif thumbnail: the Exif segment is at most 64 KiB long and
// starts within the first 64 KiB of any camera's file.
inline constexpr std::size_t kThumbnailWindow = 128 * 1024;

// CRC-32 as zlib and PNG compute it; start with crc 0 and chain calls over consecutive pieces.
uint32_t Crc32(uint32_t crc, const void* data, std::size_t size);

// SHA-256 of a stream of bytes.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Begin();
    void Update(const void* data, std::size_t size);
    Sha256Digest Finish();

    // The digest of one piece of memory.
    static Sha256Digest Of(const void* data, std::size_t size);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Where the thumbnail of a JPEG lies, found in its first bytes (head): the JPEGInterchangeFormat
// offset and JPEGInterchangeFormatLength of IFD1 in the first Exif APP1 segment, the thumbnail
// lying wholly inside that segment. False for anything else, and whenever a value points outside
// head; the scan never reads outside head.
bool FindExifThumbnail(std::span<const uint8_t> head, std::size_t& offset, std::size_t& length);

// Makes the ContentDigest of bytes fed in order.
class ContentHasher : public platform::ContentSink {
  public:
    void Begin() override;
    void Feed(const void* data, std::size_t size) override;
    // Whether Begin was called since the last Finish or Discard.
    bool begun() const { return begun_; }
    ContentDigest Finish();
    void Discard() { begun_ = false; }

  private:
    // Takes what the thumbnail search needs of bytes fed: nothing unless the file starts like a
    // JPEG, and its first kThumbnailWindow bytes searched where they lie when one piece holds them.
    void KeepHead(const uint8_t* bytes, std::size_t size);
    void LookForThumbnail(std::span<const uint8_t> head);

    Sha256 sha_;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
    bool begun_ = false;
    bool keepHead_ = false;      // the head is still wanted for the thumbnail search
    std::vector<uint8_t> head_;  // up to kThumbnailWindow bytes, when fed in smaller pieces
    bool hasThumbnail_ = false;
    Sha256Digest thumbnail_;
};

// Reads files for their content digests with one buffer that it reuses.
class ContentReader {
  public:
    ContentReader();
    // The whole digest of dirFd/name, read from start to end.
    std::error_code Full(int dirFd, const char* name, ContentDigest& out);
    // The size and the CRC-32 of the first 64 KiB only.
    std::error_code Leading(int dirFd, const char* name, uint64_t& size, uint32_t& crc);
    // The thumbnail of a JPEG, from its first bytes only; has false when there is none.
    std::error_code Thumbnail(int dirFd, const char* name, bool& has, Sha256Digest& thumbnail);

  private:
    static constexpr std::size_t kBufferBytes = 1 << 20;
    std::unique_ptr<uint8_t[]> buffer_;
    ContentHasher hasher_;
};

// Lower-case hexadecimal text of a digest, and back (false unless text is 64 hexadecimal digits).
std::string ToHex(const Sha256Digest& digest);
bool FromHex(std::string_view text, Sha256Digest& out);
// Eight hexadecimal digits (either case) to their value, the first digit the highest.
bool FromHex(std::string_view text, uint32_t& out);

}  // namespace pelkano
