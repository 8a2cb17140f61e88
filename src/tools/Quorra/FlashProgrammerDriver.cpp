/*
 * Carries out flash reads and writes through a flash programmer, with partial sector writes held
 * in a one-sector cache. configure() comes first: it parses the memory map, configures each flash
 * region in turn and leaves a sorted list of sector groups that transfers index into. Writes send
 * whole sectors straight to the programmer and cache the rest, which commit() later completes,
 * erases and programs. Each programmer transfer goes through select(), which tracks the open
 * bracket and the configured region and also closes the bracket before the emulator touches
 * memory. A series of writes must end with flush(), or cached bytes may stay unwritten.
 */
#include "tools/Quorra/FlashProgrammerDriver.h"

#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvFlash.h"
#include "modules/frame/FormatString.h"

#include <algorithm>

namespace {

// A geometry table longer than this is taken to have lost its end mark.
constexpr int geometryEntryLimit = 4096;

std::string hex(std::uint32_t value) {
    std::string text;
    formatString(text, "0x%x", value);
    return text;
}

// The ranges are half open, each a start and a length: 0x1000 + 0x100 does not overlap a range
// starting at 0x1100. The 64-bit sums let a range that ends at 4 GiB be compared without wrapping.
bool overlap(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    return a < c ? c < a + b : a < c + d;
}

// The sector groups of the programmer's geometry table for region `region`; false when the table is
// missing, empty or no layout this driver can work with.
bool readSectorGroups(IOrvFlashGeo& geo, int region, std::vector<SectorGroup>& found) {
    const std::uint32_t* table = geo.Geometry(0);
    for (int entry = 0; table != nullptr && entry < geometryEntryLimit; ++entry) {
        // The table's first word is skipped and each entry takes four: count, sector size, start
        // address and one left unread. A count of zero ends the table.
        const std::uint32_t* words = table + 1 + 4 * entry;
        if (words[0] == 0)
            break;
        SectorGroup group{words[0], words[2], words[1], region};
        // The cache is sized from the sector and addresses are taken modulo it: a sector of no bytes,
        // one beyond what a cache can hold, or a group past the end of the address space is no layout
        // this driver can work with.
        if (group.size == 0 || group.size > FlashProgrammerDriver::largestSector ||
            group.end() > 0x100000000ull) {
            table = nullptr;
            break;
        }
        found.push_back(group);
    }
    return table != nullptr && !found.empty();
}

} // namespace

FlashProgrammerDriver::~FlashProgrammerDriver() {
    logStream.detach();
    errorStream.detach();
}

void FlashProgrammerDriver::log(const std::string& text) {
    if (std::ostream* out = logStream.stream())
        *out << text << std::flush;
}

void FlashProgrammerDriver::error(const std::string& line) {
    if (std::ostream* out = errorStream.stream())
        *out << line << '\n' << std::flush;
}

void FlashProgrammerDriver::programmerError(const char* prefix, const char* text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    error(prefix + line + ".");
}

// Moves the programmer from its present bracket state to the one asked for. An open region is
// ended first; a region other than the configured one then costs a reset and a Configure call,
// while returning to the configured one after noBracket needs only a new Begin. Only a refused
// configuration gives false.
bool FlashProgrammerDriver::select(int region) {
    if (region == open_)
        return true;
    if (open_ >= 0) {
        log("# End(" + std::to_string(open_) + ")\n");
        if (programmer != nullptr)
            programmer->End();
    }
    open_ = region;
    if (region == noBracket)
        return true;
    if (region == programmerReset) {
        if (programmer != nullptr)
            programmer->Reset();
        configured_ = -1;
        return true;
    }
    if (region != configured_) {
        if (programmer != nullptr)
            programmer->Reset();
        // Recorded before Configure runs, so a refusal leaves no region marked as configured and
        // the next select() of it tries again.
        configured_ = -1;
        open_ = programmerReset;
        if (region >= 0 && region < static_cast<int>(regions_.size()) && programmer != nullptr) {
            const MemRegion& r = regions_[static_cast<std::size_t>(region)];
            if (const char* text = programmer->Configure(r.type.c_str(), r.parameters.c_str())) {
                programmerError("Flash programmer configuration error: ", text);
                return false;
            }
        }
        configured_ = region;
    }
    log("# Begin(" + std::to_string(region) + ")\n");
    if (programmer != nullptr)
        programmer->Begin();
    open_ = region;
    return true;
}

