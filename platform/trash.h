// The desktop's trash (the freedesktop.org Trash format): files sent there can be restored from
// the file manager.
#pragma once

#include <string>
#include <system_error>

namespace pelkano::platform {

// Moves the file at the absolute path into the trash. Fails (and leaves the file) when no trash can
// take it.
std::error_code MoveToTrash(const std::string& path);

}  // namespace pelkano::platform
