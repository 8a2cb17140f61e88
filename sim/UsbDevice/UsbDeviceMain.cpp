// The USB emulator stand-in as a program of its own, for tests that need the device in another process:
//   UsbDeviceSim <device folder> <name> [serial]
// It serves the device until it is ended by a signal.

#include "UsbDeviceServe.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: UsbDeviceSim <device folder> <name> [serial]\n");
        return 2;
    }
    sim::UsbDeviceConfig config;
    if (argc > 3)
        config.serial = argv[3];
    sim::UsbDeviceSim device(config);
    return sim::serveUntilEnded(device, argv[1], argv[2], "UsbDeviceSim");
}
