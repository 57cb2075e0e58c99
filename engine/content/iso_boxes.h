// SPDX-License-Identifier: GPL-3.0-or-later
// Boxes of the ISO base media file format: HEIF, HEIC and AVIF pictures, CR3 raws, and the movies
// of MP4, MOV, M4V and 3GP. Internal to engine/content.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/content/byte_window.h"
#include "engine/content/capture_time.h"
#include "engine/content/exif.h"

namespace pelkano::content {

// Boxes visited in one file before it counts as unreadable.
inline constexpr int kBoxLimit = 1000;

// The primary item's image spatial extent (ispe), its width and height swapped when an irot
// property turns the image by 90 or 270 degrees. False when it cannot be read.
bool ReadHeifSize(Window& w, Size& out);

// The capture time of a file of boxes, from the first top-level meta or moov box:
// - meta (HEIF, HEIC, AVIF): the Exif item of the primary item (the one whose content
//   description reference names it, else the first Exif item), found through iinf, iref and iloc;
// - moov with Canon's metadata box (CR3): the Exif tags of CMT2, else IFD0's DateTime in CMT1;
// - any other moov (MP4, MOV, M4V, 3GP): the QuickTime metadata item
//   "com.apple.quicktime.creationdate" (local time and offset), else the movie header's creation
//   time (seconds since 1904 in UTC, 0 = none) turned into local time.
// The walk reads box headers only, seeking over the boxes it passes (the media data too).
std::optional<CaptureTime> ReadIsoCaptureTime(Window& w);

// A CR3's preview JPEGs and orientation: THMB in Canon's metadata box in moov (a small one), PRVW
// in the top-level uuid box of Canon's preview type (a screen-sized one); the orientation from
// CMT1 (IFD0). Each span starts at the JPEG's start-of-image marker, found within the first bytes
// of the box's body, and reaches to the box's end. False when the file's boxes cannot be read.
bool ReadCr3Previews(Window& w, TiffJpegs& out);

}  // namespace pelkano::content
