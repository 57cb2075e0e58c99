// SPDX-License-Identifier: GPL-3.0-or-later
#include "thumbnails/thumbnailer.h"

#include "thumbnails/thumbnail_cache.h"

namespace pelkano::thumbnails {

Thumbnailer::Thumbnailer(ThumbnailerOptions options) : options_(std::move(options)) {}
Thumbnailer::~Thumbnailer() = default;

Thumbnail Thumbnailer::Make(const ThumbnailRequest&, const std::atomic_bool*) const {
    return {};
}

std::string Thumbnailer::DefaultHelperPath() {
    return {};
}

}  // namespace pelkano::thumbnails
