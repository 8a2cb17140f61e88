#pragma once
// How the test modules hand a text to the test through a C export: copied and cut to the buffer, the
// whole length answered, so a first call with no buffer tells the size.

#include <algorithm>
#include <cstring>
#include <string>

inline int copyTextOut(const std::string& text, char* buffer, int size) {
    if (buffer != nullptr && size > 0) {
        const std::size_t taken = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text.data(), taken);
        buffer[taken] = 0;
    }
    return static_cast<int>(text.size());
}
