#pragma once
// The instructions arm-none-eabi-objdump -d lists, with their address, bytes, mnemonic and operands (the
// operands without objdump's "<symbol>" and "@" comments), for the tests that compare a disassembly with it.

#include "Regex.h"
#include "ToolOutput.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

struct ObjdumpInstruction {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::string mnemonic;
    std::string operands;
};

inline std::string trimmedText(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    return begin == std::string::npos ? "" : text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// objdump -d's instruction lines of the named functions (all with an empty list): "  92:\t68fb \tldr\tr3,
// [r7, #12]"; halfwords as objdump groups them, the first one first in memory.
inline std::vector<ObjdumpInstruction> objdumpInstructions(const std::string& elf,
                                                           const std::vector<std::string>& only) {
    bool ok = false;
    const std::string listing = captureOutput({"arm-none-eabi-objdump", "-d", elf}, &ok);
    std::vector<ObjdumpInstruction> found;
    if (!ok)
        return found;
    std::istringstream lines(listing);
    bool inside = only.empty();
    const Regex heading("^[0-9a-f]+ <([^>]+)>:$");
    const Regex instruction("^ *([0-9a-f]+):\\t([0-9a-f ]+)\\t([^\\t]+)\\t?(.*)$");
    for (std::string line; std::getline(lines, line);) {
        RegexMatch match;
        if (regexMatch(line, match, heading)) {
            inside = only.empty() || std::find(only.begin(), only.end(), match[1].str()) != only.end();
            continue;
        }
        if (!inside || !regexMatch(line, match, instruction) || match[3].str().starts_with(".word"))
            continue;
        ObjdumpInstruction listed;
        listed.address = static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16));
        std::istringstream groups(match[2].str());
        for (std::string group; groups >> group;) {
            const auto value = std::stoul(group, nullptr, 16);
            for (std::size_t i = 0; i < group.size() / 2; ++i)
                listed.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        listed.mnemonic = trimmedText(match[3]);
        std::string operands = match[4];
        for (const char* comment : {"@", "<", ";"})
            operands = operands.substr(0, operands.find(comment));
        listed.operands = trimmedText(operands);
        found.push_back(listed);
    }
    return found;
}
