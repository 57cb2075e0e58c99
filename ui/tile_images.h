// SPDX-License-Identifier: GPL-3.0-or-later
// The images of the preview's tiles. ThumbnailRequest and Thumbnail are the thumbnail maker's
// types, held here in the same shape until that maker joins the build; the tiles ask a
// TileImageSource for them, so that the maker (or, in tests, a fake) can take the place of the
// scaled decode below.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelkano {

struct ThumbnailRequest {
    std::string path;
    int size;  // 128 normal, 256 large
};

struct Thumbnail {
    QImage image;
    enum class Kind { Picture, Video, TypeIcon, Broken } kind;
    std::int64_t videoMs = -1;
    std::string mimeType;
};

// Makes a file's tile image, on any thread, any number at once. cancel, when set, asks it to give
// up as soon as it can (the image then does not matter).
class TileImageSource {
  public:
    virtual ~TileImageSource() = default;
    virtual Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool* cancel) = 0;
};

// The picture decoded by Qt's image readers, scaled as it is read to fit the request's size and
// turned as its Exif orientation says. A picture that claims more pixels than kAllocationLimitMb
// allows is never decoded: it shows as broken, as does anything that cannot be read. A video, or
// any other file, shows as its type.
class ScaledDecodeSource : public TileImageSource {
  public:
    static constexpr int kAllocationLimitMb = 128;
    Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool* cancel) override;
};

// Whether a file name's extension is one of a picture or a video that a tile can show.
bool IsPictureName(std::string_view name);
bool IsVideoName(std::string_view name);

}  // namespace pelkano
