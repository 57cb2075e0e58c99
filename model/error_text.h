// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons the windows give for a failed operation, in Japanese.
#pragma once

#include <string>
#include <system_error>

namespace pelkano {

// A short Japanese reason for error: the common causes of a failed file operation (no space, a
// read-only file system, permission denied, not found, a name too long, a name already taken,
// another file system, an I/O error) have their own texts; any other error gives the system's
// text. Errors of other categories than the system's and the generic one give their own message.
// An empty error gives "".
std::string ErrorReason(std::error_code error);

// The translation context of ErrorReason's own texts (the windows show them in their language).
inline constexpr char kErrorReasonContext[] = "pelkano::ErrorReason";

}  // namespace pelkano
