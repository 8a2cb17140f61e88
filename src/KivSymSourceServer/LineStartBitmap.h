#pragma once
// The symbol server's line table as chunks for the emulator: a start address and a bitmap in which bit
// k of byte j stands for address base + 8j + k (base: the start with its three low bits cleared) and is
// set where a source line starts. A large gap in the addresses begins a new chunk.
//
//     LineStartBitmap lines(symbols, 240);
//     std::uint32_t start, used;
//     while (lines.next(start, used))
//         emulator.sendLineStarts(start, lines.getBitmap(), used);

#include <cstdint>
#include <vector>

#include "KivDb/KivDbIndexIter.h"

class KivSymBase;

class LineStartBitmap {
public:
    // chunkBytes must be above 0 (a chunk of no bytes could never take an address): std::invalid_argument.
    LineStartBitmap(KivSymBase& symbols, std::uint32_t chunkBytes);

    // 1 with the chunk's first address and the bytes of the bitmap that carry bits; 0 at the table's end.
    int next(std::uint32_t& start, std::uint32_t& used);
    const std::uint8_t* getBitmap() const { return bitmap_.data(); }

private:
    KivDbIndexIter lines_;
    std::uint32_t base_ = 0;
    std::vector<std::uint8_t> bitmap_;
};
