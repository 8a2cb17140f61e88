#pragma once
// The emulator interface: the eighteen common methods, then the seventy emulator methods below in their
// fixed slot order. Every emulator module, and every host object that stands in for one (call loggers,
// proxies), implements it. Pointers and handles inside the process are pointer-sized.

#include "interfaces/IOrvInterface.h"

#include <cstdint>

constexpr const char* IORV_EMU_NAME = "IOrvEmu";
constexpr const char* IORV_EMU_SYNC_NAME = "IOrvEmuSync";
constexpr int IORV_EMU_VERSION = 110;

// Results of the emulator methods. Out parameters are defined only for ORV_EMU_OK.
constexpr std::uint32_t ORV_EMU_OK = 0;
constexpr std::uint32_t ORV_EMU_NOT_IMPLEMENTED = 1;
constexpr std::uint32_t ORV_EMU_BAD_ARGUMENT = 2;
constexpr std::uint32_t ORV_EMU_REFUSED = 3;     // not in the current state, or refused by the proxy
constexpr std::uint32_t ORV_EMU_LINK_FAILED = 4; // no link open, or the emulator refused the request
constexpr std::uint32_t ORV_EMU_CONNECT_FAILED = 5;

// Callers give error-text buffers of this size.
constexpr int ORV_EMU_ERROR_TEXT_SIZE = 1024;

