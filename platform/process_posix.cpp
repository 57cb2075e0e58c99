#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace pelkano::platform {

std::error_code ChangeDirectory(const std::string& path) {
    if (::chdir(path.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace pelkano::platform
