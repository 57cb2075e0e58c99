// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace pelkano {

namespace {
// A wheel notch is 120 units; finer devices (touchpads) send parts of one.
constexpr int kWheelNotch = 120;
// How close to a column's right edge a press starts dragging it.
constexpr int kSizingSlack = 3;
}  // namespace

// Mouse tracking is what makes mouseMoveEvent run with no button held, so the split cursor appears
// while the pointer merely hovers over a column edge.
Grid::Grid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setMouseTracking(true);
    UpdateScrollBars();
}

// With one fixed row, setRowCount(0) gives two rows, so row_ has a valid place to stand. No signal
// is emitted, even when the selection is moved.
void Grid::setRowCount(int rows) {
    rowCount_ = std::max({rows, 1, fixedRows_ + 1});
    if (row_ >= rowCount_) {
        row_ = rowCount_ - 1;
    }
    if (row_ < fixedRows_) {
        row_ = fixedRows_;
    }
    // Pulls the top row back so that a shortened list does not leave blank space: 20 rows, no
    // fixed rows and a capacity of 8 give a last top of 12, so a top row of 15 becomes 12.
    const int lastTop = std::max(fixedRows_, rowCount_ - RowCapacity());
    topRow_ = std::clamp(topRow_, fixedRows_, std::max(fixedRows_, lastTop));
    UpdateScrollBars();
    viewport()->update();
}

// The row count, selection and top row are pushed up out of the fixed rows, but none is lowered
// when the fixed rows become fewer. Setting 1 on a new one-row grid gives two rows, with row 1
// both selected and on top.
void Grid::setFixedRows(int rows) {
    fixedRows_ = std::max(rows, 0);
    if (rowCount_ <= fixedRows_) {
        rowCount_ = fixedRows_ + 1;
    }
    row_ = std::max(row_, fixedRows_);
    topRow_ = std::max(topRow_, fixedRows_);
    UpdateScrollBars();
    viewport()->update();
}

// Columns that stay keep their widths, and added ones start 64 pixels wide. At least one column
// remains.
void Grid::setColumnCount(int columns) {
    columnWidths_.resize(static_cast<std::size_t>(std::max(columns, 1)), 64);
    UpdateScrollBars();
    viewport()->update();
}

int Grid::columnWidth(int col) const {
    if (col < 0 || col >= columnCount()) {
        return 0;
    }
    return columnWidths_[static_cast<std::size_t>(col)];
}

// A column outside the grid is ignored, and a negative width becomes 0, so a drag past the
// column's left edge collapses it.
void Grid::setColumnWidth(int col, int width) {
    if (col < 0 || col >= columnCount()) {
        return;
    }
    columnWidths_[static_cast<std::size_t>(col)] = std::max(width, 0);
    UpdateScrollBars();
    viewport()->update();
}

// A height of at least 1 keeps RowPitch above zero; RowCapacity and MouseToCell divide by it.
void Grid::setDefaultRowHeight(int height) {
    rowHeight_ = std::max(height, 1);
    UpdateScrollBars();
    viewport()->update();
}

void Grid::setGridLineWidth(int width) {
    lineWidth_ = std::max(width, 0);
    UpdateScrollBars();
    viewport()->update();
}

// A row outside the selectable range is ignored rather than clamped. keyPressEvent counts on this
// when Up or Down steps past either end.
void Grid::setRow(int row) {
    if (row < fixedRows_ || row >= rowCount_) {
        return;
    }
    row_ = row;
    EnsureVisible(row);
    viewport()->update();
}

void Grid::setTopRow(int top) {
    // The limit is the last row, not the last full page, so code may leave blank space below the
    // rows. UpdateScrollBars widens the vertical range to allow for this.
    top = std::clamp(top, fixedRows_, std::max(fixedRows_, rowCount_ - 1));
    if (top == topRow_) {
        return;
    }
    topRow_ = top;
    UpdateScrollBars();
    viewport()->update();
}

// The last row needs no line beneath it, so one line width is added to the room. With rows of 14,
// lines of 1, one fixed row and a viewport of 74 pixels, (74 - 15 + 1) / 15 gives 4; without the
// addition it would be 3. A viewport smaller than the fixed rows gives 0.
int Grid::RowCapacity() const {
    const int room = viewport()->height() - fixedRows_ * RowPitch() + lineWidth_;
    return std::max(room / RowPitch(), 0);
}

