// The vio command's reader of its words and of the rest of a line with escapes and quotes, as the
// terminal window sends pasted characters through it.

#include "KivTerm/vio/VioCommand.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::string text = line.c_str(); // as a command text arrives: up to its first NUL
    std::string rest;
    (void)matchSubcommand("add", text.c_str(), "input", &rest);
    (void)matchSubcommand("full", text.c_str(), "status", nullptr);
    (void)matchSubcommand(nullptr, text.c_str(), "enable", &rest);
    (void)unescapeRest(text.c_str());
    return 0;
}
