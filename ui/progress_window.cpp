// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/progress_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/form_layout.h"

namespace pelkano {

namespace {

// Builds a fixed-size window with two text lines and a stop button from a table of controls, and
// turns a click on the button into a stop request. The request is written to the RunState given by
// reference, so that object must outlive the window. Texts come in through ShowSearchFolder and
// ShowFolder, which both cut them to the label's width.
constexpr int kClientWidth = 248;
constexpr int kClientHeight = 86;

using K = ControlKind;
// clang-format off
constexpr ControlSpec kDesign[] = {
    {"searchFolderLine", K::kLabel,  nullptr, 4,  16, 240, 16, "", -1},
    {"folderLine", K::kLabel,  nullptr, 4,  34, 240, 12, "", -1},
    {"stopButton",    K::kButton, nullptr, 84, 56, 75,  25, QT_TRANSLATE_NOOP("pelkano::ProgressWindow", "中断"), 0},
};
// clang-format on

}  // namespace

// CustomizeWindowHint turns off the default title bar buttons, so the title hint alone leaves a
// caption without a close button.
ProgressWindow::ProgressWindow(RunState& runState, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      runState_(runState) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(tr("抽出経過"));
    // Set before the labels are measured below, since their heights depend on the font they
    // inherit.
    setFont(WindowFont());
    setFixedSize(kClientWidth, kClientHeight);
    const Controls controls = BuildControls(this, kDesign, "pelkano::ProgressWindow");
    searchFolderLine = controls.get<QLabel>("searchFolderLine");
    folderLine = controls.get<QLabel>("folderLine");
    stopButton = controls.get<QPushButton>("stopButton");
    for (QLabel* line : {searchFolderLine, folderLine}) {
        line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // Never a partial line: at least one line of the font high, and never wrapped.
        line->setWordWrap(false);
        // Only the height may grow: a label 12 high with a font 17 high becomes 17, and one
        // already high enough is left alone.
        line->resize(line->width(), std::max(line->height(), line->fontMetrics().height()));
    }
    connect(stopButton, &QPushButton::clicked, this, [this] { RequestStop(); });
}

namespace {

// The tooltip is replaced for short texts too, so that no earlier path stays behind in it.
void ShowLine(QLabel* line, const QString& text) {
    line->setToolTip(text);
    line->setText(line->fontMetrics().elidedText(text, Qt::ElideMiddle, line->width()));
}

}  // namespace

void ProgressWindow::ShowSearchFolder(const QString& text) {
    ShowLine(searchFolderLine, text);
}

void ProgressWindow::ShowFolder(const QString& text) {
    ShowLine(folderLine, text);
}

void ProgressWindow::RequestStop() {
    // Stored before the signal, so that a directly connected slot already finds the stop
    // requested.
    runState_.store(RunPhase::kStopRequested);
    emit stopRequested();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // No close box: the window manager's close request is refused; a run ends by "中断".
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    // A close() called by the program is not spontaneous and gets here, so the window can still be
    // closed from code.
    QWidget::closeEvent(event);
}

}  // namespace pelkano
