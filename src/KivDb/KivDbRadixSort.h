#pragma once
// Orders records by a 64-bit key a byte at a time (least significant first), keeping records of equal
// keys in the order they came. Indexes of hundreds of thousands of rows are made on every conversion;
// a comparison sort of them cost more than reading their rows. Bytes that every key shares are skipped,
// so small values (line numbers, table rows) take two or three passes.

#include "KivDb/KivDbPresent.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class Record, class KeyOf> void kivDbRadixSort(std::vector<Record>& records, KeyOf keyOf) {
    const std::size_t n = records.size();
    if (n < 2)
        return;
    std::size_t counts[8][256] = {};
    for (const Record& record : records) {
        const std::uint64_t key = keyOf(record);
        for (int b = 0; b < 8; ++b)
            ++counts[b][(key >> (8 * b)) & 0xFF];
    }
    std::vector<Record> other;
    other.reserve(n);
    kivDbMakePresent(other);
    other.resize(n);
    std::vector<Record>* from = &records;
    std::vector<Record>* to = &other;
    for (int b = 0; b < 8; ++b) {
        std::size_t* count = counts[b];
        const std::uint64_t first = (keyOf((*from)[0]) >> (8 * b)) & 0xFF;
        if (count[first] == n)
            continue; // every key has this byte
        std::size_t at = 0;
        for (int v = 0; v < 256; ++v) {
            const std::size_t c = count[v];
            count[v] = at;
            at += c;
        }
        for (const Record& record : *from)
            (*to)[count[(keyOf(record) >> (8 * b)) & 0xFF]++] = record;
        std::swap(from, to);
    }
    if (from != &records)
        records.swap(other);
}
