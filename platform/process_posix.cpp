// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/process.h"
#include "platform/sys_calls.h"

namespace pelkano::platform {

namespace {

// Answers questions about the process (current directory, processors, terminal) and turns stop
// signals into a callback and a readable descriptor. The two OnFirst functions store the callback
// here before they install OnInterruptSignal, so a signal that arrives at once already finds it.
// There is one callback for the process: a later call replaces it for both signals.
std::atomic<void (*)()> gInterruptHandler{nullptr};

// The self-pipe of OnFirstStopSignal: its write end is written once from the signal handler.
int gStopPipe[2] = {-1, -1};

extern "C" void OnInterruptSignal(int) {
    // The signal may land between a failed call and its check of errno, which the write below
    // could overwrite.
    const int savedErrno = errno;
    if (auto handler = gInterruptHandler.load()) {
        handler();
    }
    if (gStopPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(gStopPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

void InstallStopHandler(int signal) {
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    // The reset is per signal: after a SIGINT, the first SIGTERM still runs the handler.
    action.sa_flags = SA_RESETHAND;  // a second signal ends the program at once
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

std::error_code CurrentDirectory(std::string& out) {
    out.clear();
    // PATH_MAX counts the closing null; a longer path makes getcwd fail with ERANGE.
    std::vector<char> buffer(PATH_MAX);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {errno, std::generic_category()};
    }
    out = buffer.data();
    return {};
}

std::error_code ChangeDirectory(const std::string& path) {
    if (::chdir(path.c_str()) != 0) {
        return {errno, std::generic_category()};
    }
    return {};
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0 &&
           S_ISDIR(st.st_mode);
}

unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    return count > 1 ? static_cast<unsigned>(count) : 1u;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void OnFirstInterrupt(void (*handler)()) {
    gInterruptHandler.store(handler);
    InstallStopHandler(SIGINT);
}

void OnFirstStopSignal(void (*handler)()) {
    // Made before the handlers are installed, and kept on a second call. Non-blocking, so the
    // write in the signal handler can't hang.
    if (gStopPipe[0] < 0 && ::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gStopPipe[0] = gStopPipe[1] = -1;
    }
    gInterruptHandler.store(handler);
    InstallStopHandler(SIGINT);
    InstallStopHandler(SIGTERM);
}

int StopSignalFd() {
    return gStopPipe[0];
}

}  // namespace pelkano::platform
