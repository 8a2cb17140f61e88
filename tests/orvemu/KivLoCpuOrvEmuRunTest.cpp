// What the module-family CPU layer does around a run with the target's other parts: virtual-I/O requests
// at a stop, the complex-event setup, multi-target groups, the trace layer, the assembler's vector table,
// the process-wide polling switch, and its end while its thread waits on the GUI manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core/NamedObjectFolder.h"
#include "CpuLayerParts.h"
#include "KivDrm/KivBreakList.h"
#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivState.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "core/KivGateManager.h"
#include "core/OrvMultiApp.h"
#include "interfaces/IOrvEmu.h"
#include "modules/frame/OrvEmuBase.h"
#include "orvemu/KivLoCpuOrvEmu.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t pcId = 15;
constexpr std::uint32_t spId = 13;
// The two values differ in bit 1 alone. The 0x05 used in a later test also lacks that bit and so
// is another stopped status.
constexpr std::uint32_t running = 0x03;
constexpr std::uint32_t stopped = 0x01;

// An emulator whose status is set by the test and which records the calls of a run.
class RunEmu : public OrvEmuBase {
public:
    // With a negative mode the call reports itself as not implemented, and the CPU layer has to
    // use CpuStatus instead. Otherwise the second word carries the mode that selects break length
    // and vector table.
    std::uint32_t CpuExtStatus(std::uint32_t, std::uint32_t* words) override {
        if (mode < 0)
            return ORV_EMU_NOT_IMPLEMENTED;
        words[0] = status;
        words[1] = static_cast<std::uint32_t>(mode.load());
        words[2] = 0;
        words[3] = 0;
        return ORV_EMU_OK;
    }
    std::uint32_t CpuStatus(std::uint8_t* byte) override {
        // Counted so that the polling test can tell whether the status thread asked at all.
        ++statusReads;
        *byte = static_cast<std::uint8_t>(status);
        return ORV_EMU_OK;
    }
    std::uint32_t CpuGo() override {
        // Recorded before the answer is chosen, so a refused start shows up in the calls too. The
        // status turns to running only for an accepted start.
        record("CpuGo");
        if (goAnswer != ORV_EMU_OK)
            return goAnswer;
        status = running;
        return ORV_EMU_OK;
    }
    std::uint32_t CpuGoTill(std::uint8_t, const std::uint32_t*) override {
        // Leaves the status alone even when it answers OK; the default answer makes the layer fall
        // back to CpuGo.
        record("CpuGoTill");
        return goTillAnswer;
    }
    std::uint32_t CpuStep() override {
        // The status stays stopped, so a step is already over at the next status read.
        record("CpuStep");
        return ORV_EMU_OK;
    }
    std::uint32_t CpuStop() override {
        record("CpuStop");
        status = stopped;
        return ORV_EMU_OK;
    }
    // Register reads are not recorded, which keeps them out of the expected call lists. A register
    // that was not set reads as 0, and this is where the "serveStop 0" lines come from.
    std::uint32_t CpuRegListGet(std::uint8_t, const std::uint32_t* ids, std::uint32_t* value) override {
        std::lock_guard lock(mutex);
        *value = registers[ids[0]];
        return ORV_EMU_OK;
    }
    std::uint32_t CpuRegListSet(std::uint8_t, const std::uint32_t* ids, const std::uint32_t* value) override {
        // record() locks the same mutex, which is not recursive, so it has to finish before the
        // lock below is taken.
        record("CpuRegListSet " + std::to_string(ids[0]) + "=" + std::to_string(value[0]));
        std::lock_guard lock(mutex);
        registers[ids[0]] = value[0];
        return ORV_EMU_OK;
    }
    std::uint32_t MultiBreakSet(std::uint16_t index, std::uint8_t flag) override {
        record("MultiBreakSet " + std::to_string(index) + "," + std::to_string(flag));
        return multiBreakAnswer;
    }

    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex);
        // The result is built while the lock is held, and moving the list out leaves it empty for
        // the next phase of a test.
        return std::move(calls);
    }

    // Atomic because a test may change the status from another thread while the layer is reading
    // it.
    std::atomic<std::uint32_t> status{stopped};
    // Negative: the emulator has no extended status.
    std::atomic<std::int32_t> mode{-1};
    std::atomic<int> statusReads{0};
    std::uint32_t multiBreakAnswer = ORV_EMU_OK;
    std::uint32_t goAnswer = ORV_EMU_OK;
    std::uint32_t goTillAnswer = ORV_EMU_NOT_IMPLEMENTED;
    std::mutex mutex;
    std::map<std::uint32_t, std::uint32_t> registers;
    std::vector<std::string> calls;
};

