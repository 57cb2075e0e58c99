// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/check_images.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

namespace pelkano {

namespace {
#include "ui/chk.xpm"

// The alpha of FF is needed: createMaskFromColor compares whole pixel values, and the strip's
// magenta is opaque.
constexpr QRgb kMaskColour = 0xFFFF00FF;
}  // namespace

CheckImages::CheckImages() {
    const QImage strip(chk_xpm);
    for (int i = 0; i < 2; ++i) {
        // Columns 0 to 11 become image 0, columns 12 to 23 image 1.
        const QImage part = strip.copy(i * kImageSize, 0, kImageSize, kImageSize);
        QPixmap pixmap = QPixmap::fromImage(part);
        pixmap.setMask(QBitmap::fromImage(part.createMaskFromColor(kMaskColour, Qt::MaskInColor)));
        images_[i] = pixmap;
    }
}

void CheckImages::Draw(QPainter& painter, int x, int y, int index) const {
    // Refused here because images_ has just two entries.
    if (index != 0 && index != 1) {
        return;
    }
    painter.drawPixmap(x, y, images_[index]);
}

}  // namespace pelkano
