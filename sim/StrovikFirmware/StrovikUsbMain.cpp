// The Strovik emulator's firmware behind the USB emulator's pipes, as a program of its own for tests
// that search for it across processes:
//   StrovikUsb <device folder> <name> <serial> [<JTAG module answer in hexadecimal>
//              [<read errors corrected> <write errors corrected>]] [flash=<file>] [main=<file>]
//              [dump=<file>] [late=<request>] [traceboard]
// The two numbers are the driver statistics' first counters; "flash=" adds a flash controller module in
// slot 15 whose identification area holds the file's bytes, "main=" one whose main area starts with the
// file's bytes (both may be given), and "dump=" writes the controller's whole flash to the file when the
// program ends, so that a test sees what an update left there; "late=" holds back the answer to that
// request (counted from 0) until the link's next reset; "traceboard" puts the trace board, with its
// JTAG chain, behind the emulator.
// It serves the device until it is ended by a signal.

#include "StrovikFirmware.h"
#include "UsbDeviceServe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: StrovikUsb <device folder> <name> <serial> [<JTAG module answer> [<read errors> "
                     "<write errors>]] [flash=<file>] [late=<request>]\n");
        return 2;
    }
    sim::StrovikFirmware firmware;
    std::vector<std::string> positional;
    sim::StrovikFlashController* controller = nullptr;
    std::string dumpFile;
    auto fillFlash = [&](const std::string& path, std::size_t at, std::size_t room) {
        if (!controller)
            controller = &firmware.addFlashController(15, 3, 2);
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        std::copy_n(bytes.begin(), std::min(bytes.size(), room),
                    controller->flash().begin() + std::ptrdiff_t(at));
    };
    for (int i = 4; i < argc; ++i) {
        const std::string argument = argv[i];
        constexpr std::size_t idStart = sim::StrovikFlashController::ID_AREA_START;
        if (argument.rfind("flash=", 0) == 0) {
            fillFlash(argument.substr(6), idStart, sim::StrovikFlashController::FLASH_SIZE - idStart);
        } else if (argument.rfind("main=", 0) == 0) {
            fillFlash(argument.substr(5), 0, idStart);
        } else if (argument.rfind("dump=", 0) == 0) {
            dumpFile = argument.substr(5);
        } else if (argument == "traceboard") {
            // The emulator's JTAG controller then drives the board's chain, as the board's programming
            // needs it.
            firmware.setTraceBoard(true);
            firmware.setTraceBoardOnJtag(true);
        } else if (argument.rfind("late=", 0) == 0) {
            firmware.setFault(std::atoi(argument.c_str() + 5), sim::StrovikFirmware::Fault::Late);
        } else {
            positional.push_back(argument);
        }
    }
    if (!positional.empty())
        firmware.setModule(0, static_cast<std::uint8_t>(std::strtoul(positional[0].c_str(), nullptr, 16)));
    sim::UsbDeviceConfig config;
    config.serial = argv[3];
    config.productName = "Strovik";
    sim::UsbDeviceSim device(config);
    if (positional.size() >= 3)
        device.setStatistics({static_cast<std::uint32_t>(std::strtoul(positional[1].c_str(), nullptr, 10)),
                              static_cast<std::uint32_t>(std::strtoul(positional[2].c_str(), nullptr, 10))});
    device.setPeer([&](const std::vector<std::uint8_t>& request) {
        std::vector<std::uint8_t> answer = firmware.answer(request);
        return answer.empty() ? std::vector<std::vector<std::uint8_t>>{}
                              : std::vector<std::vector<std::uint8_t>>{answer};
    });
    device.setResetHandler([&firmware] { firmware.linkReset(); });
    // A flash controller's erase status comes unasked once it is due; here the polls of the link are
    // the passing of time.
    std::atomic<bool> serving{true};
    std::thread statusPoller([&] {
        while (serving) {
            if (const std::optional<std::uint8_t> status = firmware.poll())
                device.queueInput({*status});
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int result = sim::serveUntilEnded(device, argv[1], argv[2], "StrovikUsb");
    serving = false;
    statusPoller.join();
    if (controller && !dumpFile.empty())
        std::ofstream(dumpFile, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(controller->flash().data()),
                   std::streamsize(controller->flash().size()));
    return result;
}
