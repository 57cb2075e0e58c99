// SPDX-License-Identifier: GPL-3.0-or-later
// The check images of the grids: image 0 an empty check box, image 1 a ticked one, each 12 x 12,
// cut from the program's own 24 x 12 bitmap with magenta as the mask colour.
#pragma once

#include <QPixmap>

class QPainter;

namespace pelkano {

class CheckImages {
  public:
    static constexpr int kImageSize = 12;
    // Where a grid row draws its image: the cell's left + 3, top + 1. The text then starts 19
    // pixels from the cell's left edge.
    static constexpr int kOffsetX = 3;
    static constexpr int kOffsetY = 1;
    static constexpr int kTextShift = 15;

    CheckImages();
    // Draws image index (0 or 1; other values draw nothing) with its top-left corner at (x, y),
    // transparent where the bitmap holds the mask colour.
    void Draw(QPainter& painter, int x, int y, int index) const;
    const QPixmap& image(int index) const { return images_[index != 0 ? 1 : 0]; }

  private:
    QPixmap images_[2];
};

}  // namespace pelkano
