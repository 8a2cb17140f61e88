/*
 * Checks the status side of a CPU layer: a stub layer is connected to a KivState, and the tests
 * watch how status words, ages and GUI requests move together. A new status word goes through
 * setStatus and is stamped in the state with a value of the shared change counter; getCpuStatus
 * hands back the word with its age. A hold freezes that age until the last release. What
 * gui.take() returns is counted from the take before it, so tests drain it ahead of the step they
 * check.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KivLo/KivState.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "StubLoCpu.h"

namespace {

using Request = RecordingGuiRequests::Request;

// Members are destroyed in reverse order, so cpu goes before state, and state before the two
// recorders.
class KivLoCpuTest : public ::testing::Test {
protected:
    KivLoCpuTest() {
        installTargetDependencies(state);
        cpu.stateGate().connect(&state);
        // Installing the dependencies already makes a request; it is dropped here so that a test
        // sees just its own.
        gui.take();
    }
    // CpuStatusWithAndWithoutAgeAndState disconnects the gate itself, so this can be the second
    // disconnect.
    ~KivLoCpuTest() override { cpu.stateGate().disconnect(); }

    ProgramLogCapture log;
    RecordingGuiRequests gui;
    KivState state{"T.state"};
    StubLoCpu cpu{"T"};
};

TEST_F(KivLoCpuTest, LayerGatesAndServerAreNamedByTheLayer) {
    EXPECT_EQ(cpu.name(), "T");
    EXPECT_EQ(cpu.stateGate().name(), "T.state");
    EXPECT_EQ(cpu.logGate().name(), "T.log");
    EXPECT_EQ(cpu.isSupported(KivLoCpu::FEATURE_RUN), 0);
}

TEST_F(KivLoCpuTest, BasePollingOperationsOnlyLog) {
    // The qualified names below switch off virtual dispatch, so the base bodies run even where the
    // stub overrides them.
    KivLoCpu& base = cpu;
    EXPECT_FALSE(base.KivLoCpu::stopStatusPolling(1));
    EXPECT_FALSE(base.KivLoCpu::startStatusPolling());
    EXPECT_FALSE(base.KivLoCpu::isStatusPolling());
    EXPECT_EQ(base.KivLoCpu::pollStatus(), 0);
    EXPECT_TRUE(log.contains("): stopStatusPolling\n"));
    EXPECT_TRUE(log.contains("): startStatusPolling\n"));
}

TEST_F(KivLoCpuTest, NewStatusWordMarksTheState) {
    const std::uint32_t before = state.getAge(KivState::SFR_STATE);
    // setStatus returns the word it replaced: 0 here, and 3 (power 1, running 2) when the same
    // word is set again below.
    EXPECT_EQ(cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING), 0u);
    const std::uint32_t changed = state.getAge(KivState::SFR_STATE);
    EXPECT_GT(changed, before);
    EXPECT_EQ(state.getAge(KivState::INDICATOR_STATE), changed)
        << "0x47 stamps the categories that depend on it";
    EXPECT_LT(state.getAge(KivState::KIV_STATE), changed);
    EXPECT_LT(state.getAge(KivState::TRACE_STATE), changed);
    EXPECT_EQ(cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RUNNING), 3u);
    EXPECT_EQ(state.getAge(KivState::SFR_STATE), changed) << "the same word changes nothing";
    EXPECT_TRUE(cpu.isRunning());
    EXPECT_TRUE(cpu.isBusy());
}

TEST_F(KivLoCpuTest, CpuStatusWithAndWithoutAgeAndState) {
    cpu.setStatus(KivLoCpu::STATUS_POWER);
    std::uint32_t age = 0;
    EXPECT_EQ(cpu.getCpuStatus(&age), 1u);
    EXPECT_EQ(age, state.getAge(KivLoCpu::statusAgeMask));
    EXPECT_EQ(cpu.getCpuStatus(nullptr), 1u);

    cpu.stateGate().disconnect();
    // The 99 shows that the age is written even without a state: the status word stays, its age
    // becomes 0.
    age = 99;
    EXPECT_EQ(cpu.getCpuStatus(&age), 1u);
    EXPECT_EQ(age, 0u);
}

TEST_F(KivLoCpuTest, HoldFreezesTheStatusUntilTheLastRelease) {
    cpu.setStatus(KivLoCpu::STATUS_POWER);
    const std::uint32_t held = state.getAge(KivLoCpu::statusAgeMask);
    gui.take();
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Hold), 1);
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Hold), 2);
    cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RESET);
    std::uint32_t age = 0;
    // While held, the running bit is added to the word and isBusy() is true, yet isRunning() still
    // goes by the real word.
    EXPECT_EQ(cpu.getCpuStatus(&age),
              KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RESET | KivLoCpu::STATUS_RUNNING);
    EXPECT_EQ(age, held);
    EXPECT_TRUE(cpu.isBusy());
    EXPECT_FALSE(cpu.isRunning());
    gui.take();

    // Two holds need two releases; the one that reaches 0 stamps CPU_STATE and asks for the
    // refresh.
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Release), 1);
    EXPECT_TRUE(gui.take().empty());
    const std::uint32_t before = KivState::counter();
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Release), 0);
    EXPECT_EQ(state.getAge(KivState::CPU_STATE), before + 1);
    EXPECT_EQ(gui.take(), (std::vector<Request>{{20, "", KivState::CPU_STATE}, {10, "*", 0}}));
    EXPECT_EQ(cpu.getCpuStatus(&age), KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RESET);
    EXPECT_EQ(age, state.getAge(KivLoCpu::statusAgeMask));
    EXPECT_FALSE(cpu.isBusy());
}

TEST_F(KivLoCpuTest, SilentReleaseNotifiesNothing) {
    cpu.holdStatus(KivLoCpu::Hold);
    const std::uint32_t before = KivState::counter();
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::ReleaseSilently), 0);
    EXPECT_EQ(KivState::counter(), before);
    EXPECT_TRUE(gui.take().empty());
}

// A release without a hold is refused, so the next hold freezes the age as usual.
TEST_F(KivLoCpuTest, ReleaseWithoutHoldKeepsTheCountAtZero) {
    const std::uint32_t before = KivState::counter();
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Release), 0);
    EXPECT_EQ(KivState::counter(), before);
    EXPECT_TRUE(gui.take().empty());
    EXPECT_TRUE(log.contains("release without hold"));

    const std::uint32_t frozen = state.getAge(KivLoCpu::statusAgeMask);
    EXPECT_EQ(cpu.holdStatus(KivLoCpu::Hold), 1);
    // The live age moves on here, so the frozen age read below can only come from the hold.
    state.change(KivState::CPU_STATE);
    std::uint32_t age = 0;
    EXPECT_EQ(cpu.getCpuStatus(&age), KivLoCpu::STATUS_RUNNING);
    EXPECT_EQ(age, frozen);
    cpu.holdStatus(KivLoCpu::ReleaseSilently);
}

} // namespace
