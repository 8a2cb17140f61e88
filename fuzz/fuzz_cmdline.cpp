// The program's command line: split into arguments, its switches and its file argument looked up.

#include "shell/KivCommandLine.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto arguments = splitCommandLine(std::string_view(reinterpret_cast<const char*>(data), size));
    for (std::string_view name : {"config", "signal", "nohello", "bootlog", "", "c"})
        findSwitch(arguments, name);
    if (!arguments.empty())
        findSwitch(arguments, arguments.front());
    fileArgument(arguments);
    return 0;
}
