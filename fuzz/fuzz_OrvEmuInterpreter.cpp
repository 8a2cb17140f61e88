// Call-log text fed to the emulator-function interpreter of a proxy without an emulator: every
// statement is parsed, its arguments fetched and checked, and nothing reaches a module.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "orvemu/OrvEmuLog.h"

namespace {

bool discard(std::uintptr_t, int, const char*) {
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OrvEmuLog proxy;
    proxy.setOutput(0, &discard);
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    proxy.runScript(input);
    return 0;
}
