#pragma once
// Orders records by a 64-bit key a byte at a time (the most significant that differs first, then the
// others least significant first within each of its buckets), keeping records of equal keys in the
// order they came. Indexes of hundreds of thousands of rows are made on every conversion;
// a comparison sort of them cost more than reading their rows. Bytes that every key shares are skipped,
// so small values (line numbers, table rows) take two or three passes.

#include "KivDb/KivDbParallel.h"
#include "KivDb/KivDbPresent.h"
#include "KivDb/KivDbScratch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kivDbRadix {

using Counts = std::array<std::size_t, 256>;

inline unsigned byteOf(std::uint64_t key, int b) {
    return unsigned(key >> (8 * b)) & 0xFF;
}

// Sorts [from, from + n) on the calling thread by the given bytes of the key, least significant first,
// scattering into [to, to + n) and back; counts holds the counts of those bytes over the range, which
// its order does not change. Where the sorted records lie.
template <class Record, class KeyOf>
Record* sortBucket(Record* from, Record* to, std::size_t n, const int* passes, int passCount, Counts* counts,
                   KeyOf& keyOf) {
    for (int k = 0; k < passCount; ++k) {
        const int b = passes[k];
        Counts& at = counts[b];
        std::size_t place = 0;
        for (std::size_t& c : at) {
            const std::size_t here = c;
            c = place;
            place += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            to[at[byteOf(keyOf(from[i]), b)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

// Sorts [data, data + n) with [scratch, scratch + n) to scatter into, on the workers' threads.
//
// One pass over the range in fixed pieces by the most significant byte that not all keys share: each
// piece counts its own keys, and the counts of every byte value are summed piece after piece, so that
// each piece scatters its records to the places a single pass in order would give them. The records
// of one value of that byte then lie together, most often few enough to be sorted by the lower bytes
// where the processor keeps them close, each bucket on one thread; the whole range would otherwise be
// read and written from memory once for every byte. A bucket too large for that is sorted the same way
// by its own most significant byte, on all threads.
template <class Record, class KeyOf>
void sortRange(Record* data, Record* scratch, std::size_t n, KeyOf& keyOf, KivDbWorkers& workers) {
    if (n < 2)
        return;
    // Below this a piece costs more to hand out than to sort. There are a few pieces to each thread,
    // taken as threads become free.
    constexpr std::size_t leastPerPiece = std::size_t(1) << 14;
    // A bucket this small stays close to the processor while it is sorted.
    constexpr std::size_t nearBucket = std::size_t(1) << 16;
    const std::size_t threads = workers.threads();
    const std::size_t pieces = std::max<std::size_t>(1, std::min(4 * threads, n / leastPerPiece));
    const std::size_t step = n / pieces;
    const std::size_t largeBucket = std::max(nearBucket, n / (4 * threads));
    const auto rangeOf = [&](std::size_t p) {
        return std::pair(p * step, p + 1 == pieces ? n : (p + 1) * step);
    };
    // Each piece's counts of all eight bytes as the records came.
    std::vector<std::array<Counts, 8>> counts(pieces);
    workers.forPieces(pieces, [&](std::size_t p) {
        const auto [begin, end] = rangeOf(p);
        auto& own = counts[p];
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t key = keyOf(data[i]);
            for (int b = 0; b < 8; ++b)
                ++own[b][byteOf(key, b)];
        }
    });
    // The bytes that not all keys share, least significant first.
    int passes[8] = {};
    int passCount = 0;
    const std::uint64_t firstKey = keyOf(data[0]);
    for (int b = 0; b < 8; ++b) {
        std::size_t same = 0;
        for (const auto& piece : counts)
            same += piece[b][byteOf(firstKey, b)];
        if (same != n)
            passes[passCount++] = b;
    }
    if (passCount == 0)
        return;
    // Each piece's first place for each value of the top byte: the values in order, the pieces in order
    // within one; and where each value's bucket starts.
    const int top = passes[passCount - 1];
    std::array<std::size_t, 257> bucketStart{};
    std::size_t at = 0;
    for (int v = 0; v < 256; ++v) {
        bucketStart[v] = at;
        for (auto& piece : counts) {
            const std::size_t c = piece[top][v];
            piece[top][v] = at;
            at += c;
        }
    }
    bucketStart[256] = at;
    workers.forPieces(pieces, [&](std::size_t p) {
        const auto [begin, end] = rangeOf(p);
        std::size_t* place = counts[p][top].data();
        for (std::size_t i = begin; i < end; ++i)
            scratch[place[byteOf(keyOf(data[i]), top)]++] = data[i];
    });
    // The buckets that stay close, by their lower bytes and back into the range.
    const int lower = passCount - 1;
    workers.forPieces(256, [&](std::size_t v) {
        const std::size_t begin = bucketStart[v], size = bucketStart[v + 1] - begin;
        if (size > largeBucket)
            return;
        Record* sorted = scratch + begin;
        if (size > 1 && lower > 0) {
            std::array<Counts, 8> bucketCounts;
            for (int k = 0; k < lower; ++k)
                bucketCounts[passes[k]].fill(0);
            for (std::size_t i = begin; i < begin + size; ++i) {
                const std::uint64_t key = keyOf(scratch[i]);
                for (int k = 0; k < lower; ++k)
                    ++bucketCounts[passes[k]][byteOf(key, passes[k])];
            }
            sorted =
                sortBucket(scratch + begin, data + begin, size, passes, lower, bucketCounts.data(), keyOf);
        }
        if (sorted != data + begin)
            std::copy(sorted, sorted + size, data + begin);
    });
    for (int v = 0; v < 256; ++v) {
        const std::size_t begin = bucketStart[v], size = bucketStart[v + 1] - begin;
        if (size <= largeBucket)
            continue;
        sortRange(scratch + begin, data + begin, size, keyOf, workers);
        workers.forRanges(size, nearBucket, [&](std::size_t first, std::size_t last) {
            std::copy(scratch + begin + first, scratch + begin + last, data + begin + first);
        });
    }
}

struct TwoKeys {
    // Left unset when the list is sized: each is written once before it is read.
    TwoKeys() {}
    TwoKeys(std::uint32_t f, std::uint32_t s, std::uint32_t r) : first(f), second(s), row(r) {}
    std::uint32_t first, second, row;
};

} // namespace kivDbRadix

// The scratch memory that kivDbOrderByTwoKeys needs for n rows: their keys twice over.
constexpr std::size_t kivDbTwoKeysBytes(std::size_t n) {
    return 2 * n * sizeof(kivDbRadix::TwoKeys);
}

// The rows 0 to n - 1 in the order of two 32-bit keys, rows of equal keys in their order: place(i, row) is
// told the row at each position i, for different positions side by side. keysOf(row) gives the row's
// keys as a pair. Both are called on the scratch area's threads, and so is the sort, in its memory;
// without one given, the keys get an area of their own with `threads` threads. Throws std::bad_alloc when the
// memory cannot be had.
template <class KeysOf, class Place>
void kivDbOrderByTwoKeys(std::uint32_t n, unsigned threads, KeysOf keysOf, Place place,
                         KivDbScratch* scratch = nullptr) {
    using Key = kivDbRadix::TwoKeys;
    std::unique_ptr<KivDbScratch> own;
    if (!scratch)
        scratch = (own = std::make_unique<KivDbScratch>(threads)).get();
    void* area = scratch->get(kivDbTwoKeysBytes(n));
    Key* const keys = KivDbScratch::at<Key>(area, 0, n);
    Key* const other = KivDbScratch::at<Key>(area, std::size_t(n) * sizeof(Key), n);
    KivDbWorkers& workers = scratch->workers();
    constexpr std::size_t perPiece = 1 << 14;
    workers.forRanges(n, perPiece, [&](std::size_t begin, std::size_t end) {
        for (std::uint32_t r = std::uint32_t(begin); r < end; ++r) {
            const auto [first, second] = keysOf(r);
            keys[r] = Key(first, second, r);
        }
    });
    const auto keyOf = [](const Key& key) { return std::uint64_t(key.first) << 32 | key.second; };
    kivDbRadix::sortRange(keys, other, n, keyOf, workers);
    workers.forRanges(n, perPiece, [&](std::size_t begin, std::size_t end) {
        for (std::uint32_t i = std::uint32_t(begin); i < end; ++i)
            place(i, keys[i].row);
    });
}
