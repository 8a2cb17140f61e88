#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::optional<std::chrono::milliseconds> timeout, const std::string& workingFolder) {
    ProcessResult result;
    if (argv.empty() || argv.front().empty()) {
        result.error = "no program to run";
        return result;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

    pid_t pid = 0;
    int rc = argv.front().find('/') != std::string::npos
                 ? ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ)
                 : ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = "cannot start " + argv.front() + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;

    int status = 0;
    if (!timeout) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitCode = exitCodeOf(status);
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exitCode = exitCodeOf(status);
            return result;
        }
        if (done < 0 && errno != EINTR) {
            result.error = std::string("waiting for child failed: ") + std::strerror(errno);
            return result;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.timedOut = true;
    result.exitCode = exitCodeOf(status);
    result.error = argv.front() + " did not end in time";
    return result;
}

} // namespace platform
