/*
 * Opens a pseudo-terminal, announces its path and then loops between reading the host's bytes and
 * writing back what the callback returns. Signals only set a flag, which the loop checks between
 * polls, so an answer in progress is finished before the descriptors are closed. Reads follow the
 * chunks as they arrive, up to 4096 bytes, so the callback must itself put together requests that
 * come in pieces.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sim {

namespace {

// A handler may interrupt the loop anywhere, so the flag has a type that can be written safely
// from one.
volatile std::sig_atomic_t ending = 0;

void endServing(int) {
    ending = 1;
}

// A write may take only part of the bytes, so the loop goes on from there; an empty answer writes
// nothing and succeeds.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int servePseudoTerminal(const char* program, const TerminalReceive& receive) {
    struct sigaction action {};
    action.sa_handler = endServing;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror((std::string(program) + ": pseudo-terminal").c_str());
        return 1;
    }
    const char* path = ptsname(master);
    // Held open so that the terminal stays usable while the host closes and reopens its end, and made
    // raw so that no byte of a frame is translated on the way.
    int slave = ::open(path, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        std::perror((std::string(program) + ": terminal").c_str());
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::printf("%s\n", path);
    // Output to a pipe is buffered, so without the flush a waiting host would not see the path.
    std::fflush(stdout);

    std::uint8_t buffer[4096];
    while (!ending) {
        pollfd waiting{master, POLLIN, 0};
        // The limited wait lets the loop notice a signal that arrives just before poll starts.
        int ready = ::poll(&waiting, 1, 100);
        if (ready <= 0 || (waiting.revents & POLLIN) == 0)
            continue;
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        if (!writeAll(master, receive(buffer, static_cast<std::size_t>(n))))
            break;
    }
    ::close(slave);
    ::close(master);
    return 0;
}

} // namespace sim
