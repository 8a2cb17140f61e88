#pragma once
// The trace cursor of the 80186 emulator, whose samples have a fixed layout: a 20-bit address (bits 19..16
// in the high four bits of byte 8, bits 15..8 in byte 1, bits 7..0 in byte 2), data in byte 4 (and byte 3
// as the high byte on a 16-bit bus) and the run bit in bit 7 of byte 0. Its disassembly column shows the
// bus cycles as text and the executed code at fetches; it finds the last fetch, data or I/O access of an
// address.

#include <cstdint>
#include <string>

#include "KivTrace/KivTraceCursorOrvEmu.h"

class KivTraceCursor186 : public KivTraceCursorOrvEmu {
public:
    // Values of the "Cycle" field.
    enum Cycle : std::uint32_t {
        NotAvailable = 0,
        IoRead = 9,
        IoWrite = 10,
        CodeFetch = 12,
        MemRead = 13,
        MemWrite = 14
    };

    explicit KivTraceCursor186(std::string_view name);

    std::int32_t loadDescription(const DefTree* def, const char* displayName) override;
    std::string getFieldText(std::uint32_t field) override;
    std::int32_t getSourceLine(std::int32_t* line, std::string* text) override;
    std::int32_t getDataAddr(std::uint32_t* address) override;
    std::int32_t getIoAddr(std::uint32_t* address) override;
    std::int32_t findCodeAddr(std::uint32_t address) override;
    std::int32_t findDataAddr(std::uint32_t address) override;
    std::int32_t findIoAddr(std::uint32_t address) override;
    std::int32_t isStopSample(const std::uint8_t* sample) override;
    std::uint32_t getSampleAddr(const std::uint8_t* sample) override;
    std::int32_t getSampleData(const std::uint8_t* sample, void* out) override;
    std::int32_t findFetch(KivTraceIndex from, std::uint32_t forward, KivTraceIndex* found) override;

    std::uint32_t busBits() const { return busBits_; }

private:
    // The address of the current sample when its cycle is one of the two given.
    std::int32_t addressOfCycle(std::uint32_t* address, std::uint32_t first, std::uint32_t second);
    std::int32_t findAccess(std::uint32_t cycle, std::uint32_t address);

    std::int32_t numberField_ = -1, cycleField_ = -1, indField_ = -1, addrField_ = -1, dataField_ = -1;
    std::uint32_t busBits_ = 16;
};
