// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails of the files a run gathers: made from what the files carry (a JPEG's Exif thumbnail,
// the preview images of raws), else by a scaled decode, else by the helper program for HEIF and
// videos; read from and stored in the desktop's thumbnail cache. Qt GUI types, no widgets. One
// Thumbnailer may be used from any number of threads at once.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pelkano::thumbnails {

// size is the box the thumbnail fits in: 128 (the cache's "normal"), 256 ("large").
struct ThumbnailRequest {
    std::string path;  // absolute
    int size = 128;
};

struct Thumbnail {
    enum class Kind {
        Picture,   // image holds the picture, turned upright
        Video,     // image holds a frame from the first second; videoMs the length when known
        TypeIcon,  // nothing to show: draw the desktop's icon for mimeType
        Broken,    // the file could not be read: draw the broken-image mark
    };
    QImage image;  // fits in size x size; null for TypeIcon and Broken
    Kind kind = Kind::Broken;
    std::int64_t videoMs = -1;
    std::string mimeType;  // e.g. "image/jpeg"; empty when not known
};

class ThumbnailCache;

struct ThumbnailerOptions {
    // The helper program that runs the foreign decoders (HEIF, video); empty: DefaultHelperPath().
    std::string helperPath;
    // How long the helper may take for one file before it is killed and the file counts as broken.
    int helperTimeoutMs = 5000;
    // The thumbnail cache to read and fill; null: none.
    std::shared_ptr<ThumbnailCache> cache;
};

class Thumbnailer {
  public:
    explicit Thumbnailer(ThumbnailerOptions options = {});
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // The thumbnail of request.path. cancel (may be null) is looked at between steps and while
    // the helper runs; once set, the result is Broken and nothing is stored in the cache. Never
    // throws.
    Thumbnail Make(const ThumbnailRequest& request, const std::atomic_bool* cancel) const;

    // pelkano-thumbnailer beside the running program, else where the package installs it.
    static std::string DefaultHelperPath();

    // The helper's file name.
    static constexpr const char* kHelperName = "pelkano-thumbnailer";

  private:
    Thumbnail MakeFresh(const ThumbnailRequest& request, const std::atomic_bool* cancel) const;
    Thumbnail FromHelper(const char* what, const std::string& mime, const ThumbnailRequest& request,
                         const std::atomic_bool* cancel) const;

    ThumbnailerOptions options_;
};

}  // namespace pelkano::thumbnails
