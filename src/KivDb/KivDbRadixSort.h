#pragma once
// Orders records by a 64-bit key a byte at a time (least significant first), keeping records of equal
// keys in the order they came. Indexes of hundreds of thousands of rows are made on every conversion;
// a comparison sort of them cost more than reading their rows. Bytes that every key shares are skipped,
// so small values (line numbers, table rows) take two or three passes.

#include "KivDb/KivDbParallel.h"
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

// The rows 0 to n - 1 in the order of two 32-bit keys, rows of equal keys in their order: place(i, row) is
// told the row at each position i. keysOf(row) gives the row's keys as a pair; they are read on up to
// `threads` threads. Throws std::bad_alloc when the memory cannot be had.
template <class KeysOf, class Place>
void kivDbOrderByTwoKeys(std::uint32_t n, unsigned threads, KeysOf keysOf, Place place) {
    struct Key {
        // Left unset when the list is sized: each is written once before it is read.
        Key() {}
        Key(std::uint32_t f, std::uint32_t s, std::uint32_t r) : first(f), second(s), row(r) {}
        std::uint32_t first, second, row;
    };
    std::vector<Key> keys;
    keys.reserve(n);
    kivDbMakePresent(keys);
    keys.resize(n);
    constexpr std::size_t leastPerThread = 1 << 15;
    kivDbParallelFor(n, threads, leastPerThread, [&](std::size_t begin, std::size_t end) {
        for (std::uint32_t r = std::uint32_t(begin); r < end; ++r) {
            const auto [first, second] = keysOf(r);
            keys[r] = Key(first, second, r);
        }
    });
    kivDbRadixSort(keys, [](const Key& key) { return std::uint64_t(key.first) << 32 | key.second; });
    for (std::uint32_t i = 0; i < n; ++i)
        place(i, keys[i].row);
}
