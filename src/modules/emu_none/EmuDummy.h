#pragma once
// The emulator without hardware ("Voidrel"): target memory, registers and software breakpoints kept in
// the host's memory, a run that stops by itself at the next breakpoint, and trace from trace files.

#include "modules/emu_none/TraceDummy.h"
#include "modules/frame/OrvEmuBase.h"
#include "modules/frame/SoftBrk.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class EmuDummy final : public OrvEmuBase {
public:
    static constexpr int VERSION = 330;
    // Spaces of target memory that can be made; writes to any further space are refused.
    static constexpr std::size_t MAX_SPACES = 10;
    // The largest single write, in bytes.
    static constexpr std::uint32_t MAX_WRITE_BYTES = 0xFFFFF;
    // CpuStatus calls that report running before a run with breakpoints stops.
    static constexpr int RUN_STATUS_CALLS = 10;
    static constexpr std::uint8_t BREAK_CODE = 0xFF;

    EmuDummy();

    int ParamCount() override { return 4; }
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

    std::uint32_t KivInit(void* comLink) override;
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override;
    std::uint32_t KivVersion(std::uint16_t* version) override;
    std::uint32_t KivLogo(char* logo) override;
    std::uint32_t KivEscape(std::uint16_t, const std::uint8_t*, std::uint16_t*, std::uint8_t*) override {
        return ORV_EMU_BAD_ARGUMENT;
    }
    std::uint32_t CpuGo() override;
    std::uint32_t CpuStop() override;
    std::uint32_t CpuReset() override;
    std::uint32_t CpuStep() override;
    std::uint32_t CpuGoTill(std::uint8_t, const std::uint32_t*) override { return ORV_EMU_LINK_FAILED; }
    std::uint32_t CpuStatus(std::uint8_t* status) override;
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* indexlist,
                                std::uint32_t* buf) override;
    std::uint32_t CpuRegListSet(std::uint8_t count, const std::uint32_t* indexlist,
                                const std::uint32_t* buf) override;
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override;
    std::uint32_t MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                           std::uint32_t len, const std::uint8_t* buf) override;
    std::uint32_t BreakSet(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) override;
    std::uint32_t BreakClear(std::uint8_t brkbank) override;
    std::uint32_t EventsClear() override { return ORV_EMU_OK; }
    std::uint32_t EventsEnable() override { return ORV_EMU_OK; }
    // Suspending takes events off as enabling put them on: the demo's events setup can be suspended.
    std::uint32_t EventsDisable() override { return ORV_EMU_OK; }
    std::uint32_t EventsConnect(std::uint16_t, std::uint16_t) override { return ORV_EMU_OK; }
    std::uint32_t EventsSetValue(std::uint16_t, std::uint32_t) override { return ORV_EMU_OK; }
    std::uint32_t TraceInit() override;
    std::uint32_t TraceStart() override;
    std::uint32_t TraceStop() override;
    std::uint32_t TraceGetFormat(std::uint16_t* format) override;
    std::uint32_t TraceMaxCount(std::uint32_t* count) override;
    std::uint32_t TraceSize(std::uint16_t* size) override;
    std::uint32_t TraceStatus(std::uint32_t* status, std::uint32_t* size) override;
    // The samples of the loaded trace file; count goes in and comes back as the number delivered.
    std::uint32_t TraceGetSamples(std::uint32_t index, std::uint16_t* count, std::uint8_t* samples) override;
    // "stack", "xadr" and "dm" (any case); the answer, at most ORV_TEXT_BUFFER_SIZE bytes, goes to results.
    std::uint32_t ExecuteCmd(const char* name, const char* param, char* results, std::uint16_t extraCount,
                             const std::uint8_t* extraParam) override;
    // A module variable is the parameter of the same name.
    std::uint32_t GetVar(const char* name, char* value) override;

private:
    struct Space {
        std::uint16_t id;
        std::uint32_t unitSize;
        // Written ranges by first address in units: whole units of data, sorted and disjoint.
        std::map<std::uint64_t, std::vector<std::uint8_t>> blocks;
    };
    struct Register {
        std::uint32_t number;
        std::uint32_t value;
    };

    std::uint32_t readRegister(std::uint32_t number, std::uint32_t* value);
    std::uint32_t writeRegister(std::uint32_t number, std::uint32_t value);
    Space* findSpace(std::uint16_t id);
    std::uint32_t unitSizeOf(std::uint16_t id) const;
    void simulateRun();
    void stopTrace();
    void resetCortexM();

    std::string memSpec_;
    std::string traceSpec_ = TraceDummy::DEFAULT_BASE_NAME;
    long pcIndex_ = -1;
    std::string processor_;
    bool running_ = false;
    bool dataMapOn_ = false;
    int countdown_ = -1;
    bool registersValid_ = false;
    std::vector<Register> registers_;
    std::vector<Space> spaces_;
    SoftBrk breakpoints_;
    std::unique_ptr<TraceDummy> trace_;
};
