// The Strovik emulator's firmware behind the USB emulator's pipes, as a program of its own for tests
// that search for it across processes:
//   StrovikUsb <device folder> <name> <serial> [<JTAG module answer in hexadecimal>
//              [<read errors corrected> <write errors corrected>]]
// (the last two are the driver statistics' first counters)
// It serves the device until it is ended by a signal.

#include "StrovikFirmware.h"
#include "UsbDeviceServe.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: StrovikUsb <device folder> <name> <serial> [<JTAG module answer>]\n");
        return 2;
    }
    sim::StrovikFirmware firmware;
    if (argc > 4)
        firmware.setModule(0, static_cast<std::uint8_t>(std::strtoul(argv[4], nullptr, 16)));
    sim::UsbDeviceConfig config;
    config.serial = argv[3];
    config.productName = "Strovik";
    sim::UsbDeviceSim device(config);
    if (argc > 6)
        device.setStatistics({static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                              static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10))});
    device.setPeer([&](const std::vector<std::uint8_t>& request) {
        std::vector<std::uint8_t> answer = firmware.answer(request);
        return answer.empty() ? std::vector<std::vector<std::uint8_t>>{}
                              : std::vector<std::vector<std::uint8_t>>{answer};
    });
    return sim::serveUntilEnded(device, argv[1], argv[2], "StrovikUsb");
}
