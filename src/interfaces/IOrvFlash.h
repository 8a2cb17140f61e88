#pragma once
// The flash programmer the flash memory access module drives: a module of its own, created through the
// broker as ("IOrvFlash", "OrvFlashDll"). It is configured for one flash device at a time, works inside
// a Begin/End bracket, and answers every operation that can fail with null for success or an error text
// that stays valid until its next call. Only the slots the flash module uses are named; the others
// keep their places in the table.
//
// Two more interfaces come from AcquireInterface: "IOrvFlashGeo" (the sector layout of the configured
// device) and "IOrvFlashProg" (facts about the device).

#include "interfaces/IOrvInterface.h"

#include <cstdint>

constexpr const char* IORV_FLASH_NAME = "IOrvFlash";
constexpr const char* IORV_FLASH_GEO_NAME = "IOrvFlashGeo";
constexpr const char* IORV_FLASH_PROG_NAME = "IOrvFlashProg";
constexpr const char* ORV_FLASH_CLASS = "OrvFlashDll";
constexpr int IORV_FLASH_VERSION = 100;

class IOrvFlash : public IOrvInterface {
public:
    // 7: ("IOrvEmu", emulator) or ("IOrvTerminal", terminal); null detaches.
    virtual void Attach(const char* interfaceName, void* object) = 0;
    // 8: selects the device of that type; the parameter text is the device's address and options.
    virtual const char* Configure(const char* typeName, const char* parameters) = 0;
    virtual void Reset() = 0; // 9
    virtual const char* SetOption(const char* option,
                                  const char* value) = 0; // 10: "ramaddr 0x..", "ramsize 0x.."
    virtual int Reserved11() { return 0; }
    virtual int Reserved12() { return 0; }
    virtual int Reserved13() { return 0; }
    virtual int Reserved14() { return 0; }
    virtual int Reserved15() { return 0; }
    virtual int Reserved16() { return 0; }
    virtual int Reserved17() { return 0; }
    virtual void Begin() = 0; // 18
    virtual void End() = 0;   // 19
    virtual const char* Program(std::uint32_t address, std::uint32_t length,
                                const std::uint8_t* data) = 0; // 20
    virtual int Reserved21() { return 0; }
    virtual const char* Erase(std::uint32_t address, std::uint32_t length) = 0; // 22
    virtual int Reserved23() { return 0; }
    virtual int Reserved24() { return 0; }
    virtual int Reserved25() { return 0; }
    virtual const char* Read(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) = 0; // 26
    // 27: a feature by name ("EraseSectors", "ReadBlock"); only the low byte of the answer counts.
    virtual int HasFeature(int reserved, const char* feature) = 0;

protected:
    ~IOrvFlash() = default;
};

// The geometry of the configured device: a header word, then entries of four 32-bit words {sector count,
// sector size, start address, reserved}; an entry with count 0 ends the table. The table is a format
// shared with the programmer and keeps its 32-bit words.
class IOrvFlashGeo : public IOrvInterface {
public:
    virtual int Reserved7() { return 0; }
    virtual const std::uint32_t* Geometry(int which) = 0; // 8: with 0, the table or null

protected:
    ~IOrvFlashGeo() = default;
};

class IOrvFlashProg : public IOrvInterface {
public:
    virtual int Reserved7() { return 0; }
    virtual int Reserved8() { return 0; }
    virtual int Reserved9() { return 0; }
    virtual int Reserved10() { return 0; }
    virtual int Reserved11() { return 0; }
    // 12: a fact of the configured device; 7 is its start address.
    virtual std::uint32_t DeviceInfo(int which) = 0;

protected:
    ~IOrvFlashProg() = default;
};

// What DeviceInfo answers for the device's start address.
constexpr int ORV_FLASH_INFO_START = 7;
