#pragma once
// One entry of a comparator's match list.

#include <cstdint>
#include <string>

struct CevServMatch {
    static constexpr std::uint32_t Range = 0x01;
    static constexpr std::uint32_t Pattern = 0x02;
    static constexpr std::uint32_t Excluding = 0x80;

    std::uint32_t flags = 0; // neither Range nor Pattern: a single value
    std::uint32_t low = 0;   // the value, the range start or the pattern's care mask
    std::uint32_t high = 0;  // the range end or the pattern's bit values; 0 for a single value
    std::string lowText;     // as the user wrote it; for a pattern, the pattern itself
    std::string highText;

    bool operator==(const CevServMatch&) const = default;
};
