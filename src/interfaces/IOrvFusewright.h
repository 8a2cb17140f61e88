#pragma once
// The PLD/FPGA programming module: programs one device of a JTAG chain from an image file, through a
// chain object the caller hands it. The six interface slots, the four parameter slots, then eight of
// its own. Results are 1 for success and 0 for failure; the error text and class say why.

#include "interfaces/IOrvInterface.h"

#include <cstdint>

class IOrvJtag;

constexpr const char* IORV_FUSEWRIGHT_NAME = "IOrvFusewright";

// One device of the chain as the caller lists them from TDI: its name and instruction-register length.
// An instruction-register length of 0 marks the speed-testing mode.
struct ChainDevice {
    char name[32];
    std::uint32_t irLength;
};
static_assert(sizeof(ChainDevice) == 36, "callers pass arrays of 36-byte records");

class IOrvFusewright : public IOrvIParam {
public:
    // 10: mode 1 via the emulator's firmware, 2 via JTAG boundary-scan; the window owns the progress.
    virtual int SetMode(IOrvJtag* jtag, int mode, void* parentWindow) = 0;
    virtual int SetChain(int count, const ChainDevice* devices) = 0; // 11
    virtual int SelectDevice(const char* name) = 0;                  // 12
    virtual void SetClock(int kind, double mhz) = 0;                 // 13: kind 1, the default clock
    virtual void SetLogStream(void* stream) = 0;                     // 14: a std::ostream*, or null
    virtual int Program(const char* imagePath) = 0;                  // 15
    virtual int GetErrorText(char* buffer, int size) = 0;            // 16: the text's length as written
    virtual int GetErrorClass() = 0;                                 // 17

protected:
    ~IOrvFusewright() = default;
};
