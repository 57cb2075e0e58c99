// Pixel dimensions of GIF, BMP, PNG and JPEG files, read from the start of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/file_facts.h"

namespace pelkano {

// The extensions the probe knows, in type order: type number = position + 1. Each name sits in a
// 5-byte slot with its terminator.
inline constexpr char imageTypeNames[6][5] = {"GIF", "BMP", "PNG", "JPG", "JPEG", "JPE"};

inline constexpr int32_t kImageTypeGif = 1;
inline constexpr int32_t kImageTypeBmp = 2;
inline constexpr int32_t kImageTypePng = 3;

// Bytes read from the start of a file: the fixed headers of GIF, BMP and PNG, and the span in which
// a JPEG's frame header must lie.
inline constexpr std::size_t kImageHeaderBytes = 26;
inline constexpr std::size_t kJpegScanBytes = 32768;

// Reads image dimensions into FileFacts. One probe serves a whole run: it owns the read buffer,
// so nothing is allocated per file. Not thread-safe; one per worker.
class ImageProbe {
  public:
    // Fills facts.probeState (the type number 1-6 when the dimensions were read, -1 otherwise)
    // and, on success, facts.imageWidth and facts.imageHeight. The type comes from the extension
    // alone (compared without regard to ASCII case); the content is not checked against it. Does
    // nothing when probeState is not 0, so a file is opened and read at most once, however often
    // it is asked about. Never reports an error: a file that cannot be opened or read, that is too
    // short, or whose JPEG frame header (baseline only) is not found within the first 32768 bytes
    // gets probeState -1.
    void ProbeImage(FileFacts& facts);

  private:
    std::array<unsigned char, kJpegScanBytes> buffer_;
};

}  // namespace pelkano
