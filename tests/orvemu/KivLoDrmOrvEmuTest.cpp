// The module-family debug-resource layer over emulators that keep or refuse breakpoints, and with
// software breakpoints over the emulator without hardware, run by the CPU layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KivLo/KivState.h"
#include "ProgramLogCapture.h"
#include "VoidrelModule.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "interfaces/IOrvEmu.h"
#include "modules/frame/OrvEmuBase.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "orvemu/KivLoDrmOrvEmu.h"

namespace {

// A CPU definition compiled from its text.
struct CpuDefinition {
    // Compile is expected to answer nullptr on success, so a non-null answer fails the test and
    // prints the definition. The scanner is given the member's characters rather than the
    // parameter's, because the member lives as long as the tree. text_ is declared before tree, so
    // it is also destroyed after it.
    explicit CpuDefinition(const std::string& text) : text_(text) {
        TxtScan scan;
        scan.Init(text_.c_str(), -1);
        EXPECT_EQ(tree.Compile(&scan), nullptr) << text_;
    }
    std::string text_;
    DefComp tree;
};

class Port : public OrvEmuTargetPort {
public:
    explicit Port(IOrvEmu* emulator) : emu(emulator) {}
    IOrvEmu* emulator() override { return emu; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return "ARM7TDMI"; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}
    // The same bit is answered whatever the attribute passed in. It is the 0x400 that turns up in
    // the attributes the tests expect, such as 0x4F3.
    std::uint32_t memoryByteOrder(std::uint32_t) override { return 0x400; }
    void reactivateComplexEvents() override { ++reactivations; }

