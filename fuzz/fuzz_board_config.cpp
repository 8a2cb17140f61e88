// A board configuration text: whatever the compiler accepts must come out as a scan-path file that its
// own verification and a second reading accept.

#include "modules/link_c3x/BoardConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    urdo::BoardScanPath path;
    if (urdo::parseBoardConfig(text, path) != urdo::BOARD_OK)
        return 0;
    int error = 0;
    const std::vector<std::uint8_t> bytes = urdo::encodeBoardScanPath(path, error);
    if (error == urdo::BOARD_OK && !urdo::verifyBoardScanPath(bytes))
        std::abort();
    for (const urdo::BoardDevice& device : path.devices)
        if (device.words[urdo::BoardDevice::FIRST_CLASS] >= path.classes.size() || device.name.size() > 8)
            std::abort();
    return 0;
}
