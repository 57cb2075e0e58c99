// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program and collects its exit status and output, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelkano::testing {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args in the environment of the test without the variables named in unsetEnv,
// plus the extra NAME=value entries, which replace inherited entries of the same name.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {},
                         const std::vector<std::string>& unsetEnv = {});

// Starts program with args and returns its process id without waiting, or -1. Its standard output
// and error are appended to outputFile (created when missing); by default they are thrown away.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv = {},
                   const std::string& outputFile = "/dev/null");

}  // namespace pelkano::testing
