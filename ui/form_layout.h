// SPDX-License-Identifier: GPL-3.0-or-later
// Window designs as data: every control's name, kind, parent, place, size, caption and tab
// position, and the code that builds a window's controls from such a table. Windows place their
// controls at these pixel positions inside their parents, without layouts.
#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

namespace pelkano {

enum class ControlKind { kGroupBox, kLabel, kEdit, kButton, kCheckBox, kRadioButton, kGrid };

struct ControlSpec {
    const char* name;
    ControlKind kind;
    const char* parent;  // nullptr: the window itself
    int x, y, width, height;
    const char* caption;  // UTF-8, translated in the table's context when built; "" for none
    int tab;              // position in the parent's tab order; -1 for controls without one
};

// A place that replaces a control's designed one in English windows, where an English caption needs
// room that the design gives to a neighbour.
struct EnglishPlace {
    const char* name;
    int x, y, width, height;
};

// The controls a window was built with, by object name. A name the table does not hold, or a
// control of another kind than asked for, throws std::logic_error: a typo fails the first window
// test that builds the window, never as a null pointer or a wrong cast later.
class Controls {
  public:
    void Add(const std::string& name, QWidget* widget) { widgets_[name] = widget; }
    QWidget* operator[](const std::string& name) const;
    template <class T>
    T* get(const std::string& name) const {
        T* typed = dynamic_cast<T*>((*this)[name]);
        if (typed == nullptr) {
            throw std::logic_error("the control named " + name + " is of another kind");
        }
        return typed;
    }

  private:
    std::map<std::string, QWidget*> widgets_;
};

// Creates the table's controls inside window, in table order (a parent comes before its children).
// Captions are translated in translationContext (the context their QT_TRANSLATE_NOOP marks give);
// while the windows speak English, the controls named in englishPlaces take those places. Labels,
// check boxes, radio buttons and buttons then grow wider (labels also taller) where their captions
// need more room (WidenToCaption); their places never change.
Controls BuildControls(QWidget* window, std::span<const ControlSpec> table,
                       const char* translationContext,
                       std::span<const EnglishPlace> englishPlaces = {});

// The width a control needs to show its whole caption in its font: a label's text; a check box's or
// radio button's indicator, spacing and text; a push button's text with kButtonTextMargin on either
// side. 0 for other controls and for controls without a caption.
int CaptionWidth(const QWidget* widget);
inline constexpr int kButtonTextMargin = 4;

// Makes widget at least CaptionWidth wide, and a label at least one line of its font high. The
// left edge stays.
void WidenToCaption(QWidget* widget);

// Chains the tab order: each parent's children by their tab position, a group box's own children
// taking its place in the chain.
void ApplyTabOrder(QWidget* window, std::span<const ControlSpec> table, const Controls& controls);

// The program's window font: IPAPGothic at 12 pixels, any proportional sans-serif face with
// Japanese glyphs when that face is missing.
QFont WindowFont();

}  // namespace pelkano