// The programmer is reset before it hears of RAM, the RAM options go out before the flash regions
// are configured, and the cache is sized only once the largest sector is known. A map without
// regions succeeds before a programmer is needed.
bool FlashProgrammerDriver::configure() {
    if (!readMemoryMap())
        return false;
    if (regions_.empty())
        return true;
    if (programmer == nullptr)
        return false;
    resetProgrammer();
    const MemRegion* workRam = nullptr;
    if (!tellWorkRam(workRam))
        return false;
    std::uint32_t largest = 0;
    if (!readSectorMap(largest) || !checkSectorMap(workRam))
        return false;
    cache_.allocate(largest);
    return true;
}

bool FlashProgrammerDriver::readMemoryMap() {
    regions_.clear();
    groups_.clear();
    MemoryMapParse map = parseMemoryMap(memoryMap);
    if (!map.ok()) {
        error("Flash config syntax error: " + map.error);
        return false;
    }
    if (!map.dropped.empty()) {
        error(map.dropped.front());
        return false;
    }
    regions_ = std::move(map.regions);
    return true;
}

void FlashProgrammerDriver::resetProgrammer() {
    // The regions may be numbered differently from the last configuration, so the bracket state is
    // forgotten with the reset, and an open bracket ended first.
    select(noBracket);
    programmer->Reset();
    open_ = programmerReset;
    configured_ = -1;
}

// workRam points into regions_, so that vector must not be resized while checkSectorMap() still
// needs it. The strict comparison keeps the first of equally large regions, and without a RAM
// region the pointer stays null.
bool FlashProgrammerDriver::tellWorkRam(const MemRegion*& workRam) {
    for (const MemRegion& region : regions_) {
        if (region.flash)
            continue;
        std::string option;
        formatString(option, "ramaddr 0x%x", region.address);
        const char* text = programmer->SetOption(option.c_str(), nullptr);
        if (text == nullptr) {
            formatString(option, "ramsize 0x%x", region.size);
            text = programmer->SetOption(option.c_str(), nullptr);
        }
        // Any refused option leaves the programmer without the RAM it was told about.
        if (text != nullptr) {
            programmerError("Flash programmer configuration error: ", text);
            return false;
        }
        if (workRam == nullptr || region.size > workRam->size)
            workRam = &region;
    }
    return true;
}

// The geometry interface is released on both outcomes, and a failure empties groups_ so that no
// half-built map remains. A null interface matters only if the map has a flash region, so a
// RAM-only map still passes.
bool FlashProgrammerDriver::readSectorMap(std::uint32_t& largest) {
    IOrvInterface* geometry = programmer->AcquireInterface(IORV_FLASH_GEO_NAME);
    auto* geo = static_cast<IOrvFlashGeo*>(geometry);
    bool ok = true;
    for (std::size_t i = 0; ok && i < regions_.size(); ++i)
        ok = configureFlashRegion(i, geo, largest);
    if (geometry != nullptr)
        programmer->ReleaseInterface(geometry);
    if (!ok) {
        groups_.clear();
        return false;
    }
    return true;
}

bool FlashProgrammerDriver::configureFlashRegion(std::size_t i, IOrvFlashGeo* geo, std::uint32_t& largest) {
    MemRegion& region = regions_[i];
    if (!region.flash)
        return true;
    if (geo == nullptr) {
        error("Flash initialization error: internal error #CMM1.");
        return false;
    }
    std::string parameters;
    if (region.hasAddress)
        formatString(parameters, "0x%x", region.address);
    // The parser keeps the comma that opens the parameters, so an address of 0x1000 with ",x"
    // becomes "0x1000,x". The regions are parsed afresh for each configuration, which keeps the
    // address from being prefixed twice.
    region.parameters = parameters + region.parameters;
    if (!select(static_cast<int>(i)))
        return false;
    region.readThrough = (programmer->HasFeature(0, "ReadBlock") & 0xFF) != 0;
    if (!region.hasAddress) {
        if (IOrvInterface* info = programmer->AcquireInterface(IORV_FLASH_PROG_NAME)) {
            region.address = static_cast<IOrvFlashProg*>(info)->DeviceInfo(ORV_FLASH_INFO_START);
            programmer->ReleaseInterface(info);
        }
    }
    std::vector<SectorGroup> found;
    if (!readSectorGroups(*geo, static_cast<int>(i), found)) {
        error("Flash initialization error: unknown flash geometry.");
        return false;
    }
    for (const SectorGroup& group : found)
        largest = std::max(largest, group.size);
    groups_.insert(groups_.end(), found.begin(), found.end());
    return true;
}

