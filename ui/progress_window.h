// TForm2, the progress window "抽出経過": the search folder being walked (Label6), the folder just
// entered (Label7) and the stop button Bt0 "中断". Hidden until a run starts; it has no close box,
// so only Bt0 or the run's end take it away.
#pragma once

#include <QWidget>

#include "engine/fsearch.h"

class QLabel;
class QPushButton;

namespace pelkano {

class TForm2 : public QWidget {
    Q_OBJECT
  public:
    TForm2(RunState& runState, QWidget* owner = nullptr);

    void ShowSearchFolder(const QString& text);  // Label6
    void ShowFolder(const QString& text);        // Label7, cut in the middle when too long
    // "中断": a stop request; the worker ends at its next check.
    void Bt0Click();

    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QPushButton* Bt0 = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    RunState& runState_;
};

}  // namespace pelkano
