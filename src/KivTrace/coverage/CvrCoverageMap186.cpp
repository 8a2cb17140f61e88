/*
 * Answers coverage queries from a local bit map that is filled from source_ as addresses are asked
 * for. scanPage settles the empty granules of a page with one summary read, and loadGranule
 * fetches the bits of one granule; isCovered and findRange reach them through ensureLoaded and
 * enter. Granule state 0 means not fetched, and a failed fetch leaves it at 0, so a later query
 * tries again.
 */
#include "KivTrace/coverage/CvrCoverageMap186.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KivTrace/coverage/CvrProgress.h"
#include "core/KivframeDebug.h"

namespace {
std::uint32_t pageOf(std::uint32_t granule) {
    return granule / CvrCoverageMap186::granulesPerPage;
}

std::string hexAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", static_cast<unsigned>(address));
    return text;
}
} // namespace

// With every state back at 0 the next query fetches anew; source_ and bus16_ are kept.
void CvrCoverageMap186::clear() {
    pageState_.fill(0);
    for (auto& summary : pageSummary_)
        summary.fill(0);
    granuleState_.fill(0);
    bits_.fill(0);
}

bool CvrCoverageMap186::scanPage(std::uint32_t page) {
    std::uint8_t summary[8];
    const std::uint32_t address = page * granulesPerPage * granuleSize;
    const bool read = source_ != nullptr && source_->readSummary(address, summary);
    CvrProgress::instance().report(1, address);
    // A summary the emulator did not give would mark covered granules empty for good.
    if (!read) {
        KIV_LOG(1, "coverage: page summary at " + hexAddress(address) + " not read");
        return false;
    }
    std::memcpy(pageSummary_[page].data(), summary, sizeof summary);
    pageState_[page] = 1;
    // A clear summary bit turns a granule not yet loaded into an empty one without reading it. A
    // set bit leaves the granule state alone, so its bits still have to be fetched. On page 2, bit
    // 2 of summary[1] is g = 10, granule 138.
    for (std::uint32_t g = 0; g < granulesPerPage; ++g) {
        const std::uint32_t granule = page * granulesPerPage + g;
        if ((summary[g / 8] >> (g % 8)) & 1) {
            pageState_[page] = 2;
        } else if (granuleState_[granule] == 0) {
            granuleState_[granule] = 1;
            std::memset(&bits_[granule * granuleBytes], 0, granuleBytes);
        }
    }
    return true;
}

bool CvrCoverageMap186::loadGranule(std::uint32_t granule) {
    std::uint8_t bytes[granuleBytes];
    const std::uint32_t address = granule * granuleSize;
    const bool read = source_ != nullptr && source_->readGranule(address, bytes);
    CvrProgress::instance().report(1, address);
    // Whatever a failed read left in the buffer is not the emulator's memory: the granule stays unloaded
    // and is asked for again next time.
    if (!read) {
        KIV_LOG(1, "coverage: granule at " + hexAddress(address) + " not read");
        return false;
    }
    std::memcpy(&bits_[granule * granuleBytes], bytes, granuleBytes);
    if (granuleState_[granule] == 0) {
        granuleState_[granule] = 1;
        for (std::uint8_t byte : bytes)
            if (byte != 0) {
                granuleState_[granule] = 2;
                break;
            }
    }
    return true;
}

void CvrCoverageMap186::refresh(bool all) {
    for (std::uint32_t page = 0; page < pages; ++page) {
        const std::uint32_t first = page * granulesPerPage;
        bool scanned = false;
        if (all) {
            scanned = scanPage(page);
        } else if (pageState_[page] == 0) {
            int needed = 0;
            // The seventh unloaded granule sets off the scan, since one summary read may spare the
            // reads of the empty ones; up to six are simply loaded one by one below.
            for (std::uint32_t g = first; g < first + granulesPerPage; ++g)
                if (granuleState_[g] == 0 && ++needed > scanThreshold) {
                    scanned = scanPage(page);
                    break;
                }
        }
        for (std::uint32_t g = first; g < first + granulesPerPage; ++g)
            if (all || granuleState_[g] == 0)
                loadGranule(g);
        // Without a summary the page state is derived from its granules: 2 when one of them holds
        // coverage, else 1.
        if (!scanned && pageState_[page] == 0) {
            pageState_[page] = 1;
            for (std::uint32_t g = first; g < first + granulesPerPage; ++g)
                if (granuleState_[g] == 2)
                    pageState_[page] = 2;
        }
    }
}

