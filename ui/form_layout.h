// Window designs as data: every control's name, kind, parent, place, size, caption and tab
// position, and the code that builds a window's controls from such a table. Windows place their
// controls at these pixel positions inside their parents, without layouts.
#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <span>
#include <string>

namespace pelkano {

enum class ControlKind { kGroupBox, kLabel, kEdit, kButton, kCheckBox, kRadioButton, kGrid };

struct ControlSpec {
    const char* name;
    ControlKind kind;
    const char* parent;  // nullptr: the window itself
    int x, y, width, height;
    const char* caption;  // UTF-8; "" for none
    int tab;              // position in the parent's tab order; -1 for controls without one
};

// The controls a window was built with, by object name.
class Controls {
  public:
    void Add(const std::string& name, QWidget* widget) { widgets_[name] = widget; }
    QWidget* operator[](const std::string& name) const;
    template <class T>
    T* get(const std::string& name) const {
        return static_cast<T*>((*this)[name]);
    }

  private:
    std::map<std::string, QWidget*> widgets_;
};

// Creates the table's controls inside window, in table order (a parent comes before its children).
// Labels, check boxes and radio buttons grow wider (and labels taller) when the window's font needs
// more room than the design gives them; their places never change.
Controls BuildControls(QWidget* window, std::span<const ControlSpec> table);

// Chains the tab order: each parent's children by their tab position, a group box's own children
// taking its place in the chain.
void ApplyTabOrder(QWidget* window, std::span<const ControlSpec> table, const Controls& controls);

// The program's window font: IPAPGothic at 12 pixels, any proportional sans-serif face with
// Japanese glyphs when that face is missing.
QFont WindowFont();

}  // namespace pelkano