// The target's virtual-I/O channel, complex-event server, trace layer and group, each recording.
class RunTarget : public OrvEmuTargetPort,
                  public OrvVioChannel,
                  public OrvEmuTraceHooks,
                  public OrvEmuComplexEvents {
public:
    explicit RunTarget(IOrvEmu* emulator, std::string cpu = "C166") : emu_(emulator), cpu_(std::move(cpu)) {}

    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return cpu_; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view text) override { record(std::string(text)); }
    // These three hand out the target itself as the optional part, or null when the test does not
    // want that part. Each is off by default, so a test sees lines only from the parts it turned
    // on.
    OrvVioChannel* vioChannel() override { return withVio ? this : nullptr; }
    OrvEmuTraceHooks* traceHooks() override { return withTrace ? this : nullptr; }
    OrvEmuComplexEvents* complexEvents() override { return withEvents ? this : nullptr; }
    void showError(std::string_view text) override { record("box " + std::string(text)); }
    bool setAssemblerParam(const char* name, const char* value) override {
        record(std::string(name) + "=" + value);
        return true;
    }
    std::uint32_t multiFlag() override { return multi; }
    void stopGroupMembers() override { record("stop group"); }
    std::uint32_t groupBreakPositions() override { return positions; }

    void OnEvent(std::int32_t event, std::uint32_t& status) override {
        // Comes with each poll, so it is recorded on request only; otherwise it would fill the
        // lists of tests that do not care.
        if (recordEvents)
            record("OnEvent " + std::to_string(event) + "," + std::to_string(status));
    }
    std::int32_t serveStop(std::uint32_t address) override {
        record("serveStop " + std::to_string(address));
        return request;
    }
    bool isWaitingForInput() override {
        // Counts down on each question: a value of 2 answers true twice and then false, which
        // stands for input arriving.
        if (waitingPolls <= 0)
            return false;
        --waitingPolls;
        return true;
    }
    void cancelInput() override {
        if (recordCancel)
            record("cancelInput");
        // Ends the wait as well, so a cancelled request no longer reports that it is waiting.
        waitingPolls = 0;
    }
    std::string errorText() override { return vioError; }

    void cpuRunning() override { record("cpuRunning"); }
    void cpuStopped() override { record("cpuStopped"); }
    void runRefused() override { record("runRefused"); }
    void checkStatus(std::uint32_t status) override { record("checkStatus " + std::to_string(status)); }

    bool setupChanged() override { return changed; }
    bool activate(std::string& error) override {
        record("activate");
        // An empty error text means success; a test makes the activation fail by setting the text.
        error = activateError;
        return activateError.empty();
    }
    void refresh() override { record("refresh"); }
    bool hasNonFullEditLink() override { return stepFirst; }

    // Each line goes in under the lock, since the layer's status thread may report while the test
    // collects.
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::move(lines_);
    }

    bool withVio = false;
    bool withTrace = false;
    bool withEvents = false;
    bool recordEvents = false;
    bool recordCancel = false;
    std::int32_t request = NoRequest;
    std::atomic<int> waitingPolls{0};
    std::string vioError;
    bool changed = false;
    bool stepFirst = false;
    std::string activateError;
    std::uint32_t multi = 0;
    std::uint32_t positions = 0;

