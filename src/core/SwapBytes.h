#pragma once
// Code and data of big-endian targets as the hosts and the assembler modules read them.

#include <algorithm>
#include <cstdint>

// Reverses the byte order of every whole element of size bytes in the first length bytes of the buffer;
// a trailing partial element stays as it is.
inline void swapBytes(void* buffer, std::int32_t size, std::int32_t length) {
    if (buffer == nullptr || size < 2 || length < 1)
        return;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::int32_t start = 0; length - start >= size; start += size)
        std::reverse(bytes + start, bytes + start + size);
}
