/*
 * Maps target addresses to the data sources of their address spaces and reads or writes through
 * them. A request first becomes a linear address, then its space, after foldSpace and the default,
 * selects a gate, and a key on that gate reaches the source. Spaces have to be registered with
 * addSpace first; a missing linear address, gate or source ends a read or write with -1.
 * readDataAttr adds attributes and copes with ranges that are only partly readable.
 */
#include "KivDataSrc/CpuAddressUniverse.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/KivframeDebug.h"

namespace {

// Step in which readDataAttr retries a run that failed as a whole, counted in address units.
constexpr std::uint32_t pageUnits = 64;

} // namespace

std::string cpuAddressText(const char* format, ...) {
    char text[64];
    va_list arguments;
    va_start(arguments, format);
    // Output beyond 63 characters is cut, as the terminator takes the last place.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// Finds a segment, starting from the one given, whose 64 KB hold linear. Steps of 0x1000 move the
// base by 64 KB and keep the segment's low 12 bits, except when it drops to 0. For linear 0x25000
// and segment 0x1000 the base rises from 0x10000 to 0x20000, giving segment 0x2000, offset 0x5000
// and value 0x20005000.
CpuAddress segmentedAddress(std::uint32_t linear, std::uint32_t segment) {
    std::uint64_t base = std::uint64_t(segment) * 16;
    while (base > linear && segment > 0) {
        segment = segment >= 0x1000 ? segment - 0x1000 : 0;
        base = std::uint64_t(segment) * 16;
    }
    while (linear > base + 0xFFFF) {
        segment += 0x1000;
        base = std::uint64_t(segment) * 16;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>((linear - base) & 0xFFFF);
    return CpuAddress{(segment << 16) + offset, CPU_ADDR_SEGMENTED, CPU_SPACE_DEFAULT};
}

CpuAddressUniverse::CpuAddressUniverse(std::string_view name) : KivServer(name) {}

CpuAddressUniverse::~CpuAddressUniverse() {
    shutdown();
}

bool CpuAddressUniverse::addSpace(CpuAddressSpace* space) {
    if (space == nullptr) {
        KIV_LOG(2, "Address space is NULL");
        return false;
    }
    // The index picks the slot, so it has to be set before the space is added; a second space with
    // the same index replaces the first.
    const std::uint16_t index = space->getIndex();
    if (index >= maxSpaces) {
        KIV_LOG(2, "Incorrect address space");
        return false;
    }
    spaces_[index] = space;
    // One past the highest index used, not the number of spaces: indexes 0 and 5 give 6, and
    // lookup tests the gaps for null.
    count_ = std::max<std::int32_t>(count_, index + 1);
    return true;
}

CpuAddressSpace* CpuAddressUniverse::getSpace(std::int32_t index) const {
    if (index < 0 || index >= count_)
        return nullptr;
    return spaces_[index];
}

KivGate<KivDataSrc>* CpuAddressUniverse::lookup(std::uint32_t space, std::uint32_t defaultSpace,
                                                bool cache) const {
    if (space == CPU_SPACE_DEFAULT)
        space = defaultSpace;
    // Still the default after the substitution means the caller named no real space either.
    if (space == CPU_SPACE_DEFAULT || space >= static_cast<std::uint32_t>(count_) ||
        spaces_[space] == nullptr)
        return nullptr;
    return cache ? &spaces_[space]->cacheDataSrc() : &spaces_[space]->dataSrc();
}

// Keeps the space as it stands; both gate lookups pass through here before the default is applied.
std::uint32_t CpuAddressUniverse::foldSpace(const CpuAddress& address, std::uint32_t) const {
    return address.space;
}

KivGate<KivDataSrc>* CpuAddressUniverse::getDataSrc(const CpuAddress& address, std::uint32_t defaultSpace) {
    return lookup(foldSpace(address, defaultSpace), defaultSpace, false);
}

KivGate<KivDataSrc>* CpuAddressUniverse::getCacheDataSrc(const CpuAddress& address,
                                                         std::uint32_t defaultSpace) {
    return lookup(foldSpace(address, defaultSpace), defaultSpace, true);
}

std::optional<std::uint32_t> CpuAddressUniverse::getLinearAddress(const CpuAddress& address) {
    // Other types have no linear form here, and the callers take the empty result as failure.
    if (address.type == CPU_ADDR_LINEAR)
        return address.value;
    return std::nullopt;
}

bool CpuAddressUniverse::formatAddress(std::string& text, std::uint32_t value, const CpuAddress& reference) {
    // The reference only has its type checked; the value 0x1A2B comes out as 0x00001A2B.
    if (reference.type > CPU_ADDR_LAST_TYPE)
        return false;
    text = cpuAddressText("0x%08lX", static_cast<unsigned long>(value));
    return true;
}

CpuAddress CpuAddressUniverse::formatIdsAddress(std::uint32_t linear, const CpuAddress& reference) {
    return CpuAddress{linear, CPU_ADDR_LINEAR, reference.space};
}

bool CpuAddressUniverse::getAddressFormat(const CpuAddress& address, CpuAddressFormat& format) {
    format = address.type == CPU_ADDR_SEGMENTED ? CpuAddressFormat{32, 33, false}
                                                : CpuAddressFormat{32, 16, false};
    return true;
}

bool CpuAddressUniverse::formatCpuAddress(std::string& text, const CpuAddress& address,
                                          const CpuAddress& reference) {
    const std::optional<std::uint32_t> linear = getLinearAddress(address);
    return linear && formatAddress(text, *linear, reference);
}

std::int32_t CpuAddressUniverse::readData(const CpuAddress& address, std::uint32_t count, void* buffer,
                                          std::uint32_t flags, bool useCache) {
    const std::optional<std::uint32_t> linear = getLinearAddress(address);
    if (!linear)
        return -1;
    KivGate<KivDataSrc>* gate =
        useCache ? getCacheDataSrc(address, CPU_SPACE_DEFAULT) : getDataSrc(address, CPU_SPACE_DEFAULT);
    if (gate == nullptr)
        return -1;
    KivKey<KivDataSrc> source{*gate};
    if (!source)
        return -1;
    return source->readData(*linear, count, buffer, flags);
}

std::int32_t CpuAddressUniverse::writeData(const CpuAddress& address, std::uint32_t count, const void* buffer,
                                           std::uint32_t flags) {
    const std::optional<std::uint32_t> linear = getLinearAddress(address);
    if (!linear)
        return -1;
    // Writes go to the data source gate itself, not to the cache gate.
    KivGate<KivDataSrc>* gate = getDataSrc(address, CPU_SPACE_DEFAULT);
    if (gate == nullptr)
        return -1;
    KivKey<KivDataSrc> source{*gate};
    if (!source)
        return -1;
    return source->writeData(*linear, count, buffer, flags, 0, 0);
}

std::int32_t CpuAddressUniverse::readDataAttr(const CpuAddress& address, std::uint32_t count,
                                              std::uint16_t* attributes, void* buffer, std::uint32_t flags,
                                              std::uint32_t cacheMode) {
    const std::optional<std::uint32_t> linear = getLinearAddress(address);
    KivGate<KivDataSrc>* gate = linear ? getDataSrc(address, CPU_SPACE_DEFAULT) : nullptr;
    if (gate == nullptr) {
        KIV_LOG(2, "No data source defined for such address");
        return -1;
    }
    // 0 stays with the direct source. The cache is chosen only when the source supplied
    // attributes, all words are equal and neither the volatile nor the device bit is set.
    std::uint32_t choice = 0;
    {
        KivKey<KivDataSrc> source{*gate};
        if (!source)
            return -1;
        std::fill(attributes, attributes + count, 0);
        if (count != 0 && source->getAttr(*linear, count, attributes) != 0) {
            const std::uint16_t first = attributes[0];
            const bool uniform = std::all_of(attributes, attributes + count,
                                             [first](std::uint16_t word) { return word == first; });
            if (uniform && (first & (KIV_ATTR_VOLATILE | KIV_ATTR_DEVICE)) == 0)
                choice = cacheMode;
        }
    }
    if (choice != 0)
        gate = getCacheDataSrc(address, CPU_SPACE_DEFAULT);
    if (gate == nullptr) {
        KIV_LOG(2, "No data source defined for such address");
        return -1;
    }
    KivKey<KivDataSrc> source{*gate};
    if (!source)
        return -1;
    // This cache mode is also a read flag and has to reach the source.
    if (choice == noPrefetch)
        flags |= noPrefetch;

    const std::uint32_t unitSize = source->getElementSize();
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // Reads units [first, first + units) of the request; false when nothing of it could be read.
    auto readPiece = [&](std::uint32_t first, std::uint32_t units) {
        if (source->readData(*linear + first, units, bytes + std::size_t(first) * unitSize, flags) >= 0)
            return true;
        for (std::uint32_t i = first; i < first + units; ++i)
            attributes[i] &= static_cast<std::uint16_t>(~KIV_ATTR_PRESENT);
        return false;
    };
    bool anyRead = false;
    for (std::uint32_t start = 0; start < count;) {
        // Takes the longest stretch with equal attributes, so that each run is handled in one way.
        std::uint32_t end = start + 1;
        while (end < count && attributes[end] == attributes[start])
            ++end;
        const std::uint32_t units = end - start;
        if ((attributes[start] & KIV_ATTR_DEVICE) != 0) {
            // The source is not asked for device units: zeros stand in for them and count as
            // success.
            std::memset(bytes + std::size_t(start) * unitSize, 0, std::size_t(units) * unitSize);
            anyRead = true;
        } else if (source->readData(*linear + start, units, bytes + std::size_t(start) * unitSize, flags) >=
                   0) {
            anyRead = true;
        } else {
            const std::uint32_t firstPage = (*linear + start) / pageUnits;
            const std::uint32_t lastPage = (*linear + end - 1) / pageUnits;
            // Within one page a retry would only repeat the failed request, so the units just lose
            // their present bit.
            if (firstPage == lastPage) {
                for (std::uint32_t i = start; i < end; ++i)
                    attributes[i] &= static_cast<std::uint16_t>(~KIV_ATTR_PRESENT);
            } else {
                // Piece by piece, so that one absent page does not cost the whole run.
                std::uint32_t piece = start;
                while (piece < end) {
                    // Up to the next page boundary: 100 units from address 48 are read as 16, 64
                    // and 20.
                    const std::uint32_t toBoundary = pageUnits - (*linear + piece) % pageUnits;
                    const std::uint32_t units2 = std::min(toBoundary, end - piece);
                    // The call comes first so that || cannot skip it once something was read.
                    anyRead = readPiece(piece, units2) || anyRead;
                    piece += units2;
                }
            }
        }
        start = end;
    }
    // One successful run or piece is enough for 0; the caller finds the failed units by their
    // cleared present bit. A count of 0 gives -1.
    return count != 0 && anyRead ? 0 : -1;
}
