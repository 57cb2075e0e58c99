// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid.h"

#include <QSignalSpy>
#include <QTest>
#include <map>
#include <utility>

namespace pelkano {

// A grid of 3 columns (50, 60, 70), one fixed row and rows 14 pixels high, with room for 5 rows
// below the fixed one.
class GridTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before each test function and before each data row, so scrolling,
    // selection and column widths never carry over from one case to the next.
    void init() {
        grid = std::make_unique<Grid>();
        // Without grid lines the cells touch: the columns cover x 0-49, 50-109 and 110-179, and
        // the band at index n starts at y = 14 * n. The pixel positions in the tests rely on this.
        grid->setGridLineWidth(0);
        grid->setColumnCount(3);
        grid->setColumnWidth(0, 50);
        grid->setColumnWidth(1, 60);
        grid->setColumnWidth(2, 70);
        grid->setFixedRows(1);
        grid->setRowCount(4);
        grid->setDefaultRowHeight(14);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The frame is added on both sides so that the viewport itself is 84 pixels high. The
        // scroll bars are off so that they can't take any of it.
        grid->resize(400, 6 * 14 + 2 * grid->frameWidth());
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
    }
    void cleanup() { grid.reset(); }

    void mouseToCell_data();
    void mouseToCell();
    void visibleRows();
    void clickIsForTheMouseOnly();
    void doubleClickClicksOnce();
    void columnEdgeDragsOnTheFixedRowOnly();
    void drawCellGetsEveryVisibleCell();
    void focusFrameWhileFocused();

  private:
    std::unique_ptr<Grid> grid;
};

// col and row are compared only where found is true, so their zeros in the two misses have no
// effect.
void GridTest::mouseToCell_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("top");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::newRow("fixed row") << 4 << 1 << QPoint(5, 3) << true << 0 << 0;
    QTest::newRow("first row") << 4 << 1 << QPoint(55, 14) << true << 1 << 1;
    // 179 is the last pixel of column 2 (110 + 70 - 1), and 180 in the next case is the first one
    // past it.
    QTest::newRow("last column") << 4 << 1 << QPoint(179, 30) << true << 2 << 2;
    QTest::newRow("right of the columns") << 4 << 1 << QPoint(180, 30) << false << 0 << 0;
    QTest::newRow("below the last row") << 4 << 1 << QPoint(5, 14 * 4) << false << 0 << 0;
    // y = 29 lies in the third band (28-41). The first band is the fixed row and the second is row
    // 7, so this is row 8.
    QTest::newRow("scrolled") << 20 << 7 << QPoint(5, 14 * 2 + 1) << true << 0 << 8;
    QTest::newRow("scrolled, fixed row stays") << 20 << 7 << QPoint(5, 13) << true << 0 << 0;
}

void GridTest::mouseToCell() {
    QFETCH(int, rows);
    QFETCH(int, top);
    QFETCH(QPoint, point);
    QFETCH(bool, found);
    // The count goes first because row 7 doesn't exist among the four rows that init() sets up.
    grid->setRowCount(rows);
    grid->setTopRow(top);
    // No case expects -1, so a hit that leaves an output unset fails.
    int col = -1;
    int row = -1;
    QCOMPARE(grid->MouseToCell(point, col, row), found);
    if (found) {
        QTEST(col, "col");
        QTEST(row, "row");
        // Checks that both directions agree: the rectangle of the cell found must hold the point
        // that led to it.
        QVERIFY(grid->CellRect(col, row).contains(point));
    }
}

void GridTest::visibleRows() {
    grid->setRowCount(20);
    // (84 - 14) / 14 = 5; the fixed row isn't counted.
    QCOMPARE(grid->visibleRowCount(), 5);
    grid->setTopRow(17);
    QCOMPARE(grid->visibleRowCount(), 3);  // only three rows remain
    grid->setTopRow(0);
    QCOMPARE(grid->topRow(), 1);  // never into the fixed rows
    grid->setRow(12);
    QCOMPARE(grid->topRow(), 8);  // scrolled into view, at the bottom
    // Row 12 no longer exists, so the selection falls back to the last row, 5. Rows 1-5 fit below
    // the fixed row, so the list scrolls back to 1.
    grid->setRowCount(6);
    QCOMPARE(grid->row(), 5);
    QCOMPARE(grid->topRow(), 1);
}

void GridTest::clickIsForTheMouseOnly() {
    QSignalSpy clicks(grid.get(), &Grid::clicked);
    QSignalSpy presses(grid.get(), &Grid::mouseDown);
    // y = 31 falls in the band 28-41, which is row 2 while nothing is scrolled.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 14 * 2 + 3));
    QCOMPARE(grid->row(), 2);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(presses.count(), 1);
    QCOMPARE(presses.at(0).at(0).toInt(), 10);
    QCOMPARE(presses.at(0).at(1).toInt(), 31);
    // From row 2 the keys go to 3, back to 2 and then to the last row, 3. The click count checked
    // further down shows that neither these moves nor the right button emit clicked.
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_Down);
    QTest::keyClick(grid.get(), Qt::Key_Up);
    QTest::keyClick(grid.get(), Qt::Key_End);
    QCOMPARE(grid->row(), 3);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(10, 17));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(presses.count(), 2);
    QCOMPARE(grid->row(), 1);  // any button selects
}

