// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tile_images.h"

#include <QImageReader>
#include <QString>
#include <algorithm>
#include <array>
#include <cctype>

namespace pelkano {

namespace {

constexpr std::array<std::string_view, 21> kPictureExtensions = {
    "jpg",  "jpeg", "jpe", "png", "gif", "bmp", "webp", "tif", "tiff", "heic", "heif",
    "avif", "cr2",  "cr3", "nef", "arw", "dng", "orf",  "rw2", "raf",  "pef",
};
constexpr std::array<std::string_view, 4> kVideoExtensions = {"mp4", "mov", "m4v", "3gp"};

// The extension after the last dot of name's last component, in lower case; empty for none.
std::string LowerExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

template <std::size_t N>
bool IsOneOf(const std::array<std::string_view, N>& list, std::string_view name) {
    const std::string ext = LowerExtension(name);
    return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
}

}  // namespace

bool IsPictureName(std::string_view name) {
    return IsOneOf(kPictureExtensions, name);
}

bool IsVideoName(std::string_view name) {
    return IsOneOf(kVideoExtensions, name);
}

Thumbnail ScaledDecodeSource::Make(const ThumbnailRequest& request,
                                   const std::atomic_bool* cancel) {
    Thumbnail out{{}, Thumbnail::Kind::TypeIcon, -1, {}};
    if (IsVideoName(request.path) || (cancel != nullptr && cancel->load())) {
        return out;
    }
    QImageReader reader(QString::fromStdString(request.path));
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMb);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > request.size || full.height() > request.size)) {
        reader.setScaledSize(full.scaled(request.size, request.size, Qt::KeepAspectRatio));
    }
    out.image = reader.read();
    out.mimeType = reader.format().toStdString();
    if (!out.image.isNull()) {
        // Readers that cannot scale as they read give the whole picture.
        if (out.image.width() > request.size || out.image.height() > request.size) {
            out.image = out.image.scaled(request.size, request.size, Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
        }
        out.kind = Thumbnail::Kind::Picture;
    } else if (IsPictureName(request.path)) {
        out.kind = Thumbnail::Kind::Broken;
    }
    return out;
}

}  // namespace pelkano
