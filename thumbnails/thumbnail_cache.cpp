// SPDX-License-Identifier: GPL-3.0-or-later
#include "thumbnails/thumbnail_cache.h"

namespace pelkano::thumbnails {

ThumbnailCache::ThumbnailCache(std::string root) : root_(std::move(root)) {}

}  // namespace pelkano::thumbnails
