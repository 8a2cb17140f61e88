#pragma once
// The board configuration compiler: a text file naming the devices of a board's JTAG scan path, with
// scan-path linkers of four subpaths, becomes the binary scan-path file the target drivers read.

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace urdo {

// Why a board configuration was refused.
enum BoardError : int {
    BOARD_OK = 0,
    BOARD_NO_MEMORY = 101,
    BOARD_MISSING_TYPE = 111,
    BOARD_UNKNOWN_TYPE = 112,
    BOARD_DUPLICATE_NAME = 113,
    BOARD_END_FOR_BRACE = 114,
    BOARD_TOKEN_FOR_BRACE = 115,
    BOARD_NO_DEVICE = 118,
    BOARD_TOO_LARGE = 119,
    BOARD_WRITE_FAILED = 120,
};

struct BoardClassEntry {
    std::uint32_t index = 0; // within its block
    std::uint32_t value = 0;
};

// One device of the scan path; the words are numbered as the file's record holds them.
struct BoardDevice {
    enum Word {
        NUMBER,
        FIRST_CLASS,
        PREDECESSOR,
        LINKER,
        SUBPATH,
        KIND,
        SUBPATH0_FIRST,
        IR_BITS = 10,
        BITS_BEFORE,
        BITS_AFTER,
        DEVICES_BEFORE,
        DEVICES_AFTER,
        WORDS
    };
    std::array<std::uint32_t, WORDS> words{};
    std::uint32_t code = 0;
    std::string name; // lower case, at most 8 characters
};

struct BoardScanPath {
    std::vector<BoardClassEntry> classes;
    std::vector<BoardDevice> devices;
};

// Reads the text into `path`; BOARD_OK or the first error's code.
int parseBoardConfig(std::istream& text, BoardScanPath& path);

// The scan-path file's bytes, complete (byte 3 set); empty with `error` set when the name section would
// lie beyond 24 bits.
std::vector<std::uint8_t> encodeBoardScanPath(const BoardScanPath& path, int& error);

// True when the bytes are a complete scan-path file whose tables fill it up to the name section.
bool verifyBoardScanPath(const std::vector<std::uint8_t>& bytes);

// Compiles the text file into the data file: 1 on success, 0 on any failure. A data file that exists
// is replaced only by a compiled file that passed its verification, so a bad text never destroys it.
int compileBoardConfig(const std::string& textPath, const std::string& dataPath);

} // namespace urdo
