#pragma once
// Krestovan as a process of its own that keeps running while the test works with it, ended (and waited
// for) whatever the outcome.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"

extern char** environ;

class RunningKrestovan {
public:
    // With an error file, what the program writes to its standard error goes there; with an output file,
    // its standard output.
    RunningKrestovan(const std::vector<std::string>& arguments, const std::string& folder,
                     const std::string& program = std::string(KIV_BIN_DIR) + "/Krestovan",
                     const std::string& errorFile = {}, const std::string& outputFile = {}) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (std::string& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!outputFile.empty())
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, pointers.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A program started otherwise (in a namespace of its own), waited for and ended the same way.
    explicit RunningKrestovan(pid_t started) : pid_(started) {}
    ~RunningKrestovan() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    RunningKrestovan(const RunningKrestovan&) = delete;
    RunningKrestovan& operator=(const RunningKrestovan&) = delete;

    pid_t pid() const { return pid_; }
    // Asks the program to end as a user would close it; its exit code, or -1 when it did not end in time.
    int terminate(std::chrono::seconds limit = std::chrono::seconds(30)) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        return waitForEnd(limit);
    }
    // Waits for the program to end by itself; its exit code, or -1 when it did not end in time.
    int waitForEnd(std::chrono::seconds limit) {
        int code = -1;
        eventually(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_)
                    return false;
                pid_ = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            limit, std::chrono::milliseconds(50));
        return code;
    }

private:
    pid_t pid_ = -1;
};