private:
    IOrvEmu* emu_;
    std::string cpu_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct RunRig {
    // The members below are in dependency order. The CPU layer comes last and is destroyed first,
    // while the target, emulator and gate partners it uses still exist.
    explicit RunRig(std::string cpu = "C166") : target(&emu, std::move(cpu)) {
        installTargetDependencies(state);
        cpu_.stateGate().connect(&state);
        cpu_.drmGate().connect(&drm);
        cpu_.setRegisterIds(pcId, spId, false);
    }
    // The CPU was seen running, then stops at the address.
    void stopAt(std::uint32_t pc) {
        // A stop is noticed as a change from running, so the running status must be polled first.
        emu.status = running;
        cpu_.pollStatus();
        {
            // The lock ends with this block: the poll below reads registers through the emulator,
            // which takes the same mutex.
            std::lock_guard lock(emu.mutex);
            emu.registers[pcId] = pc;
            // Register 14 holds the return address that one of the virtual-I/O requests continues
            // at; 0x7000 appears as 28672 in the expected calls.
            emu.registers[14] = 0x7000;
        }
        emu.status = stopped;
        // Discards what the running poll produced, so that the lists afterwards contain the
        // effects of the stop alone.
        emu.takeCalls();
        target.take();
        cpu_.pollStatus();
    }
    ProgramLogCapture log;
    RecordingGuiRequests gui;
    KivState state{"T.state"};
    RunEmu emu;
    RunTarget target;
    RecordingDrm drm;
    KivLoCpuOrvEmu cpu_{target, "T.cpu"};
};

