// The module-family CPU layer over the emulator without hardware, created through the broker, and over
// small emulators that fail on purpose.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core/NamedObjectFolder.h"
#include "BankedTarget.h"
#include "CpuLayerParts.h"
#include "KivDataSrc/CpuAddress.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivState.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "VoidrelModule.h"
#include "core/OrvMultiApp.h"
#include "interfaces/IOrvEmu.h"
#include "modules/frame/OrvEmuBase.h"
#include "orvemu/BankManager.h"
#include "orvemu/KivLoCpuOrvEmu.h"

namespace {

using namespace std::chrono_literals;

// The fixture sets the emulator's PcIndex parameter to 0x0000000f, which is this same 15, so the
// layer and the emulator agree on which register holds the PC. Change both together.
constexpr std::uint32_t pcId = 15;
constexpr std::uint32_t spId = 13;

// The port through which the layer reaches its emulator. The emulator pointer may be null, which
// some tests use for an unconnected target, and banks stays null until a test assigns it.
class Target : public OrvEmuTargetPort {
public:
    explicit Target(IOrvEmu* emulator, std::string cpu = "ARM7TDMI") : emu(emulator), cpu_(std::move(cpu)) {}
    IOrvEmu* emulator() override { return emu; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return cpu_; }
    BankManager* bankManager() override { return banks; }
    void systemLog(std::string_view text) override {
        // With status polling started, lines can come from the polling thread while the test
        // thread takes them, so both sides lock.
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
    }
    std::vector<std::string> takeLines() {
        std::lock_guard lock(mutex);
        // Moving the vector out leaves it empty, so each call returns just the lines logged since
        // the previous one.
        return std::move(lines);
    }

    IOrvEmu* emu;
    BankManager* banks = nullptr;
    std::mutex mutex;
    std::vector<std::string> lines;

private:
    std::string cpu_;
};

// The window refreshes among the GUI requests.
std::vector<RecordingGuiRequests::Request> refreshes(RecordingGuiRequests& gui) {
    std::vector<RecordingGuiRequests::Request> found;
    // Taking consumes the record, so requests with other codes are dropped here and cannot be
    // checked afterwards.
    for (const auto& request : gui.take())
        if (request.code == 10)
            found.push_back(request);
    return found;
}

// A layer with its run state, GUI manager stand-in and debug-resource layer, on the given emulator.
struct Rig {
    explicit Rig(IOrvEmu* emu, std::string cpu = "ARM7TDMI") : target(emu, std::move(cpu)) {
        // Sets up which states advance along with others; the go test relies on it when it expects
        // PC_STATE to advance with CPU_STATE.
        installTargetDependencies(state);
        cpu_.stateGate().connect(&state);
        cpu_.drmGate().connect(&drm);
        cpu_.setRegisterIds(pcId, spId, false);
    }
    // Declared first so that it captures from before the layer is built until after it is
    // destroyed.
    ProgramLogCapture log;
    RecordingGuiRequests gui;
    KivState state{"T.state"};
    Target target;
    RecordingDrm drm;
    // Declared last, so it is destroyed first, while the target, state and debug-resource objects
    // connected to it still exist.
    KivLoCpuOrvEmu cpu_{target, "T.cpu"};
};

class VoidrelCpuTest : public ::testing::Test {
protected:
    // A fatal assertion in here makes gtest skip the test body, so the tests can use emu_ without
    // a null check.
    void SetUp() override {
        ASSERT_NE(voidrel_.emu, nullptr) << voidrel_.error;
        // A run stops at the next breakpoint after ten status polls, with the PC on it.
        ASSERT_EQ(voidrel_.module->ParamSet("PcIndex", "0x0000000f"), 1);
        emu_ = voidrel_.emu;
        ASSERT_EQ(emu_->KivInit(nullptr), ORV_EMU_OK);
    }

