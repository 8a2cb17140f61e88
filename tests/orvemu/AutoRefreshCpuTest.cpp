// Auto-refresh passes against the module-family CPU layer on the emulator without hardware: the CPU is
// stopped for a window's refresh only when the mode and the CPU's run-time access ask for it, the window
// sees it stopped, and the run goes on afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivLo/KivState.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "VoidrelModule.h"
#include "core/AutoRefresh.h"
#include "core/TimerService.h"
#include "orvemu/KivLoCpuOrvEmu.h"

namespace {

// Plays both roles the code under test asks for: the port that the CPU layer is built on, and the
// target through which the refresh reaches that CPU. Every case makes its own, since the CPU name
// is fixed at construction.
class Port : public OrvEmuTargetPort, public AutoRefreshTarget {
public:
    Port(IOrvEmu* emulator, std::string cpu) : emu_(emulator), cpu_(std::move(cpu)) {}
    IOrvEmu* emulator() override { return emu_; }
    std::string targetName() override { return "T"; }
    std::string cpuName() override { return cpu_; }
    BankManager* bankManager() override { return nullptr; }
    void systemLog(std::string_view) override {}
    AutoRefreshCpu* getLoCpu() override { return layer != nullptr ? &layer->autoRefresh() : nullptr; }

    // Set after construction, because the CPU layer needs the port first; until then getLoCpu()
    // answers null. The port does not own it.
    KivLoCpuOrvEmu* layer = nullptr;

private:
    IOrvEmu* emu_;
    std::string cpu_;
};

// Notes whether the CPU ran while the window refreshed.
class Window : public AutoRefreshWindow {
public:
    explicit Window(KivLoCpuOrvEmu& cpu) : cpu_(cpu) {}
    void sendMessage(unsigned, std::uintptr_t reason, std::intptr_t) override {
        // The state is read during the call itself, so "0 stopped" means a message with reason 0
        // that found the CPU halted at that moment.
        seen.push_back(std::to_string(reason) + (cpu_.isRunning() ? " running" : " stopped"));
    }
    std::vector<std::string> seen;

private:
    KivLoCpuOrvEmu& cpu_;
};

class AutoRefreshCpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(voidrel_.emu, nullptr) << voidrel_.error;
        ASSERT_EQ(voidrel_.emu->KivInit(nullptr), ORV_EMU_OK);
        // The clock callback stands at zero and the other two do nothing, so a test moves time on
        // by handing it to timerServiceProc().
        timerServiceSetDriver({[](std::uint32_t) {}, [] {}, [] { return std::uint32_t{0}; }});
        timerServiceInit(10);
        timerServiceStart();
    }
    void TearDown() override {
        timerServiceExit();
        timerServiceSetDriver({});
    }

    ProgramLogCapture log_;
    RecordingGuiRequests gui_;
    VoidrelModule voidrel_;
    std::uint32_t at_ = 0;
};

TEST_F(AutoRefreshCpuTest, ARefreshStopsTheCpuOnlyWhenItMustAndTheRunGoesOn) {
    struct Case {
        const char* cpu;
        int mode;
        bool running;
        std::string seen;
    } cases[] = {
        {"ARM7TDMI", AutoRefreshClient::AlwaysStop, true, "0 stopped"},
        {"ARM7TDMI", AutoRefreshClient::StopForNonRealTimeData, true, "0 stopped"},
        {"Tricore", AutoRefreshClient::StopForNonRealTimeData, true, "0 running"},
        {"ARM7TDMI", AutoRefreshClient::NeverStop, true, "0 running"},
        {"ARM7TDMI", AutoRefreshClient::AlwaysStop, false, "5 stopped"},
    };
    // The second and third rows differ only in the CPU name, which shows that the same mode stops
    // one CPU and lets the other run.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " mode " + std::to_string(c.mode));
        KivState state("T.state");
        installTargetDependencies(state);
        Port port(voidrel_.emu, c.cpu);
        KivLoCpuOrvEmu cpu(port, "T.cpu");
        cpu.stateGate().connect(&state);
        cpu.setRegisterIds(15, 13, false);
        port.layer = &cpu;
        cpu.pollStatus();
        if (c.running) {
            ASSERT_EQ(cpu.go(0), 1);
        }
        Window window(cpu);
        AutoRefresh refresh;
        refresh.setOwner(&port);
        refresh.add(&window, 100, c.mode);
        // Time keeps rising over the cases, from 1000 to 5000, because the timer service is
        // started once for all of them.
        at_ += 1000;
        timerServiceProc(at_);
        // Comparing the whole vector also proves that the single timer call brought exactly one
        // message.
        EXPECT_EQ(window.seen, std::vector<std::string>{c.seen});
        EXPECT_EQ(cpu.isRunning(), c.running) << "a stopped CPU stays stopped, a running one runs on";
        // This counts for the last row, where the CPU was never started: with c.running true the
        // condition is false whatever isBusy() says.
        EXPECT_FALSE(cpu.isBusy() && !c.running) << "no hold is left behind";
        if (cpu.isRunning())
            cpu.stop();
    }
}

} // namespace
