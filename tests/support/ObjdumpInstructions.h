#pragma once
// The instructions arm-none-eabi-objdump -d lists, with their address, bytes, mnemonic and operands (the
// operands without objdump's "<symbol>" and "@" comments), for the tests that compare a disassembly with it.

#include "Regex.h"
#include "ToolOutput.h"

#include <algorithm>
#include <map>
#include <optional>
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

// The words objdump -d shows as data in .text, by address: its ".word" lines, and the bytes it dumps for
// a table that is a data object (the vector table), read as little-endian words; a "..." line stands for
// zeros up to the next line's address.
inline std::map<std::uint32_t, std::uint32_t> objdumpDataWords(const std::string& elf) {
    std::map<std::uint32_t, std::uint32_t> words;
    std::istringstream lines(captureOutput({"arm-none-eabi-objdump", "-d", elf}));
    const Regex word(R"(^\s*([0-9a-f]+):\t[0-9a-f]{8} \t\.word\t0x([0-9a-f]{8})$)");
    const Regex dumped(R"(^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+) *\S.*$)");
    const Regex heading(R"(^([0-9a-f]+) <[^>]+>:$)");
    std::optional<std::uint32_t> zerosFrom;
    for (std::string line; std::getline(lines, line);) {
        RegexMatch match;
        std::optional<std::uint32_t> at;
        if (regexMatch(line, match, word) || regexMatch(line, match, dumped) ||
            regexMatch(line, match, heading))
            at = std::uint32_t(std::stoul(match[1], nullptr, 16));
        if (at && zerosFrom) {
            for (std::uint32_t zero = *zerosFrom; zero < *at; zero += 4)
                words[zero] = 0;
            zerosFrom.reset();
        }
        if (line == "\t...") {
            if (!words.empty())
                zerosFrom = words.rbegin()->first + 4;
        } else if (regexMatch(line, match, word)) {
            words[*at] = std::uint32_t(std::stoul(match[2], nullptr, 16));
        } else if (regexMatch(line, match, dumped)) {
            std::istringstream bytes(match[2].str());
            std::vector<std::uint32_t> values;
            for (std::string byte; bytes >> byte;)
                values.push_back(std::uint32_t(std::stoul(byte, nullptr, 16)));
            for (std::size_t i = 0; i + 3 < values.size(); i += 4)
                words[*at + std::uint32_t(i)] =
                    values[i] | values[i + 1] << 8 | values[i + 2] << 16 | values[i + 3] << 24;
        }
    }
    return words;
}