    VoidrelModule voidrel_;
    // Borrowed from voidrel_. A test's Rig is local to the test body and so is gone before the
    // fixture releases the module.
    IOrvEmu* emu_ = nullptr;
};

TEST_F(VoidrelCpuTest, AGoIsSeenRunningAndTheStopAtTheBreakpointAdvancesTheAges) {
    Rig rig(emu_);
    KivLoCpuOrvEmu& cpu = rig.cpu_;
    const std::uint32_t breakpoint = 0x100;
    ASSERT_EQ(emu_->BreakSet(0, 1, &breakpoint), ORV_EMU_OK);
    // Starts away from the breakpoint, so that reading 0x100 at the end proves the run moved the
    // PC from 0x40.
    ASSERT_TRUE(cpu.setPc(CpuAddress{0x40, CPU_ADDR_LINEAR, CPU_SPACE_CODE}));
    ASSERT_TRUE(cpu.startStatusPolling());
    ASSERT_TRUE(eventually([&] { return cpu.control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) == 1; }));
    // Drops what the start of polling recorded, so the counts and codes checked below belong to
    // this one run.
    rig.gui.take();
    rig.drm.takeCodes();
    const std::uint32_t ageBefore = rig.state.getAge(KivState::CPU_STATE);

    // The checks up to the wait must finish while the CPU still runs, which is at most about ten
    // polls of 50 ms, or half a second.
    ASSERT_EQ(cpu.go(0), 1);
    EXPECT_TRUE(cpu.isRunning()) << "seen running";
    std::uint32_t pc = 0;
    EXPECT_FALSE(cpu.getPcLinear(pc)) << "no register access while running";
    EXPECT_EQ(refreshes(rig.gui).size(), 1u) << "go refreshes the windows once";
    const std::uint32_t runningAge = rig.state.getAge(KivState::CPU_STATE);
    EXPECT_GT(runningAge, ageBefore);

    // Ten polls at the running cap of 50 ms, with room for a loaded machine.
    ASSERT_TRUE(eventually([&] { return !cpu.isRunning(); }));
    EXPECT_GT(rig.state.getAge(KivState::CPU_STATE), runningAge);
    EXPECT_GT(rig.state.getAge(KivState::PC_STATE), runningAge) << "dependants advance with the CPU state";
    ASSERT_TRUE(cpu.getPcLinear(pc));
    EXPECT_EQ(pc, breakpoint);
    // Gives a surplus refresh time to arrive; without the pause, a second one for the same stop
    // could go unnoticed.
    std::this_thread::sleep_for(150ms);
    const auto requests = refreshes(rig.gui);
    ASSERT_EQ(requests.size(), 1u) << "one refresh for the stop";
    EXPECT_EQ(requests[0], (RecordingGuiRequests::Request{10, "*", 0}));
    // Codes 8 and 5 come from the go and 6 from the stop that the polling noticed.
    EXPECT_EQ(rig.drm.takeCodes(), (std::vector<std::int32_t>{8, 5, 6})) << "before run, after stop";
    // Many polls read the status during this test, yet an unchanged good result adds no further
    // line.
    EXPECT_EQ(rig.target.takeLines(), std::vector<std::string>{"T: CPU status OK"}) << "logged once";
    EXPECT_EQ(cpu.control(KivLoCpu::RUN_TIME, 0, 0, 0, 0) >= 0, true);
}

// No polling is started here and pollStatus is not called, so the running state and ages seen
// after each command must come from the command itself.
TEST_F(VoidrelCpuTest, StepStopAndReset) {
    Rig rig(emu_);
    KivLoCpuOrvEmu& cpu = rig.cpu_;
    const std::uint32_t ageBefore = rig.state.getAge(KivState::CPU_STATE);
    EXPECT_EQ(cpu.step(), 1);
    EXPECT_FALSE(cpu.isRunning());
    EXPECT_GT(rig.state.getAge(KivState::CPU_STATE), ageBefore) << "the step was seen";

    // Without breakpoints the run goes on until stopped.
    ASSERT_EQ(cpu.go(0), 1);
    EXPECT_TRUE(cpu.isRunning());
    EXPECT_EQ(cpu.stop(), 1);
    EXPECT_FALSE(cpu.isRunning());
    // The count has to return to zero after an accepted stop as well as after a refused one.
    EXPECT_EQ(cpu.stopsInProgress(), 0);
    EXPECT_EQ(cpu.stop(), 0) << "the emulator refuses to stop a stopped CPU";
    EXPECT_EQ(cpu.stopsInProgress(), 0) << "a refused stop leaves the count as it was";

    // Writes a non-zero value first, so that the zero after the reset cannot be a leftover from
    // the start.
    ASSERT_TRUE(cpu.setRegister(spId, 0x2000));
    std::uint32_t sp = 0;
    ASSERT_TRUE(cpu.getSp(sp));
    EXPECT_EQ(sp, 0x2000u);
    EXPECT_EQ(cpu.reset(), 1);
    ASSERT_TRUE(cpu.getSp(sp));
    EXPECT_EQ(sp, 0u) << "the reset cleared the emulator's registers and the cache";
}

