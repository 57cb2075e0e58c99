// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding pictures held in memory into thumbnails with Qt's image readers, under a bound on what a
// picture may claim, and turning them by their Exif orientation. Internal to thumbnails/.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>

namespace pelkano::thumbnails {

// Pictures claiming more pixels than this are not decoded whole (a JPEG is decoded scaled).
inline constexpr int64_t kMaxDecodedPixels = 64'000'000;
// Qt's allocation limit for one decode, in megabytes: a JPEG of the largest size JPEG allows,
// decoded at an eighth, stays above it.
inline constexpr int kAllocationLimitMb = 256;

// The picture in bytes, scaled to fit in size x size (never enlarged). format may name the format
// (e.g. "jpeg"), else the content tells. With autoTransform Qt turns it by the orientation it
// reads; without, it stays as stored. Null when it cannot be decoded or claims too much.
QImage DecodeScaled(const QByteArray& bytes, int size, bool autoTransform,
                    const char* format = nullptr);

// image turned upright by an Exif orientation (1-8; anything else leaves it as it is).
QImage Oriented(const QImage& image, uint32_t orientation);

// image scaled down to fit in size x size; as it is when it already fits.
QImage FitInto(const QImage& image, int size);

}  // namespace pelkano::thumbnails