// Once sorted by start, comparing each group with the one before it is enough to find an overlap
// anywhere. The sort can mix groups of different regions, which is why each group carries its
// region index.
bool FlashProgrammerDriver::checkSectorMap(const MemRegion* workRam) {
    std::stable_sort(groups_.begin(), groups_.end(),
                     [](const SectorGroup& a, const SectorGroup& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        const SectorGroup& group = groups_[i];
        if (i > 0 && group.start < groups_[i - 1].end()) {
            error("Flash config error: flash regions overlap.");
            groups_.clear();
            return false;
        }
        if (workRam != nullptr &&
            overlap(group.start, group.end() - group.start, workRam->address, workRam->size)) {
            error("Flash config error: flash regions overlap RAM.");
            groups_.clear();
            return false;
        }
    }
    return true;
}

bool FlashProgrammerDriver::emulatorRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                                         std::uint32_t length, std::uint8_t* buffer) {
    select(noBracket);
    if (emulator == nullptr || emulator->MemRead(space, accessSize, address, length, buffer) != ORV_EMU_OK) {
        error("Cannot read RAM memory.");
        return false;
    }
    return true;
}

bool FlashProgrammerDriver::emulatorWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                                          std::uint32_t length, const std::uint8_t* data) {
    select(noBracket);
    if (emulator == nullptr || emulator->MemWrite(space, accessSize, address, length, data) != ORV_EMU_OK) {
        error("Cannot write RAM memory.");
        return false;
    }
    return true;
}

bool FlashProgrammerDriver::readFromProgrammer(int region, std::uint32_t address, std::uint32_t length,
                                               std::uint8_t* buffer) {
    if (programmer == nullptr)
        return false;
    log("        FlashRead    " + hex(address) + "  " + hex(length) + "\n");
    if (!select(region))
        return false;
    if (const char* text = programmer->Read(address, length, buffer)) {
        programmerError("", text);
        return false;
    }
    return true;
}

bool FlashProgrammerDriver::erase(int region, std::uint32_t address, std::uint32_t length) {
    if (programmer == nullptr)
        return false;
    log("        FlashErase      " + hex(address) + "  " + hex(length) + "\n");
    if (!select(region))
        return false;
    // A programmer without a separate erase erases as it programs.
    if ((programmer->HasFeature(0, "EraseSectors") & 0xFF) == 0)
        return true;
    if (const char* text = programmer->Erase(address, length)) {
        programmerError("", text);
        return false;
    }
    return true;
}

bool FlashProgrammerDriver::program(int region, std::uint32_t address, std::uint32_t length,
                                    const std::uint8_t* data) {
    if (programmer == nullptr)
        return false;
    log("        FlashProgram    " + hex(address) + "  " + hex(length) + "\n");
    if (!select(region))
        return false;
    if (const char* text = programmer->Program(address, length, data)) {
        programmerError("", text);
        return false;
    }
    return true;
}

// Flash is out of date while a pending sector overlaps the range, so that sector is written back
// first. If this fails the read is still made, but the result is false even though the buffer may
// have been filled.
bool FlashProgrammerDriver::flashRead(std::size_t group, std::uint16_t space, std::uint8_t accessSize,
                                      std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
    const SectorGroup& g = groups_[group];
    bool committed = true;
    if ((cache_.flags & SectorCache::Pending) != 0 && overlap(cache_.base, cache_.size, address, length))
        committed = commit();
    const MemRegion& region = regions_[static_cast<std::size_t>(g.region)];
    if (region.readThrough)
        return readFromProgrammer(g.region, address, length, buffer) && committed;
    select(noBracket);
    if (emulator == nullptr || emulator->MemRead(space, accessSize, address, length, buffer) != ORV_EMU_OK) {
        error("Cannot read RAM memory.");
        error("Cannot read " + hex(length).substr(2) + "B of flash memory at 0x." + hex(address).substr(2));
        return false;
    }
    return committed;
}