TEST_F(VoidrelCpuTest, FeaturesAndControlCodes) {
    Rig rig(emu_);
    KivLoCpuOrvEmu& cpu = rig.cpu_;
    for (std::int32_t feature = 0; feature <= 22; ++feature) {
        // Of the 23 features asked for, seven are supported with this CPU name: 0 to 2, 11 and 17
        // to 19.
        const bool yes = feature <= 2 || feature == 11 || (feature >= 17 && feature <= 19);
        EXPECT_EQ(cpu.isSupported(feature), yes ? 1 : 0) << feature;
    }
    EXPECT_EQ(cpu.control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0), 0) << "before polling starts";
    // One poll made directly on the test thread, enough to make the status known without starting
    // the polling thread.
    EXPECT_EQ(cpu.pollStatus(), 1);
    // The rows run in order and depend on it: setting the clock frequency to 16000 answers 0, and
    // the later query must return that 16000. Code 3 stands for a code that simply answers 0.
    struct Case {
        std::int32_t code;
        std::uint32_t value;
        std::int32_t result;
    } cases[] = {
        {KivLoCpu::GET_CLOCK_SOURCE, 0, -1}, // Voidrel has no clock choice
        {KivLoCpu::GET_POWER_SOURCE, 0, -1},
        {KivLoCpu::SET_CLOCK_SOURCE, 1, 0},
        {KivLoCpu::CPU_POWER, 0, 1},
        {KivLoCpu::RESET_INDICATION, 0, 0},
        {KivLoCpu::SET_CLOCK_FREQUENCY, 16000, 0},
        {KivLoCpu::GET_CLOCK_FREQUENCY, 0, 16000},
        {KivLoCpu::VIO_PENDING, 0, 0},
        {3, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpu.control(c.code, c.value, 0, 0, 0), c.result) << c.code;

    // Uses the same emulator and differs only in the CPU name, so access while running is decided
    // by the name the target reports.
    Target tricore(emu_, "Tricore");
    KivLoCpuOrvEmu access(tricore, "T2.cpu");
    EXPECT_EQ(access.isSupported(KivLoCpu::FEATURE_ACCESS_WHILE_RUNNING), 1);
    EXPECT_EQ(access.autoRefresh().query(AutoRefreshCpu::queryRealTimeAccess), 1);
    EXPECT_EQ(cpu.autoRefresh().query(AutoRefreshCpu::queryRealTimeAccess), 0);

    // With no emulator, commands answer 0, the source codes answer -1 and register reads fail, all
    // without touching the null pointer.
    Target unconnected(nullptr);
    KivLoCpuOrvEmu idle(unconnected, "T3.cpu");
    EXPECT_EQ(idle.go(0), 0);
    EXPECT_EQ(idle.stop(), 0);
    EXPECT_EQ(idle.step(), 0);
    EXPECT_EQ(idle.control(KivLoCpu::GET_CLOCK_SOURCE, 0, 0, 0, 0), -1);
    EXPECT_EQ(idle.control(KivLoCpu::SET_POWER_SOURCE, 0, 0, 0, 0), -1);
    std::uint32_t value = 0;
    EXPECT_FALSE(idle.getRegister(pcId, value));
}

TEST_F(VoidrelCpuTest, AutoRefreshSeesAHeldCpuAsRunning) {
    Rig rig(emu_);
    AutoRefreshCpu& adapter = rig.cpu_.autoRefresh();
    // Makes the stopped status known first, so that the running answers below come from the hold
    // or the go.
    rig.cpu_.pollStatus();
    EXPECT_FALSE(adapter.isRunning());
    // The hold does not start the CPU: releasing it with 0 shows the stopped state again at once.
    adapter.holdStatus(1);
    EXPECT_TRUE(adapter.isRunning()) << "a hold counts as running";
    adapter.holdStatus(0);
    EXPECT_FALSE(adapter.isRunning());
    adapter.go(0);
    EXPECT_TRUE(adapter.isRunning());
    adapter.stop();
    EXPECT_FALSE(adapter.isRunning());
}

