// The diagnostics program's command line: arbitrary text as the raw line and as the access word, split
// at the first zero byte; the level stays within its rule and the kind is one of the three.

#include "diag/Sondrel/SondrelStart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string line = input.substr(0, split);
    const std::string word = split == std::string::npos ? "mechanic" : input.substr(split + 1);
    const sondrel::SondrelSettings settings = sondrel::readCommandLine(line, line, word);
    if (settings.internalLevel > 4 && settings.internalLevel != 10)
        std::abort();
    if (settings.emulatorKind != "Strovik" && settings.emulatorKind != "QVTnet" &&
        settings.emulatorKind != "WEX")
        std::abort();
    return 0;
}
