#include "ui/form_layout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ui/grid.h"

namespace pelkano {

QWidget* Controls::operator[](const std::string& name) const {
    auto it = widgets_.find(name);
    if (it == widgets_.end()) {
        throw std::logic_error("no control named " + name);
    }
    return it->second;
}

namespace {

QWidget* Create(ControlKind kind, const QString& caption, QWidget* parent) {
    switch (kind) {
        case ControlKind::kGroupBox:
            return new QGroupBox(caption, parent);
        case ControlKind::kLabel: {
            auto* label = new QLabel(caption, parent);
            label->setTextFormat(Qt::PlainText);
            return label;
        }
        case ControlKind::kEdit:
            return new QLineEdit(parent);
        case ControlKind::kButton: {
            auto* button = new QPushButton(caption, parent);
            // Enter presses a focused button, as Space does (outside dialogs Qt leaves Enter
            // to buttons that are auto-default).
            button->setAutoDefault(true);
            return button;
        }
        case ControlKind::kCheckBox:
            return new QCheckBox(caption, parent);
        case ControlKind::kRadioButton:
            return new QRadioButton(caption, parent);
        case ControlKind::kGrid:
            return new Grid(parent);
    }
    return nullptr;
}

// The width a caption needs in the window's font: the label's text, or the check box's or radio
// button's indicator, its spacing and its text. 0 for other controls, which keep their size.
int NeededWidth(ControlKind kind, QWidget* widget) {
    const int text = widget->fontMetrics().horizontalAdvance(
        kind == ControlKind::kLabel ? static_cast<QLabel*>(widget)->text()
                                    : static_cast<QAbstractButton*>(widget)->text());
    QStyle* style = widget->style();
    switch (kind) {
        case ControlKind::kLabel:
            return text;
        case ControlKind::kCheckBox:
            return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) +
                   style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget) + text;
        case ControlKind::kRadioButton:
            return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
                   style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget) + text;
        default:
            return 0;
    }
}

bool IsParent(const ControlSpec& control, const char* parent) {
    if (parent == nullptr || control.parent == nullptr) {
        return parent == control.parent;
    }
    return std::strcmp(parent, control.parent) == 0;
}

void AppendChain(std::span<const ControlSpec> table, const char* parent, const Controls& controls,
                 std::vector<QWidget*>& chain) {
    std::vector<const ControlSpec*> children;
    for (const ControlSpec& control : table) {
        if (control.tab >= 0 && IsParent(control, parent)) {
            children.push_back(&control);
        }
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const ControlSpec* a, const ControlSpec* b) { return a->tab < b->tab; });
    for (const ControlSpec* control : children) {
        if (control->kind == ControlKind::kGroupBox) {
            AppendChain(table, control->name, controls, chain);
        } else {
            chain.push_back(controls[control->name]);
        }
    }
}

}  // namespace

Controls BuildControls(QWidget* window, std::span<const ControlSpec> table) {
    Controls controls;
    for (const ControlSpec& control : table) {
        QWidget* parent = control.parent == nullptr ? window : controls[control.parent];
        QWidget* widget = Create(control.kind, QString::fromUtf8(control.caption), parent);
        widget->setObjectName(QString::fromLatin1(control.name));
        int width = control.width;
        int height = control.height;
        if (std::strlen(control.caption) > 0) {
            width = std::max(width, NeededWidth(control.kind, widget));
        }
        if (control.kind == ControlKind::kLabel) {
            height = std::max(height, widget->sizeHint().height());
        }
        widget->setGeometry(control.x, control.y, width, height);
        if (control.tab < 0 || control.kind == ControlKind::kGroupBox) {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        controls.Add(control.name, widget);
    }
    return controls;
}

void ApplyTabOrder(QWidget*, std::span<const ControlSpec> table, const Controls& controls) {
    std::vector<QWidget*> chain;
    AppendChain(table, nullptr, controls, chain);
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

QFont WindowFont() {
    QFont font(QStringLiteral("IPAPGothic"));
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
                      QStringLiteral("TakaoPGothic")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    return font;
}

}  // namespace pelkano
