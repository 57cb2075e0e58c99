// SPDX-License-Identifier: GPL-3.0-or-later
// Text encoding conversions.
#pragma once

#include <string>
#include <string_view>

namespace pelkano::platform {

// Converts code page 932 (Shift-JIS as Windows writes it) to UTF-8. False when the text is not
// valid CP932.
bool ConvertCp932ToUtf8(std::string_view in, std::string& out);

}  // namespace pelkano::platform