// The bytes must not cross the end of the sector; flashWrite() cuts them so. Moving to another
// sector first writes back the pending one, and if that fails the new bytes are refused and the
// old sector stays cached.
bool FlashProgrammerDriver::putIntoCache(const SectorGroup& group, std::uint32_t address,
                                         std::uint32_t length, const std::uint8_t* data) {
    const std::uint32_t base = sectorBase(group, address);
    if (base != cache_.base || (cache_.flags != 0 && cache_.region != group.region)) {
        if ((cache_.flags & SectorCache::Pending) != 0 && !commit())
            return false;
        cache_.clear();
    }
    if (cache_.flags == 0) {
        cache_.base = base;
        cache_.size = group.size;
        cache_.region = group.region;
    }
    cache_.put(address - base, data, length);
    cache_.flags |= SectorCache::Pending;
    return true;
}

// Splits the range into a head up to the next sector boundary, whole sectors and a tail. With a
// group at 0x0 and 0x1000-byte sectors, 0x2200 bytes at 0xF00 give a head of 0x100 through the
// cache, 0x2000 bytes written directly at 0x1000, and a tail of 0x100 cached for the sector at
// 0x3000.
bool FlashProgrammerDriver::flashWrite(std::size_t group, std::uint32_t address, std::uint32_t length,
                                       const std::uint8_t* data) {
    const SectorGroup& g = groups_[group];
    std::uint32_t done = 0;
    const std::uint32_t intoSector = (address - g.start) % g.size;
    if (intoSector != 0) {
        const std::uint32_t head = std::min(length, g.size - intoSector);
        if (!putIntoCache(g, address, head, data))
            return false;
        done = head;
    }
    const std::uint32_t whole = (length - done) / g.size * g.size;
    if (whole > 0) {
        const std::uint32_t at = address + done;
        // The sectors written whole replace whatever the cache holds of them, pending or kept.
        if (cache_.flags != 0 && overlap(cache_.base, cache_.size, at, whole))
            cache_.clear();
        log("    To flash addr=" + hex(at) + ", len=" + hex(whole) + "\n");
        log("        FlashWrite\n");
        if (!select(g.region) || !erase(g.region, at, whole) || !program(g.region, at, whole, data + done))
            return false;
        done += whole;
    }
    if (done < length && !putIntoCache(g, address + done, length - done, data + done))
        return false;
    return true;
}

// Erasing wipes the whole sector, so bytes that were not written are first read from flash into
// the cache, one gap at a time. With 0x100 bytes written at offset 0x200 of a 0x1000-byte sector,
// the gaps are 0x0 to 0x200 and 0x300 to 0x1000.
bool FlashProgrammerDriver::commit() {
    if ((cache_.flags & SectorCache::Pending) == 0)
        return true;
    // After an erase whose programming failed, flash no longer holds the old bytes but the cache
    // does, so a retry must not read back again.
    if ((cache_.flags & SectorCache::Erased) == 0) {
        for (std::uint32_t at = cache_.find(0, cache_.size, SectorCache::Untouched, true);
             at < cache_.size;) {
            const std::uint32_t end = cache_.find(at, cache_.size, SectorCache::Untouched, false);
            if (!readFromProgrammer(cache_.region, cache_.base + at, end - at, cache_.data() + at))
                return false;
            // Marking each gap as it is filled means a retry after a failed read asks only for
            // what is still missing.
            cache_.setState(at, end - at, SectorCache::ReadBack);
            at = cache_.find(end, cache_.size, SectorCache::Untouched, true);
        }
    }
    if (!erase(cache_.region, cache_.base, cache_.size))
        return false;
    cache_.flags |= SectorCache::Erased;
    log("        FlashWrite\n");
    if (!program(cache_.region, cache_.base, cache_.size, cache_.data()))
        return false;
    // Assigning drops Pending and Erased together, while the bytes stay cached for further writes
    // to the same sector.
    cache_.flags = SectorCache::Programmed;
    return true;
}

// The cache is emptied and the programmer reset even when the write-back failed, so the pending
// bytes are gone after a false result.
bool FlashProgrammerDriver::flush() {
    const bool committed = commit();
    cache_.clear();
    select(programmerReset);
    return committed;
}
