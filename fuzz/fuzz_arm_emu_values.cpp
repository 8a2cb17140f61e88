// The ARM emulator page's readers of module values and typed texts: the first byte picks the reader, the
// rest is the value as a module or a user gives it. What is shown is also written back without fault.

#include "ArmEmuTexts.h"

#include <cstdint>
#include <string>

using namespace ArmEmuTexts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
    case 0: {
        const int kHz = parseClock(value);
        if (kHz < -1)
            __builtin_trap();
        const std::string shown = showJtagSpeed(value);
        if (!jtagSpeedValue(shown))
            __builtin_trap();
        break;
    }
    case 1: {
        const ProbeLines lines = readJtagHeader(value.c_str());
        if (lines.probe.empty())
            __builtin_trap();
        (void)jtagHeaderValue(lines);
        break;
    }
    case 2:
        (void)initDelayValue(readInitDelay(value.c_str()));
        break;
    case 3:
        (void)topOfMemoryValue(showTopOfMemory(value.c_str()));
        break;
    case 4:
        (void)vectorsWatchValue(showVectorsWatch(value));
        break;
    default: {
        ProbeState state;
        const std::size_t split = value.find('\n');
        state.lines.probe = value.substr(0, split);
        state.clock = split == std::string::npos ? std::string() : value.substr(split + 1);
        state.swd = (data[0] & 0x80) != 0;
        (void)updateProbeControls(state, (data[0] & 0x40) != 0, true);
        break;
    }
    }
    return 0;
}
