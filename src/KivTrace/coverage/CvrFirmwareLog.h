#pragma once
// A developer's aid: the coverage memory as the 80186 emulator's firmware logged its granule transfers,
// turned into a coverage file that the `load` command reads. It runs only when a developer asks for it
// with both paths; the emulator's own data is never replaced by it.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// One bit per address of the 1 MB coverage space, address a in bit (a mod 8) of byte a / 8.
using CvrCoverageImage = std::vector<std::uint8_t>;

// A line holding "= 12 A3 02 " and four hexadecimal bytes (most significant first) names a granule;
// the next 8 lines of 16 hexadecimal bytes each are its 128 bit-map bytes. A granule outside the space
// or a data line that is not 16 bytes ends that granule; everything else in the log is passed over.
CvrCoverageImage readFirmwareLog(std::istream& log);
// One line "0x%05X,0x%05X" for every run of set bits.
std::string firmwareCoverageText(const CvrCoverageImage& image);
// Reads the log and writes the coverage file: empty when done, else what failed.
std::string importFirmwareLog(const std::string& logPath, const std::string& outputPath);
