#pragma once
// A program of the target-manager tests as a process of its own, started with an argument vector: lines
// go to its standard input, its standard output is read a line at a time and its standard error is
// collected. Ended, whatever the outcome, when the object goes.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"

extern char** environ;

class TManagerProcess {
public:
    explicit TManagerProcess(std::vector<std::string> arguments) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
            return;
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
        errorReader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(errors_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard guard(mutex_);
                errorText_.append(buffer, static_cast<std::size_t>(n));
                errorsGrew_.notify_all();
            }
        });
    }
    ~TManagerProcess() {
        closeInput();
        if (pid_ > 0 && !waitForEnd(std::chrono::seconds(10)))
            ::kill(pid_, SIGKILL);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        if (errorReader_.joinable())
            errorReader_.join();
        for (int fd : {output_, errors_})
            if (fd >= 0)
                ::close(fd);
    }
    TManagerProcess(const TManagerProcess&) = delete;
    TManagerProcess& operator=(const TManagerProcess&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const std::string& line) {
        std::string text = line + "\n";
        if (input_ >= 0)
            (void)!::write(input_, text.data(), text.size());
    }
    void closeInput() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }
    // The next line of standard output; nothing when none came within the limit (which only keeps a
    // broken test from hanging) or the output ended.
    std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string text = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[1024];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Sends a command and returns the first line of its answer.
    std::string ask(const std::string& command) {
        send(command);
        return line().value_or("(no answer)");
    }
    std::string errors() const {
        std::lock_guard guard(mutex_);
        return errorText_;
    }
    // How often `text` stands in the standard error so far.
    int errorCount(const std::string& text) const {
        const std::string all = errors();
        int count = 0;
        for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++count;
        return count;
    }
    // Waits until `text` stands `count` times in the standard error; false when it did not within the
    // limit, which only keeps a broken test from hanging.
    bool waitForErrors(const std::string& text, int count,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::unique_lock guard(mutex_);
        return errorsGrew_.wait_for(guard, limit, [&] {
            int seen = 0;
            for (std::size_t at = errorText_.find(text); at != std::string::npos;
                 at = errorText_.find(text, at + text.size()))
                ++seen;
            return seen >= count;
        });
    }
    bool waitForEnd(std::chrono::milliseconds limit) {
        return eventually(
            [&] {
                int status = 0;
                if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    pid_ = -1;
                }
                return pid_ <= 0;
            },
            limit);
    }
    // Ends the program by closing its input and waits until all it wrote to standard error is read.
    bool finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        closeInput();
        if (!waitForEnd(limit))
            return false;
        if (errorReader_.joinable())
            errorReader_.join();
        return true;
    }
    std::optional<int> exitCode() const { return exitCode_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string pending_;
    mutable std::mutex mutex_;
    std::string errorText_;
    std::condition_variable errorsGrew_;
    std::thread errorReader_;
    std::optional<int> exitCode_;
};
