#pragma once
// A developer's aid: the coverage memory as the 80186 emulator's firmware logged its granule transfers.
// When the user's data folder holds the log "cvrfw.log", every coverage map of the program takes its
// page summaries and granules from it instead of the emulator, from the map's init on, and the log is
// written beside it as the coverage file "fw.cvr" that the `load` command reads.

#include <cstdint>
#include <istream>
#include <memory>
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
// Reads the log and writes the coverage file, both only when they are regular files: empty when done,
// else what failed. The image read, when the log was read, goes to `image` (when given).
std::string importFirmwareLog(const std::string& logPath, const std::string& outputPath,
                              std::shared_ptr<const CvrCoverageImage>* image = nullptr);

// A coverage map's init: the image is read anew from the user's data folder, or dropped when the log is
// not there. What every map takes its coverage from while it is set; null in normal operation.
std::shared_ptr<const CvrCoverageImage> initFirmwareCoverageImage();
std::shared_ptr<const CvrCoverageImage> firmwareCoverageImage();
// The places of the log and of the coverage file made of it.
std::string firmwareLogPath();
std::string firmwareCoverageFilePath();
