/*
 * Runs command-line tools and turns what they print into values a test can use. Both captureOutput
 * overloads end in the three-argument one, which spawns the tool, drains its pipes under one
 * deadline and then reaps it. The functions after it run the Arm binutils that way and pick
 * columns out of the printed text. No state is kept between calls.
 */
#include "ToolOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace {

// Longer than any tool run of the tests takes; a tool that hangs (a board model that outlives its gdb) fails
// its test instead of holding the whole test program until the test runner's limit.
constexpr auto toolTimeLimit = std::chrono::seconds(180);

} // namespace

std::string captureOutput(const std::vector<std::string>& argv, bool* ok) {
    return captureOutput(argv, ok, nullptr);
}

std::string captureOutput(const std::vector<std::string>& argv, bool* ok, std::string* errors) {
    // Failure is set first, so each early return below already reports it.
    if (ok)
        *ok = false;
    if (errors)
        errors->clear();
    int fds[2];
    int errorFds[2] = {-1, -1};
    if (::pipe(fds) != 0)
        return {};
    if (errors && ::pipe(errorFds) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (errors) {
        posix_spawn_file_actions_adddup2(&actions, errorFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, errorFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // A group of its own, so that a tool that hangs is ended with whatever it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child's process number its group number too, which is what lets kill(-pid)
    // reach the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The write ends must be closed here before reading starts: a pipe reports its end only once
    // no process holds its write end, so a copy kept open would hold the loop until the deadline.
    if (errors)
        ::close(errorFds[1]);
    std::string out;
    bool timedOut = false;
    if (rc == 0) {
        const auto deadline = std::chrono::steady_clock::now() + toolTimeLimit;
        char buffer[65536];
        // Both pipes are read as they fill, so that a tool that writes much to one never blocks on it.
        pollfd streams[2] = {{fds[0], POLLIN, 0}, {errors ? errorFds[0] : -1, POLLIN, 0}};
        // The second entry may be null, but then its stream's descriptor is -1, which poll skips
        // and the loop below passes over.
        std::string* into[2] = {&out, errors};
        while (streams[0].fd >= 0 || streams[1].fd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // A negative timeout would make poll wait without limit, so a deadline already passed
            // counts as a time-out without the call.
            const int ready = left.count() > 0 ? ::poll(streams, 2, static_cast<int>(left.count())) : 0;
            if (ready == 0) {
                timedOut = true;
                ::kill(-pid, SIGKILL);
                break;
            }
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (streams[i].fd < 0 || streams[i].revents == 0)
                    continue;
                const ssize_t n = ::read(streams[i].fd, buffer, sizeof buffer);
                if (n > 0)
                    into[i]->append(buffer, static_cast<size_t>(n));
                else if (n == 0 || errno != EINTR)
                    streams[i].fd = -1;
            }
        }
    }
    ::close(fds[0]);
    if (errors)
        ::close(errorFds[0]);
    if (rc != 0)
        return {};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What was read is returned even after a failure or time-out, so callers must go by `ok`, not
    // by whether the text is empty.
    if (ok)
        *ok = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

std::vector<unsigned char> objcopyFlatBinary(const std::string& elf, const std::string& flatFile,
                                             std::uint32_t& textAddress) {
    bool ok = false;
    captureOutput({"arm-none-eabi-objcopy", "-O", "binary", elf, flatFile}, &ok);
    std::istringstream headers(captureOutput({"arm-none-eabi-objdump", "-h", elf}));
    std::string word, size, vma, lma;
    // The words after the section's name are its size, VMA and LMA: ".text 00000400 20000000
    // 08000000" gives 0x08000000. Without such a section the stream is exhausted and the
    // extraction below fails, leaving textAddress untouched.
    while (headers >> word && word != ".text") {
    }
    if (!ok || !(headers >> size >> vma >> lma))
        return {};
    textAddress = std::uint32_t(std::stoul(lma, nullptr, 16));
    std::ifstream in(flatFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t nmSymbolAddress(const std::string& elf, const std::string& name) {
    std::istringstream lines(captureOutput({"arm-none-eabi-nm", elf}));
    for (std::string address, kind, symbol; lines >> address >> kind >> symbol;)
        if (symbol == name)
            return static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    return 0;
}

std::map<std::string, CodeSymbol> nmCodeSymbols(const std::string& elf) {
    std::map<std::string, CodeSymbol> symbols;
    std::istringstream lines(captureOutput({"arm-none-eabi-nm", "-S", elf}));
    // Symbols without a size have three columns.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string address, size, kind, name;
        // A line without a size, "08000100 T main", puts "T" in size and "main" in kind, so
        // reading name fails and the line is skipped.
        if (!(columns >> address >> size >> kind >> name) || (kind != "T" && kind != "t"))
            continue;
        const auto first = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)) & ~1u;
        // The last byte is inclusive: address 08000101 with size 00000010 gives 0x08000100 to
        // 0x0800010f. Where a name is listed twice, the later line wins.
        symbols[name] = {first, first + static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)) - 1};
    }
    return symbols;
}
