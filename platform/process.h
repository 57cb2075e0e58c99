// SPDX-License-Identifier: GPL-3.0-or-later
// Process-wide services the program's start-up, the runner and the windows need: the current
// directory, a plain "is this a folder" question, the terminal and the interrupt key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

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

// How a helper program run by RunHelper ended.
struct HelperRun {
    enum class End {
        kExited,     // it ended by itself: exitStatus holds its status
        kSignalled,  // it died of a signal of its own (a crash)
        kTimedOut,   // it ran past the time limit and was killed
        kCancelled,  // cancel was set and it was killed
        kTooLong,    // it wrote more than the limit and was killed
    };
    End end = End::kExited;
    int exitStatus = -1;
    std::string output;  // what it wrote to its standard output
};

// Runs argv[0] (a path) with argv, the environment of this process, standard input and standard
// error on /dev/null, and collects what it writes to its standard output, at most limit bytes.
// Kills it (SIGKILL) and waits for it when it runs longer than timeoutMs, cancel (may be null)
// becomes true, or it writes more than limit bytes. Safe to call from several threads at once.
// Returns the reason when the program cannot be started.
std::error_code RunHelper(const std::vector<std::string>& argv, std::size_t limit, int timeoutMs,
                          const std::atomic_bool* cancel, HelperRun& out);

// Bounds this process's address space (RLIMIT_AS), so that an allocation beyond it fails instead
// of taking the machine's memory. For helper programs that run foreign decoders.
std::error_code LimitAddressSpace(uint64_t bytes);

}  // namespace pelkano::platform
