#pragma once
// The inner object of the flash memory access module: its settings and links, the regions of the
// memory map configured into the flash programmer, the sector map the programmer's geometry gives, and
// the flash parts of memory reads and writes. Flash writes are gathered a sector at a time; a sector is
// written back (its other bytes read back, erased, programmed whole) when it is left, read again or
// flushed. The programmer works on one region at a time, inside a Begin/End bracket.

#include "KivCommand/OrvTerminalProxy.h"
#include "tools/Quorra/MemoryMapSyntax.h"
#include "tools/Quorra/SectorCache.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class IOrvEmu;
class IOrvFlash;
class IOrvFlashGeo;
class IOrvTerminal;

struct SectorGroup {
    std::uint32_t count = 0;
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    int region = 0;
    std::uint64_t end() const { return std::uint64_t{start} + std::uint64_t{count} * size; }
};

class FlashProgrammerDriver {
public:
    // The bracket states besides a region index.
    static constexpr int noBracket = -1;
    static constexpr int programmerReset = -2;
    // A sector larger than this is no geometry the cache can be sized from.
    static constexpr std::uint32_t largestSector = 16u << 20;

    FlashProgrammerDriver() = default;
    ~FlashProgrammerDriver();
    FlashProgrammerDriver(const FlashProgrammerDriver&) = delete;
    FlashProgrammerDriver& operator=(const FlashProgrammerDriver&) = delete;

    // Reads the memory map and configures the programmer for it; false, with the reason written to the
    // error stream, when it cannot.
    bool configure();
    const std::vector<SectorGroup>& groups() const { return groups_; }
    const std::vector<MemRegion>& regions() const { return regions_; }

    // The flash parts of a transfer, inside group `group`.
    bool flashRead(std::size_t group, std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                   std::uint32_t length, std::uint8_t* buffer);
    bool flashWrite(std::size_t group, std::uint32_t address, std::uint32_t length, const std::uint8_t* data);
    // The parts outside flash: the emulator, with the programmer's bracket closed first.
    bool emulatorRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                      std::uint32_t length, std::uint8_t* buffer);
    bool emulatorWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                       std::uint32_t length, const std::uint8_t* data);
    // Writes the pending sector back and ends the bracket; false when the write-back failed.
    bool flush();
    // Whether a sector holds data written since the last write-back.
    bool sectorPending() const { return (cache_.flags & SectorCache::Pending) != 0; }

    // Bracket protocol: a region index, noBracket to close, programmerReset to close and reset.
    bool select(int region);

    // Trace lines (log stream) and messages (error stream), each written only while its terminal is there.
    void log(const std::string& text);
    void error(const std::string& line);
    // A programmer's error text as one line: its line ends removed, a full stop added.
    void programmerError(const char* prefix, const char* text);

    // Settings and links; any change of the map or the links asks for a new configuration.
    std::string memoryMap;
    std::uint32_t mode = 3;
    bool initialised = false;
    IOrvEmu* emulator = nullptr;
    IOrvFlash* programmer = nullptr;
    IOrvTerminal* errorTerminal = nullptr;
    OrvTerminalProxy logStream;
    OrvTerminalProxy errorStream;

    const SectorCache& cache() const { return cache_; }
    int openBracket() const { return open_; }

private:
    // The steps of configure(), each false with the reason written when it fails.
    bool readMemoryMap();
    void resetProgrammer();
    // Tells the programmer the RAM regions; the largest is the work RAM flash may not overlap.
    bool tellWorkRam(const MemRegion*& workRam);
    // The sector groups of every flash region, with the largest sector among them.
    bool readSectorMap(std::uint32_t& largest);
    bool configureFlashRegion(std::size_t i, IOrvFlashGeo* geo, std::uint32_t& largest);
    bool checkSectorMap(const MemRegion* workRam);
    bool commit();
    // Bytes of one sector into the cache.
    bool putIntoCache(const SectorGroup& group, std::uint32_t address, std::uint32_t length,
                      const std::uint8_t* data);
    bool readFromProgrammer(int region, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
    bool erase(int region, std::uint32_t address, std::uint32_t length);
    bool program(int region, std::uint32_t address, std::uint32_t length, const std::uint8_t* data);
    // The start of the sector of `group` that holds `address`.
    static std::uint32_t sectorBase(const SectorGroup& group, std::uint32_t address) {
        return address - (address - group.start) % group.size;
    }

    std::vector<MemRegion> regions_;
    std::vector<SectorGroup> groups_;
    SectorCache cache_;
    int open_ = programmerReset;
    int configured_ = -1;
};
