#pragma once
// The scripting side of the test emulator "VioEmu": what a test sets up before it stops the program at
// a handler, and what it reads back of the calls the emulator received. Reached through
// AcquireInterface("VioEmuScript") of the emulator object the broker made.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* VIO_EMU_SCRIPT_NAME = "VioEmuScript";

class IVioEmuScript : public IOrvInterface {
public:
    virtual void SetRegister(std::uint32_t number, std::uint32_t value) = 0;
    virtual std::uint32_t Register(std::uint32_t number) = 0;
    // Registers 0 to 15 are the ARM core registers, 16 the status register. Reads of this register fail (a
    // number above 16 fails none).
    virtual void FailRegister(std::uint32_t number) = 0;
    virtual void WriteMemory(std::uint32_t address, const void* bytes, std::uint32_t count) = 0;
    virtual void ReadMemory(std::uint32_t address, void* bytes, std::uint32_t count) = 0;
    // Memory accesses that touch [from, to) fail.
    virtual void FailMemory(std::uint32_t from, std::uint32_t to) = 0;
    // A parameter the emulator knows with its value; a refused one answers ParamSet with 0 and leaves
    // the error text for KivGetError.
    virtual void SetParam(const char* name, const char* value) = 0;
    virtual void RefuseParam(const char* name, const char* errorText) = 0;
    // Whether AcquireInterface("IOrvEmuDx") offers the DCC channel.
    virtual void OfferDx(bool offered) = 0;
    // One DxRead returns exactly these bytes (queued in order).
    virtual void QueueTargetBytes(const void* bytes, std::uint32_t count) = 0;
    // The next `times` DxWrite calls move at most `limit` bytes each (0: nothing).
    virtual void LimitWrites(int times, std::uint32_t limit) = 0;
    // Bytes the host wrote to the target, taken out; returns their number (at most `room`).
    virtual std::uint32_t TakeHostBytes(void* buffer, std::uint32_t room) = 0;
    virtual std::uint32_t HostByteCount() = 0;
    // DxWrite calls whose length came negated.
    virtual int NegatedWrites() = 0;
    virtual int TargetChunksLeft() = 0;
    // The calls a test checks, one per line: "BreakSetAttr 0x%X 0x%X", "BreakClr 0x%X",
    // "ParamSet name=value", "DxResetRead", "DxResetWrite". Copied into the buffer; the length.
    virtual int CallLog(char* buffer, int size) = 0;
    virtual void ClearCallLog() = 0;

    // Complex events. Every Events* call is logged with its arguments in hexadecimal ("EventsSetValue 0x10
    // 0x1", "EventsMatchSet 0x20 0x8002 0x2 0x10 0x20"), and so is escape request 4 ("KivEscape 0x4 09 03
    // 10 00 0xC01"); calls through the emulator's own events interface are logged with "Evt." before them.
    // The text request {9, 3, id} answers the id's text; an id without one fails the request.
    virtual void SetEventText(std::uint32_t id, const char* text) = 0;
    // How KivIsImplemented answers for "EventsDisconnect" (not implemented until set).
    virtual void ImplementEventsDisconnect(bool implemented) = 0;
    // The named Events* call fails from now on, leaving the text for KivGetError; a null text makes it
    // succeed again.
    virtual void FailEventsCall(const char* method, const char* errorText) = 0;
    // Whether AcquireInterface("IOrvEmuEvt") offers the emulator's own events interface.
    virtual void OfferEvt(bool offered) = 0;

    // Writes of the parameter are taken as a number and moved down to a multiple of `alignment`, kept as
    // "0x%X", as an emulator adjusts a debug handler's address.
    virtual void AlignParam(const char* name, std::uint32_t alignment) = 0;
    // The JTAG clock that AcquireInterface("IOrvJtagAcc") controls (kHz): the fastest clock, the base clock
    // that the probe divides by whole numbers, the clock now, and a request that fails (0: none). Asking
    // for -1 gives the clock now, -4 the fastest, 0 adaptive clocking.
    virtual void SetJtagClock(int fastest, int base, int current, int failing) = 0;
    virtual int JtagClock() = 0;

    // Performance analysis. The measuring hardware watches a recorded trace, one program-counter value per
    // clock tick, as what the program does in each run: a pass is complete once the CPU ran while the
    // measurement was enabled, and reading the results starts the next pass, complete at once while the
    // CPU still runs. Limits: minimum gap 1, minimum range size 2, 8 ranges.
    virtual void SetPerfTrace(const std::uint32_t* addresses, std::uint32_t count) = 0;
    // The ranges PerfSetRanges last gave, a line "0x%X-0x%X" each; the length.
    virtual int PerfRanges(char* buffer, int size) = 0;

protected:
    ~IVioEmuScript() = default;
};
