#pragma once
// A program run to its end as a process of its own, its standard output kept.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ChildProcess.h"

struct CapturedRun {
    int exitCode = -1;
    std::string out;
};

// Runs in the folder (the test's own when none is given) for at most two minutes.
inline CapturedRun runCaptured(const std::vector<std::string>& argv, const std::string& folder = {}) {
    platform::UnnamedFile output;
    platform::ChildProcess child;
    CapturedRun ran;
    if (!child.start(argv, folder, output.descriptor()))
        return ran;
    ran.exitCode = child.wait(std::chrono::seconds(120)).value_or(-1);
    output.read([&](std::string_view chunk) { ran.out.append(chunk); });
    return ran;
}