TEST_F(VoidrelCpuTest, StoppingThePollingWaitsForTheThreadToSleep) {
    Rig rig(emu_);
    ASSERT_TRUE(rig.cpu_.startStatusPolling());
    EXPECT_TRUE(rig.cpu_.isStatusPolling());
    ASSERT_TRUE(rig.cpu_.stopStatusPolling(0));
    // Checked without waiting, because stopStatusPolling must not return before the thread has
    // logged that it sleeps.
    EXPECT_TRUE(rig.log.contains("Thread - START SLEEPING")) << "acknowledged before the call returns";
    EXPECT_FALSE(rig.cpu_.isStatusPolling());
    ASSERT_TRUE(rig.cpu_.startStatusPolling());
    // This line is expected as soon as the start returns, while the wakeup is awaited because the
    // thread reports it in its own time.
    EXPECT_TRUE(rig.log.contains("Resuming thread execution"));
    EXPECT_TRUE(eventually([&] { return rig.log.contains("Thread - WAKEUP"); }));
}

// After a pause of the polling (a configuration phase, a reconnection) the first poll that finds the
// target answering makes every window read again, though the target's status did not change: what they
// read during the pause was refused.
TEST_F(VoidrelCpuTest, ThePollAfterAPauseHasTheWindowsReadAgain) {
    Rig rig(emu_);
    KivLoCpuOrvEmu& cpu = rig.cpu_;
    ASSERT_TRUE(cpu.startStatusPolling());
    ASSERT_TRUE(eventually([&] { return cpu.control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) == 1; }));
    // Lets the effects of the first polls settle, so that they are not mistaken for those of the
    // poll after the pause.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(cpu.stopStatusPolling(0));
    rig.gui.take();
    // Taken while polling is paused, so any later rise is due to the resumed polling.
    const std::uint32_t paused = rig.state.getAge(KivState::MEMORY_STATE | KivState::SFR_STATE);
    ASSERT_TRUE(cpu.startStatusPolling());
    ASSERT_TRUE(
        eventually([&] { return rig.state.getAge(KivState::MEMORY_STATE | KivState::SFR_STATE) > paused; }));
    ASSERT_TRUE(eventually([&] { return !refreshes(rig.gui).empty(); })) << "the windows are told";
    // Once: further polls of the unchanged target change nothing.
    const std::uint32_t after = rig.state.getAge(0xFFFFFFFFu);
    // Longer than 500 ms, the largest interval setPollTiming accepts, so further polls fall within
    // the wait.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(rig.state.getAge(0xFFFFFFFFu), after);
    ASSERT_TRUE(cpu.stopStatusPolling(0));
}

TEST_F(VoidrelCpuTest, CommandsOfAnotherInstanceRunAndStopTheCpu) {
    useOwnNamedObjectFolder();
    OrvMultiApp own(1);
    // Plays the other instance within the same process; the layer itself works with own through
    // the global pointer.
    OrvMultiApp other(1);
    ASSERT_TRUE(own.hasBlock());
    own.SetLogEnabled(true);
    orvMultiApp = &own;
    {
        Rig rig(emu_);
        // The test thread waits inside SendCommand, so polling must already be running for the
        // layer to act on the commands meanwhile.
        ASSERT_TRUE(rig.cpu_.startStatusPolling());
        EXPECT_TRUE(other.SendCommand(0, -8, OrvMultiApp::CommandRun, 2000));
        EXPECT_TRUE(rig.cpu_.isRunning());
        EXPECT_TRUE(other.SendCommand(0, -8, OrvMultiApp::CommandStop, 2000));
        EXPECT_FALSE(rig.cpu_.isRunning());
        EXPECT_TRUE(other.SendCommand(0, -8, OrvMultiApp::CommandBreak, 2000))
            << "acknowledged while stopped";
        // Polling ends before the lines are taken, so the list is complete and no longer changes.
        rig.cpu_.stopStatusPolling(0);
        // Keeps the command lines, which begin with M, and leaves out others such as the status
        // line beginning with T.
        std::vector<std::string> commandLines;
        for (const std::string& line : rig.target.takeLines())
            if (line.rfind("M", 0) == 0)
                commandLines.push_back(line);
        EXPECT_EQ(commandLines,
                  (std::vector<std::string>{"MGO received", "MGO finished", "MSTOP received",
                                            "MSTOP finished", "MBREAK received", "MBREAK finished"}));
    }
    // own is local to this test, so the global pointer must not outlive it. The inner block has
    // already destroyed the layer by now.
    orvMultiApp = nullptr;
}

