#pragma once
// Where gdb puts a source line or an address of a program: "info line" in batch mode.

#include "Regex.h"
#include <cstdint>
#include <string>

#include "ToolOutput.h"

// "Line 26 of \"demo.c\" starts at address 0x8c <record+8> and ends at 0x90 <record+12>."
struct GdbLine {
    int line = 0;
    std::uint32_t start = 0;
    bool hasCode = false;
};

inline GdbLine gdbInfoLine(const std::string& elf, const std::string& where) {
    const std::string out =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "info line " + where, elf});
    GdbLine result;
    RegexMatch match;
    if (regexSearch(out, match, Regex(R"(Line (\d+) of "[^"]*")")))
        result.line = std::stoi(match[1]);
    if (regexSearch(out, match, Regex(R"(starts at address (0x[0-9a-f]+))"))) {
        result.start = std::uint32_t(std::stoul(match[1], nullptr, 16));
        result.hasCode = true;
    }
    return result;
}