bool CvrCoverageMap186::isRangeLoaded(std::uint32_t first, std::uint32_t last) {
    if (first > spaceTop)
        return false;
    // A last of 0 asks about the single address first.
    if (last == 0)
        last = first;
    const std::uint32_t from = first / granuleSize;
    if (last / granuleSize < from)
        return false;
    // An end beyond the space is held at the last granule, 1023, which keeps the index inside
    // granuleState_.
    const std::uint32_t to = std::min<std::uint32_t>(last / granuleSize, granules - 1);
    for (std::uint32_t g = from; g <= to; ++g)
        if (granuleState_[g] == 0)
            return false;
    return true;
}

bool CvrCoverageMap186::ensureLoaded(std::uint32_t granule) {
    return granuleState_[granule] != 0 || loadGranule(granule);
}

// False also stands for an address outside the space or a granule that could not be read.
bool CvrCoverageMap186::isCovered(std::uint32_t address) {
    if (address > spaceTop || !ensureLoaded(address / granuleSize))
        return false;
    return bit(address);
}

bool CvrCoverageMap186::enter(std::uint32_t granule, std::uint32_t lastNeeded) {
    if (granuleState_[granule] != 0)
        return true;
    const std::uint32_t page = pageOf(granule);
    if (pageState_[page] == 0) {
        // The walk needs this page only up to lastNeeded, or up to the page's edge in the walking
        // direction when it goes on into another page. From granule 10 to 15 the span is 6 and no
        // scan is made; to 16 it is 7 and the page is scanned.
        const std::uint32_t within = pageOf(lastNeeded) == page ? lastNeeded
                                     : lastNeeded > granule     ? page * granulesPerPage + granulesPerPage - 1
                                                                : page * granulesPerPage;
        const std::uint32_t span = (within > granule ? within - granule : granule - within) + 1;
        if (static_cast<int>(span) > scanThreshold)
            scanPage(page);
    }
    // The scan's result can be ignored: if it failed, or found coverage in this granule, the state
    // is still 0 and the granule is read here.
    return ensureLoaded(granule);
}

// Walks down when from is above to, both ends included. found is written only on success.
bool CvrCoverageMap186::findRange(bool covered, std::uint32_t from, std::uint32_t to, std::uint32_t* found) {
    const bool up = from <= to;
    if (up) {
        to = std::min(to, spaceTop);
        if (from > to)
            return false;
    } else {
        from = std::min(from, spaceTop);
        if (from < to)
            return false;
    }
    const std::uint32_t lastNeeded = to / granuleSize;
    std::uint32_t a = from;
    std::uint32_t granule = a / granuleSize;
    // A granule that cannot be read has no answer in it: the walk ends there rather than taking
    // garbage for coverage.
    if (!enter(granule, lastNeeded))
        return false;
    for (;;) {
        if (a / granuleSize != granule) {
            granule = a / granuleSize;
            if (!enter(granule, lastNeeded))
                return false;
        }
        // A whole byte without a matching bit is passed over at once, unless the walk ends inside it.
        const std::uint8_t byte = bits_[a >> 3];
        const bool atByteStart = up ? (a & 7) == 0 : (a & 7) == 7;
        const bool noMatch = covered ? byte == 0 : byte == 0xFF;
        // The jump goes to the next byte in the walking direction: up from 0x1000 to 0x1008, down
        // from 0x1007 to 0x0FFF. Because the byte holding to is never jumped over, a cannot pass
        // to, and the equality test below is enough to end the walk.
        if (atByteStart && noMatch && (to >> 3) != (a >> 3)) {
            a = up ? (a | 7) + 1 : (a & ~7u) - 1;
            continue;
        }
        if (bit(a) == covered) {
            *found = a;
            return true;
        }
        if (a == to)
            return false;
        a = up ? a + 1 : a - 1;
    }
}