TEST(KivLoCpuOrvEmuTest, PollTimingIsClamped) {
    Target target(nullptr);
    KivLoCpuOrvEmu cpu(target, "T.cpu");
    // A maximum of 700 is cut to 500 and -3 is raised to 1, while 0 is kept. A step of -1 becomes
    // 20, and a step above the maximum is lowered to it: 10 becomes 1, and 5 becomes 0.
    struct Case {
        std::int32_t maximum, step, wantMaximum, wantStep;
    } cases[] = {{0, 5, 0, 0}, {700, -1, 500, 20}, {-3, 10, 1, 1}, {300, 40, 300, 40}};
    for (const Case& c : cases) {
        cpu.setPollTiming(c.maximum, c.step);
        EXPECT_EQ(cpu.maximumInterval(), c.wantMaximum) << c.maximum << "," << c.step;
        EXPECT_EQ(cpu.intervalStep(), c.wantStep) << c.maximum << "," << c.step;
    }
}

// An emulator whose status reads answer from a script.
class ScriptedEmu : public OrvEmuBase {
public:
    std::uint32_t CpuExtStatus(std::uint32_t, std::uint32_t* words) override {
        // Counted before the answer is chosen, so refused calls count too.
        ++extCalls;
        if (extAnswer != ORV_EMU_OK)
            return extAnswer;
        // Word 0 carries the status, word 1 the mode, and words 2 and 3 the two state words that
        // the mode test reads back.
        words[0] = nextStatus;
        words[1] = 0x5;
        words[2] = 0x11;
        words[3] = 0x22;
        return ORV_EMU_OK;
    }
    std::uint32_t CpuStatus(std::uint8_t* status) override {
        ++statusCalls;
        if (failNext) {
            // The failure lasts for one read; the next one answers normally again.
            failNext = false;
            return ORV_EMU_LINK_FAILED;
        }
        *status = static_cast<std::uint8_t>(nextStatus);
        return ORV_EMU_OK;
    }
    std::uint32_t CpuGo() override { return ORV_EMU_OK; }
    std::uint32_t CpuGoTill(std::uint8_t count, const std::uint32_t* addresses) override {
        // Copies the addresses, since the array belongs to the caller and may be gone after the
        // call.
        goTill.assign(addresses, addresses + count);
        return ORV_EMU_OK;
    }
    std::uint32_t CpuRegListGet(std::uint8_t, const std::uint32_t*, std::uint32_t* value) override {
        *value = 0;
        return ORV_EMU_OK;
    }

    // By default the layer has to fall back to CpuStatus; a test that wants the extended words
    // sets this to ORV_EMU_OK.
    std::uint32_t extAnswer = ORV_EMU_NOT_IMPLEMENTED;
    // 0x01 reads as stopped, and 0x03, with bit 1 added, as running.
    std::uint32_t nextStatus = 0x01;
    bool failNext = false;
    int extCalls = 0;
    int statusCalls = 0;
    std::vector<std::uint32_t> goTill;
};

TEST(KivLoCpuOrvEmuTest, AFailedReadIsNeverAStopAndTheNextStoppedReadIsAFreshStop) {
    ScriptedEmu emu;
    Rig rig(&emu);
    rig.cpu_.pollStatus();
    // The first poll already finds a stopped CPU, so its codes are discarded before the failure is
    // tried.
    rig.drm.takeCodes();
    emu.failNext = true;
    rig.cpu_.pollStatus();
    // 0x82 is bit 7 together with the running bit 0x02. Because a failed read counts as running,
    // it triggers no after-stop steps, and the next stopped read is a change from running to
    // stopped.
    EXPECT_EQ(rig.cpu_.getCpuStatus(nullptr) & 0x82u, 0x82u);
    EXPECT_TRUE(rig.drm.takeCodes().empty());
    rig.cpu_.pollStatus();
    EXPECT_EQ(rig.drm.takeCodes(), std::vector<std::int32_t>{6}) << "the after-stop steps ran";
    const auto lines = rig.target.takeLines();
    // One line per change of result: good, failed, good. The fatal check also protects the
    // indexing below.
    ASSERT_EQ(lines.size(), 3u);
    // The escape sequences switch underlining on and off around the message.
    EXPECT_EQ(lines[1], "T: \x1b[4mCPU status FAILED\x1b[24m");
    EXPECT_EQ(lines[2], "T: CPU status OK");
}

