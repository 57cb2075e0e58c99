// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "platform/posix_files.h"
#include "platform/process.h"
#include "platform/sys_calls.h"

// Runs a helper program with its standard output captured through a pipe, under a size limit, a
// deadline and an optional cancel flag. RunHelper starts the child, Collect drains the pipe until
// it ends, and AwaitExit then waits for the process itself. Both waits share one deadline and work
// in short slices so that cancelling is noticed soon. If either stops early, the child is killed
// and reaped before RunHelper returns.
extern char** environ;

namespace pelkano::platform {

namespace {

using posix::FdGuard;
using posix::LastError;
using Clock = std::chrono::steady_clock;

// How often a wait looks at the cancel flag.
constexpr int kSliceMs = 50;

// Ties the spawn action list to a scope, so it is destroyed on every way out of Start. Copying is
// disabled because two owners would destroy the same list.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// Input and error output go to /dev/null; only descriptor 1 reaches the pipe. The copy made by
// dup2 stays open across exec, while the close-on-exec pipe ends do not.
std::error_code Start(const std::vector<std::string>& argv, int outFd, pid_t& pid) {
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), outFd, 1);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        // The pointers borrow the strings in argv, which must stay unchanged until the spawn call
        // returns.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const int rc =
        Sys().posix_spawn(&pid, argv[0].c_str(), actions.get(), nullptr, args.data(), environ);
    // posix_spawn returns its error number instead of setting errno, so LastError would not do
    // here.
    return rc == 0 ? std::error_code() : std::error_code(rc, std::generic_category());
}

// A null flag means the run cannot be cancelled. Relaxed order is enough because no other data is
// read on the strength of the flag.
bool Cancelled(const std::atomic_bool* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Gives the next wait, capped at one slice: 120 ms left gives 50, 30 ms gives 30. Less than a
// whole millisecond rounds down to 0, which callers take as expired.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kSliceMs));
}

// Reads the pipe until it ends; the reason to stop early, else kExited.
HelperRun::End Collect(int fd, std::size_t limit, Clock::time_point deadline,
                       const std::atomic_bool* cancel, std::string& out) {
    char buffer[65536];
    for (;;) {
        if (Cancelled(cancel)) {
            return HelperRun::End::kCancelled;
        }
        const int wait = MsLeft(deadline);
        if (wait == 0) {
            return HelperRun::End::kTimedOut;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = Sys().poll(&p, 1, wait);
        if (ready <= 0) {
            continue;  // a slice passed (or a signal came): look at the clock and cancel again
        }
        // poll also wakes when the writer hangs up; the read then returns 0 once the pipe is
        // drained.
        const ssize_t n = Sys().read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return HelperRun::End::kExited;
        }
        // Checked before appending, so out never exceeds limit. With a limit of 100 and 90 bytes
        // held, a read of 20 stops the run and out keeps its 90; exactly 100 is allowed.
        if (out.size() + static_cast<std::size_t>(n) > limit) {
            return HelperRun::End::kTooLong;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Waits for the program to end by itself after it closed its output, within the deadline.
HelperRun::End AwaitExit(pid_t pid, Clock::time_point deadline, const std::atomic_bool* cancel,
                         int& status) {
    for (;;) {
        if (Sys().waitpid(pid, &status, WNOHANG) == pid) {
            return HelperRun::End::kExited;
        }
        if (Cancelled(cancel)) {
            return HelperRun::End::kCancelled;
        }
        const int wait = MsLeft(deadline);
        if (wait == 0) {
            return HelperRun::End::kTimedOut;
        }
        // With no descriptors poll is just a sleep, here at most 5 ms, so an exit is noticed
        // quickly.
        Sys().poll(nullptr, 0, std::min(wait, 5));
    }
}

}  // namespace

std::error_code RunHelper(const std::vector<std::string>& argv, std::size_t limit, int timeoutMs,
                          const std::atomic_bool* cancel, HelperRun& out) {
    out = {};
    if (argv.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    int fds[2];
    if (Sys().pipe2(fds, O_CLOEXEC) != 0) {
        return LastError();
    }
    FdGuard readEnd(fds[0]);
    FdGuard writeEnd(fds[1]);
    pid_t pid = -1;
    if (auto ec = Start(argv, writeEnd.get(), pid)) {
        return ec;
    }
    // While this process held a write end, the read in Collect would never see the end of the
    // pipe.
    writeEnd.Reset();  // the pipe ends when the program closes its end
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    out.end = Collect(readEnd.get(), limit, deadline, cancel, out.output);
    int status = 0;
    if (out.end == HelperRun::End::kExited) {
        out.end = AwaitExit(pid, deadline, cancel, status);
    }
    if (out.end != HelperRun::End::kExited) {
        Sys().kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends soon; it also keeps the child from
        // staying a zombie.
        Sys().waitpid(pid, &status, 0);
        return {};
    }
    if (WIFSIGNALED(status)) {
        out.end = HelperRun::End::kSignalled;
    } else {
        out.exitStatus = WEXITSTATUS(status);
    }
    return {};
}

// Sets both the soft and the hard limit of the calling process, so an unprivileged process cannot
// raise it again. Children inherit it.
std::error_code LimitAddressSpace(uint64_t bytes) {
    const struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return setrlimit(RLIMIT_AS, &limit) == 0 ? std::error_code() : LastError();
}

}  // namespace pelkano::platform
