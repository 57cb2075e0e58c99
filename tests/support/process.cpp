// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

// Spawns programs with posix_spawn and either gathers what they print or leaves them running. Both
// entry points build the child's variables through Environment and pass null-terminated arrays of
// pointers into local string vectors, which must stay unchanged until the spawn call returns.
// RunProcess blocks until both output pipes reach their end and the child is reaped; StartProcess
// returns at once, so waiting for the process is left to the caller.
extern char** environ;

namespace pelkano::testing {

namespace {

// The test's environment without the variables named in unsetEnv, plus the extra NAME=value
// entries.
std::vector<std::string> Environment(const std::vector<std::string>& extraEnv,
                                     const std::vector<std::string>& unsetEnv) {
    // An extra entry replaces an inherited one of the same name (the first of a name would win).
    auto named = [](std::string_view entry, std::string_view other) {
        // The comparison takes in the '=': for "HOME=/tmp" eq is 4, so "HOME=/root" matches and
        // "HOMEPAGE=x" does not. An extra entry without '=' replaces nothing but is still passed
        // on.
        const std::size_t eq = entry.find('=');
        return eq != std::string_view::npos && other.substr(0, eq + 1) == entry.substr(0, eq + 1);
    };
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        // These names drop inherited variables only; an extra entry of the same name is still
        // added below.
        for (const std::string& u : unsetEnv) {
            dropped = dropped || u == name;
        }
        for (const std::string& extra : extraEnv) {
            dropped = dropped || named(extra, entry);
        }
        if (!dropped) {
            envStore.push_back(entry);
        }
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    return envStore;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv,
                         const std::vector<std::string>& unsetEnv) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipes' own descriptors out of the program, which is left with the copies
    // made as 1 and 2.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStore = Environment(extraEnv, unsetEnv);
    std::vector<char*> envp;
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // Once the child has its copies the parent must give up its write ends, or the reads below
    // would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return result;
    }
    // Both pipes are drained together: reading one to its end first could hang when the child
    // fills the other and blocks on it.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come while data is still buffered, so it leads to a read as well; the
            // end shows as a read of 0 bytes.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buf[4096];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ::close(fds[i].fd);
                    // poll skips negative descriptors, so a finished pipe can stay in the array.
                    fds[i].fd = -1;
                    --open;
                } else {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit code of 3 gives 3; a child ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv, const std::string& outputFile) {
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore = Environment(extraEnv, {});
    std::vector<char*> argv;
    for (auto& a : argStore) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Must follow the open: descriptor 2 becomes a copy of whatever 1 is by then.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // A failed spawn leaves the value of pid unspecified, so -1 is set again.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace pelkano::testing
