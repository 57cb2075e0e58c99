// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "ui/language.h"

namespace pelkano {

// Looks up without inserting. An unknown name throws, so a wrong name in a table or a caller shows
// up at once instead of giving a null widget.
QWidget* Controls::operator[](const std::string& name) const {
    auto it = widgets_.find(name);
    if (it == widgets_.end()) {
        throw std::logic_error("no control named " + name);
    }
    return it->second;
}

namespace {

// The parent passed in owns the new widget. Edits and grids ignore the caption.
QWidget* Create(ControlKind kind, const QString& caption, QWidget* parent) {
    switch (kind) {
        case ControlKind::kGroupBox:
            return new QGroupBox(caption, parent);
        case ControlKind::kLabel: {
            auto* label = new QLabel(caption, parent);
            // Plain text keeps a caption that looks like markup from being rendered as such, so
            // what is drawn is also what CaptionWidth measures.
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

bool IsParent(const ControlSpec& control, const char* parent) {
    // strcmp must not be given a null pointer, so nulls are settled first: two nulls match (a
    // control directly in the window), one null does not.
    if (parent == nullptr || control.parent == nullptr) {
        return parent == control.parent;
    }
    return std::strcmp(parent, control.parent) == 0;
}

// Walks the controls depth first, so a group's children take the group's place in the order.
// Example: a (tab 0), group g (tab 1) holding b and c, then d (tab 2) gives a, b, c, d. A negative
// tab leaves a control out, and for a group its children too.
void AppendChain(std::span<const ControlSpec> table, const char* parent, const Controls& controls,
                 std::vector<QWidget*>& chain) {
    std::vector<const ControlSpec*> children;
    for (const ControlSpec& control : table) {
        if (control.tab >= 0 && IsParent(control, parent)) {
            children.push_back(&control);
        }
    }
    // Controls with equal tab numbers keep their order in the table, which a plain sort would not
    // ensure.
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

Controls BuildControls(QWidget* window, std::span<const ControlSpec> table,
                       const char* translationContext,
                       std::span<const EnglishPlace> englishPlaces) {
    const bool english = CurrentLanguage() == Language::kEnglish;
    Controls controls;
    for (const ControlSpec& control : table) {
        // A parent must stand before its children in the table, because it is looked up among the
        // controls built so far and a missing one throws.
        QWidget* parent = control.parent == nullptr ? window : controls[control.parent];
        const QString caption = std::strlen(control.caption) > 0
                                    ? Translate(translationContext, control.caption)
                                    : QString();
        QWidget* widget = Create(control.kind, caption, parent);
        widget->setObjectName(QString::fromLatin1(control.name));
        widget->setGeometry(control.x, control.y, control.width, control.height);
        // In English a place with the same name replaces the table's geometry. It has to come
        // before WidenToCaption, which would otherwise have its widening overwritten.
        for (const EnglishPlace& place : englishPlaces) {
            if (english && std::strcmp(place.name, control.name) == 0) {
                widget->setGeometry(place.x, place.y, place.width, place.height);
            }
        }
        WidenToCaption(widget);
        // Keeps these widgets from taking the focus by Tab or by click, in line with AppendChain,
        // which puts none of them in the chain.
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
    // Links neighbours pairwise: a, b, c gives (a, b) and then (b, c). A chain of none or one
    // needs no link, and the loop does not run.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

// Returns the width the caption needs, or 0 for an empty caption or a kind not handled here, such
// as a group box, which WidenToCaption then leaves at its width. Check boxes and radio buttons add
// the style's indicator and spacing: 13 + 5 + 40 would give 58.
int CaptionWidth(const QWidget* widget) {
    const QStyle* style = widget->style();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text().isEmpty() ? 0 : widget->fontMetrics().horizontalAdvance(label->text());
    }
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (button == nullptr || button->text().isEmpty()) {
        return 0;
    }
    const int text = widget->fontMetrics().horizontalAdvance(button->text());
    if (qobject_cast<const QCheckBox*>(widget) != nullptr) {
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget) + text;
    }
    if (qobject_cast<const QRadioButton*>(widget) != nullptr) {
        return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
               style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget) + text;
    }
    if (qobject_cast<const QPushButton*>(widget) != nullptr) {
        return text + 2 * kButtonTextMargin;
    }
    return 0;
}

// Only enlarges, and keeps the top left corner. A label of 50 by 12 whose caption needs 64 and
// whose size hint is 14 high becomes 64 by 14; other widgets keep their height.
void WidenToCaption(QWidget* widget) {
    int height = widget->height();
    if (qobject_cast<const QLabel*>(widget) != nullptr) {
        height = std::max(height, widget->sizeHint().height());
    }
    widget->resize(std::max(widget->width(), CaptionWidth(widget)), height);
}

QFont WindowFont() {
    QFont font(QStringLiteral("IPAPGothic"));
    // The families are tried in this order, and the style hint guides the choice if none is
    // installed.
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
                      QStringLiteral("TakaoPGothic")});
    font.setStyleHint(QFont::SansSerif);
    // The size is in pixels, not points, so the text keeps its proportion to the tables' pixel
    // geometry whatever the screen's resolution setting.
    font.setPixelSize(12);
    return font;
}

}  // namespace pelkano
