#pragma once
// The memory layer of a target driven through an emulator module: one layer per memory of the CPU
// definition, configured by its memory-map record. Transfers go to the module's MemRead, MemWrite and
// MemFill in chunks that respect the attribute map, the memory's blocks and its access width, so that
// an emulator that can only move whole words never sees a partial one: short pieces are read whole and,
// for writes, merged into the word read back. Addresses the map marks unreadable read as 0xAD 0xDE.

#include <array>
#include <cstdint>
#include <string_view>

#include "KivDataSrc/KivAttrMap.h"
#include "KivLo/KivLoMemory.h"
#include "orvemu/MemoryMapRecord.h"
#include "orvemu/OrvEmuTargetPort.h"

class KivLoMemoryOrvEmu : public KivLoMemory {
public:
    // Codes of control().
    enum Control : std::int32_t { LOAD_START = 2, LOAD_END = 3, BANK_PARAMETER = 4 };

    KivLoMemoryOrvEmu(OrvEmuTargetPort& target, std::string_view name, std::uint32_t space,
                      const MemoryMapRecord& record);
    ~KivLoMemoryOrvEmu() override;

    std::int32_t control(std::int32_t code, std::uint32_t a1, std::uint32_t, std::uint32_t,
                         std::uint32_t) override;
    std::int32_t isSupported(std::int32_t feature) override;

    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer,
                          std::uint32_t flags) override;
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer,
                           std::uint32_t flags, std::uint32_t noNotify, std::uint32_t options) override;
    std::int32_t fillData(std::uint32_t address, std::uint32_t count, const void* pattern,
                          std::uint32_t patternLength, std::uint32_t flags, std::uint32_t noNotify) override;
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override;
    std::int32_t getAttrBounds(std::uint16_t mask, std::uint16_t value, std::uint32_t* first,
                               std::uint32_t* last) override;
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override;
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                            std::uint16_t bits) override;
    std::int32_t setAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) override;
    std::int32_t clrAttr(std::uint32_t first, std::uint32_t last, std::uint16_t bits) override;
    std::uint16_t getAttrMask(std::int32_t index) override;
    std::uint16_t getServicedMapping() override { return record_.servicedMapping; }

    // While non-zero, writes and fills are skipped.
    void setWriteProtected(std::uint8_t on) { writeProtected_ = on; }
    std::uint32_t space() const { return space_; }
    const MemoryMapRecord& record() const { return record_; }
    // 0 once the emulator said it cannot fill.
    std::uint32_t fillByEmulator() const { return fillByEmulator_; }

private:
    struct Chunk {
        std::uint32_t units;
        std::uint32_t accessSize; // bytes, 0 for no preference
        std::uint16_t word;
    };
    Chunk chunkAt(std::uint32_t address, std::uint32_t count, std::uint16_t mask, std::uint16_t forced);
    std::uint32_t elementBytes() const { return (record_.elemSize + 7) / 8; }
    // The whole aligned access around an address.
    struct Around {
        std::array<std::uint8_t, 16> bytes{};
        std::uint32_t base = 0;   // unit address
        std::uint32_t offset = 0; // of the address, in bytes
        std::uint32_t length = 0; // bytes
    };
    // Where one transfer goes: the emulator, or the flash module during a flash load.
    struct Path {
        IOrvEmu* emu;
        IOrvMemAcc* flash;
    };
    Path pathOf(IOrvEmu* emu) { return {emu, target_.flashPath()}; }
    bool moveBytes(Path path, bool write, std::uint32_t access, std::uint32_t address, std::uint32_t length,
                   std::uint8_t* bytes);
    // A banked address as the linear address the memory holds it at; other addresses stay.
    std::uint32_t linearOf(std::uint32_t address);
    bool readAround(Path path, std::uint32_t address, std::uint32_t access, Around& around);
    bool readUnits(Path path, std::uint32_t address, std::uint32_t units, std::uint32_t access,
                   std::uint8_t* out);
    bool writeUnits(Path path, std::uint32_t address, std::uint32_t units, std::uint32_t access,
                    const std::uint8_t* in);
    bool implemented(IOrvEmu& emu, const char* method);
    bool hasMapper(IOrvEmu& emu);

    OrvEmuTargetPort& target_;
    std::uint32_t space_;
    MemoryMapRecord record_;
    KivAttrMap attrMap_;
    std::uint8_t writeProtected_ = 0;
    std::uint32_t fillByEmulator_ = 2;
};
