#pragma once
// Decoding of the trace board's data: Gray-coded sample stamps, the time-stamp record buffer and its
// index, samples widened by their full time stamp, and search conditions compiled into the board's
// hardware query.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

std::uint32_t grayToBinary32(std::uint32_t gray);

// The board's description of its record buffer.
struct TimeStampDescr {
    std::uint32_t total = 0;
    std::uint16_t length = 0;
    std::uint32_t start = 0;
    std::uint16_t wrapped = 0;
    std::uint32_t lastSample = 0, lastTime = 0;
    std::uint16_t records = 0;
};

// The records of the buffer, newest first, grouped into entries counted back from the newest sample.
class TimeStampIndex {
public:
    static constexpr std::size_t MAX_ENTRIES = 65536;
    struct Entry {
        std::uint32_t samples = 0, time = 0;
        std::uint32_t position = 0; // offset of the group's first record byte
    };
    // Reads one number of a record from offset `at` downwards; false when it needs more bytes than
    // remain at or above `lowest`.
    static bool readNumber(const std::uint8_t* buffer, std::size_t lowest, std::size_t& at,
                           std::uint32_t& value);

    // `buffer` holds `size` bytes; the description's length and start are bounded by it.
    void Init(const TimeStampDescr& descr, const std::uint8_t* buffer, std::size_t size);
    void Build();
    // The record time of sample `sample` (counted from the oldest); false when none is known. `newest`
    // tells the sample is the newest one of its group.
    bool Lookup(std::uint32_t sample, std::uint32_t& time, bool& newest) const;
    void Reset() { *this = TimeStampIndex(); }

    std::size_t entries() const { return entries_.size(); }
    const Entry& entry(std::size_t k) const { return entries_[k]; }
    std::uint16_t recordsWithSamples() const { return counted_; }

private:
    TimeStampDescr descr_;
    const std::uint8_t* buffer_ = nullptr;
    std::size_t length_ = 0, start_ = 0;
    std::vector<Entry> entries_;
    std::uint16_t counted_ = 0;
};

// Widens `count` raw samples of `size` bytes, packed at the start of `buffer`, in place into samples of
// size + 10 bytes; `first` is the absolute number of the first one. The buffer holds count * (size + 10)
// bytes; size is at least 10.
void widenSamples(std::uint8_t* buffer, std::size_t count, std::size_t size, std::uint32_t first,
                  const TimeStampIndex& index, bool binaryStamp);

// The board's 17-byte query: group byte, mask of the first 8 sample bytes, their values.
using HardwareQuery = std::array<std::uint8_t, 17>;
// 0: cannot be compiled; 1: the board pre-selects only; 2: the board filters exactly.
int compileTraceQuery(const std::uint8_t* query, std::size_t length, HardwareQuery& out);
