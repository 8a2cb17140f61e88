// The 80186 emulator model served on a pseudo-terminal, for tests that reach it through a serial link
// in another process:
//   ICE186 [--stop-after <polls> <cs> <ip>] [--covered <first> <last>]...
//          [--fault noise|cut|checksum|negative|silent|overlong]...
// Faults spoil the first replies, one each, in the order given.
// It writes the terminal's path as its first line on the standard output and serves until it is ended
// by SIGTERM or SIGINT.

#include "Ice186.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

volatile std::sig_atomic_t ending = 0;

void endServing(int) {
    ending = 1;
}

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

bool faultOf(const std::string& name, sim::Ice186::Fault& fault) {
    using Fault = sim::Ice186::Fault;
    static const std::pair<const char*, Fault> names[] = {
        {"noise", Fault::Noise},       {"cut", Fault::CutShort},  {"checksum", Fault::BadChecksum},
        {"negative", Fault::Negative}, {"silent", Fault::Silent}, {"overlong", Fault::Overlong}};
    for (const auto& [text, kind] : names)
        if (name == text) {
            fault = kind;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    sim::Ice186 emulator;
    sim::Ice186::Fault fault{};
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--covered" && i + 2 < argc) {
            emulator.cover(static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0)),
                           static_cast<std::uint32_t>(std::strtoul(argv[i + 2], nullptr, 0)));
            i += 2;
        } else if (option == "--stop-after" && i + 3 < argc) {
            emulator.scriptStop({std::atoi(argv[i + 1]),
                                 static_cast<std::uint16_t>(std::strtoul(argv[i + 2], nullptr, 0)),
                                 static_cast<std::uint16_t>(std::strtoul(argv[i + 3], nullptr, 0))});
            i += 3;
        } else if (option == "--fault" && i + 1 < argc && faultOf(argv[i + 1], fault)) {
            emulator.injectFault(fault);
            ++i;
        } else {
            std::fprintf(stderr, "usage: ICE186 [--stop-after <polls> <cs> <ip>] [--covered <first> <last>] "
                                 "[--fault <kind>]...\n");
            return 2;
        }
    }
    struct sigaction action {};
    action.sa_handler = endServing;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("ICE186: pseudo-terminal");
        return 1;
    }
    const char* path = ptsname(master);
    // Held open so that the terminal stays usable while the host closes and reopens its end, and made
    // raw so that no byte of a frame is translated on the way.
    int slave = ::open(path, O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || tcgetattr(slave, &raw) != 0) {
        std::perror("ICE186: terminal");
        return 1;
    }
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::printf("%s\n", path);
    std::fflush(stdout);

    std::uint8_t buffer[4096];
    while (!ending) {
        pollfd waiting{master, POLLIN, 0};
        int ready = ::poll(&waiting, 1, 100);
        if (ready <= 0 || (waiting.revents & POLLIN) == 0)
            continue;
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        if (!writeAll(master, emulator.receive({buffer, static_cast<std::size_t>(n)})))
            break;
    }
    ::close(slave);
    ::close(master);
    return 0;
}