TEST(KivLoCpuOrvEmuTest, ExtendedStatusAnsweringNotImplementedIsNotAskedAgain) {
    ScriptedEmu emu;
    Rig rig(&emu);
    for (int i = 0; i < 3; ++i)
        rig.cpu_.pollStatus();
    // The first refusal is remembered. That same poll still gets its status from CpuStatus, so
    // three polls make one extended call and three plain ones.
    EXPECT_EQ(emu.extCalls, 1);
    EXPECT_EQ(emu.statusCalls, 3) << "the status byte from the first poll on";
    EXPECT_EQ(rig.cpu_.getCpuMode(), 0);
}

TEST(KivLoCpuOrvEmuTest, TheModeFollowsTheExtendedStatusOnlyWhileStopped) {
    ScriptedEmu emu;
    emu.extAnswer = ORV_EMU_OK;
    Rig rig(&emu);
    emu.nextStatus = 0x03;
    rig.cpu_.pollStatus();
    EXPECT_EQ(rig.cpu_.getCpuMode(), 0) << "running: the mode is not taken";
    // The state word is taken even while running, unlike the mode.
    EXPECT_EQ(rig.cpu_.getStateWord(), 0x11);
    emu.nextStatus = 0x01;
    rig.cpu_.pollStatus();
    EXPECT_EQ(rig.cpu_.getCpuMode(), 5);
    EXPECT_EQ(rig.cpu_.getStateWord2(), 0x22);
    // Mode 5 shifted left by 16 gives 0x50000, and the status byte 0x01 makes it 0x50001.
    EXPECT_EQ(rig.cpu_.getCpuStatus(nullptr), 0x50001u) << "the mode in bits 16-19";
}

TEST(KivLoCpuOrvEmuTest, RunToPassesEveryTemporaryBreakpoint) {
    ScriptedEmu emu;
    Rig rig(&emu);
    std::vector<std::uint32_t> expected;
    // Twelve addresses from 0x1000 to 0x102C in steps of 4, compared as a whole so that a missing
    // or reordered one fails the test.
    for (std::uint32_t i = 0; i < 12; ++i) {
        rig.drm.temporaries.set(0x1000 + i * 4, 1, nullptr);
        expected.push_back(0x1000 + i * 4);
    }
    ASSERT_EQ(rig.cpu_.go(KivLoCpu::GO_TILL_BREAKPOINT), 1);
    EXPECT_EQ(emu.goTill, expected);
}

// Bank tests' emulator with the CPU powered.
class PoweredBankedTarget : public BankedTarget {
public:
    // Reports a stopped CPU on every read, because the layer refuses register access while
    // running.
    std::uint32_t CpuStatus(std::uint8_t* status) override {
        *status = 0x01;
        return ORV_EMU_OK;
    }
};

TEST(KivLoCpuOrvEmuTest, ThePcIsBankedWithTheCurrentBankOfTheFirstArea) {
    ProgramLogCapture log;
    PoweredBankedTarget emu;
    emu.registers[pcId] = 0xE100;
    BankManager banks;
    banks.setEmulator(&emu);
    Target target(&emu);
    KivLoCpuOrvEmu cpu(target, "T.cpu");
    cpu.setRegisterIds(pcId, spId, false);
    cpu.pollStatus();
    CpuAddress pc;
    ASSERT_TRUE(cpu.getPc(pc));
    EXPECT_EQ(pc, (CpuAddress{0xE100, CPU_ADDR_LINEAR, CPU_SPACE_CODE})) << "no bank areas";

    ASSERT_TRUE(banks.execCommand("@ 0xE000 0x2000", nullptr, std::cout, true));
    // Set after the layer was built and used: the next getPc must ask the port again and find the
    // banks.
    target.banks = &banks;
    ASSERT_TRUE(cpu.getPc(pc));
    // Bank 3 adds 0x00300000 to the linear 0xE100, which lies in the area starting at 0xE000.
    EXPECT_EQ(pc, (CpuAddress{0x0030E100, CPU_ADDR_BANKED, CPU_SPACE_CODE})) << "bank 3 is switched in";
    // The linear read stays free of the bank number even with the area defined.
    std::uint32_t linear = 0;
    ASSERT_TRUE(cpu.getPcLinear(linear));
    EXPECT_EQ(linear, 0xE100u);
}

} // namespace
