#pragma once
// The flash memory access interface: the eighteen common methods, then the memory methods in their fixed
// slot order. The flash module sits between a target's memory layers and the emulator while a program
// is loaded into flash: it serves the flash ranges of its memory map itself, hands everything else to
// the emulator, and holds back flash writes until a sector is left or the caller flushes.
//
// Parameters: "MemoryMap" (the target's flash options text) and "ErasePolicy" (a decimal number).
// Links: "IOrvEmu" (the emulator it reaches target memory through), "OrvTerminalError" and
// "OrvTerminalLog" (IOrvTerminal objects for its messages).

#include "interfaces/IOrvInterface.h"

#include <cstdint>

constexpr const char* IORV_MEMACC_NAME = "IOrvMemAcc";
constexpr int IORV_MEMACC_VERSION = 101;

class IOrvMemAcc : public IOrvObject {
public:
    // 19, 20: the arguments of the emulator's MemRead and MemWrite; the answer is the number of bytes
    // moved. Unlike the emulator's, 0 is no success: anything but the length is a failure.
    virtual int MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                        std::uint32_t length, std::uint8_t* buffer) = 0;
    virtual int MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t address,
                         std::uint32_t length, const std::uint8_t* data) = 0;

    // 21-36: the module's own operations, which the debugger does not call; declared so that Flush keeps
    // its place in the table.
    virtual int Reserved21(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                           std::intptr_t) {
        return -1;
    }
    virtual int Reserved22(std::intptr_t, std::intptr_t) { return 0; }
    virtual int Reserved23(std::intptr_t, std::intptr_t) { return 0; }
    virtual int Reserved24(std::intptr_t, std::intptr_t) { return 0; }
    virtual void* Reserved25(void* record, std::intptr_t, std::intptr_t, std::intptr_t) { return record; }
    virtual void* Reserved26(void* record, std::intptr_t) { return record; }
    virtual int Reserved27(std::intptr_t, std::intptr_t) { return 0; }
    virtual int Reserved28(std::intptr_t, std::intptr_t) { return -1; }
    virtual int Reserved29(std::intptr_t, std::intptr_t) { return -1; }
    virtual int Reserved30(std::intptr_t, std::intptr_t) { return -1; }
    virtual int Reserved31() { return 1; }
    virtual int Reserved32(std::intptr_t flag) { return flag != 0 ? -1 : 0; }
    virtual const char* Reserved33(std::intptr_t) { return ""; }
    virtual const char* Reserved34(std::intptr_t) { return ""; }
    virtual int Reserved35(std::intptr_t) { return 1; }
    virtual bool Reserved36(std::intptr_t, std::intptr_t*, std::intptr_t*) { return false; }

    // 37: completes every outstanding flash operation; 0 done, negative when one could not be completed.
    virtual int Flush(int unused) = 0;

protected:
    ~IOrvMemAcc() = default;
};
