// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a command and prints its peak resident memory in KiB and the CPU time it used (user and
// system, with the children it waited for) in seconds on standard error, as "peak_rss_kib N" and
// "cpu_user_s U cpu_sys_s S". A separate process measures, because a child forked from a large
// parent inherits the parent's peak.
//
//   peak_rss CMD [ARGS...]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_rss CMD [ARGS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    std::fprintf(stderr, "peak_rss_kib %ld\n", usage.ru_maxrss);
    std::fprintf(
        stderr, "cpu_user_s %ld.%06ld cpu_sys_s %ld.%06ld\n",
        static_cast<long>(usage.ru_utime.tv_sec), static_cast<long>(usage.ru_utime.tv_usec),
        static_cast<long>(usage.ru_stime.tv_sec), static_cast<long>(usage.ru_stime.tv_usec));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
