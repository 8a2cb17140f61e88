#pragma once
// The module-family tests' program, which the cross compiler built, converted into a database in a
// folder of the test's, with the addresses of its symbols as the cross tools list them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "ToolOutput.h"

struct ConvertedProgram {
    static inline const std::string elf = std::string(KIV_ORVEMU_FIXTURES) + "/le_O0.elf";
    static inline const std::string converter = std::string(KIV_BIN_DIR) + "/Filverto";

    // False when the cross compiler or the converter is missing.
    static bool available() { return std::filesystem::exists(elf) && std::filesystem::exists(converter); }

    // Writes "le_O0.kdb" into the folder and reads the symbols.
    void convert(const std::filesystem::path& folder) {
        captureOutput({converter, elf, "-c" + folder.string()});
        std::istringstream lines(captureOutput({"arm-none-eabi-nm", elf}));
        std::string address, kind, name;
        while (lines >> address >> kind >> name)
            symbols[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    }

    std::map<std::string, std::uint32_t> symbols;
};
