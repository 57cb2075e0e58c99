// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tile_images.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <array>
#include <cctype>

#include "thumbnails/thumbnail_cache.h"

namespace pelkano {

namespace {

// Tells pictures and videos apart by file name and supplies the thumbnails, length texts and icons
// for tiles. Both name tests go through IsOneOf, which compares the lower-case extension with a
// list and never opens the file. The icon functions prefer the desktop theme and fall back to a
// built-in or drawn icon; they need a running QApplication.
constexpr std::array<std::string_view, 21> kPictureExtensions = {
    "jpg",  "jpeg", "jpe", "png", "gif", "bmp", "webp", "tif", "tiff", "heic", "heif",
    "avif", "cr2",  "cr3", "nef", "arw", "dng", "orf",  "rw2", "raf",  "pef",
};
// Entries must be lower case and without the dot, the form LowerExtension returns.
constexpr std::array<std::string_view, 4> kVideoExtensions = {"mp4", "mov", "m4v", "3gp"};

// The extension after the last dot of name's last component, in lower case; empty for none.
std::string LowerExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a.b/c.JPG"
    // gives "jpg".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    std::string ext(name.substr(dot + 1));
    // std::tolower is undefined for negative values, so bytes above 127 have to pass as unsigned
    // char.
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

std::shared_ptr<TileImageSource> DesktopThumbnails() {
    thumbnails::ThumbnailerOptions options;
    options.cache =
        std::make_shared<thumbnails::ThumbnailCache>(thumbnails::ThumbnailCache::DefaultRoot());
    return std::make_shared<ThumbnailerSource>(std::move(options));
}

// Part seconds are cut off: 59,999 ms gives "0:59", and 3,725,000 ms gives "1:02:05". A negative
// length gives an empty text.
QString VideoLengthText(int64_t ms) {
    if (ms < 0) {
        return {};
    }
    const int64_t seconds = ms / 1000;
    const QChar zero(u'0');
    if (seconds >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
    }
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
}

QIcon TypeIcon(const std::string& mimeType) {
    // Static, so one database serves all calls.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(QString::fromStdString(mimeType));
    QIcon icon;
    if (type.isValid()) {
        // The type's own icon is tried first, then the generic one for its family; a theme with
        // neither leaves the icon null for the fallback below.
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    if (icon.isNull()) {
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    }
    return icon;
}

QIcon BrokenImageIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("image-missing"));
    if (!icon.isNull()) {
        return icon;
    }
    // A picture's frame torn across, with a red cross.
    constexpr int kSize = 48;
    QPixmap mark(kSize, kSize);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(110, 110, 110), 2));
    painter.setBrush(QColor(235, 235, 235));
    painter.drawRect(QRectF(4, 8, kSize - 8, kSize - 16));
    // The line runs from the frame's left edge at x = 4 to its right edge at 44, so it must change
    // along with kSize.
    const QPointF tear[] = {{4, 26}, {14, 20}, {22, 28}, {32, 19}, {44, 25}};
    painter.drawPolyline(tear, 5);
    painter.setPen(QPen(QColor(200, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(28, 28), QPointF(44, 44));
    painter.drawLine(QPointF(44, 28), QPointF(28, 44));
    // Painting ends before the icon takes the pixmap.
    painter.end();
    return QIcon(mark);
}

}  // namespace pelkano
