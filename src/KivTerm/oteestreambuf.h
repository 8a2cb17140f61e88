#pragma once
// A stream buffer that hands every character to two output streams: the first unchanged (a terminal,
// which shows colours and underlining), the second through a filter that drops the escape sequences
// ESC "[" digits letter (a log file, which must stay plain text). It has no put area, so nothing is
// held back when a macro stops.

#include <cstdint>
#include <ostream>
#include <streambuf>

class oteestreambuf : public std::streambuf {
public:
    static constexpr std::int32_t filterOff = -1;
    static constexpr std::int32_t filterOn = 0;

    oteestreambuf() = default;
    ~oteestreambuf() override = default;

    // Set and cleared directly by the owner; neither stream is owned.
    std::ostream* first = nullptr;
    std::ostream* second = nullptr;
    // -1 off; 0 outside a sequence; 1 after ESC; 2 after ESC "["; 3 and more after digits.
    std::int32_t filterState = filterOff;

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int sync() override;
};
