// Firmware coverage logs as the developer's import reads them, and the coverage file made of them.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "KivTrace/coverage/CvrFirmwareLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream log(std::string(reinterpret_cast<const char*>(data), size));
    const CvrCoverageImage image = readFirmwareLog(log);
    if (image.size() != 0x20000)
        __builtin_trap();
    firmwareCoverageText(image);
    return 0;
}
