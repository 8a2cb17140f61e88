#pragma once
// The 80186 emulator's coverage memory, one bit per address over 1 MB: page flags mark which 1 KB
// granules of a 64 KB page hold any covered address, and each granule's 128 bytes hold its bits.

#include <cstdint>
#include <vector>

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

class KivLoDrm;

// The coverage memory as the FREAD and FADD commands and the coverage server's map read it: page
// summaries and granule bits fetched through the debug-resource layer's raw-read escape, or, while the
// developer's firmware log gives the program a coverage image (looked for again at every map's init),
// taken from it.
class CvrMap186Reader : public CvrMap186 {
public:
    explicit CvrMap186Reader(KivLoDrm& drm) : drm_(drm) {}

    bool init() override;
    bool scanPage(std::uint32_t page) override;
    const std::uint8_t* pageFlags(std::uint32_t page) override;
    bool loadGranule(std::uint32_t granule) override;
    const std::uint8_t* granuleBits(std::uint32_t granule) override;

private:
    // The emulator's reply must be exactly as long as asked for, else the bytes are not its memory.
    bool read(std::uint32_t kind, std::uint32_t address, std::uint8_t* buffer, std::uint32_t length);

    KivLoDrm& drm_;
    std::vector<std::uint8_t> summaries_;
    std::vector<std::uint8_t> bits_;
};