class IOrvEmu : public IOrvObject {
public:
    // 19: connects the emulator over the link (an IOrvCom link or a protocol layer); a failure leaves a
    // message in errStr
    virtual std::uint32_t KivConnect(void* comLink, std::uint8_t restore, void* win, char* errStr) = 0;
    // 20: initialises the emulator after connecting
    virtual std::uint32_t KivInit(void* comLink) = 0;
    // 21: ends the use of the emulator
    virtual std::uint32_t KivTerm() = 0;
    // 22: flag 1 when the module implements the named method, else 0
    virtual std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) = 0;
    // 23: the module's version times 100
    virtual std::uint32_t KivVersion(std::uint16_t* version) = 0;
    // 24: a one-line identification of the module
    virtual std::uint32_t KivLogo(char* logo) = 0;
    // 25: information text number `index` about the emulator
    virtual std::uint32_t KivInfo(std::uint8_t index, char* info) = 0;
    // 26: emulator status word
    virtual std::uint32_t KivStatus(std::uint32_t* status) = 0;
    // 27: the last error text
    virtual std::uint32_t KivGetError(char* errStr) = 0;
    // 28: reads the emulator's configuration block; confLen is the buffer size in, the length out
    virtual std::uint32_t KivGetConfig(std::uint32_t* optionsAllowed, std::uint16_t* confLen,
                                       std::uint8_t* confBuf) = 0;
    // 29: writes a configuration block to the emulator
    virtual std::uint32_t KivSetConfig(std::uint8_t confIndex, std::uint32_t optionsSet,
                                       std::uint32_t serialNumber, std::uint16_t confLen,
                                       const std::uint8_t* confBuf) = 0;
    // 30: passes a raw command to the emulator and returns its raw answer; outSize is the buffer size in, the
    // answer size out
    virtual std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                    std::uint8_t* results) = 0;
    // 31: registers an object that receives the callback `callback`
    virtual std::uint32_t KivSetCallback(std::uint32_t callback, void* pInterface) = 0;
    // 32: processor state bits
    virtual std::uint32_t CpuStatus(std::uint8_t* status) = 0;
    // 33: resets the processor
    virtual std::uint32_t CpuReset() = 0;
    // 34: starts execution
    virtual std::uint32_t CpuGo() = 0;
    // 35: stops execution
    virtual std::uint32_t CpuStop() = 0;
    // 36: executes one instruction
    virtual std::uint32_t CpuStep() = 0;
    // 37: reads the registers with the given indexes
    virtual std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* indexlist,
                                        std::uint32_t* buf) = 0;
    // 38: writes the registers with the given indexes
    virtual std::uint32_t CpuRegListSet(std::uint8_t count, const std::uint32_t* indexlist,
                                        const std::uint32_t* buf) = 0;
    // 39: runs until one of the given addresses is reached
    virtual std::uint32_t CpuGoTill(std::uint8_t count, const std::uint32_t* addrbuf) = 0;
    // 40: power source of the target
    virtual std::uint32_t CpuPowerGet(std::uint8_t* source) = 0;
    // 41: selects the power source
    virtual std::uint32_t CpuPowerSet(std::uint8_t source) = 0;
    // 42: clock source of the target
    virtual std::uint32_t CpuClockGet(std::uint8_t* source) = 0;
    // 43: clock source selection
    virtual std::uint32_t CpuClockSet(std::uint8_t source) = 0;
    // 44: the last program-counter values, at most `bufsize`
    virtual std::uint32_t CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) = 0;
    // 45: reads `len` bytes of address space `space` from `addr`
    virtual std::uint32_t MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                  std::uint32_t len, std::uint8_t* buf) = 0;
    // 46: writes `len` bytes
    virtual std::uint32_t MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                   std::uint32_t len, const std::uint8_t* buf) = 0;
    // 47: fills `len` bytes with the repeated pattern of `bufLen` bytes
    virtual std::uint32_t MemFill(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                  std::uint32_t len, std::uint16_t bufLen, const std::uint8_t* buf) = 0;
    // 48: sets breakpoints of a bank at the given addresses
    virtual std::uint32_t BreakSet(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) = 0;
    // 49: sets breakpoints with attributes
    virtual std::uint32_t BreakSetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                       const std::uint32_t* attr) = 0;
    // 50: clears breakpoints at the given addresses
    virtual std::uint32_t BreakClr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) = 0;
    // 51: reads breakpoint attributes
    virtual std::uint32_t BreakGetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                       std::uint32_t* attr) = 0;
    // 52: clears all breakpoints of a bank
    virtual std::uint32_t BreakClear(std::uint8_t brkbank) = 0;
    // 53: writes peripheral registers by address
    virtual std::uint32_t RegListSet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                     const std::uint32_t* addr, const std::uint32_t* value) = 0;
    // 54: reads peripheral registers by address
    virtual std::uint32_t RegListGet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                     const std::uint32_t* addr, std::uint32_t* value) = 0;
    // 55: prepares trace recording
    virtual std::uint32_t TraceInit() = 0;
    // 56: selects the trace sample format
    virtual std::uint32_t TraceSetFormat(std::uint16_t format) = 0;
    // 57: the current sample format
    virtual std::uint32_t TraceGetFormat(std::uint16_t* format) = 0;
    // 58: the largest number of samples the trace memory holds
    virtual std::uint32_t TraceMaxCount(std::uint32_t* count) = 0;
    // 59: the size of one sample in bytes
    virtual std::uint32_t TraceSize(std::uint16_t* size) = 0;
    // 60: defines the trace start condition
    virtual std::uint32_t TraceStartDefine(std::uint16_t len, const std::uint8_t* cond) = 0;
    // 61: defines the trace stop condition
    virtual std::uint32_t TraceStopDefine(std::uint16_t len, const std::uint8_t* cond) = 0;
    // 62: starts recording
    virtual std::uint32_t TraceStart() = 0;
    // 63: stops recording
    virtual std::uint32_t TraceStop() = 0;
    // 64: recorder status and number of recorded samples
    virtual std::uint32_t TraceStatus(std::uint32_t* status, std::uint32_t* size) = 0;
    // 65: reads samples from `index` on; count in, delivered count out; `samples` holds count x sample size
    // bytes
    virtual std::uint32_t TraceGetSamples(std::uint32_t index, std::uint16_t* count,
                                          std::uint8_t* samples) = 0;
    // 66: loads a search pattern
    virtual std::uint32_t TraceSetQuery(std::uint16_t len, const std::uint8_t* query,
                                        std::uint8_t* queryType) = 0;
    // 67: searches the recorded samples for the query
    virtual std::uint32_t TraceFind(std::uint32_t start, std::uint16_t count, std::uint8_t direction,
                                    std::uint32_t* index) = 0;
    // 68: clears all complex-event definitions
    virtual std::uint32_t EventsClear() = 0;
    // 69: enables complex events
    virtual std::uint32_t EventsEnable() = 0;
    // 70: disables complex events
    virtual std::uint32_t EventsDisable() = 0;
    // 71: defines a match unit
    virtual std::uint32_t EventsMatchSet(std::uint16_t match, std::uint16_t operation, std::uint16_t count,
                                         const std::uint32_t* addr) = 0;
    // 72: defines a match unit by a bit map
    virtual std::uint32_t EventsMatchBitsSet(std::uint16_t match, std::uint32_t addr, std::uint16_t maplen,
                                             const std::uint8_t* map) = 0;
    // 73: clears a match unit
    virtual std::uint32_t EventsMatchClear(std::uint16_t match) = 0;
    // 74: connects an event source to an event sink
    virtual std::uint32_t EventsConnect(std::uint16_t from, std::uint16_t to) = 0;
    // 75: sets an event parameter (for example a counter value)
    virtual std::uint32_t EventsSetValue(std::uint16_t what, std::uint32_t value) = 0;
    // 76: disconnects an event source from a sink
    virtual std::uint32_t EventsDisconnect(std::uint16_t from, std::uint16_t to) = 0;
    // 77: number of mapper entries of an address space
    virtual std::uint32_t MapperCount(std::uint16_t space, std::uint16_t* count) = 0;
    // 78: defines mapper ranges
    virtual std::uint32_t MapperSet(std::uint16_t space, std::uint16_t count, const std::uint32_t* addr,
                                    const std::uint32_t* len, const std::uint16_t* attr) = 0;
    // 79: reads mapper ranges from `index` on
    virtual std::uint32_t MapperGet(std::uint16_t space, std::uint16_t index, std::uint16_t count,
                                    std::uint32_t* addr, std::uint32_t* len, std::uint16_t* attr) = 0;
    // 80: starts performance measurement
    virtual std::uint32_t PerfEnable() = 0;
    // 81: stops performance measurement
    virtual std::uint32_t PerfDisable() = 0;
    // 82: sets the measured ranges by entry and exit address
    virtual std::uint32_t PerfSetRanges(std::uint32_t count, const std::uint32_t* entry,
                                        const std::uint32_t* exit) = 0;
    // 83: reads the measurement
    virtual std::uint32_t PerfGetResults(std::uint32_t* totaltime, std::uint32_t* activetime,
                                         std::uint32_t* execCount, std::uint32_t* minExecTime,
                                         std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) = 0;
    // 84: starts all targets of a multi-target group together
    virtual std::uint32_t MultiGo() = 0;
    // 85: sets the break flag of target `index` of a multi-target group
    virtual std::uint32_t MultiBreakSet(std::uint16_t index, std::uint8_t flag) = 0;
    // 86: runs a module-specific command by name
    virtual std::uint32_t ExecuteCmd(const char* name, const char* param, char* results,
                                     std::uint16_t extraCount, const std::uint8_t* extraParam) = 0;
    // 87: reads a module variable by name
    virtual std::uint32_t GetVar(const char* name, char* value) = 0;
    // 88: extended processor status words
    virtual std::uint32_t CpuExtStatus(std::uint32_t count, std::uint32_t* statusBuf) = 0;

protected:
    ~IOrvEmu() = default;
};

// The same methods, each call serialised on the emulator object it belongs to. Handed out by the
// emulator's AcquireInterface("IOrvEmuSync").
class IOrvEmuSync : public IOrvEmu {
protected:
    ~IOrvEmuSync() = default;
};
