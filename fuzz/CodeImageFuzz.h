#pragma once
// Reads fuzz input as a code image and touches every byte of every block it reports.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "KivDataSrc/CodeAccess.h"

inline void readCodeImage(CodeAccess& reader, const uint8_t* data, size_t size) {
    std::ostringstream messages;
    reader.setMessageStream(&messages);
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    if (!reader.openStream(input, 0))
        return;
    std::vector<std::uint8_t> copy;
    for (std::uint32_t i = 0; i < reader.getBlockCount(); ++i) {
        std::uint32_t kind = 0, start = 0, length = 0, width = 0;
        reader.getBlock(i, kind, start, length, width);
        copy.resize(length);
        reader.readData(i, copy.data(), 0, length);
    }
    std::uint32_t first = 0, last = 0;
    reader.getRange(first, last);
}