int Grid::visibleRowCount() const {
    return std::clamp(rowCount_ - topRow_, 0, RowCapacity());
}

// Counts a line after the last column too; UpdateScrollBars takes that one off again.
int Grid::ContentWidth() const {
    int width = 0;
    for (int w : columnWidths_) {
        width += w + lineWidth_;
    }
    return width;
}

// Widths of 64 and 50 with 1-pixel lines put column 2 at 116. The horizontal scroll offset is not
// applied here; callers subtract hOffset_.
int Grid::ColumnLeft(int col) const {
    int x = 0;
    for (int c = 0; c < col; ++c) {
        x += columnWidths_[static_cast<std::size_t>(c)] + lineWidth_;
    }
    return x;
}

// Gives an empty rectangle for a cell outside the grid or scrolled out above, but a row below the
// viewport still gets its position, so callers compare top() with the viewport height. With one
// fixed row, top row 5 and a pitch of 15, row 7 sits in slot 3, at y = 45.
QRect Grid::CellRect(int col, int row) const {
    if (col < 0 || col >= columnCount() || row < 0 || row >= rowCount_) {
        return {};
    }
    int y = 0;
    if (row < fixedRows_) {
        y = row * RowPitch();
    } else if (row >= topRow_) {
        y = (fixedRows_ + row - topRow_) * RowPitch();
    } else {
        return {};  // scrolled out above
    }
    return {ColumnLeft(col) - hOffset_, y, columnWidth(col), rowHeight_};
}

// The reverse of CellRect: with one fixed row, top row 5 and a pitch of 15, y = 50 is slot 3 and
// so row 7. The line below or to the right of a cell counts as part of it. col and row may have
// been overwritten even when the result is false.
bool Grid::MouseToCell(const QPoint& point, int& col, int& row) const {
    if (point.x() < 0 || point.y() < 0) {
        return false;
    }
    const int slot = point.y() / RowPitch();
    row = slot < fixedRows_ ? slot : topRow_ + slot - fixedRows_;
    if (row >= rowCount_) {
        return false;
    }
    const int x = point.x() + hOffset_;
    int left = 0;
    for (col = 0; col < columnCount(); ++col) {
        const int right = left + columnWidth(col) + lineWidth_;
        if (x < right) {
            return true;
        }
        left = right;
    }
    return false;
}

void Grid::WheelScroll(int delta) {
    int top = topRow_;
    if (delta > 0) {
        top = std::max(top - 2, fixedRows_);
    } else if (top + visibleRowCount() < rowCount_) {
        top += 2;
    }
    setTopRow(top);
}

// Scrolls no further than needed: a row above becomes the top one, a row below becomes the last
// full one. With a capacity of 4, row 9 gives top row 6. Counting the capacity as at least 1 puts
// the row on top when the viewport is too low for a whole row.
void Grid::EnsureVisible(int row) {
    if (row < fixedRows_) {
        return;
    }
    if (row < topRow_) {
        setTopRow(row);
    } else {
        const int capacity = std::max(RowCapacity(), 1);
        if (row >= topRow_ + capacity) {
            setTopRow(row - capacity + 1);
        }
    }
}

// Changing a bar's range or value calls scrollContentsBy, and showing or hiding a bar can resize
// the viewport and lead back here. updatingBars_ stops both, so topRow_ is not overwritten from a
// half-updated bar.
void Grid::UpdateScrollBars() {
    if (updatingBars_) {
        return;
    }
    updatingBars_ = true;
    const int capacity = RowCapacity();
    // topRow_ is included because setTopRow may go beyond the last full page; otherwise the bar
    // would clamp its value and no longer match the rows shown.
    const int lastTop = std::max({fixedRows_, rowCount_ - capacity, topRow_});
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, lastTop - fixedRows_);
    v->setPageStep(std::max(capacity, 1));
    v->setSingleStep(1);
    v->setValue(topRow_ - fixedRows_);
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(ContentWidth() - lineWidth_ - viewport()->width(), 0));
    h->setPageStep(std::max(viewport()->width(), 1));
    h->setSingleStep(std::max(rowHeight_, 1));
    // Read back because a smaller range may have reduced the bar's value.
    hOffset_ = h->value();
    updatingBars_ = false;
}

