#pragma once
// The device test without its window: the checks before a device of the chain is opened for it, and the
// EMU0/EMU1 timing and mode test of a C6x1x device (IR 46 bits) on that device's access, written to a log.

#include "interfaces/IOrvJtag.h"
#include "interfaces/IOrvJtagCfg.h"

#include <cstdint>
#include <functional>
#include <string>

namespace device_test {

constexpr const char* Caption = "Test Device";
constexpr const char* TestName = "Test for TMS320C621x/C71x devices.";
constexpr int C6xIrLength = 46;
// The chain the test geometry is set from has room for this many devices.
constexpr int MaxDevices = 100;

struct Opened {
    const char* refusal = nullptr; // null: the device's access is open
    IOrvJtagAcc* access = nullptr;
    int irLength = 0;
};
// Sets the chain layer's geometry from the record's "Device" records and opens the device for the test.
Opened openDevice(IOrvJtag* jtag, IOrvJtagCfg* cfg, JtagCfgRecord* record, int device);

// The 46-bit instruction with the 8-bit code in bits 38 to 45 and ones below; 0xFF gives all ones.
void instruction(uint8_t code, unsigned char out[6]);

// The sample index at which the extra line `mask` reached `level` (0 or the mask), -1 when it never did,
// -2 when the samples came short.
int measureEdge(IOrvJtagLow* low, int mask, int level);

// How the test waits for the lines to settle; null restores the real wait.
void setPause(std::function<void(int ms)> pause);

// Runs the test; each log entry goes to `log` with its line end; powerCycle asks the user to power-cycle
// the target.
void run(IOrvJtagAcc* access, const std::string& testName, const std::function<void(const std::string&)>& log,
         const std::function<void()>& powerCycle);

} // namespace device_test
