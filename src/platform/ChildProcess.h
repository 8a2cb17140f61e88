#pragma once
// A child process that runs beside its parent: started with an argument vector (never through a shell),
// then waited for or ended. Destroying a child that still runs ends it, so a failing test leaves no
// process behind.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path, or a name looked up on PATH), in the working folder when one is given, its
    // standard output and error into the descriptors when they are given (else the parent's). False when
    // it cannot be started (error()).
    bool start(const std::vector<std::string>& argv, const std::string& workingFolder = {},
               int standardOutput = -1, int standardError = -1);
    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

    // Waits for the child to end, at most the time-out when one is given; its exit code (128 + signal
    // number when a signal ended it), or nothing when it still runs or was never started.
    std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // Ends the child at once (SIGKILL) and reaps it; its exit code, or nothing when none ran.
    std::optional<int> kill();
    // Asks the child to end as a user closes a program (SIGTERM) and waits at most the time-out; its exit
    // code, or nothing when none ran or it did not end in time (it still runs then).
    std::optional<int> terminate(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    std::string error_;
};

// A file without a name in the temporary folder, gone with its last descriptor. A child's output goes
// into it rather than into a pipe, which a child that writes much would fill while the parent waits.
class UnnamedFile {
public:
    UnnamedFile();
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    // -1 when no file could be made.
    int descriptor() const { return fd_; }
    // Reads the file from its start in chunks of at most `chunk` bytes, handing each to `take`; false
    // when reading failed.
    template <class Take> bool read(Take take, std::size_t chunk = 65536) const {
        std::string buffer(chunk, '\0');
        for (long long at = 0;;) {
            const long got = readAt(buffer.data(), chunk, at);
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            at += got;
        }
    }

private:
    long readAt(char* into, std::size_t size, long long at) const;
    int fd_ = -1;
};

} // namespace platform
