#include "ui/progress_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "ui/form_layout.h"

namespace pelkano {

namespace {

constexpr int kClientWidth = 248;
constexpr int kClientHeight = 86;

using K = ControlKind;
// clang-format off
constexpr ControlSpec kDesign[] = {
    {"Label6", K::kLabel,  nullptr, 4,  16, 240, 16, "", -1},
    {"Label7", K::kLabel,  nullptr, 4,  34, 240, 12, "", -1},
    {"Bt0",    K::kButton, nullptr, 84, 56, 75,  25, "中断", 0},
};
// clang-format on

}  // namespace

TForm2::TForm2(RunState& runState, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      runState_(runState) {
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("抽出経過"));
    setFont(WindowFont());
    setFixedSize(kClientWidth, kClientHeight);
    const Controls controls = BuildControls(this, kDesign);
    Label6 = controls.get<QLabel>("Label6");
    Label7 = controls.get<QLabel>("Label7");
    Bt0 = controls.get<QPushButton>("Bt0");
    Label6->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label6->setWordWrap(true);
    Label7->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    connect(Bt0, &QPushButton::clicked, this, [this] { Bt0Click(); });
}

void TForm2::ShowSearchFolder(const QString& text) {
    Label6->setText(text);
}

void TForm2::ShowFolder(const QString& text) {
    Label7->setToolTip(text);
    Label7->setText(Label7->fontMetrics().elidedText(text, Qt::ElideMiddle, Label7->width()));
}

void TForm2::Bt0Click() {
    runState_.store(-1);
}

void TForm2::closeEvent(QCloseEvent* event) {
    // No close box: the window manager's close request is refused; a run ends by "中断".
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

}  // namespace pelkano
