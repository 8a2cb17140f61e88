// The VC33 driver's settings file "Orvane_PodBlkDrv.ini", read line by line.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "DriverSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DriverSettings settings;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    readDriverSettings(input, settings);
    return settings.log.size() <= LOG_SWITCH_LIMIT ? 0 : 1;
}