TEST(KivLoCpuOrvEmuRunTest, AVirtualIoRequestAtAStopIsServedAndTheRunGoesOnUnlessItIsARealStop) {
    // A row gives the channel's answer at a stop at 0x1000 and what must follow. Continuing after
    // a break moves the PC by the break's length, which depends on the mode: 0x1000 + 2 = 4098 for
    // mode 0x2, 0x1000 + 4 = 4100 for mode 0x1, and no move for mode 0x4.
    struct Case {
        const char* name;
        std::int32_t request;
        std::int32_t mode; // the extended status' mode word, -1 without one
        bool atBreakpoint;
        std::string error;
        std::vector<std::string> calls; // emulator calls after the stop
        std::vector<std::string> logged;
        bool reported;
    } cases[] = {
        {"no request", OrvVioChannel::NoRequest, -1, false, "", {}, {}, true},
        {"program ended", OrvVioChannel::ProgramEnded, -1, false, "", {}, {"VIO: End of program"}, true},
        {"channel error",
         OrvVioChannel::ProgramEnded,
         -1,
         false,
         "VIO: bad file",
         {},
         {"VIO: bad file"},
         true},
        {"served", OrvVioChannel::Served, -1, false, "", {"CpuGo"}, {}, false},
        {"at the return address",
         OrvVioChannel::ServedContinueAtReturn,
         -1,
         false,
         "",
         {"CpuRegListSet 15=28672", "CpuGo"},
         {},
         false},
        {"after a 2-byte break",
         OrvVioChannel::ServedContinueAfterBreak,
         0x2,
         false,
         "",
         {"CpuRegListSet 15=4098", "CpuGo"},
         {},
         false},
        {"after a 4-byte break",
         OrvVioChannel::ServedContinueAfterBreak,
         0x1,
         false,
         "",
         {"CpuRegListSet 15=4100", "CpuGo"},
         {},
         false},
        {"no instruction set: PC kept",
         OrvVioChannel::ServedContinueAfterBreak,
         0x4,
         false,
         "",
         {"CpuGo"},
         {},
         false},
        {"at a user breakpoint", OrvVioChannel::Served, -1, true, "", {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        rig.emu.mode = c.mode;
        rig.target.withVio = true;
        rig.target.request = c.request;
        rig.target.vioError = c.error;
        // A user breakpoint at the stop address outranks the served request: the CPU is not
        // restarted and the stop is reported.
        if (c.atBreakpoint)
            rig.drm.users.set(0x1000, 1, nullptr);
        rig.stopAt(0x1000);
        EXPECT_EQ(rig.emu.takeCalls(), c.calls);
        std::vector<std::string> logged;
        // Leaves out the call to the channel itself, the layer's own log lines and the
        // vector-table setting, which depends on the mode rather than on the request.
        for (const std::string& line : rig.target.take())
            if (line.rfind("serveStop", 0) != 0 && line.rfind("T: ", 0) != 0 && line.rfind("VecTbl", 0) != 0)
                logged.push_back(line);
        EXPECT_EQ(logged, c.logged);
        // The debug-resource layer hears of real stops alone; a stop that merely served a request
        // stays hidden, and the CPU still counts as running.
        EXPECT_EQ(rig.drm.afterStops(), c.reported ? 1 : 0);
        EXPECT_EQ(rig.cpu_.isRunning(), !c.reported);
        // The comparison relies on the order of the request codes: no request and an ended program
        // lie below Served, the two continuing variants above it. The request at the user
        // breakpoint is pending as well, though the run does not go on.
        EXPECT_EQ(rig.cpu_.control(KivLoCpu::VIO_PENDING, 0, 0, 0, 0),
                  c.request >= OrvVioChannel::Served ? 1 : 0)
            << "a served request is pending until the CPU is seen stopped";
    }
}

TEST(KivLoCpuOrvEmuRunTest, AStopWaitsForVirtualIoInputUntilTheStatusChanges) {
    RunRig rig;
    rig.target.withVio = true;
    rig.target.recordCancel = true;
    rig.target.request = OrvVioChannel::Served;
    // The input arrives while the status stays: the request is served and the run goes on.
    rig.target.waitingPolls = 2;
    rig.stopAt(0x1000);
    EXPECT_EQ(rig.emu.takeCalls(), std::vector<std::string>{"CpuGo"});
    // The stop is offered to the channel once, however many polls the wait takes, and nothing is
    // cancelled.
    EXPECT_EQ(rig.target.take(), std::vector<std::string>{"serveStop 4096"});

    // The status changes while waiting: the input is dropped and the stop is a real one.
    rig.target.waitingPolls = 1000;
    rig.target.vioError = "VIO: not shown";
    // Changes the status while stopAt() below is still inside its wait. The large poll count keeps
    // the channel waiting, so the status change is what ends it.
    std::thread reset([&] {
        std::this_thread::sleep_for(120ms);
        rig.emu.status = 0x05;
    });
    rig.stopAt(0x1000);
    // Joined before the checks, so the thread no longer touches the rig.
    reset.join();
    EXPECT_TRUE(rig.emu.takeCalls().empty());
    const auto lines = rig.target.take();
    // The input is cancelled exactly once, and the stop then reaches the debug-resource layer like
    // an ordinary one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "cancelInput"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VIO: not shown"), 0) << "no error text after a cancel";
    EXPECT_EQ(rig.drm.afterStops(), 1);
}

TEST(KivLoCpuOrvEmuRunTest, GoActivatesAChangedComplexEventSetupFirst) {
    // The expected result is 1 for a started run and -1 when the setup could not be activated. In
    // the refused case the error goes to a message box and neither a refresh nor a start follows.
    // A run-to on ARM skips the setup even though it changed and would fail.
    struct Case {
        const char* name;
        std::string cpu;
        std::uint32_t mode;
        bool changed;
        std::string error;
        std::int32_t result;
        std::vector<std::string> lines;
    } cases[] = {
        {"unchanged", "C166", 0, false, "", 1, {}},
        {"changed", "C166", 0, true, "", 1, {"activate", "refresh"}},
        {"refused",
         "C166",
         0,
         true,
         "no comparator left",
         -1,
         {"activate", "box Complex Events error:\n\n  no comparator left\n\nCPU execution not started."}},
        {"run-to on ARM", "ARM926", KivLoCpu::GO_TILL_BREAKPOINT, true, "no comparator left", 1, {}},
        {"plain run on ARM", "ARM926", 0, true, "", 1, {"activate", "refresh"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig(c.cpu);
        rig.target.withEvents = true;
        rig.target.changed = c.changed;
        rig.target.activateError = c.error;
        // Lets the layer learn the stopped status first; the lines of that poll are then thrown
        // away.
        rig.cpu_.pollStatus();
        rig.target.take();
        EXPECT_EQ(rig.cpu_.go(c.mode), c.result);
        std::vector<std::string> lines;
        for (const std::string& line : rig.target.take())
            if (line.rfind("T: ", 0) != 0)
                lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        const auto calls = rig.emu.takeCalls();
        // Holds for the run-to row too: the emulator does not offer CpuGoTill here, so the run
        // still begins with one CpuGo.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CpuGo"), c.result == 1 ? 1 : 0);
    }

    // A separate rig with an unchanged setup: the step must come from the non-full edit link
    // alone.
    RunRig rig;
    rig.target.withEvents = true;
    rig.target.stepFirst = true;
    rig.cpu_.pollStatus();
    ASSERT_EQ(rig.cpu_.go(0), 1);
    const auto calls = rig.emu.takeCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "CpuStep") << "the complex events ask for a step before the run";
}

TEST(KivLoCpuOrvEmuRunTest, TheTraceLayerAndTheVirtualIoChannelFollowEachRun) {
    RunRig rig;
    rig.target.withTrace = true;
    rig.target.withVio = true;
    rig.target.recordEvents = true;
    rig.cpu_.pollStatus();
    rig.target.take();
    ASSERT_EQ(rig.cpu_.go(0), 1);
    // The trace layer is told of the run before any status is reported, and the 3 in the lines is
    // the running status. The exact order is checked, as the trace layer must be ready when the
    // first status arrives.
    EXPECT_EQ(rig.target.take(),
              (std::vector<std::string>{"cpuRunning", "OnEvent 2,3", "OnEvent 2,3", "checkStatus 3"}));
    rig.emu.status = stopped;
    rig.cpu_.pollStatus();
    // At the stop the virtual-I/O channel comes before the trace layer, because a served request
    // may send the CPU on and then no stop is to be announced. The address is 0 because this test
    // sets no PC.
    EXPECT_EQ(rig.target.take(),
              (std::vector<std::string>{"OnEvent 2,1", "serveStop 0", "checkStatus 1", "cpuStopped"}));
    rig.cpu_.pollStatus();
    EXPECT_EQ(rig.target.take(), std::vector<std::string>{"OnEvent 2,1"}) << "quiet while nothing changes";
    ASSERT_EQ(rig.cpu_.step(), 1);
    // The emulator's status does not change during a step, yet the trace layer must see a complete
    // start and stop.
    EXPECT_EQ(rig.target.take(), (std::vector<std::string>{"cpuRunning", "OnEvent 2,1", "serveStop 0",
                                                           "checkStatus 1", "cpuStopped"}));
    ASSERT_EQ(rig.cpu_.reset(), 1);
    // Just the first two lines are checked; what a reset reports after them is left open.
    const auto lines = rig.target.take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "cpuRunning");
    EXPECT_EQ(lines[1], "cpuStopped");
}

// A run the emulator refuses never stops, so the trace layer hears of the refusal, which ends the
// recording it began for the run; a run that starts is ended by its stop.
TEST(KivLoCpuOrvEmuRunTest, TheTraceLayerHearsOfARunTheEmulatorRefused) {
    // Separates a refusal from a missing function. CpuGoTill answering "not implemented" leads on
    // to CpuGo, while a refusal ends the attempt: in the second row CpuGo would have succeeded, so
    // a result of 0 shows that it was not tried.
    struct Case {
        const char* name;
        std::uint32_t goAnswer;
        std::uint32_t goTillAnswer;
        std::uint32_t mode;
        bool refused;
    } cases[] = {
        {"go refused", ORV_EMU_REFUSED, ORV_EMU_NOT_IMPLEMENTED, 0, true},
        {"run-to refused", ORV_EMU_OK, ORV_EMU_REFUSED, KivLoCpu::GO_TILL_BREAKPOINT, true},
        {"run-to not offered, go started", ORV_EMU_OK, ORV_EMU_NOT_IMPLEMENTED, KivLoCpu::GO_TILL_BREAKPOINT,
         false},
        {"go started", ORV_EMU_OK, ORV_EMU_NOT_IMPLEMENTED, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRig rig;
        rig.target.withTrace = true;
        rig.emu.goAnswer = c.goAnswer;
        rig.emu.goTillAnswer = c.goTillAnswer;
        rig.cpu_.pollStatus();
        rig.target.take();
        // A refused run returns 0, unlike the -1 of a complex-event setup that could not be
        // activated.
        EXPECT_EQ(rig.cpu_.go(c.mode), c.refused ? 0 : 1);
        const std::vector<std::string> lines = rig.target.take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "cpuRunning");
        // Both outcomes are checked, so that a run that did start is not also reported as refused.
        const auto refusal = std::find(lines.begin(), lines.end(), "runRefused");
        EXPECT_EQ(refusal != lines.end(), c.refused);
        if (c.refused) {
            // A single start notice must pair with the refusal, otherwise the trace layer would
            // have a recording left open.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "cpuRunning"), 1);
            EXPECT_FALSE(rig.cpu_.isRunning());
        }
    }
}

TEST(KivLoCpuOrvEmuRunTest, TheAssemblersVectorTableFollowsTheCpuMode) {
    RunRig rig;
    // The steps build on each other, because the parameter is set on a change only. The upper
    // digit selects the table, so 0x10 to 0x13 sets nothing new, and neither does 0x00 to 0x01.
    struct Step {
        std::int32_t mode;
        std::vector<std::string> lines;
    } steps[] = {
        {0x10, {"VecTbl=normal"}}, {0x13, {}}, {0x20, {"VecTbl=high"}}, {0x00, {"VecTbl=none"}}, {0x01, {}},
    };
    for (const Step& step : steps) {
        rig.emu.mode = step.mode;
        rig.cpu_.pollStatus();
        std::vector<std::string> lines;
        for (const std::string& line : rig.target.take())
            if (line.rfind("VecTbl", 0) == 0)
                lines.push_back(line);
        EXPECT_EQ(lines, step.lines) << step.mode;
        // The lower digit is the CPU mode, reported apart from the vector table: 0x13 gives 3.
        EXPECT_EQ(rig.cpu_.getCpuMode(), step.mode & 0xF);
    }
}

TEST(KivLoCpuOrvEmuRunTest, TheGroupBreakLinesAreSetUpUntilTheEmulatorRefuses) {
    RunRig rig;
    rig.target.positions = 0x5;
    ASSERT_EQ(rig.cpu_.go(0), 1);
    rig.cpu_.stop();
    auto calls = rig.emu.takeCalls();
    // Compares the first three calls, which puts the line setup ahead of the start of the run.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"MultiBreakSet 0,1", "MultiBreakSet 1,0", "MultiBreakSet 2,1"}));

    rig.emu.multiBreakAnswer = ORV_EMU_NOT_IMPLEMENTED;
    ASSERT_EQ(rig.cpu_.go(0), 1);
    rig.cpu_.stop();
    calls = rig.emu.takeCalls();
    EXPECT_EQ(calls[0], "MultiBreakSet 0,1");
    EXPECT_EQ(calls[1], "CpuGo");
    ASSERT_EQ(rig.cpu_.go(0), 1);
    // The layer remembers the refusal: this start goes straight to CpuGo.
    EXPECT_EQ(rig.emu.takeCalls(), std::vector<std::string>{"CpuGo"}) << "not asked again";
}

TEST(KivLoCpuOrvEmuRunTest, AStopOfAGroupMemberStopsTheOthersAndBreaksTheOtherInstances) {
    useOwnNamedObjectFolder();
    OrvMultiApp own(1);
    OrvMultiApp other(1);
    ASSERT_TRUE(own.hasBlock());
    own.SetLogEnabled(true);
    orvMultiApp = &own;
    std::atomic<bool> done{false};
    std::atomic<int> received{0};
    // Plays a second program instance that obeys commands. The short wait of 10 lets the loop
    // notice done when no command comes.
    std::thread otherInstance([&] {
        while (!done) {
            if (other.waitOwnEvent(10)) {
                // Stored before the acknowledgement, so that the value is already there when the
                // sender is released.
                received = other.GetOwnCommand();
                other.AckOwnCommand();
            }
        }
    });
    {
        // The rig lives in a block of its own, so the CPU layer is gone before the shared instance
        // pointer is cleared and the other thread ends.
        RunRig rig;
        // Bit 3 marks the target as a group member; 0x6 further down has other bits set but not
        // this one.
        rig.target.multi = 0x8;
        // A stop the user asked for stops nobody else.
        ASSERT_EQ(rig.cpu_.go(0), 1);
        ASSERT_EQ(rig.cpu_.stop(), 1);
        auto lines = rig.target.take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "stop group"), 0);
        EXPECT_EQ(received, 0);

        // A stop the target made itself stops the others.
        rig.stopAt(0x1000);
        lines = rig.target.take();
        std::vector<std::string> group;
        for (const std::string& line : lines)
            if (line.rfind("T: ", 0) != 0 && line.rfind("VecTbl", 0) != 0)
                group.push_back(line);
        // Members in this program are stopped first, then the other instances are told and their
        // answer is awaited.
        EXPECT_EQ(group, (std::vector<std::string>{"stop group", "MBREAK sent", "MBREAK done"}));
        EXPECT_EQ(received, OrvMultiApp::CommandBreak);

        rig.target.multi = 0x6;
        received = 0;
        rig.stopAt(0x1000);
        EXPECT_EQ(received, 0) << "without bit 3 the target is no group member";
    }
    done = true;
    otherInstance.join();
    // The global pointer refers to a local object and must not outlast this test.
    orvMultiApp = nullptr;
}

