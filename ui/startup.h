// The program's start: the switch "-h", the two windows, the message loop.
#pragma once

#include <string>
#include <string_view>

namespace pelkano {

// The arguments after the program's name, joined with blanks.
std::string ArgumentText(int argc, const char* const* argv);

// True when the argument text holds "-h" or "/h" (h in either case) followed by a blank or the
// end, anywhere in the text (also in the middle of a word).
bool HasHomeSwitch(std::string_view argumentText);

// The folder that holds the program file: the path cut at its last "/"; a program in the root
// gives "/". Empty when the path holds no "/".
std::string ProgramFolder(std::string_view programPath);

// The whole program: applies "-h" (the program's folder becomes the current directory, so the
// settings file is read and written there), builds the main window and the progress window and
// runs until the main window closes. Returns the exit status, 0.
int RunProgram(int argc, char** argv);

}  // namespace pelkano
