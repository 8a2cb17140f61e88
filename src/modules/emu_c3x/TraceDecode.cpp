/*
 * Turns the trace board's raw bytes into time-stamped samples and packs search conditions into its
 * hardware query. A TimeStampIndex is used in the order Init, Build, Lookup: Build walks the
 * record buffer from the newest record down and sums times and sample counts, and Lookup searches
 * those sums. widenSamples asks the index about each sample it moves. The query compiler stands
 * apart and shares no state with the rest.
 */
#include "modules/emu_c3x/TraceDecode.h"

#include <algorithm>
#include <cstring>

// Each result bit is the XOR of the Gray bits at and above it, gathered by halving shifts: 6 (110)
// becomes 4 (100).
std::uint32_t grayToBinary32(std::uint32_t g) {
    g ^= g >> 16;
    g ^= g >> 8;
    g ^= g >> 4;
    g ^= g >> 2;
    g ^= g >> 1;
    return g;
}

// The top two bits of the head byte give the number of further bytes, and its low six bits are the
// most significant part of the value. A head of 0x41 with 0x05 below it reads as 0x105, or 261. On
// failure `at` stays where it was.
bool TimeStampIndex::readNumber(const std::uint8_t* buffer, std::size_t lowest, std::size_t& at,
                                std::uint32_t& value) {
    // `at` is one past the next byte to read: the buffer is read from the top down.
    if (at <= lowest)
        return false;
    const std::uint8_t head = buffer[at - 1];
    const std::size_t bytes = std::size_t(head >> 6) + 1;
    if (at - lowest < bytes)
        return false;
    value = head & 0x3F;
    for (std::size_t i = 1; i < bytes; ++i)
        value = value << 8 | buffer[at - 1 - i];
    at -= bytes;
    return true;
}

// Keeps the buffer's address and not a copy, and leaves the index empty, so Lookup fails until
// Build has run.
void TimeStampIndex::Init(const TimeStampDescr& descr, const std::uint8_t* buffer, std::size_t size) {
    Reset();
    descr_ = descr;
    buffer_ = buffer;
    // The board's words bound what is decoded, never the other way round.
    length_ = std::min<std::size_t>(descr.length, buffer ? size : 0);
    start_ = std::min<std::size_t>(descr.start, length_);
    entries_.reserve(64);
}

void TimeStampIndex::Build() {
    entries_.clear();
    counted_ = 0;
    // With nearly as many records as entries allowed, records are merged. A total of 0x200000
    // gives a threshold of 32, so a group closes once it holds 33 samples or more; a threshold of
    // 0 closes one at each record that has samples.
    const std::uint32_t threshold = descr_.records > 65531 ? descr_.total >> 16 : 0;
    entries_.push_back({0, 0, std::uint32_t(length_ ? length_ - 1 : 0)});
    if (descr_.total != 0) {
        std::size_t at = length_;
        std::uint32_t timeSum = 0, sampleSum = 0, group = 0;
        Entry current{};
        while (sampleSum < descr_.total && at > start_) {
            const std::uint32_t first = std::uint32_t(at - 1);
            std::uint32_t t = 0, n = 0;
            if (!readNumber(buffer_, start_, at, t) || !readNumber(buffer_, start_, at, n))
                break;
            timeSum += t;
            sampleSum += n;
            group += n;
            if (n != 0)
                ++counted_;
            current.position = first;
            if (group > threshold) {
                group = 0;
                current.samples = sampleSum, current.time = timeSum;
                entries_.push_back(current);
                if (entries_.size() == MAX_ENTRIES)
                    break;
            }
        }
        // Samples left in a group that never passed the threshold still need an entry of their
        // own.
        if (group != 0 && entries_.size() < MAX_ENTRIES) {
            current.samples = sampleSum, current.time = timeSum;
            entries_.push_back(current);
        }
    }
    // Stretches the oldest entry to the full sample count, so that Lookup finds an upper bound for
    // each sample below lastSample.
    entries_.back().samples = descr_.lastSample;
}