TEST(KivLoCpuOrvEmuRunTest, TheStatusThreadSkipsItsPollsWhileTheSwitchIsOff) {
    RunRig rig;
    // Switched off before the thread starts, so that not even its first poll gets through.
    KivLoCpu::setStatusPollingSwitch(false);
    ASSERT_TRUE(rig.cpu_.startStatusPolling());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.emu.statusReads, 0);
    // The switch belongs to the whole process. Turning it on again is half of the test and also
    // keeps later tests from running with their polls disabled.
    KivLoCpu::setStatusPollingSwitch(true);
    EXPECT_TRUE(eventually([&] { return rig.emu.statusReads > 0; }));
    rig.cpu_.stopStatusPolling(0);
}

// A GUI manager whose refreshes wait for the GUI thread, as the window layer's do; the GUI thread is
// the one that made it.
class BlockingGui : public KivGuiRequests {
public:
    // Locking is turned on before the manager becomes reachable, because the status thread will
    // use the gate alongside this one. The destructor undoes the steps in reverse order.
    BlockingGui() : guiThread_(std::this_thread::get_id()) {
        KivGateManager::setLocking(true);
        kivGuiRequestsGate.connect(this);
    }
    ~BlockingGui() {
        kivGuiRequestsGate.disconnect();
        shutdown();
        KivGateManager::setLocking(false);
    }
    void refreshWindows(const std::string&, std::uint32_t) override {
        // The wait releases the mutex while it sleeps, so the GUI thread can enter
        // dropWaitingRequests() and wake it. The count is raised and announced first, which is
        // what waitForWaiter() looks for.
        std::unique_lock lock(mutex_);
        ++waiting;
        changed_.notify_all();
        // A bound only so that a failing test ends.
        if (!changed_.wait_for(lock, 10s, [this] { return dropped_; }))
            timedOut = true;
        --waiting;
    }
    void openNamed(const std::string&) override {}
    void sendGuiRequest18(const std::string&) override {}
    void postGuiRequest20(std::uint32_t) override {}
    // The creating thread counts as the GUI thread, so the object has to be made on the thread
    // that later destroys the CPU layer.
    bool onGuiThread() override { return std::this_thread::get_id() == guiThread_; }
    void dropWaitingRequests() override {
        std::lock_guard lock(mutex_);
        // A drop with nobody waiting has no lasting effect. With a waiter the flag stays set, so
        // later refreshes return at once as well.
        if (waiting > 0)
            dropped_ = true;
        changed_.notify_all();
    }
    bool waitForWaiter() {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a waiter that arrived earlier is found too.
        // After 3 seconds without one the answer is false.
        return changed_.wait_for(lock, 3s, [this] { return waiting > 0; });
    }

