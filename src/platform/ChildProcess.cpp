/*
 * Runs one child process at a time through posix_spawn and keeps an unnamed file its output can go
 * to. The process id is the state the child's methods share: start() sets it, wait() clears it
 * once the child is reaped or cannot be waited for, and terminate() and kill() send a signal and
 * then leave the reaping to wait().
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Maps a wait status to one number the way shells do: exit(3) gives 3, and an end by SIGKILL (9)
// gives 128 + 9 = 137.
int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

ChildProcess::~ChildProcess() {
    kill();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& workingFolder,
                         int standardOutput, int standardError) {
    // The object holds a single process id, so a child still running from an earlier start is
    // ended and reaped before the id is overwritten.
    kill();
    error_.clear();
    if (argv.empty() || argv.front().empty()) {
        error_ = "no program to run";
        return false;
    }
    // The pointers borrow the strings of argv, which outlive the spawn call; the list must end in
    // a null pointer, hence the one extra slot.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // The copy made by dup2 does not inherit close-on-exec, so a descriptor opened with O_CLOEXEC
    // still reaches the child as its standard output.
    if (standardOutput >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
    if (standardError >= 0)
        posix_spawn_file_actions_adddup2(&actions, standardError, STDERR_FILENO);
    // A parent that ignores SIGPIPE (the debugger does, for its outputs) must not hand that on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // Both calls return the error number itself rather than setting errno, which is why rc goes to
    // strerror below.
    int rc = argv.front().find('/') != std::string::npos
                 ? ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ)
                 : ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error_ = "cannot start " + argv.front() + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    return true;
}

std::optional<int> ChildProcess::wait(std::optional<std::chrono::milliseconds> timeout) {
    if (pid_ <= 0)
        return std::nullopt;
    int status = 0;
    if (!timeout) {
        pid_t done;
        while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return done < 0 ? std::nullopt : std::optional<int>(exitCodeOf(status));
    }
    auto deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
        // WNOHANG answers 0 while the child runs. The deadline is checked only after this call, so
        // a time-out of zero still collects a child that has already ended.
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return exitCodeOf(status);
        }
        if (done < 0 && errno != EINTR) {
            pid_ = -1;
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::optional<int> ChildProcess::terminate(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return std::nullopt;
    ::kill(pid_, SIGTERM);
    // On a time-out the process id is kept, so the caller can wait again or go on to kill().
    return wait(timeout);
}

std::optional<int> ChildProcess::kill() {
    if (pid_ <= 0)
        return std::nullopt;
    ::kill(pid_, SIGKILL);
    return wait();
}

UnnamedFile::UnnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    const std::string where = folder != nullptr && *folder != 0 ? folder : "/tmp";
    fd_ = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0)
        return;
    // A file system without unnamed files: a named one, unnamed at once.
    std::string pattern = where + "/kiv-XXXXXX";
    // mkostemp writes the name it chose into pattern, so the unlink below removes the right file.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0)
        ::unlink(pattern.c_str());
}

UnnamedFile::~UnnamedFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Reading at an explicit offset leaves the file position alone; a child writing through a
// duplicate shares that position and would otherwise be disturbed.
long UnnamedFile::readAt(char* into, std::size_t size, long long at) const {
    for (;;) {
        const ssize_t got = ::pread(fd_, into, size, static_cast<off_t>(at));
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

} // namespace platform
