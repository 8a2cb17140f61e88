#pragma once
// Runs a tool with an argument vector and captures its standard output.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The tool's standard output; empty, with `ok` false, when it could not run or failed. A tool still
// running after three minutes is ended, with whatever it started, and counts as failed.
std::string captureOutput(const std::vector<std::string>& argv, bool* ok = nullptr);
// The same, with what it wrote to its standard error in `errors`, for a tool whose failure says its kind
// there alone.
std::string captureOutput(const std::vector<std::string>& argv, bool* ok, std::string* errors);

// The flat binary objcopy makes of an ELF program, written to flatFile, and the load address of its
// .text section, where the flat binary starts in the test programs; empty when a tool failed.
std::vector<unsigned char> objcopyFlatBinary(const std::string& elf, const std::string& flatFile,
                                             std::uint32_t& textAddress);

// The address arm-none-eabi-nm gives a symbol of an ELF file; 0 when it lists none of that name.
std::uint32_t nmSymbolAddress(const std::string& elf, const std::string& name);

// The code symbols arm-none-eabi-nm -S lists with a size: first and last byte, without the Thumb bit.
struct CodeSymbol {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
std::map<std::string, CodeSymbol> nmCodeSymbols(const std::string& elf);