void GridTest::doubleClickClicksOnce() {
    QSignalSpy clicks(grid.get(), &Grid::clicked);
    QSignalSpy doubles(grid.get(), &Grid::doubleClicked);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 20));
    QCOMPARE(doubles.count(), 1);
    // An upper limit only: a double click that emits no clicked at all passes too.
    QVERIFY(clicks.count() <= 1);
}

void GridTest::columnEdgeDragsOnTheFixedRowOnly() {
    QSignalSpy resized(grid.get(), &Grid::columnResized);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(50, 20));  // not the fixed row
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(80, 20));
    QCOMPARE(grid->columnWidth(0), 50);
    grid->setColumnsResizable(true);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(51, 5));
    // Built by hand to state that the left button is held during the move: the first button
    // argument is the one that changed (none), the second the ones that are down.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 5),
                     grid->viewport()->mapToGlobal(QPointF(90, 5)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &move);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(90, 5));
    // The width follows the pointer, 90 minus the column's left edge at 0. Adding the distance
    // dragged from 51 would give 89.
    QCOMPARE(grid->columnWidth(0), 90);
    // One signal for the whole drag, with the new width as its second argument.
    QCOMPARE(resized.count(), 1);
    QCOMPARE(resized.at(0).at(1).toInt(), 90);
}

void GridTest::drawCellGetsEveryVisibleCell() {
    // Keyed by column and row, so a cell painted more than once still counts as one.
    std::map<std::pair<int, int>, std::pair<QRect, bool>> seen;
    grid->setRowCount(20);
    grid->setTopRow(10);
    grid->setRow(11);
    grid->setDrawCellHandler(
        [&](QPainter&, int col, int row, const QRect& rect, Grid::CellState state) {
            seen[{col, row}] = {rect, state.selected};
        });
    // grab() paints synchronously, so the handler has filled the map when it returns.
    grid->grab();
    QCOMPARE(seen.size(), std::size_t{3 * 6});  // the fixed row and rows 10-14
    QCOMPARE(seen.at({1, 0}).first, QRect(50, 0, 60, 14));
    // Row 11 is the second row below the fixed one: (11 - 10 + 1) * 14 = 28.
    QCOMPARE(seen.at({0, 11}).first, QRect(0, 28, 50, 14));
    QVERIFY(seen.at({2, 11}).second && !seen.at({2, 10}).second);
    QVERIFY(seen.count({0, 9}) == 0 && seen.count({0, 15}) == 0);
}

// The rows between top and bottom (viewport pixels, inclusive) that differ between two images.
std::pair<int, int> ChangedRows(const QImage& a, const QImage& b) {
    // Both stay -1 when the images are equal. The images must have the same size, since b is read
    // at the coordinates of a.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    return {top, bottom};
}

void GridTest::focusFrameWhileFocused() {
    grid->setRowCount(20);
    grid->setRow(2);
    // hasFocus() is true only in the active window, so the focus checks have to wait for this.
    QVERIFY(QTest::qWaitForWindowActive(grid.get()));
    grid->clearFocus();
    const QImage unfocused = grid->viewport()->grab().toImage();
    grid->setFocus();
    QVERIFY(grid->hasFocus());
    const QImage focused = grid->viewport()->grab().toImage();
    // Only the selected row (the second below the fixed one: pixels 28 to 41) changes.
    const auto [top, bottom] = ChangedRows(unfocused, focused);
    QVERIFY2(top >= 28 && bottom <= 41 && top >= 0,
             qPrintable(QString("%1-%2").arg(top).arg(bottom)));
    // The selected row scrolled away: the frame goes round the whole list.
    grid->setTopRow(10);
    // The image to compare with is taken after scrolling, so that focus is the only difference
    // between the two.
    grid->clearFocus();
    const QImage scrolled = grid->viewport()->grab().toImage();
    grid->setFocus();
    const auto [top2, bottom2] = ChangedRows(scrolled, grid->viewport()->grab().toImage());
    // Allows one pixel of inset at each end: in a viewport 84 pixels high, top2 is 0 or 1 and
    // bottom2 at least 82.
    QVERIFY2(top2 >= 0 && top2 <= 1 && bottom2 >= grid->viewport()->height() - 2,
             qPrintable(QString("%1-%2").arg(top2).arg(bottom2)));
    grid->clearFocus();
    // Losing focus must restore the picture exactly, with nothing of the frame left behind.
    QCOMPARE(grid->viewport()->grab().toImage(), scrolled);
}

}  // namespace pelkano

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(pelkano::GridTest)
#include "grid_test.moc"
