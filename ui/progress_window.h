// SPDX-License-Identifier: GPL-3.0-or-later
// ProgressWindow, the progress window "抽出経過": the search folder being walked
// (searchFolderLine), the folder just entered (folderLine) and the stop button stopButton "中断".
// Hidden until a run starts; it has no close box, so only stopButton or the run's end take it away.
#pragma once

#include <QWidget>

#include "engine/run/gather_run.h"

class QLabel;
class QPushButton;

namespace pelkano {

class ProgressWindow : public QWidget {
    Q_OBJECT
  public:
    ProgressWindow(RunState& runState, QWidget* owner = nullptr);

    // Each line shows one line of text, cut in the middle when it is too long; the whole text is
    // then the line's tooltip.
    void ShowSearchFolder(const QString& text);  // searchFolderLine
    void ShowFolder(const QString& text);        // folderLine
    // "中断": a stop request; the worker ends at its next check.
    void RequestStop();

  signals:
    // RequestStop was called ("中断").
    void stopRequested();

  public:
    QLabel* searchFolderLine = nullptr;
    QLabel* folderLine = nullptr;
    QPushButton* stopButton = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    RunState& runState_;
};

}  // namespace pelkano
