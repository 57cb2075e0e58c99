// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of the main window: every control of both layouts, at its designed place in
// its parent. The extended layout's controls (destinationList, addDestination-deleteDestination,
// ruleButtons with its buttons, ruleGrid) are built hidden.
#pragma once

#include <span>

#include "ui/form_layout.h"

namespace pelkano {

inline constexpr int kMainClientWidth = 480;
// The window's controls end 329 pixels down (the designed 293 and the row of the date folder
// pattern); two rows below them hold the "run when a card is inserted", "keep companions together"
// and "verify copies" boxes in both layouts.
inline constexpr int kDesignedClientHeight = 329;
inline constexpr int kCardRunRow = 38;
inline constexpr int kMainClientHeight = kDesignedClientHeight + kCardRunRow;

std::span<const ControlSpec> MainWindowDesign();
// The translation context of the design's captions.
inline constexpr char kMainWindowContext[] = "pelkano::MainWindow";
// Where English windows place controls apart from the design.
std::span<const EnglishPlace> MainWindowEnglishPlaces();

// The controls that exist only in the extended layout, and those that only the simple layout
// shows besides dateBox.
std::span<const char* const> ExtendedOnlyControls();
std::span<const char* const> SimpleOnlyControls();

// The design of one control, or nullptr.
const ControlSpec* FindDesign(const char* name);

}  // namespace pelkano
