#pragma once
// The trace-board programming file: the flash image file's 28-byte header, format version 0 only, and
// a scrambled SVF text as payload; and the working SVF file made from it next to the file.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sondrel {

struct TraceBoardHeader {
    std::uint32_t magic = 0;
    std::uint32_t formatVersion = 0;
    std::uint32_t payloadVersion = 0;
    std::uint32_t date = 0; // year in bits 16-31, month 8-15, day 0-7
    std::uint32_t time = 0; // hour in bits 8-15, minute 0-7
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
};

constexpr std::uint32_t TRACE_BOARD_MAGIC = 0x1A464553;
constexpr std::size_t TRACE_BOARD_HEADER_SIZE = 28;

// 1 with the header and the unscrambled payload; 0 with the reason and a line end in the log.
int readTraceBoardFile(const char* path, std::ostream* log, TraceBoardHeader& header,
                       std::vector<std::uint8_t>& payload);

// The file's bytes as the writer stores them: header, then the scrambled payload. For tests and tools.
std::vector<std::uint8_t> writeTraceBoardImage(const TraceBoardHeader& header, const std::string& svfText);

// Reads the file and writes its payload to a new working SVF file in the file's folder, named with a
// part no other file has; 1 with the path whole in `working`, 0 with it empty and no working file left
// behind. The caller removes the file when done.
int prepareWorkingFile(unsigned model, const char* path, std::ostream* log, std::string& working);

} // namespace sondrel
