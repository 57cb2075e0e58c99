// The program's start: the switch "-h", the two windows, the message loop.
#pragma once

#include <string>
#include <string_view>

class QCoreApplication;

namespace pelkano {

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

// Loads Qt's own Japanese texts (buttons of message boxes and file dialogs, context menus of edit
// fields) into app. False when the translation file is not installed; the texts stay English.
bool InstallQtTranslations(QCoreApplication& app);

// The whole program: checks that a display can be opened (else says so on stderr and returns 1),
// applies "-h" (the program's folder becomes the current directory, so the settings file is read
// and written there), builds the main window and the progress window and runs until the main
// window closes. Returns the exit status, 0 after a normal close.
int RunProgram(int argc, char** argv);

}  // namespace pelkano
