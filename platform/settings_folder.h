// SPDX-License-Identifier: GPL-3.0-or-later
// The folders the program keeps its own files in: where the settings file lives (the folder the
// command line chose: the current directory, a folder given, or the user's own settings folder),
// whether a settings file can be saved there, and the state folder that holds the run journals.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace pelkano::platform {

// The user's settings folder by the XDG base directory rules: xdgConfigHome + "/pelkano" when
// xdgConfigHome is an absolute path (a relative one is ignored, as the rules ask), else home +
// "/.config/pelkano" when home is absolute. Empty when neither is.
std::string UserSettingsFolderFrom(std::string_view xdgConfigHome, std::string_view home);

// Makes folder and each missing parent; new folders get mode 0700 (the user's alone). An existing
// folder is success. On failure returns the reason; folders made before it stay.
std::error_code MakeFolders(const std::string& folder);

// Empty when a file can be created in folder, else the reason (ENOENT, ENOTDIR, EACCES, EROFS,
// ...). Tries by making a file there and removing it at once.
std::error_code CheckFolderWritable(const std::string& folder);

enum class SettingsPlace {
    kCurrentDirectory,  // no switch
    kGiven,             // --dir DIR
    kUser,              // --user
};

struct SettingsFolder {
    std::string path;  // the folder; empty when kUser finds no home folder or the current
                       // directory (of kCurrentDirectory, or of a relative kGiven) cannot be found
    std::error_code error;  // why the folder could not be found or made; else empty
};

// The settings folder a command line chose. kGiven: given, made absolute against the current
// directory. kUser: UserSettingsFolderFrom(XDG_CONFIG_HOME, HOME) of this process, HOME taken from
// the password database when unset or empty; the folder is made when missing.
SettingsFolder ChooseSettingsFolder(SettingsPlace place, const std::string& given = {});

// $XDG_STATE_HOME, or $HOME/.local/state when that is unset or not an absolute path. Empty when
// neither is known.
std::string StateDirectory();

// $XDG_CACHE_HOME, or $HOME/.cache when that is unset or not an absolute path. Empty when neither
// is known.
std::string CacheDirectory();

}  // namespace pelkano::platform
