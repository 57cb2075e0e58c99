// SPDX-License-Identifier: GPL-3.0-or-later
// The runner's words for an undo: its steps and the reasons the engine gives, in English.
#pragma once

#include <string>

#include "engine/journal/undo.h"

namespace pelkano {

// The reason in the runner's words ("changed since the run; it stays", ...); "" for kNone.
std::string UndoReasonWords(UndoReason reason, const std::string& other);

// Why a target's counter stays ("a later run moved it (the run ended at 260)", ...); "" when it
// goes back.
std::string CounterKeepWords(const CounterStep& step);

// One line for a step, as the runner prints it: "move-back FROM -> TO", "remove-copy FROM (...)",
// "restore-from-trash FROM -> TO", "make-folder TO", "remove-folder FROM", "leave FROM: REASON",
// "remove-trash-info FROM".
std::string DescribeStep(const UndoStep& step);

}  // namespace pelkano