// Reached when the user moves a bar. The vertical bar counts rows from the first non-fixed one and
// the horizontal bar counts pixels, so the positions are read from the bars, the pixel deltas are
// ignored and the whole viewport is repainted.
void Grid::scrollContentsBy(int, int) {
    if (updatingBars_) {
        return;
    }
    topRow_ = fixedRows_ + verticalScrollBar()->value();
    hOffset_ = horizontalScrollBar()->value();
    viewport()->update();
}

void Grid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The row capacity and the horizontal range both depend on the viewport's size.
    UpdateScrollBars();
}

void Grid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.base());
    painter.setFont(font());
    const int height = viewport()->height();
    // Paints one row at height y: for each column in view the background, then the handler's
    // content, then the raised edges of a fixed cell, then the grid lines.
    auto paintRow = [&](int r, int y) {
        for (int c = 0; c < columnCount(); ++c) {
            QRect cell(ColumnLeft(c) - hOffset_, y, columnWidth(c), rowHeight_);
            if (c == columnCount() - 1 && cell.right() < viewport()->width() - 1) {
                // The last column reaches the right edge, so a selected row reads as one bar.
                cell.setRight(viewport()->width() - 1);
            }
            if (cell.right() < 0 || cell.left() >= viewport()->width()) {
                continue;
            }
            CellState state;
            state.fixed = r < fixedRows_;
            state.selected = !state.fixed && r == row_;
            if (state.fixed) {
                state.background = pal.color(QPalette::Button);
                state.foreground = pal.color(QPalette::ButtonText);
            } else if (state.selected) {
                state.background = pal.color(QPalette::Highlight);
                state.foreground = pal.color(QPalette::HighlightedText);
            } else {
                state.background = pal.color(QPalette::Base);
                state.foreground = pal.color(QPalette::Text);
            }
            // The saved state confines the clip and whatever the handler changes on the painter to
            // this cell. The grid lines lie just outside the cell rectangle, so they must be drawn
            // after the restore or the clip would swallow them.
            painter.save();
            painter.setClipRect(cell);
            painter.fillRect(cell, state.background);
            painter.setPen(state.foreground);
            if (drawCell_) {
                drawCell_(painter, c, r, cell, state);
            }
            painter.restore();
            if (state.fixed) {
                painter.setPen(pal.color(QPalette::Light));
                painter.drawLine(cell.topLeft(), cell.topRight());
                painter.drawLine(cell.topLeft(), cell.bottomLeft());
                painter.setPen(pal.color(QPalette::Dark));
                painter.drawLine(cell.bottomLeft(), cell.bottomRight());
                painter.drawLine(cell.topRight(), cell.bottomRight());
            }
            if (lineWidth_ > 0) {
                const QColor line = pal.color(QPalette::Midlight);
                painter.fillRect(cell.right() + 1, y, lineWidth_, rowHeight_ + lineWidth_, line);
                painter.fillRect(cell.left(), cell.bottom() + 1, cell.width(), lineWidth_, line);
            }
        }
    };
    int y = 0;
    for (int r = 0; r < fixedRows_; ++r, y += RowPitch()) {
        paintRow(r, y);
    }
    // Runs until y passes the bottom, so a partly visible last row is painted although RowCapacity
    // does not count it.
    for (int r = topRow_; r < rowCount_ && y < height; ++r, y += RowPitch()) {
        paintRow(r, y);
    }
    if (hasFocus()) {
        // A dotted frame in the text colour round the selected row, or round the whole list while
        // that row is scrolled away. The styles' own focus frames are faint tints that vanish on
        // a selected row's highlight, and nothing else tells which list the keys act on.
        const QRect rowRect = CellRect(0, row_);
        const bool rowShown = !rowRect.isEmpty() && rowRect.top() < height;
        const QRect frame = rowShown ? QRect(0, rowRect.top(), viewport()->width(), rowHeight_)
                                     : viewport()->rect();
        painter.setPen(
            QPen(pal.color(rowShown ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel pen draws a rectangle one pixel wider and higher than its size, so without the
        // adjustment the right and bottom sides would fall outside.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
}

void Grid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // paintEvent draws the focus frame only while the grid has the focus, so gaining or losing it
    // needs a repaint.
    viewport()->update();
}

void Grid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Gives the first column whose right edge lies within the slack on either side: an edge at 64 is
// caught from 61 to 67. The result is -1 below the fixed rows or while column sizing is off.
int Grid::ColumnEdgeAt(const QPoint& point) const {
    if (!columnsResizable_ || point.y() >= fixedRows_ * RowPitch()) {
        return -1;
    }
    const int x = point.x() + hOffset_;
    for (int c = 0; c < columnCount(); ++c) {
        const int edge = ColumnLeft(c) + columnWidth(c);
        if (std::abs(x - edge) <= kSizingSlack) {
            return c;
        }
    }
    return -1;
}

// A primary press on a column edge starts a drag and neither selects nor emits mouseDown. Any
// other press, with whichever button, first selects the row under it and then emits mouseDown, so
// a handler already sees the new row().
void Grid::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    pressedPrimary_ = false;
    sizingColumn_ = event->button() == Qt::LeftButton ? ColumnEdgeAt(point) : -1;
    if (sizingColumn_ >= 0) {
        // The column's left edge in viewport coordinates, from which mouseMoveEvent measures the
        // width: a column at 65 scrolled by 10 has its origin at 55, and a pointer at 135 makes it
        // 80 wide.
        sizingOrigin_ = ColumnLeft(sizingColumn_) - hOffset_;
        return;
    }
    int col = 0;
    int row = 0;
    if (MouseToCell(point, col, row) && row >= fixedRows_) {
        setRow(row);
    }
    pressedPrimary_ = event->button() == Qt::LeftButton;
    emit mouseDown(point.x(), point.y(), event->button());
}

void Grid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (sizingColumn_ >= 0) {
        setColumnWidth(sizingColumn_, point.x() - sizingOrigin_);
        return;
    }
    viewport()->setCursor(ColumnEdgeAt(point) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void Grid::mouseReleaseEvent(QMouseEvent* event) {
    if (sizingColumn_ >= 0) {
        const int col = sizingColumn_;
        // Cleared before the signal, so the drag is already over for its receivers. columnResized
        // comes once, at the end of the drag, not for each move.
        sizingColumn_ = -1;
        emit columnResized(col, columnWidth(col));
        return;
    }
    const bool click = pressedPrimary_ && event->button() == Qt::LeftButton &&
                       viewport()->rect().contains(event->position().toPoint());
    pressedPrimary_ = false;
    if (click) {
        emit clicked();
    }
}

void Grid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: a press and a double click, but no second click.
    const QPoint point = event->position().toPoint();
    // Qt sends this event in place of the second press, which is why mouseDown is emitted here as
    // well. The cleared flag keeps the release that follows from raising clicked.
    pressedPrimary_ = false;
    emit mouseDown(point.x(), point.y(), event->button());
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
}

// Paging is clamped, so a page shorter than the rest still reaches the first or last row. Left and
// Right scroll sideways and leave the selection alone.
void Grid::keyPressEvent(QKeyEvent* event) {
    const int page = std::max(RowCapacity(), 1);
    int target = row_;
    switch (event->key()) {
        case Qt::Key_Up:
            target = row_ - 1;
            break;
        case Qt::Key_Down:
            target = row_ + 1;
            break;
        case Qt::Key_PageUp:
            target = std::max(row_ - page, fixedRows_);
            break;
        case Qt::Key_PageDown:
            target = std::min(row_ + page, rowCount_ - 1);
            break;
        case Qt::Key_Home:
            target = fixedRows_;
            break;
        case Qt::Key_End:
            target = rowCount_ - 1;
            break;
        case Qt::Key_Left:
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return;
        case Qt::Key_Right:
            horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    // Comparing before and after keeps keySelected silent when the row did not move, such as for
    // Up on the first selectable row.
    const int before = row_;
    setRow(target);
    if (row_ != before) {
        emit keySelected();
    }
}

void Grid::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // Accepted even without a vertical delta, so that the event does not go on to the parent.
    event->accept();
    if (delta == 0) {
        return;
    }
    // A notched wheel sends one event per notch: one step each. Finer devices add up to a notch.
    if ((wheelRemainder_ > 0) != (delta > 0)) {
        wheelRemainder_ = 0;
    }
    // Three events of 50 make 150 and give one step; the extra 30 is dropped. A change of
    // direction starts again from zero.
    wheelRemainder_ += delta;
    if (std::abs(wheelRemainder_) >= kWheelNotch) {
        WheelScroll(wheelRemainder_);
        wheelRemainder_ = 0;
    }
}

}  // namespace pelkano
