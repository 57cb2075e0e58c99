// SPDX-License-Identifier: GPL-3.0-or-later
// What a file's content says about it, read from its headers without decoding any image data:
// the pixel dimensions of GIF, BMP, PNG, JPEG, HEIF (HEIC) and AVIF, WebP, and TIFF with the files
// built on it (DNG); and the capture time (capture_time.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/content/byte_window.h"
#include "engine/content/capture_time.h"
#include "engine/core/file_facts.h"
#include "platform/fs.h"

namespace pelkano {

namespace content {
class Window;
}

// The extensions that make a file an image for the width and height conditions, compared without
// regard to ASCII case. Each name sits in a 5-byte slot with its terminator.
inline constexpr char imageTypeNames[14][5] = {
    "GIF",  "BMP", "PNG",  "JPG",  "JPEG", "JPE",  "HEIC",
    "HEIF", "HIF", "AVIF", "WEBP", "TIF",  "TIFF", "DNG",
};

// The formats read. probeState holds one of them once a file's dimensions are known.
enum ImageFormat : int32_t {
    kImageGif = 1,
    kImageBmp = 2,
    kImagePng = 3,
    kImageJpeg = 4,
    kImageHeif = 5,
    kImageAvif = 6,
    kImageWebp = 7,
    kImageTiff = 8,  // DNG included
};
inline constexpr int32_t kImageFormatLast = kImageTiff;

// The format an extension (without its ".") names, or 0 when it names none.
int32_t ImageFormatOfExtension(std::string_view extension);

// JPEG segments passed over on the way to the frame header before the file counts as unreadable.
// The reads' budget is in byte_window.h.
inline constexpr int kJpegMaxSegments = 1000;

// Reads image dimensions and capture times into FileFacts. One reader serves a whole run: it owns
// the read buffer, so nothing is allocated per file, and it keeps the file in hand open between
// the questions asked about it, so a file asked for its size and its capture time is opened once.
// Not thread-safe; one per worker.
class MetadataReader : public CaptureTimeReader {
  public:
    // Fills facts.probeState (an ImageFormat when the dimensions were read, -1 otherwise) and, on
    // success, facts.imageWidth and facts.imageHeight. Only files whose extension is one of
    // imageTypeNames are opened; their content's signature then decides the format, so a ".jpg"
    // that holds a PNG is read as a PNG. A GIF, BMP or PNG name whose content shows no known
    // signature is read by its extension's format all the same. Does nothing when probeState is
    // not 0, so a file is read at most once, however often it is asked about. Never reports an
    // error: a file that cannot be opened or read, that ends too soon, whose structure is broken,
    // or that needs more reads than allowed gets probeState -1.
    void ProbeImage(FileFacts& facts);

    // Finds the capture time of the file and hands it to facts.SetCaptureTime (nullopt when there
    // is none). Called by FileFacts::captureTime(), once per file. Only files whose extension is
    // one of kCaptureTimeExtensions are opened. Never reports an error: a file that cannot be
    // opened or read, or whose structure is broken, has no capture time.
    void ReadCaptureTime(FileFacts& facts) override;

    // Closes the file held open for the last file asked about. The run calls it when it is done
    // with a file; asking about another file closes it too.
    void Release() {
        file_.Close();
        fileSerial_ = 0;
        fileOpened_ = false;
    }

  private:
    // JPEG and TIFF: one walk over the file gives the size (turned by the Exif orientation) and
    // the capture time; each goes into facts when asked for. A JPEG's walk for the time alone ends
    // at its Exif segment, before the frame.
    void ReadExifImage(content::Window& w, int32_t format, FileFacts& facts, bool wantSize,
                       bool wantTime);
    // The file of facts, open: the one held when it is the same file, else opened now. False
    // when it cannot be opened.
    platform::ReadOnlyFile* Open(const FileFacts& facts);

    platform::ReadOnlyFile file_;
    uint64_t fileSerial_ = 0;  // FileFacts::serial() of the file in file_
    bool fileOpened_ = false;  // whether opening it succeeded
    std::array<unsigned char, kProbeBufferBytes> buffer_;
};

}  // namespace pelkano
