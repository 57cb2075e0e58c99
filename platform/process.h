// SPDX-License-Identifier: GPL-3.0-or-later
// Process-wide services the program's start-up, the runner and the windows need: the current
// directory, a plain "is this a folder" question, the terminal and the interrupt key.
#pragma once

#include <string>
#include <system_error>

namespace pelkano::platform {

// The process's current directory (getcwd). Fails, with out empty, when it cannot be read (it was
// removed, or a folder above it cannot be searched).
std::error_code CurrentDirectory(std::string& out);

// Makes path the process's current directory (chdir). Returns the reason on failure; the current
// directory then stays as it was.
std::error_code ChangeDirectory(const std::string& path);

// True when path names a folder, following symbolic links. False when nothing can be reached at
// path or it is not a folder.
bool IsDirectory(const std::string& path);

// How many processors this process may run on (its affinity); 1 when that cannot be read.
unsigned UsableProcessors();

// True when standard error is a terminal (not a pipe or a file).
bool StandardErrorIsTerminal();

// Calls handler from the signal handler when the interrupt key (Ctrl-C, SIGINT) is pressed the
// first time; a second press ends the program as usual. handler must be async-signal-safe (a store
// into a lock-free atomic is).
void OnFirstInterrupt(void (*handler)());

// As OnFirstInterrupt for the interrupt key and SIGTERM alike (a service being stopped), and
// StopSignalFd() becomes readable at the first of them, so that a wait in poll() ends too.
void OnFirstStopSignal(void (*handler)());

// A descriptor that becomes readable (and stays so) once SIGINT or SIGTERM arrived after
// OnFirstStopSignal; -1 before that call or when no pipe could be made.
int StopSignalFd();

}  // namespace pelkano::platform
