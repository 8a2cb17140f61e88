/*
 * Keeps a local copy of the coverage memory's page summaries and granule bits and refills it piece
 * by piece on request. A fill takes its bytes from the firmware coverage image when there is one,
 * otherwise from the emulator by a raw read, and stores them in buffers sized by init. The
 * matching getter only points into those buffers, so the fill has to come first and succeed.
 */
#include "KivManager/CvrMap186.h"

#include "KivLoI186/KivLoDrmI186.h"
#include "KivTrace/coverage/CvrFirmwareLog.h"

#include <algorithm>
#include <cstring>

namespace {

// The emulator's coverage memory is area 0xA3 of its raw reads.
constexpr std::uintptr_t coverageArea = 0xA3;
constexpr std::uint32_t kindSummary = 1;
constexpr std::uint32_t kindGranule = 2;
constexpr std::uint32_t pageCount = 16;
constexpr std::uint32_t granuleCount = pageCount * CvrMap186::granulesPerPage;

} // namespace

bool CvrMap186Reader::init() {
    initFirmwareCoverageImage();
    // 16 pages of 8 flag bytes make 128 bytes, and 1024 granules of 128 bytes make 131072. While
    // the buffers are empty, fills return false and getters null.
    summaries_.assign(pageCount * pageFlagBytes, 0);
    bits_.assign(granuleCount * granuleBytes, 0);
    return true;
}

bool CvrMap186Reader::read(std::uint32_t kind, std::uint32_t address, std::uint8_t* buffer,
                           std::uint32_t length) {
    const std::int32_t received = drm_.controlExt(KivLoDrmI186::RawRead, coverageArea, kind, address, length,
                                                  reinterpret_cast<std::uintptr_t>(buffer));
    // A negative result differs from the length too, so an error code and a short reply both end
    // as false.
    return received == static_cast<std::int32_t>(length);
}

bool CvrMap186Reader::scanPage(std::uint32_t page) {
    if (page >= pageCount || summaries_.empty())
        return false;
    if (const std::shared_ptr<const CvrCoverageImage> image = firmwareCoverageImage()) {
        // A granule counts as holding coverage when any of its bytes in the image does.
        std::uint8_t* flags = &summaries_[page * pageFlagBytes];
        std::fill(flags, flags + pageFlagBytes, 0);
        for (std::uint32_t g = 0; g < granulesPerPage; ++g) {
            // Granule 3 of page 2 is granule 131 overall: its bytes start at offset 16768, and it
            // sets bit 3 of flag byte 0.
            const auto first = image->begin() + (page * granulesPerPage + g) * granuleBytes;
            if (std::any_of(first, first + granuleBytes, [](std::uint8_t byte) { return byte != 0; }))
                flags[g / 8] |= static_cast<std::uint8_t>(1u << (g % 8));
        }
        return true;
    }
    return read(kindSummary, page * 0x10000, &summaries_[page * pageFlagBytes], pageFlagBytes);
}

const std::uint8_t* CvrMap186Reader::pageFlags(std::uint32_t page) {
    return page < pageCount && !summaries_.empty() ? &summaries_[page * pageFlagBytes] : nullptr;
}

bool CvrMap186Reader::loadGranule(std::uint32_t granule) {
    if (granule >= granuleCount || bits_.empty())
        return false;
    if (const std::shared_ptr<const CvrCoverageImage> image = firmwareCoverageImage()) {
        std::memcpy(&bits_[granule * granuleBytes], image->data() + granule * granuleBytes, granuleBytes);
        return true;
    }
    return read(kindGranule, granule * granuleSize, &bits_[granule * granuleBytes], granuleBytes);
}

const std::uint8_t* CvrMap186Reader::granuleBits(std::uint32_t granule) {
    return granule < granuleCount && !bits_.empty() ? &bits_[granule * granuleBytes] : nullptr;
}
