#pragma once
// A simulator as a process of its own, started with an argument vector (never through a shell); the
// first line it prints says where it listens. Ended whatever the outcome of the test.

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class SimulatorProcess {
public:
    // `arguments` begins with the program's path.
    explicit SimulatorProcess(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (FILE* lines = fdopen(out[0], "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, lines) != nullptr) {
                firstLine_ = line;
                if (!firstLine_.empty() && firstLine_.back() == '\n')
                    firstLine_.pop_back();
            }
            std::fclose(lines);
        } else {
            close(out[0]);
        }
    }
    ~SimulatorProcess() { end(); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    const std::string& firstLine() const { return firstLine_; }

private:
    pid_t pid_ = -1;
    std::string firstLine_;
};
