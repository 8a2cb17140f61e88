// An emulator module over the Thumb core: loads, register and memory access, breakpoints, a run to a
// breakpoint or to run-to addresses, and single steps, each done at once, so the CPU has stopped when
// the call returns. A run that meets no breakpoint stops after a fixed number of instructions, as a
// user would stop a program that loops. An instruction the core does not know ends a run or refuses a
// step, with the error text "Unknown instruction at 0x...".

#include "ThumbStep/ThumbCore.h"

#include "core/OrvCom.h"
#include "modules/frame/OrvAPIBase.h"
#include "modules/frame/OrvEmuBase.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

namespace {

constexpr const char* IMPLEMENTED[] = {"KivInit",   "KivVersion",    "KivLogo",       "CpuStatus",
                                       "CpuGo",     "CpuStop",       "CpuReset",      "CpuStep",
                                       "CpuGoTill", "CpuRegListGet", "CpuRegListSet", "MemRead",
                                       "MemWrite",  "BreakSet",      "BreakClear"};
// Instructions a run executes before it stops by itself.
constexpr long RUN_LIMIT = 1000000;

class ThumbStepEmu final : public OrvEmuBase {
public:
    ThumbStepEmu() {
        setName("ThumbStep");
        setVersion(100);
        core_.reset();
    }

    std::uint32_t KivInit(void*) override { return ORV_EMU_OK; }
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override {
        const bool found = std::any_of(std::begin(IMPLEMENTED), std::end(IMPLEMENTED),
                                       [&](const char* name) { return fun && ::strcasecmp(fun, name) == 0; });
        if (flag)
            *flag = found ? 1 : 0;
        return ORV_EMU_OK;
    }
    std::uint32_t KivVersion(std::uint16_t* version) override {
        if (version)
            *version = 100;
        return ORV_EMU_OK;
    }
    std::uint32_t KivLogo(char* logo) override {
        if (logo)
            copyBoundedText(logo, ORV_TEXT_BUFFER_SIZE, "ThumbStep");
        return ORV_EMU_OK;
    }
    std::uint32_t CpuStatus(std::uint8_t* status) override {
        if (status)
            *status = 0x01;
        return ORV_EMU_OK;
    }
    std::uint32_t CpuReset() override {
        core_.reset();
        return ORV_EMU_OK;
    }
    std::uint32_t CpuGo() override { return run({}); }
    std::uint32_t CpuGoTill(std::uint8_t count, const std::uint32_t* addresses) override {
        if (count != 0 && addresses == nullptr)
            return ORV_EMU_BAD_ARGUMENT;
        return run(std::set<std::uint32_t>(addresses, addresses + count));
    }
    std::uint32_t CpuStop() override { return ORV_EMU_OK; }
    // An event unit that takes any setup and never fires, as the emulator without hardware has: the Cortex
    // configuration brings its events description, and a run first puts the setup in.
    std::uint32_t EventsClear() override { return ORV_EMU_OK; }
    std::uint32_t EventsEnable() override { return ORV_EMU_OK; }
    std::uint32_t EventsDisable() override { return ORV_EMU_OK; }
    std::uint32_t EventsConnect(std::uint16_t, std::uint16_t) override { return ORV_EMU_OK; }
    std::uint32_t EventsSetValue(std::uint16_t, std::uint32_t) override { return ORV_EMU_OK; }
    std::uint32_t CpuStep() override { return core_.step() ? ORV_EMU_OK : unknownInstruction(); }
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* indexes,
                                std::uint32_t* values) override {
        if (count != 0 && (indexes == nullptr || values == nullptr))
            return ORV_EMU_BAD_ARGUMENT;
        for (std::uint8_t i = 0; i < count; ++i) {
            if (indexes[i] >= ThumbCore::REGISTER_COUNT)
                return ORV_EMU_BAD_ARGUMENT;
            values[i] = core_.reg(indexes[i]);
        }
        return ORV_EMU_OK;
    }
    std::uint32_t CpuRegListSet(std::uint8_t count, const std::uint32_t* indexes,
                                const std::uint32_t* values) override {
        if (count != 0 && (indexes == nullptr || values == nullptr))
            return ORV_EMU_BAD_ARGUMENT;
        for (std::uint8_t i = 0; i < count; ++i)
            if (!core_.setReg(indexes[i], values[i]))
                return ORV_EMU_BAD_ARGUMENT;
        return ORV_EMU_OK;
    }
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t address, std::uint32_t length,
                          std::uint8_t* buffer) override {
        if (length != 0 && buffer == nullptr)
            return ORV_EMU_BAD_ARGUMENT;
        for (std::uint32_t i = 0; i < length; ++i)
            buffer[i] = core_.readByte(address + i);
        return ORV_EMU_OK;
    }
    std::uint32_t MemWrite(std::uint16_t, std::uint8_t, std::uint32_t address, std::uint32_t length,
                           const std::uint8_t* buffer) override {
        if (length != 0 && buffer == nullptr)
            return ORV_EMU_BAD_ARGUMENT;
        for (std::uint32_t i = 0; i < length; ++i)
            core_.writeByte(address + i, buffer[i]);
        return ORV_EMU_OK;
    }
    std::uint32_t BreakSet(std::uint8_t, std::uint16_t count, const std::uint32_t* addresses) override {
        if (count != 0 && addresses == nullptr)
            return ORV_EMU_BAD_ARGUMENT;
        breakpoints_.insert(addresses, addresses + count);
        return ORV_EMU_OK;
    }
    std::uint32_t BreakClear(std::uint8_t) override {
        breakpoints_.clear();
        return ORV_EMU_OK;
    }

private:
    // The instruction at the PC always executes, so a run can leave the breakpoint it stands on.
    std::uint32_t run(const std::set<std::uint32_t>& till) {
        for (long executed = 0; executed < RUN_LIMIT; ++executed) {
            if (!core_.step())
                return unknownInstruction();
            const std::uint32_t pc = core_.reg(ThumbCore::PC);
            if (till.count(pc) != 0 || breakpoints_.count(pc) != 0)
                break;
        }
        return ORV_EMU_OK;
    }
    std::uint32_t unknownInstruction() {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown instruction at 0x%08X", core_.reg(ThumbCore::PC));
        setLastError(text);
        return ORV_EMU_REFUSED;
    }

    ThumbCore core_;
    std::set<std::uint32_t> breakpoints_;
};

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<ThumbStepEmu, IOrvEmu>(record, IORV_EMU_NAME, "ThumbStep");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
