// The USB emulator stand-in as a program of its own, for tests that need the device in another process:
//   UsbDeviceSim <device folder> <name> [serial]
// It serves the device until it is ended by a signal.

#include "UsbDeviceSim.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: UsbDeviceSim <device folder> <name> [serial]\n");
        return 2;
    }
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // Blocked before the server thread starts, so only the wait below takes them.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    sim::UsbDeviceConfig config;
    if (argc > 3)
        config.serial = argv[3];
    sim::UsbDeviceSim device(config);
    if (!device.start(argv[1], argv[2])) {
        std::fprintf(stderr, "UsbDeviceSim: cannot serve %s\n", argv[2]);
        return 1;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