    int waiting = 0;
    bool timedOut = false;

private:
    std::thread::id guiThread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool dropped_ = false;
};

TEST(KivLoCpuOrvEmuRunTest, DestroyingTheLayerEndsAThreadThatWaitsOnTheGui) {
    ProgramLogCapture log;
    BlockingGui gui;
    KivState state{"T.state"};
    installTargetDependencies(state);
    RunEmu emu;
    RunTarget target(&emu);
    {
        // Declared in an inner block so that its destructor runs while the GUI manager, state,
        // emulator and target are still in place.
        KivLoCpuOrvEmu cpu(target, "T.cpu");
        cpu.stateGate().connect(&state);
        cpu.setRegisterIds(pcId, spId, false);
        // The thread's first poll sees a new status and asks for a refresh.
        ASSERT_TRUE(cpu.startStatusPolling());
        // Makes sure the thread is really blocked in a refresh before the layer is destroyed;
        // without this the destructor could run before the situation under test exists.
        ASSERT_TRUE(gui.waitForWaiter());
        // Leaving the scope destroys the layer on the GUI thread.
    }
    // The flag is set only when the 10-second bound ran out, so false means the destructor
    // released the thread.
    EXPECT_FALSE(gui.timedOut) << "the request was dropped, not waited out";
    EXPECT_TRUE(log.contains("thread EXITING"));
}

} // namespace
