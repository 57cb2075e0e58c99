// SPDX-License-Identifier: GPL-3.0-or-later
// The images of the preview's tiles. The tiles ask a TileImageSource for them, so that the
// thumbnail maker (or, in tests, a fake) makes them; and the marks a tile draws when there is no
// picture to show.
#pragma once

#include <QIcon>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "thumbnails/thumbnailer.h"

namespace pelkano {

using thumbnails::Thumbnail;
using thumbnails::ThumbnailRequest;

// Makes a file's tile image, on any thread, any number at once. cancel, when set, asks it to give
// up as soon as it can (the image then does not matter).
class TileImageSource {
  public:
    virtual ~TileImageSource() = default;
    virtual Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool* cancel) = 0;
};

// The thumbnail maker: the files' own previews, a scaled decode, the helper for HEIF and videos,
// and the cache it was given.
class ThumbnailerSource : public TileImageSource {
  public:
    explicit ThumbnailerSource(thumbnails::ThumbnailerOptions options = {})
        : thumbnailer_(std::move(options)) {}
    Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool* cancel) override {
        return thumbnailer_.Make(request, cancel);
    }

  private:
    thumbnails::Thumbnailer thumbnailer_;
};

// The thumbnail maker with the user's thumbnail cache, shared with the desktop's file managers.
std::shared_ptr<TileImageSource> DesktopThumbnails();

// Whether a file name's extension is one of a picture or a video that a tile can show.
bool IsPictureName(std::string_view name);
bool IsVideoName(std::string_view name);

// A video's length as its tile shows it: m:ss, or h:mm:ss from an hour; empty when not known.
QString VideoLengthText(int64_t ms);
// The desktop's icon for a file type (a MIME type name), else its type's generic icon, else a
// plain file's.
QIcon TypeIcon(const std::string& mimeType);
// The mark of a file that could not be read: the desktop's, else one drawn here.
QIcon BrokenImageIcon();

}  // namespace pelkano
