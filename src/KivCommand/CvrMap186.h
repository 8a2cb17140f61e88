#pragma once
// The 80186 emulator's coverage memory, one bit per address over 1 MB: page flags mark which 1 KB
// granules of a 64 KB page hold any covered address, and each granule's 128 bytes hold its bits.

#include <cstdint>

class CvrMap186 {
public:
    static constexpr std::uint32_t granuleSize = 1024;
    static constexpr std::uint32_t granulesPerPage = 64;
    static constexpr std::uint32_t granuleBytes = granuleSize / 8;
    static constexpr std::uint32_t pageFlagBytes = granulesPerPage / 8;

    virtual ~CvrMap186() = default;
    // False when the emulator cannot be read.
    virtual bool init() = 0;
    // Reads the flags of a 64 KB page.
    virtual bool scanPage(std::uint32_t page) = 0;
    // The page's eight flag bytes, one bit per granule, least significant first.
    virtual const std::uint8_t* pageFlags(std::uint32_t page) = 0;
    virtual bool loadGranule(std::uint32_t granule) = 0;
    // The granule's 128 bit-map bytes, one bit per address, least significant first.
    virtual const std::uint8_t* granuleBits(std::uint32_t granule) = 0;
};
