// SPDX-License-Identifier: GPL-3.0-or-later
// Grid: a small owner-drawn grid of rows and columns, the list control of the main window (the
// folder list searchFolders, the destination list destinationList and the rule grid ruleGrid).
//
// What it does: a row count, fixed rows at the top that never scroll, column widths (optionally
// dragged by the user on the fixed rows' column edges), one row height for all rows, whole-row
// selection, a first visible row that code may set, mouse-to-cell lookup, and scroll bars when the
// rows or columns do not fit. It draws nothing of its own inside the cells beyond their background
// (the draw-cell handler paints each cell) and, while the grid holds the keyboard focus, a
// dotted focus frame around the selected row.
//
// Events: mouseDown for every press (any button), clicked for a mouse click of the primary button
// (press and release on the grid), doubleClicked, and keySelected when keys moved the selection. A
// selection moved by keys or by code only selects; it never raises clicked. A wheel step scrolls
// two rows and leaves the selection alone.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <functional>
#include <vector>

namespace pelkano {

class Grid : public QAbstractScrollArea {
    Q_OBJECT
  public:
    struct CellState {
        bool fixed = false;     // a cell of the fixed rows
        bool selected = false;  // on the selected row
        QColor background;      // already filled into the cell rectangle
        QColor foreground;      // the text colour to use (the painter's pen holds it too)
    };
    // Paints one cell. rect is the cell rectangle in viewport coordinates; the painter is clipped
    // to it and its pen and font are the grid's text colour and font.
    using DrawCellHandler =
        std::function<void(QPainter& painter, int col, int row, const QRect& rect, CellState)>;

    explicit Grid(QWidget* parent = nullptr);

    int rowCount() const { return rowCount_; }
    // At least one row below the fixed rows. The selected row stays, or becomes the last one.
    void setRowCount(int rows);
    int fixedRows() const { return fixedRows_; }
    void setFixedRows(int rows);
    int columnCount() const { return static_cast<int>(columnWidths_.size()); }
    void setColumnCount(int columns);
    int columnWidth(int col) const;
    void setColumnWidth(int col, int width);  // 0 and above
    // Lets the user drag a column's right edge within the fixed rows.
    void setColumnsResizable(bool on) { columnsResizable_ = on; }
    int defaultRowHeight() const { return rowHeight_; }
    void setDefaultRowHeight(int height);
    // Width of the lines between cells (0: no lines).
    void setGridLineWidth(int width);

    // The selected row, always a non-fixed row (the grid keeps at least one). Setting it by code
    // selects and scrolls the row into view, nothing more.
    int row() const { return row_; }
    void setRow(int row);
    // The first visible row below the fixed rows. Set by code within fixed rows .. row count - 1.
    int topRow() const { return topRow_; }
    void setTopRow(int top);
    // How many non-fixed rows are fully visible from topRow on (never more than remain).
    int visibleRowCount() const;
    // The cell under a viewport point; false when the point lies over no cell.
    bool MouseToCell(const QPoint& point, int& col, int& row) const;
    // The cell rectangle in viewport coordinates (the grid's scroll position applied).
    QRect CellRect(int col, int row) const;

    void setDrawCellHandler(DrawCellHandler handler) { drawCell_ = std::move(handler); }

    // One wheel step: towards the user (delta <= 0) the top row moves two rows down while rows
    // remain below the visible ones; away from the user (delta > 0) two rows up, not into the fixed
    // rows. The selection does not move.
    void WheelScroll(int delta);

  signals:
    void mouseDown(int x, int y, Qt::MouseButton button);
    void clicked();
    void doubleClicked();
    // Keys moved the selection to another row (never raised for a change made by code).
    void keySelected();
    void columnResized(int col, int width);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    int RowPitch() const { return rowHeight_ + lineWidth_; }
    int ContentWidth() const;
    int ColumnLeft(int col) const;  // content coordinates
    int RowCapacity() const;        // non-fixed rows that fit fully below the fixed rows
    int ColumnEdgeAt(const QPoint& point) const;
    void UpdateScrollBars();
    void EnsureVisible(int row);

    int rowCount_ = 1;
    int fixedRows_ = 0;
    std::vector<int> columnWidths_{64};
    int rowHeight_ = 14;
    int lineWidth_ = 0;
    int row_ = 0;
    int topRow_ = 0;
    int hOffset_ = 0;
    bool columnsResizable_ = false;
    bool updatingBars_ = false;
    // Mouse state between press and release.
    bool pressedPrimary_ = false;
    int sizingColumn_ = -1;
    int sizingOrigin_ = 0;
    int wheelRemainder_ = 0;
    DrawCellHandler drawCell_;
};

}  // namespace pelkano
