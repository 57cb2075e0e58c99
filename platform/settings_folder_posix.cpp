// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/fs.h"
#include "platform/posix_files.h"
#include "platform/process.h"
#include "platform/settings_folder.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

using posix::LastError;

namespace {

// Finds the folders for settings, state and cache from the environment, and checks or makes
// folders on request. ChooseSettingsFolder turns the command line's choice into a path or an
// error; only its kUser case makes the folder. The settings path falls back to the password
// database when HOME is unset or empty, while the state and cache paths rely on the environment
// alone and come back empty without it.
constexpr std::string_view kFolderName = "pelkano";

bool IsAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        // pw_dir points into buffer, so the text is copied into the returned string before buffer
        // is freed.
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string UserSettingsFolderFrom(std::string_view xdgConfigHome, std::string_view home) {
    if (IsAbsolute(xdgConfigHome)) {
        return JoinPath(xdgConfigHome, kFolderName);
    }
    // A relative home is refused as well, so a HOME of "work" with no absolute xdgConfigHome gives
    // an empty result.
    if (IsAbsolute(home)) {
        return JoinPath(JoinPath(home, ".config"), kFolderName);
    }
    return {};
}

std::error_code MakeFolders(const std::string& folder) {
    return MakeDirectories(folder, 0700);
}

std::error_code CheckFolderWritable(const std::string& folder) {
    struct stat st {};
    // Asked first, so that a missing folder or a plain file gets its own reason before any probe
    // is made.
    if (Sys().fstatat(AT_FDCWD, folder.c_str(), &st, 0) != 0) {
        return LastError();
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::make_error_code(std::errc::not_a_directory);
    }
    // Permission bits do not tell (root passes them; some file systems take no new files), so a
    // file is made: an unnamed one where the file system allows, which leaves nothing behind.
    posix::FdGuard fd(
        posix::OpenAt(AT_FDCWD, folder.c_str(), O_TMPFILE | O_WRONLY | O_NOCTTY, 0600));
    // These two errors say that unnamed files are not supported here: EOPNOTSUPP from the file
    // system, EISDIR from a kernel that does not know O_TMPFILE. Any other error, such as EACCES
    // or EROFS, is already the answer.
    if (fd.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const std::string probe = JoinPath(folder, ".pelkano-probe-" + posix::RandomHex());
            // O_EXCL keeps the probe from opening a file that exists. A taken name (EEXIST) gets a
            // new random one, up to 8 tries; any other error ends the loop and is reported below.
            fd = posix::FdGuard(posix::OpenAt(AT_FDCWD, probe.c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600));
            if (fd.get() >= 0) {
                Sys().unlinkat(AT_FDCWD, probe.c_str(), 0);
                break;
            }
            if (errno != EEXIST) {
                break;
            }
        }
    }
    if (fd.get() < 0) {
        return LastError();
    }
    return {};
}

namespace {

// $variable when absolute, else $HOME + underHome.
std::string XdgDirectory(const char* variable, const char* underHome) {
    const char* given = std::getenv(variable);
    if (given != nullptr && given[0] == '/') {
        return given;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        std::string path(home);
        // One closing slash is dropped because underHome starts with its own: "/home/u/" gives
        // "/home/u/.cache".
        if (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        return path + underHome;
    }
    return {};
}

}  // namespace

std::string StateDirectory() {
    return XdgDirectory("XDG_STATE_HOME", "/.local/state");
}

std::string CacheDirectory() {
    return XdgDirectory("XDG_CACHE_HOME", "/.cache");
}

SettingsFolder ChooseSettingsFolder(SettingsPlace place, const std::string& given) {
    SettingsFolder result;
    switch (place) {
        case SettingsPlace::kCurrentDirectory:
            result.error = CurrentDirectory(result.path);
            break;
        case SettingsPlace::kGiven:
            if (IsAbsolute(given)) {
                result.path = given;
            } else if (std::string cwd; !(result.error = CurrentDirectory(cwd))) {
                result.path = JoinPath(cwd, given);
            }
            break;
        case SettingsPlace::kUser: {
            const char* xdg = std::getenv("XDG_CONFIG_HOME");
            // A null pointer must not become a string_view, so an unset variable is passed as "",
            // which counts as not absolute.
            result.path = UserSettingsFolderFrom(xdg != nullptr ? xdg : "", HomeFolder());
            // When making the folder fails, path stays filled beside the error, so a caller must
            // look at error and not only at an empty path.
            result.error = result.path.empty()
                               ? std::make_error_code(std::errc::no_such_file_or_directory)
                               : MakeFolders(result.path);
            break;
        }
    }
    return result;
}

}  // namespace pelkano::platform
