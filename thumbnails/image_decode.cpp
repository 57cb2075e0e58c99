// SPDX-License-Identifier: GPL-3.0-or-later
#include "thumbnails/image_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

namespace pelkano::thumbnails {

QImage DecodeScaled(const QByteArray& bytes, int size, bool autoTransform, const char* format) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format != nullptr ? QByteArray(format) : QByteArray());
    reader.setAllocationLimit(kAllocationLimitMb);
    reader.setAutoTransform(autoTransform);
    // The reader takes the size from the picture's header, so the limits below are checked before
    // any pixels are decoded.
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.isEmpty()) {
        return {};
    }
    // One side is widened first because the product can exceed an int: 65535 x 65535 is
    // 4294836225.
    const int64_t pixels = int64_t{claimed.width()} * claimed.height();
    const bool scales = reader.supportsOption(QImageIOHandler::ScaledSize);
    if (!scales && pixels > kMaxDecodedPixels) {
        return {};  // it would be decoded whole
    }
    // A 4000 x 3000 picture with size 256 is decoded straight to 256 x 192. The box is square, so
    // a quarter turn by autoTransform still fits.
    if (scales && (claimed.width() > size || claimed.height() > size)) {
        reader.setScaledSize(claimed.scaled(size, size, Qt::KeepAspectRatio));
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    // Formats that cannot scale while decoding are reduced here; a picture already scaled passes
    // through.
    return FitInto(image, size);
}

QImage Oriented(const QImage& image, uint32_t orientation) {
    QTransform turn;
    switch (orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.mirrored(true, true);
        case 4:
            return image.mirrored(false, true);
        case 5:
            // Turning clockwise and then flipping left to right swaps rows and columns; case 7
            // flips top to bottom instead, which mirrors about the other diagonal.
            return image.transformed(turn.rotate(90)).mirrored(true, false);
        case 6:
            return image.transformed(turn.rotate(90));
        case 7:
            return image.transformed(turn.rotate(90)).mirrored(false, true);
        case 8:
            return image.transformed(turn.rotate(270));
        default:
            return image;
    }
}

QImage FitInto(const QImage& image, int size) {
    if (image.isNull() || (image.width() <= size && image.height() <= size)) {
        return image;
    }
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace pelkano::thumbnails
