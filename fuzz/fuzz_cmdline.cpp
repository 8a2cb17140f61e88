// The program's command line: split into arguments, its switches, its file argument and the switches it
// does not know looked up.

#include "core/KivCommandLine.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto arguments = splitCommandLine(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::string_view name : {"config", "signal", "nohello", "bootlog", "", "c"})
        findSwitch(arguments, name);
    if (!arguments.empty())
        findSwitch(arguments, arguments.front());
    fileArgument(arguments);
    for (const std::string& unknown : unknownSwitches(arguments))
        if (isKnownSwitch(unknown))
            __builtin_trap(); // a known switch is never reported as unknown
    return 0;
}
