// The design of the main window TForm1: every control of both layouts, at its designed place in
// its parent. The extended layout's controls (LB2, B11-B15, GB5 with its buttons, SG1) are built
// hidden.
#pragma once

#include <span>

#include "ui/form_layout.h"

namespace pelkano {

inline constexpr int kMainClientWidth = 480;
inline constexpr int kMainClientHeight = 293;

std::span<const ControlSpec> MainFormDesign();

// The controls that exist only in the extended layout, and those that only the simple layout
// shows besides GB4.
std::span<const char* const> ExtendedOnlyControls();
std::span<const char* const> SimpleOnlyControls();

// The design of one control, or nullptr.
const ControlSpec* FindDesign(const char* name);
// The design's tab position of a control, or -1.
int DesignedTab(const char* name);

}  // namespace pelkano
