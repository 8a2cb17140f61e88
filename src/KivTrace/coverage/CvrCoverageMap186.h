#pragma once
// The host's copy of the 80186 emulator's coverage memory, one bit for every byte of the 1 MB physical
// space, fetched lazily a 1 KB granule at a time; a per-page summary lets whole empty granules be
// skipped without reading them.

#include <array>
#include <cstdint>

#include "KivTrace/coverage/KivCoverageParts.h"

// Where the map's records come from: the emulator's coverage memory.
class CvrMapSource {
public:
    virtual ~CvrMapSource() = default;
    // The 8 summary bytes of the 64 KB page at the address (bit g: granule g holds coverage); false when
    // the emulator did not answer them.
    virtual bool readSummary(std::uint32_t address, std::uint8_t* bytes) = 0;
    // The 128 bit-map bytes of the granule at the address.
    virtual bool readGranule(std::uint32_t address, std::uint8_t* bytes) = 0;
};

class CvrCoverageMap186 : public KivCoverageMap {
public:
    static constexpr std::uint32_t spaceTop = 0xFFFFF;
    static constexpr std::uint32_t pages = 16;
    static constexpr std::uint32_t granules = 1024;
    static constexpr std::uint32_t granulesPerPage = 64;
    static constexpr std::uint32_t granuleSize = 1024;
    static constexpr std::uint32_t granuleBytes = granuleSize / 8;
    // A page is scanned when more granules than this may still be needed of it.
    static constexpr int scanThreshold = 6;

    explicit CvrCoverageMap186(CvrMapSource* source) : source_(source) {}

    void clear() override;
    // Brings the granules not loaded yet up to date.
    void refresh() override { refresh(false); }
    void refresh(bool all);
    bool isRangeLoaded(std::uint32_t first, std::uint32_t last) override;
    bool isCovered(std::uint32_t address) override;
    bool findRange(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t* found) override;
    void setBus16(bool on) override { bus16_ = on; }
    bool bus16() const { return bus16_; }

    bool scanPage(std::uint32_t page);
    bool loadGranule(std::uint32_t granule);
    const std::uint8_t* pageFlags(std::uint32_t page) const { return pageSummary_[page].data(); }
    const std::uint8_t* granuleBits(std::uint32_t granule) const { return &bits_[granule * granuleBytes]; }
    // 0 not loaded, 1 loaded and empty, 2 loaded with coverage.
    std::uint8_t granuleState(std::uint32_t granule) const { return granuleState_[granule]; }

private:
    bool bit(std::uint32_t address) const { return (bits_[address >> 3] >> (address & 7)) & 1; }
    bool ensureLoaded(std::uint32_t granule);
    // Entering a granule during a walk: scan its page first when the walk may still need more than the
    // threshold of its granules.
    bool enter(std::uint32_t granule, std::uint32_t lastNeeded);

    CvrMapSource* source_;
    std::array<std::uint8_t, pages> pageState_{};
    std::array<std::array<std::uint8_t, 8>, pages> pageSummary_{};
    std::array<std::uint8_t, granules> granuleState_{};
    std::array<std::uint8_t, granules * granuleBytes> bits_{};
    bool bus16_ = false;
};
