// The network emulator of the C3x line behind the USB emulator's pipes, as a program of its own for
// tests that drive the module across processes:
//   QvtBoxUsb <device folder> <name> <serial> <processor kind 0-3> [scan <model 2-9>]
// With "scan" the box is the scan controller the C3x target drivers program, with an 8990 behind its
// port commands and a TMS320C3x of the given model on the 8990's chain; without it the box answers the
// module's own framed requests. It serves the device until it is ended by a signal.

#include "C3xScanModel.h"
#include "C3xTarget.h"
#include "QvtBox.h"
#include "Reg8990.h"
#include "ScanController.h"
#include "TapChain.h"
#include "UsbDeviceServe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// The 8990's run kind of a free run; every other kind is a step.
constexpr std::uint16_t FREE_RUN = 20;

int usage() {
    std::fprintf(
        stderr, "usage: QvtBoxUsb <device folder> <name> <serial> <processor kind 0-3> [scan <model 2-9>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const bool scan = argc == 7 && std::strcmp(argv[5], "scan") == 0;
    if (argc < 5 || (argc != 5 && !scan))
        return usage();
    const int model = scan ? std::atoi(argv[6]) : 0;
    if (scan && (model < 2 || model > 9))
        return usage();
    sim::C3xTarget target(static_cast<sim::C3xTarget::Kind>(std::atoi(argv[4]) & 3));
    sim::TapChain chain;
    sim::Reg8990 controller{sim::Reg8990::Board::Vc33Port, &chain};
    std::unique_ptr<sim::QvtBox> box;
    if (scan) {
        auto device = std::make_unique<sim::C3xTapDevice>(model);
        sim::C3xScanModel* c3x = &device->model;
        chain.add(std::move(device));
        // The processor stands on the scan path only: requests the module frames for it itself are
        // refused, so a road that does not go through the driver finds no target.
        for (int command = 0; command < 256; ++command)
            target.refuse(std::uint8_t(command), std::numeric_limits<int>::max());
        auto scanBox = std::make_unique<sim::ScanControllerBox>(target);
        // One emulator answers the firmware query of the module and that of the driver bridge alike, so
        // the scan controller's number must be the one the module accepts too.
        scanBox->setScanFirmware(0x30);
        scanBox->attach8990(&controller);
        scanBox->attachRunControl({[c3x](std::uint16_t kind) {
                                       if (kind == FREE_RUN)
                                           c3x->pins(0x06);
                                       else if (!c3x->running)
                                           c3x->step();
                                   },
                                   [c3x] { c3x->pins(0x05); }, [c3x] { return c3x->running; }});
        box = std::move(scanBox);
    } else {
        box = std::make_unique<sim::QvtBox>(target);
    }
    box->Open();
    std::mutex mutex;
    sim::UsbDeviceConfig config;
    config.serial = argv[3];
    sim::UsbDeviceSim device(config);
    device.setPeer([&](const std::vector<std::uint8_t>& request) {
        std::lock_guard lock(mutex);
        return box->streamAnswer(request);
    });
    return sim::serveUntilEnded(device, argv[1], argv[2], "QvtBoxUsb");
}
