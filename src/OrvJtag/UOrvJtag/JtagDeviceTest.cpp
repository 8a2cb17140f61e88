/*
 * Runs the C6x1x test on one device of a JTAG chain and reports it as lines of text. openDevice
 * refuses a configuration that cannot be tested, sets the chain geometry from it and hands out the
 * device's access. run takes that access through reset, ID read, status read and leaving. The
 * order matters, because the end state chosen at the end of the reset holds until leaveDevice
 * changes it. The access stays with the caller, since nothing here closes it. One replaceable wait
 * function is shared by the whole module.
 */
#include "JtagDeviceTest.h"

#include "interfaces/IOrvJtagAcc.h"
#include "interfaces/IOrvJtagLow.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace device_test {

namespace {
// A function-local static is built on first use, so setPause works even when called from another
// file's static initialiser.
std::function<void(int)>& pauser() {
    static std::function<void(int)> pause;
    return pause;
}
void pause(int ms) {
    if (pauser())
        pauser()(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// An empty function here brings back the real sleep, because pause tests the stored function
// before calling it.
void setPause(std::function<void(int ms)> wait) {
    pauser() = std::move(wait);
}

// The checks run from the cheapest to the one that takes the hardware. On return either refusal or
// access is set, not both.
Opened openDevice(IOrvJtag* jtag, IOrvJtagCfg* cfg, JtagCfgRecord* record, int device) {
    Opened result;
    if (!jtag || !cfg) {
        result.refusal = "No access to JTAG";
        return result;
    }
    if (!record) {
        result.refusal = "No database";
        return result;
    }
    const int count = cfg->CountKeys(record, "Device");
    if (count <= 0) {
        result.refusal = "No devices defined";
        return result;
    }
    if (count > MaxDevices) {
        result.refusal = "Too many devices in the JTAG chain (at most 100 can be tested)";
        return result;
    }
    std::vector<int> irLengths;
    // The geometry covers the whole chain, so one device without a length refuses the test even if
    // another device was selected. A missing "IRLength" reads as 0 and falls under the same check.
    for (int i = 0; i < count; ++i) {
        long ir = cfg->GetLong(cfg->GetRecord(record, "Device", i), "IRLength", 0, 0);
        if (ir < 1) {
            result.refusal = "Not have all IRs are defined";
            return result;
        }
        irLengths.push_back(static_cast<int>(ir));
    }
    // An index outside the chain gives length 0, which fails the next comparison, so the vector is
    // not read out of bounds.
    result.irLength = device >= 0 && device < count ? irLengths[std::size_t(device)] : 0;
    if (result.irLength != C6xIrLength) {
        result.refusal = "Only testing for C6x1x (IR length = 46 bits) is implemented now";
        return result;
    }
    if (!jtag->JtagOpen()) {
        result.refusal = "Cannot open JTAG for exclusive use";
        return result;
    }
    // The exclusive hold on JTAG spans just this call. It is released before the result is looked
    // at, so the refusal below does not leave it held.
    const int defined = jtag->SetGeometry(count, irLengths.data());
    jtag->JtagClose();
    if (!defined) {
        result.refusal = "Cannot define JTAG chain";
        return result;
    }
    result.access = jtag->DeviceOpen(device);
    if (!result.access)
        result.refusal = "Cannot get access to JTAG device";
    return result;
}

void instruction(uint8_t code, unsigned char out[6]) {
    // The code is widened to 64 bits before the shift, as a shift by 38 would overflow an int. The
    // bytes go out lowest first: code 0x24 gives FF FF FF FF 3F 09, with the code's two low bits
    // at the top of byte 4 and the other six in byte 5.
    const uint64_t value = ((uint64_t{1} << 38) - 1) | uint64_t{code} << 38;
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Sets one change going, takes 500 samples of the extra pins after it and searches them for the
// level. The result is a sample index, which checkEmuTiming turns into time.
int measureEdge(IOrvJtagLow* low, int mask, int level) {
    constexpr int Samples = 500;
    constexpr int Chunk = 100;
    low->Execute();
    // For mask 0x01 the argument is 0x81 when waiting for the high level and 0xFE when waiting for
    // the low one.
    low->Cmd1(CMD1_XPINS_CHANGE, level ? 0x80 + (mask & 0x3F) : 0xC0 + (~mask & 0x3F));
    for (int i = 0; i < Samples; ++i)
        low->Cmd0(CMD0_XPINS_GET);
    low->Execute();
    unsigned char samples[Samples];
    // The 500 samples are fetched in five reads of 100. One short read gives up the measurement,
    // since the index is meaningful only over an unbroken run.
    for (int at = 0; at < Samples; at += Chunk)
        if (low->Read(Chunk, samples + at) < Chunk)
            return -2;
    // The masked sample is compared with the level itself, so a high level must be passed as the
    // mask, not as 1: for EMU1 that is 0x02. Index 0 means the line was there by the first sample.
    for (int i = 0; i < Samples; ++i)
        if ((samples[i] & mask) == level)
            return i;
    return -1;
}

namespace {

// One line of the test's log, with its line end.
struct LogLine {
    // Holds a reference, so the log function must outlive this object; run keeps both for the
    // length of the test.
    const std::function<void(const std::string&)>& log;
    void operator()(const std::string& text) const { log(text + "\r\n"); }
};

void checkEmuTiming(IOrvJtagLow* low, const LogLine& line) {
    line("** Checking EMU0/EMU1 timing");
    struct Edge {
        const char* label;
        int mask, level;
    } const edges[] = {{"EMU0 fall ", 0x01, 0},
                       {"EMU0 raise", 0x01, 0x01},
                       {"EMU1 fall ", 0x02, 0},
                       {"EMU1 raise", 0x02, 0x02}};
    // Each line is measured falling and then rising. A sample stands for 100 ns: index 7 prints "=
    // 700 ns", index 0 prints "< 100 ns", and both negative results print as undetermined.
    for (const Edge& edge : edges) {
        const int n = measureEdge(low, edge.mask, edge.level);
        char text[96];
        if (n < 0)
            std::snprintf(text, sizeof text, "  Timing %s - cannot determine (does not change?)", edge.label);
        else if (n == 0)
            std::snprintf(text, sizeof text, "  Timing %s < %d ns", edge.label, 100);
        else
            std::snprintf(text, sizeof text, "  Timing %s = %d ns", edge.label, n * 100);
        line(text);
    }
}

void resetForTesting(IOrvJtagAcc* access, IOrvJtagLow* low, const LogLine& line,
                     const std::function<void()>& powerCycle) {
    line("** Resetting JTAG (testing mode)");
    low->Cmd1(CMD1_PARAM_SELECT, 3);
    low->Cmd1(CMD1_PARAM_SET, 0xF7);
    low->Execute();
    powerCycle();
    low->Cmd1(CMD1_XPINS_CHANGE, 3);
    low->Cmd1(CMD1_PINS_CHANGE, 0);
    low->Execute();
    pause(1000);
    // The hold times are counted in clocks of a fixed 10 MHz reference: 658 us and 297 us.
    low->Cmd1(CMD1_PINS_CHANGE, 3);
    access->ClockTCK(-6580);
    low->Execute();
    low->Cmd1(CMD1_PINS_CHANGE, 11);
    access->ClockTCK(-2970);
    low->Execute();
    access->SetState(JTAG_TEST_LOGIC_RESET);
}

// With the low layer the extra lines' timing is measured and the reset holds them; without it the
// reset is the normal one.
void resetJtag(IOrvJtagAcc* access, const LogLine& line, const std::function<void()>& powerCycle) {
    if (IOrvJtagLow* low = access->GetLow()) {
        checkEmuTiming(low, line);
        resetForTesting(access, low, line, powerCycle);
    } else {
        line("  ** Normal JTAG reset");
        access->Initialize();
    }
    // Both kinds of reset meet here, so the reads that follow start from the same state. The end
    // state set below stays in force for the instruction and data scans of readId and readStatus.
    access->GotoState(JTAG_RUN_TEST_IDLE);
    access->ClockTCK(1000);
    access->SetEndState(JTAG_SELECT_DR);
    access->Flush();
    line(" Resetting JTAG - Done");
}

void readId(IOrvJtagAcc* access, const LogLine& line) {
    line(" Initializing C6x1x and reading ID");
    unsigned char ir[6];
    // The three instructions go out one by one, each with its own flush. The 32-bit read after the
    // loop therefore takes place with 0x25 as the last instruction loaded.
    for (uint8_t code : {uint8_t{0x27}, uint8_t{0x24}, uint8_t{0x25}}) {
        instruction(code, ir);
        access->WriteIR(C6xIrLength, ir);
        access->Flush();
    }
    unsigned char id[4] = {};
    access->RecirculateDR(32, id);
    access->Flush();
    char text[64];
    // The first byte is the lowest: 2F 90 00 00 prints as 0x0000902f. The top byte is made
    // unsigned before its shift, since a value of 0x80 or more would run into the sign bit of an
    // int.
    std::snprintf(text, sizeof text, "ID = 0x%08lx",
                  static_cast<unsigned long>(id[0] | id[1] << 8 | id[2] << 16 | uint32_t{id[3]} << 24));
    line(text);
}

void readStatus(IOrvJtagAcc* access, const LogLine& line) {
    unsigned char ir[6];
    instruction(0x24, ir);
    access->WriteIR(C6xIrLength, ir);
    access->Flush();
    const unsigned char tdi[4] = {0xF8, 0x1F, 0, 0};
    unsigned char status[4] = {};
    access->TransferDR(20, tdi, status);
    // The scan is 20 bits long, so just the low four bits of the third byte belong to the status.
    const unsigned long word = status[0] | status[1] << 8 | (status[2] & 0x0Fu) << 16;
    char text[64];
    std::snprintf(text, sizeof text, "Status = 0x%08lx", word);
    line(text);
    // Bits 3 and 8 together choose the verdict. A word of 0x0010A masks to 0x108, both bits set,
    // and lands in the default branch.
    switch (word & 0x108) {
    case 0:
        line("** Stuck Fault Test (FATAL ERROR)");
        break;
    case 0x008:
        line("** Emulation Mode   (OK)");
        break;
    case 0x100:
        line("** Simulation Mode  (FATAL ERROR)");
        break;
    default:
        line("** Strap Mode");
        break;
    }
}

void leaveDevice(IOrvJtagAcc* access, const LogLine& line) {
    // The end state is changed before the last instruction, so that this scan already finishes in
    // Run-Test/Idle. All ones is the standard BYPASS instruction, which takes the device out of
    // the data path but for one bit.
    access->SetEndState(JTAG_RUN_TEST_IDLE);
    unsigned char ir[6];
    instruction(0xFF, ir);
    access->WriteIR(C6xIrLength, ir);
    access->Flush();
    access->ClockTCK(1000);
    line("DONE");
}

} // namespace

void run(IOrvJtagAcc* access, const std::string& testName, const std::function<void(const std::string&)>& log,
         const std::function<void()>& powerCycle) {
    const LogLine line{log};
    // Goes to the log without a line end, so that the test name follows on the same line.
    log("Running: ");
    line(testName);
    resetJtag(access, line, powerCycle);
    readId(access, line);
    readStatus(access, line);
    leaveDevice(access, line);
}

} // namespace device_test
