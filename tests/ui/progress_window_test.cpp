// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_window.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace pelkano {

// Shows a real progress window and checks how its two path lines display text: short text as
// given, and a path too long for the line cut in the middle with the whole path in the tooltip.
// Sizes are measured once the window is exposed, because the text is compared with the width and
// height the labels really have. Both lines pass through one loop, and their places above the stop
// button are checked last.
class ProgressWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void longTextsAreCutInTheMiddleOnOneLine();
};

void ProgressWindowTest::longTextsAreCutInTheMiddleOnOneLine() {
    RunState state;
    ProgressWindow window(state);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Sixty x's make the path wider than the line, while /media/ and /end mark the two ends that
    // must survive the cut.
    const QString longPath =
        QStringLiteral("/media/カメラ/DCIM/100CANON/") + QString(60, QLatin1Char('x')) + "/end";
    struct Line {
        const char* name;
        QLabel* label;
        void (ProgressWindow::*show)(const QString&);
    };
    const Line lines[] = {
        {"searchFolderLine", window.searchFolderLine, &ProgressWindow::ShowSearchFolder},
        {"folderLine", window.folderLine, &ProgressWindow::ShowFolder}};
    for (const Line& line : lines) {
        QLabel* label = line.label;
        (window.*line.show)(QStringLiteral("抽出完了"));
        QCOMPARE(label->text(), QStringLiteral("抽出完了"));
        (window.*line.show)(longPath);
        const QString shown = label->text();
        // U+2026 is the ellipsis that stands for the missing middle.
        QVERIFY2(shown != longPath && shown.contains(QChar(0x2026)), line.name);
        QVERIFY2(
            shown.startsWith(QStringLiteral("/media/")) && shown.endsWith(QStringLiteral("/end")),
            qPrintable(shown));
        QCOMPARE(label->toolTip(), longPath);
        // One whole line: the text fits the width, is not wrapped, and the line is high enough.
        QVERIFY2(label->fontMetrics().horizontalAdvance(shown) <= label->width(), line.name);
        QVERIFY2(!label->wordWrap(), line.name);
        QVERIFY2(label->height() >= label->fontMetrics().height(), line.name);
        QVERIFY2(label->geometry().bottom() < window.height(), line.name);
    }
    QVERIFY(window.searchFolderLine->geometry().bottom() < window.folderLine->y());
    QVERIFY(window.folderLine->geometry().bottom() < window.stopButton->y());
}

}  // namespace pelkano

QTEST_MAIN(pelkano::ProgressWindowTest)
#include "progress_window_test.moc"
