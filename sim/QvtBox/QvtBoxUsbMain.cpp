// The network emulator of the C3x line behind the USB emulator's pipes, as a program of its own for
// tests that drive the module across processes:
//   QvtBoxUsb <device folder> <name> <serial> <processor kind 0-3>
// It serves the device until it is ended by a signal.

#include "C3xTarget.h"
#include "QvtBox.h"
#include "UsbDeviceServe.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: QvtBoxUsb <device folder> <name> <serial> <processor kind 0-3>\n");
        return 2;
    }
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
    return sim::serveUntilEnded(device, argv[1], argv[2], "QvtBoxUsb");
}
