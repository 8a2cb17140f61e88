// The network emulator of the C3x line behind the USB emulator's pipes, as a program of its own for
// tests that drive the module across processes:
//   QvtBoxUsb <device folder> <name> <serial> <processor kind 0-3>
// It serves the device until it is ended by a signal.

#include "C3xTarget.h"
#include "QvtBox.h"
#include "UsbDeviceSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: QvtBoxUsb <device folder> <name> <serial> <processor kind 0-3>\n");
        return 2;
    }
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    sim::C3xTarget target(static_cast<sim::C3xTarget::Kind>(std::atoi(argv[4]) & 3));
    sim::QvtBox box(target);
    box.Open();
    std::mutex mutex;
    sim::UsbDeviceConfig config;
    config.serial = argv[3];
    sim::UsbDeviceSim device(config);
    device.setPeer([&](const std::vector<std::uint8_t>& request) {
        std::lock_guard lock(mutex);
        return box.streamAnswer(request);
    });
    if (!device.start(argv[1], argv[2])) {
        std::fprintf(stderr, "QvtBoxUsb: cannot serve %s\n", argv[2]);
        return 1;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
