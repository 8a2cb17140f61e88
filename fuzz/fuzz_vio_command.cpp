// The vio command as the terminal window and a saved setting hand it over: each line of the input is a
// command given to the module's dispatcher, which reads its words, the rest of the line with escapes
// and quotes, and acts on what it read. Lines that name files or the Ethernet relay are only read: their
// commands would create files and reach hosts named by the input.

#include "FuzzSupport.h"

#include "KivVio/OrvVio.h"
#include "KivVio/VioCommand.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OrvVio vio;
    vio.setHostFolder(fuzz::scratchFolder());
    vio.setLogFolder(fuzz::scratchFolder());
    if (vio.Init(0, 0) != nullptr)
        return 0;
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(lines, line);) {
        const std::string text = line.c_str(); // as a command text arrives: up to its first NUL
        std::string rest;
        (void)matchSubcommand("add", text.c_str(), "input", &rest);
        (void)unescapeRest(text.c_str());
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.find("file") != std::string::npos || lower.find("eth") != std::string::npos)
            continue;
        (void)vio.Execute(text.c_str(), nullptr);
    }
    vio.Term();
    return 0;
}