    IOrvEmu* emu;
    int reactivations = 0;
};

// Hardware breakpoints kept as a set; chosen functions are implemented, BreakSet can fail once.
class BreakEmu : public OrvEmuBase {
public:
    // Support is told through the flag alone; the call itself succeeds for unknown names too. The
    // set starts empty, so a fresh rig offers no optional function until a test lists it.
    std::uint32_t KivIsImplemented(const char* function, std::uint8_t* flag) override {
        *flag = implemented.count(function) != 0 ? 1 : 0;
        return ORV_EMU_OK;
    }
    // The failure is used up by the call that reports it and stores none of the addresses, so the
    // following call succeeds. Tests rely on this to see a retry work.
    std::uint32_t BreakSet(std::uint8_t, std::uint16_t count, const std::uint32_t* addresses) override {
        if (failBreakSet) {
            failBreakSet = false;
            return ORV_EMU_LINK_FAILED;
        }
        breaks.insert(addresses, addresses + count);
        return ORV_EMU_OK;
    }
    // Unlike BreakClr below, this one refuses by itself when it is not listed. One attribute is
    // remembered, that of the last address, so a test should set a single breakpoint before
    // looking at it.
    std::uint32_t BreakSetAttr(std::uint8_t, std::uint16_t count, const std::uint32_t* addresses,
                               const std::uint32_t* attributes) override {
        if (implemented.count("BreakSetAttr") == 0)
            return ORV_EMU_NOT_IMPLEMENTED;
        for (std::uint16_t i = 0; i < count; ++i) {
            breaks.insert(addresses[i]);
            lastAttribute = attributes[i];
        }
        return ORV_EMU_OK;
    }
    // Removes the first address and ignores the count. An address that is not held gives an error,
    // which lets a test play an emulator that has lost a breakpoint.
    std::uint32_t BreakClr(std::uint8_t, std::uint16_t, const std::uint32_t* addresses) override {
        return breaks.erase(addresses[0]) != 0 ? ORV_EMU_OK : ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t BreakClear(std::uint8_t) override {
        breaks.clear();
        return ORV_EMU_OK;
    }
    std::uint32_t EventsClear() override { return ORV_EMU_OK; }
    // Keeps the latest command in place of the one before. The answer size and buffer are left
    // untouched.
    std::uint32_t KivEscape(std::uint16_t size, const std::uint8_t* command, std::uint16_t*,
                            std::uint8_t*) override {
        escape.assign(command, command + size);
        return ORV_EMU_OK;
    }

    std::set<std::string> implemented;
    std::set<std::uint32_t> breaks;
    std::vector<std::uint8_t> escape;
    std::uint32_t lastAttribute = 0;
    bool failBreakSet = false;
};

struct DrmRig {
    // The target is set in the body, when all members exist. Their order matters: port needs emu,
    // and drm, declared last, is destroyed first, while its port and emulator are still there.
    DrmRig() { drm.setTarget(&port); }
    ProgramLogCapture log;
    BreakEmu emu;
    Port port{&emu};
    KivLoDrmOrvEmu drm{"T.drm"};
};

TEST(KivLoDrmOrvEmuTest, UserBreakpointsComeBackAfterARunToEvenWhenTheFirstReArmFails) {
    DrmRig rig;
    EXPECT_EQ(rig.drm.setBreak(0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(rig.emu.breaks.empty()) << "nothing to re-arm after construction";
    ASSERT_EQ(rig.drm.setBreak(0, 1, 0x10, 1, 0), 0);
    ASSERT_EQ(rig.drm.setBreak(0, 1, 0x20, 1, 0), 0);
    EXPECT_EQ(rig.emu.breaks, (std::set<std::uint32_t>{0x10, 0x20}));

    // The temporary goes straight into the list, so the emulator hears of it at the next call,
    // which loads kind 1. CpuGoTill is not listed here, so that load has to take the place of 0x10
    // and 0x20.
    rig.drm.tempList->set(0x30, 1, nullptr);
    ASSERT_EQ(rig.drm.setBreak(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.emu.breaks, std::set<std::uint32_t>{0x30}) << "the temporaries replace the user's";

    // Code 6 reports a stop and re-arms the user's list. The first report uses up the prepared
    // failure, so the layer must stay armed; the second finds BreakSet working and brings back
    // both addresses.
    rig.emu.failBreakSet = true;
    rig.drm.control(6, 0, 0, 0, 0);
    // What the emulator holds after the failed load is left open; the test requires just that it
    // is not the full user set.
    EXPECT_NE(rig.emu.breaks, (std::set<std::uint32_t>{0x10, 0x20}));
    EXPECT_EQ(rig.drm.armed(), 1) << "still armed: the next stop tries again";
    EXPECT_EQ(rig.port.reactivations, 1);

    rig.drm.control(6, 0, 0, 0, 0);
    EXPECT_EQ(rig.emu.breaks, (std::set<std::uint32_t>{0x10, 0x20}));
    EXPECT_EQ(rig.drm.armed(), 0);
}

TEST(KivLoDrmOrvEmuTest, RunToWithGoTillLeavesTheEmulatorsBreakpoints) {
    DrmRig rig;
    // Listed after the layer got its target, so the layer must not settle the question in
    // setTarget.
    rig.emu.implemented = {"CpuGoTill"};
    ASSERT_EQ(rig.drm.setBreak(0, 1, 0x10, 1, 0), 0);
    rig.drm.tempList->set(0x30, 1, nullptr);
    EXPECT_EQ(rig.drm.setBreak(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(rig.emu.breaks, std::set<std::uint32_t>{0x10});
    EXPECT_EQ(rig.drm.control(6, 0, 0, 0, 0), 1);
    EXPECT_EQ(rig.emu.breaks, std::set<std::uint32_t>{0x10}) << "re-armed";
    std::uint32_t address = 0;
    EXPECT_EQ(rig.drm.tempList->findNext(&address), 0u) << "the temporaries are gone";
}

TEST(KivLoDrmOrvEmuTest, RunningChangesNeedRemovableBreakpoints) {
    DrmRig rig;
    // The last argument says that the target is running. Without BreakClr the add is refused with
    // 3; the same call passes once BreakClr is listed, so an earlier "no" must not be remembered.
    EXPECT_EQ(rig.drm.setBreak(0, 1, 0x10, 1, 1), 3);
    rig.emu.implemented = {"BreakClr"};
    EXPECT_EQ(rig.drm.setBreak(0, 1, 0x10, 1, 1), 0);
    rig.emu.breaks.clear(); // the emulator lost it: BreakClr answers 1
    EXPECT_EQ(rig.drm.setBreak(0, 2, 0x10, 0, 0), 0);
    EXPECT_EQ(rig.drm.userList->find(0x10), 0u) << "removed from the list all the same";
}

TEST(KivLoDrmOrvEmuTest, WithoutBreakClrOneBreakpointIsRemovedByLoadingTheOthersAnew) {
    DrmRig rig;
    ASSERT_EQ(rig.drm.setBreak(0, 1, 0x10, 1, 0), 0);
    ASSERT_EQ(rig.drm.setBreak(0, 1, 0x20, 1, 0), 0);
    EXPECT_EQ(rig.drm.setBreak(0, 2, 0x10, 0, 0), 0);
    EXPECT_EQ(rig.emu.breaks, std::set<std::uint32_t>{0x20});
    EXPECT_EQ(rig.drm.userList->find(0x10), 0u);
    EXPECT_EQ(rig.drm.armed(), 0);
    // 0x30 was never set, yet removing it still reloads the remaining list, and that reload meets
    // the prepared failure.
    rig.emu.failBreakSet = true;
    EXPECT_NE(rig.drm.setBreak(0, 2, 0x30, 0, 0), 0) << "a failed reload is reported";
    EXPECT_EQ(rig.drm.armed(), 1) << "and tried again at the next stop";
}

TEST(KivLoDrmOrvEmuTest, AttributesFollowTheCapabilityProbe) {
    DrmRig rig;
    rig.emu.implemented = {"BreakSetAttr"};
    ASSERT_EQ(rig.drm.setBreak(0, 1, 0x10, 0xC00000FF, 0), 0);
    EXPECT_EQ(rig.drm.controlExt(9, 0, 0, 0, 0, 0), 0x4D);
    // 0x4D keeps bits 2 and 3; the little-endian memory gives 0x400.
    EXPECT_EQ(rig.emu.lastAttribute, 0xC00004FFu);
    EXPECT_EQ(rig.drm.controlExt(9, 1, 0, 0, 0, 0), static_cast<std::int32_t>(0xC0000001));
    rig.drm.controlExt(9, 2, 0x42, 0, 0, 0);
    EXPECT_EQ(rig.drm.controlExt(9, 1, 0, 0, 0, 0), 0x42);

    DrmRig plain;
    // Without BreakSetAttr the probe gives 1, which has neither bit 2 nor bit 3: 0xFF loses 0x0C
    // and becomes 0xF3, and the byte order makes it 0x4F3.
    ASSERT_EQ(plain.drm.setBreak(0, 1, 0x10, 0xFF, 0), 0);
    EXPECT_EQ(plain.drm.controlExt(9, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(plain.drm.userList->find(0x10), 0x4F3u) << "bits 2 and 3 masked, byte order set";
}

TEST(KivLoDrmOrvEmuTest, ComplexEventsGoOutAsOneEscape) {
    DrmRig rig;
    rig.drm.setSignal("break", 0x10 | 0x1); // carout, dwr
    rig.drm.setSignal("carin", 0x1);        // pc
    rig.drm.setSignal("car", 0x12345);
    ASSERT_EQ(rig.drm.setBreak(4, 0, 0, 0, 0), 0);
    // After the two leading bytes come mask and address, low byte first: 0x0103 as 03 01, and
    // 0x12345, cut to 16 bits, as 45 23.
    EXPECT_EQ(rig.emu.escape, (std::vector<std::uint8_t>{0x09, 0x01, 0x03, 0x01, 0x45, 0x23}));
    EXPECT_TRUE(rig.log.contains("mask=0x0103 addr=2345"));
    ASSERT_EQ(rig.drm.clearBreaks(4, 0), 0);
    EXPECT_EQ(rig.emu.escape, (std::vector<std::uint8_t>{0x09, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(rig.drm.getSignal("car"), 0u);
    EXPECT_EQ(rig.drm.setBreak(5, 0, 0, 0, 0), -1) << "not a kind of this family";
}

TEST(KivLoDrmOrvEmuTest, WithoutATargetNothingIsReportedDone) {
    KivLoDrmOrvEmu drm("T.drm");
    EXPECT_EQ(drm.setBreak(0, 1, 0x10, 1, 0), -1);
    EXPECT_EQ(drm.clearBreaks(0, 0), -1);
    EXPECT_EQ(drm.control(5, 0, 0, 0, 0), -1);
    EXPECT_EQ(drm.control(8, 0x10, 0, 0, 0), 0) << "no breakpoint known there";
    // The refused add must leave no entry behind either.
    EXPECT_EQ(drm.userList->find(0x10), 0u);
}

TEST(KivLoDrmOrvEmuTest, SoftwareBreakpointsLandInMemoryForTheRunOnly) {
    VoidrelModule voidrel;
    IOrvEmu* emu = voidrel.emu;
    ASSERT_NE(emu, nullptr) << voidrel.error;
    ASSERT_EQ(emu->KivInit(nullptr), ORV_EMU_OK);
    {
        // The inner block destroys the layers and the port before the module that owns the
        // emulator goes away.
        ProgramLogCapture log;
        KivState state("T.state");
        installTargetDependencies(state);
        Port port(emu);
        KivLoDrmOrvEmu drm("T.cpu.drm.layer");
        drm.setTarget(&port);
        EXPECT_FALSE(drm.installSoftBrk(emu, CpuDefinition("Memory { Name = Code; }\n").tree));
        EXPECT_EQ(drm.isSupported(KivLoDrm::BreaksStayAtStart), 1)
            << "hardware breakpoints without the record";
        // A Thumb breakpoint instruction, stored lowest byte first.
        ASSERT_TRUE(drm.installSoftBrk(
            emu, CpuDefinition("Breakpoints { Memory = 0; Length = 2; OpCode = 0xBE00; }\n").tree));
        EXPECT_EQ(drm.isSupported(KivLoDrm::BreaksStayAtStart), 0);
        KivLoCpuOrvEmu cpu(port, "T.cpu");
        // Both gates must be connected before go: the CPU layer reaches the breakpoints through
        // the second one, to plant them at the start and take them out at the stop.
        cpu.stateGate().connect(&state);
        cpu.drmGate().connect(&drm);
        cpu.setRegisterIds(15, 13, false);

        // Both bytes differ from the breakpoint's 00 BE, so a half-planted or half-restored
        // instruction would show. The reads go directly to the emulator and see what is really in
        // memory.
        const std::array<std::uint8_t, 2> original = {0x55, 0x66};
        ASSERT_EQ(emu->MemWrite(0, 1, 0x100, 2, original.data()), ORV_EMU_OK);
        ASSERT_EQ(drm.setBreak(0, 1, 0x100, 1, 0), 0);
        std::array<std::uint8_t, 2> bytes = {};
        ASSERT_EQ(emu->MemRead(0, 1, 0x100, 2, bytes.data()), ORV_EMU_OK);
        EXPECT_EQ(bytes, original) << "not planted before the run";

        ASSERT_EQ(cpu.go(0), 1);
        ASSERT_EQ(emu->MemRead(0, 1, 0x100, 2, bytes.data()), ORV_EMU_OK);
        EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{0x00, 0xBE})) << "planted while running";
        ASSERT_EQ(cpu.stop(), 1);
        ASSERT_EQ(emu->MemRead(0, 1, 0x100, 2, bytes.data()), ORV_EMU_OK);
        EXPECT_EQ(bytes, original) << "the original bytes are back after the stop";
        // Restoring the bytes does not forget the breakpoint: the address is still known, where
        // the layer without a target answered 0.
        EXPECT_EQ(drm.control(8, 0x100, 0, 0, 0), 1);
    }
}

} // namespace
