// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start: the command line (which folder holds the settings), the two windows, the
// message loop.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/settings_folder.h"

namespace pelkano {

class MainWindow;

// What the command line asks of the window program.
struct StartOptions {
    bool help = false;        // --help
    bool version = false;     // --version
    bool homeSwitch = false;  // "-h": the settings in the program's own folder
    platform::SettingsPlace place = platform::SettingsPlace::kCurrentDirectory;
    std::string dir;    // --dir's folder
    std::string error;  // what is wrong with the command line; empty when nothing is
};

// Reads the arguments after the program's name. "-h" is looked for in the whole argument text
// (HasHomeSwitch); "--user", "--dir DIR" or "--dir=DIR", "--help" and "--version" are whole
// arguments. Anything else is left alone (Qt's own options among it). "--user" and "--dir"
// together are an error.
StartOptions ReadStartOptions(int argc, const char* const* argv);

// The settings folder the options choose: "--user"'s folder (made when missing) or "--dir"'s;
// else the current directory, after "-h" has made the program's folder current (when that fails
// the current directory stays). "-h" does nothing beside "--user" or "--dir". When the user's
// folder cannot be found at all, the path is the current directory and the error says why.
platform::SettingsFolder ChooseSettingsFolder(const StartOptions& options);

// The message the window shows at start when no settings file can be saved in folder (the path
// and the reason, in the windows' language), or empty.
std::string SettingsFolderProblem(const platform::SettingsFolder& folder);

// Builds the main window on folder with its progress window and shows it. When the settings
// could not be saved there, a message box (object name "SettingsFolderProblem") says so over the
// window, with the folder and the reason.
std::unique_ptr<MainWindow> OpenMainWindow(const platform::SettingsFolder& folder);

// The arguments after the program's name, joined with blanks.
std::string ArgumentText(int argc, const char* const* argv);

// True when the argument text holds "-h" or "/h" (h in either case) followed by a blank or the
// end, anywhere in the text (also in the middle of a word).
bool HasHomeSwitch(std::string_view argumentText);

// The folder that holds the program file: the path cut at its last "/"; a program in the root
// gives "/". Empty when the path holds no "/".
std::string ProgramFolder(std::string_view programPath);

// What the environment says about the window system, read before Qt starts.
struct DisplaySetting {
    std::string platform;    // QT_QPA_PLATFORM: a platform plugin chosen by the user
    std::string x;           // DISPLAY
    std::string wayland;     // WAYLAND_DISPLAY
    std::string runtimeDir;  // XDG_RUNTIME_DIR, where a relative WAYLAND_DISPLAY lies
};
DisplaySetting DisplayFromEnvironment();

// Why the window cannot open, as the terminal is told (ending in a line break), or "" when it may:
// no display is named, or none of the named ones accepts a connection. A platform chosen with
// QT_QPA_PLATFORM is left to Qt, and so is a display that did not answer in time. runner: the
// path of pelkano-run to point to.
std::string DisplayProblem(const DisplaySetting& setting, const std::string& runner);

// The message for a window system that Qt could not open after all (reason: what went wrong, one
// sentence without a full stop).
std::string NoWindowMessage(const std::string& reason, const std::string& runner);

// The whole program: "--help" and "--version" print and return; a wrong command line is said on
// stderr (exit status 2). Then it checks that a display can be opened (else says so on stderr and
// returns 1), chooses the settings folder (ChooseSettingsFolder), builds the main window and the
// progress window and runs until the main window closes. Returns 0 after a normal close.
int RunProgram(int argc, char** argv);

}  // namespace pelkano
