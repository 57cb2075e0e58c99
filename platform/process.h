// Process-wide services the program's start-up and its windows need: the current directory and a
// plain "is this a folder" question.
#pragma once

#include <string>
#include <system_error>

namespace pelkano::platform {

// Makes path the process's current directory (chdir). Returns the reason on failure; the current
// directory then stays as it was.
std::error_code ChangeDirectory(const std::string& path);

// True when path names a folder, following symbolic links. False when nothing can be reached at
// path or it is not a folder.
bool IsDirectory(const std::string& path);

}  // namespace pelkano::platform