bool TimeStampIndex::Lookup(std::uint32_t sample, std::uint32_t& time, bool& newest) const {
    if (entries_.size() < 2 || sample >= descr_.lastSample)
        return false;
    // Entries count back from the newest sample. With lastSample 100 and entries at 0, 10 and 100,
    // sample 89 gives target 10: the entry at 10 starts its group, and the sample is that group's
    // newest.
    const std::uint32_t target = descr_.lastSample - 1 - sample;
    // The first entry above the target; its predecessor starts the group the sample belongs to.
    const auto above = std::upper_bound(entries_.begin() + 1, entries_.end(), target,
                                        [](std::uint32_t t, const Entry& e) { return t < e.samples; });
    if (above == entries_.end())
        return false;
    const Entry& group = *(above - 1);
    time = descr_.lastTime - group.time;
    newest = target == group.samples;
    return true;
}

namespace {
void putLe(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}
} // namespace

void widenSamples(std::uint8_t* buffer, std::size_t count, std::size_t size, std::uint32_t first,
                  const TimeStampIndex& index, bool binaryStamp) {
    const std::size_t wide = size + 10;
    // From the last to the first, so that no raw sample is overwritten before it has moved.
    for (std::size_t j = count; j-- > 0;) {
        std::uint8_t* sample = buffer + j * wide;
        std::memmove(sample, buffer + j * size, size);
        const std::uint32_t low = grayToBinary32(std::uint32_t(sample[8] | sample[9] << 8)) & 0xFFFF;
        if (binaryStamp)
            putLe(sample + 8, low, 2);
        std::uint32_t time = 0;
        bool newest = false;
        std::uint16_t word = 0;
        std::uint64_t stamp = low;
        if (index.Lookup(first + std::uint32_t(j), time, newest)) {
            // Time 0x12345 on the newest sample of a group gives the word 0x4345, and with a low
            // part of 0xABCD the stamp 0x2345ABCD. If the lookup fails, the word is 0 and the
            // stamp holds the low part alone.
            word = std::uint16_t((time & 0x0FFF) | (newest ? 0x4000 : 0));
            stamp |= std::uint64_t(time & 0xFFFF) << 16;
        }
        putLe(sample + size, word, 2);
        putLe(sample + size + 2, stamp, 8);
    }
}

int compileTraceQuery(const std::uint8_t* query, std::size_t length, HardwareQuery& out) {
    if (!query || length < 8)
        return 0;
    std::uint8_t group = 0;
    std::array<std::uint8_t, 8> mask{}, value{};
    std::array<bool, 8> taken{};
    int result = 2;
    // Byte 0 is passed over. Each condition then has a six-byte header, followed by an optional
    // mask and its values, each `width` bytes long; a width of 0 ends the list.
    std::size_t at = 1;
    while (at + 6 <= length) {
        const std::uint8_t width = query[at], offset = query[at + 1], exact = query[at + 2],
                           masked = query[at + 3], values = query[at + 4], special = query[at + 5];
        if (width == 0)
            break;
        at += 6;
        const std::size_t maskBytes = masked ? width : 0, valueBytes = std::size_t(values) * width;
        // A condition that runs past the end of the query is not a query.
        if (length - at < maskBytes + valueBytes)
            return 0;
        const std::uint8_t* maskAt = query + at;
        const std::uint8_t* valueAt = maskAt + maskBytes;
        at += maskBytes + valueBytes;
        // Such a condition does not fit the query and is left out, which lowers the result to a
        // pre-selection.
        if (special || offset + width > 8 || values >= 2) {
            result = 1;
            continue;
        }
        if (values == 0)
            continue; // no value: it selects every sample
        // The group byte has two bits for each pair of sample bytes. Both kinds on one pair would
        // combine to 3, which is refused below.
        const int kind = exact ? 1 : 2;
        for (int w = offset / 2; w <= (offset + width) / 2; ++w)
            if (2 * w < 8)
                group |= std::uint8_t(kind << (2 * w));
        for (std::size_t i = 0; i < width; ++i) {
            // The query has one mask and one value per byte, so two conditions on the same byte
            // cannot both be held.
            if (taken[offset + i])
                return 0;
            taken[offset + i] = true;
            mask[offset + i] = masked ? maskAt[i] : 0xFF;
            value[offset + i] = valueAt[i];
        }
    }
    if (group == 0)
        return 0;
    for (int pair = 0; pair < 4; ++pair)
        if (((group >> (2 * pair)) & 3) == 3)
            return 0;
    // `out` is written only here, so a query that fails leaves the caller's array unchanged.
    out[0] = group;
    std::copy(mask.begin(), mask.end(), out.begin() + 1);
    std::copy(value.begin(), value.end(), out.begin() + 9);
    return result;
}
