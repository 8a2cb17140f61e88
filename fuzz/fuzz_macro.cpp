// Macro files are outside input: every byte goes through the line reader, the expansion of shell
// variables, the shell's own words and the hand-over to a command chain that echoes what it gets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ShellFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shellfuzz::runMacroText(data, size, 0, ">");
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string escapes = text;
    stripEscapes(escapes);
    std::vector<std::string> words;
    splitArgs(text, words, 20);
    double value = 0;
    parseMeasurement(text, value);
    return 0;
}
