/*
 * Stands in for the three layers that breakpoint and run-control commands talk to, so a test can
 * script the answers and then inspect what was asked. Breakpoint requests are logged before they
 * are refused or carried out, so a refused request still shows in the log while the list stays
 * unchanged. The CPU layer logs each run but leaves its status alone; a test that needs a running
 * target sets that itself. Results are preset through public fields, which have to be filled in
 * before the command under test runs.
 */
#pragma once
// Layers for the code window's breakpoint and run-control commands: a debug-resource layer that keeps
// its breakpoints in its lists and refuses when told to, a CPU layer that records runs and program
// counter changes, and an emulator that asks for refusals to be shown or not.

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "KivCode/KivCodeBreakpoints.h"
#include "KivDataSrc/CpuAddress.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivLoCpu.h"
#include "modules/frame/OrvEmuBase.h"

class ScriptedDrm : public KivLoDrm {
public:
    // One logged request. The defaulted comparison covers all five fields, so a test can compare
    // the whole log with an expected list, order included.
    struct Call {
        std::int32_t kind, op;
        std::uint32_t address, attribute;
        std::int32_t running;
        bool operator==(const Call&) const = default;
    };
    // The base's list pointers lead to this object's own members, so what code reads through the
    // layer and what a test reads from the fields is the same data.
    ScriptedDrm() : KivLoDrm("Brk.drm") {
        userList = &breaks;
        tempList = &goTill;
    }
    // Shuts down here because the lists and overrides still exist; once this destructor ends,
    // virtual calls no longer reach them.
    ~ScriptedDrm() override { shutdown(); }

    std::int32_t setBreak(std::int32_t kind, std::int32_t op, std::uint32_t address, std::uint32_t attribute,
                          std::int32_t running) override {
        calls.push_back({kind, op, address, attribute, running});
        // Only user breakpoints can be refused. With refuse = {1} and refusals = 2, the first two
        // sets return 3 and the third is carried out; a negative count never runs down.
        if (kind == UserBreaks && refuse.count(op) != 0 && refusals != 0) {
            if (refusals > 0)
                --refusals;
            return 3;
        }
        if (kind == UserBreaks && op == 1)
            breaks.set(address, attribute, nullptr);
        // Attribute 0 marks the address as having no breakpoint, so clearing goes through the same
        // call as setting.
        if (kind == UserBreaks && op == 2)
            breaks.set(address, 0, nullptr);
        // Address 0 means the first entry of the temporary list. Its attribute is noted at this
        // moment, so a test can still check it if the list changes afterwards.
        if (kind == TemporaryBreaks)
            loadedGoTill = goTill.find(address == 0 ? firstGoTill() : address);
        return 0;
    }
    std::int32_t clearBreaks(std::int32_t kind, std::int32_t running) override {
        // The op -1 tells a clear-all apart from the single sets and clears in the same log.
        calls.push_back({kind, -1, 0, 0, running});
        if (refuseClearAll)
            return 3;
        breaks.clear();
        return 0;
    }
    std::int32_t controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t a2, std::uintptr_t,
                            std::uintptr_t, std::uintptr_t) override {
        // Only code 9 is answered: selector 0 gives the capability, 1 reads the service word, and
        // anything else stores a2 as the new word.
        if (code != 9)
            return 0;
        if (a1 == 0)
            return capability;
        // The default word has bit 31 set and so comes back negative; its bits are what count, not
        // its sign.
        if (a1 == 1)
            return static_cast<std::int32_t>(word);
        word = static_cast<std::uint32_t>(a2);
        ++wordWrites;
        return 0;
    }
    std::uint32_t firstGoTill() {
        std::uint32_t address = 0;
        goTill.findNext(&address);
        return address;
    }

    KivBreakList breaks;
    KivBreakList goTill;
    std::vector<Call> calls;
    // The user-breakpoint operations (1 set, 2 clear) refused, and how many more times (-1 always).
    std::set<std::int32_t> refuse;
    int refusals = -1;
    bool refuseClearAll = false;
    std::int32_t capability = 1;
    std::uint32_t word = 0xC0000001;
    int wordWrites = 0;
    std::uint32_t loadedGoTill = 0;
};

class RecordingCpu : public KivLoCpu {
public:
    RecordingCpu() : KivLoCpu("Brk.cpu") {}
    ~RecordingCpu() override { shutdown(); }

    std::int32_t control(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::int32_t reset() override { return 1; }
    // Returns the preset result without changing the status, so several runs can be logged in a
    // row.
    std::int32_t go(std::uint32_t mode) override {
        runs.push_back(mode);
        return goResult;
    }
    std::int32_t stop() override { return 1; }
    std::int32_t step() override { return 1; }
    std::int32_t emulatorStep() override { return 1; }
    std::int32_t lineStep() override { return 1; }
    bool getRegister(std::uint32_t, std::uint32_t&) override { return false; }
    bool setRegister(std::uint32_t, std::uint32_t) override { return false; }
    bool getPc(CpuAddress& address) override {
        address = pc;
        return true;
    }
    bool getPcLinear(std::uint32_t& address) override {
        address = pc.value;
        return true;
    }
    bool setPc(const CpuAddress& address) override {
        pc = address;
        return true;
    }
    bool getSp(std::uint32_t&) override { return false; }
    bool setSp(std::uint32_t) override { return false; }
    std::uint32_t getStateAge() override { return 0; }
    // The power bit stays set in both cases, so a stopped target is still a powered one.
    void setRunning(bool on) { setStatus(on ? STATUS_POWER | STATUS_RUNNING : STATUS_POWER); }

    std::vector<std::uint32_t> runs;
    std::int32_t goResult = 1;
    CpuAddress pc{0, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
};

// KivSetCallback(-1, 0) answers as told; the error text is the one given.
class RefusalEmu : public OrvEmuBase {
public:
    std::uint32_t KivSetCallback(std::uint32_t callback, void* pInterface) override {
        // Reflects the latest call only: a later call with other arguments sets it back to false.
        asked = callback == 0xFFFFFFFFu && pInterface == nullptr;
        return callbackAnswer;
    }
    std::uint32_t KivGetError(char* errStr) override {
        // The "%s" keeps percent signs in the text literal, and longer texts are cut to the buffer
        // size, terminator included.
        std::snprintf(errStr, ORV_EMU_ERROR_TEXT_SIZE, "%s", error.c_str());
        return ORV_EMU_OK;
    }
    std::uint32_t callbackAnswer = 1;
    std::string error;
    bool asked = false;
};
