/*
 * Runs a program until it ends or its time is up, and reports the exit code or the reason for
 * failure in one ProcessResult.
 */
#include "platform/Process.h"

#include "platform/ChildProcess.h"

namespace platform {

ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::optional<std::chrono::milliseconds> timeout, const std::string& workingFolder) {
    ProcessResult result;
    ChildProcess child;
    if (!child.start(argv, workingFolder)) {
        result.error = child.error();
        return result;
    }
    result.started = true;
    if (std::optional<int> code = child.wait(timeout)) {
        result.exitCode = *code;
        return result;
    }
    // An empty wait has two causes: a child that no longer runs means the wait itself failed, one
    // still running has used up its time.
    if (!child.running()) {
        result.error = "waiting for " + argv.front() + " failed";
        return result;
    }
    result.timedOut = true;
    result.exitCode = child.kill().value_or(-1);
    result.error = argv.front() + " did not end in time";
    return result;
}

} // namespace platform
