// The trace-board programming file reader on any bytes: no crash, no payload larger than the file, and
// every refusal one line that names the file.

#include "FuzzInputFile.h"
#include "diag/Sondrel/TraceBoardFile.h"

#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzInputFile file("trace_board_file");
    const char* path = file.write(data, size);
    if (!path)
        return 0;
    sondrel::TraceBoardHeader header;
    std::vector<std::uint8_t> payload;
    std::ostringstream log;
    if (sondrel::readTraceBoardFile(path, &log, header, payload)) {
        if (payload.size() != header.length || size < sondrel::TRACE_BOARD_HEADER_SIZE + payload.size() ||
            !log.str().empty())
            __builtin_trap();
    } else {
        const std::string text = log.str();
        if (!payload.empty() || text.empty() || text.back() != '\n' || text.find(path) == std::string::npos)
            __builtin_trap();
    }
    return 0;
}
