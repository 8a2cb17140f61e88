#pragma once
// Child processes started with an argument vector: no shell ever parses an argument.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;  // false: the program could not be started (error says why)
    bool timedOut = false; // the child was still running at the time-out and has been killed
    int exitCode = -1;     // the child's exit code; 128 + signal number when a signal ended it
    std::string error;
};

// Runs argv[0] (a path, or a name looked up on PATH) with the arguments and waits for it, at most the
// time-out when one is given. The child's standard streams are the caller's unless output files are named.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                         const std::string& workingFolder = {});

} // namespace platform
