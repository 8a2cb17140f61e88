// Windows refreshed while an activated module target runs: the target's own auto-refresh client stops
// the emulator's CPU for one timer pass where a window asks for it, and starts it again afterwards.

#include <gtest/gtest.h>

#include <vector>

#include "KivManager/KivTargetActivation.h"
#include "ModuleTargetRig.h"
#include "core/AutoRefresh.h"
#include "core/KivMessages.h"
#include "core/TimerService.h"
#include "interfaces/IOrvEmu.h"

namespace {

// Records each refresh with whether the emulator's CPU ran while the window read it.
class RunWatchingWindow final : public AutoRefreshWindow {
public:
    explicit RunWatchingWindow(KivTargetOrvEmu& target) : target_(target) {}
    void sendMessage(unsigned message, std::uintptr_t reason, std::intptr_t) override {
        ASSERT_EQ(message, KivUpdateMsg);
        std::uint8_t status = 0;
        ASSERT_EQ(target_.emulator()->CpuStatus(&status), ORV_EMU_OK);
        refreshes.push_back({reason, (status & 0x02) != 0});
    }
    struct Refresh {
        std::uintptr_t reason;
        bool emulatorRunning;
        bool operator==(const Refresh&) const = default;
    };
    std::vector<Refresh> refreshes;

private:
    KivTargetOrvEmu& target_;
};

class KivTargetAutoRefreshTest : public ModuleTargetTest {
protected:
    KivTargetAutoRefreshTest() {
        KivUpdateMsg = 0xC123;
        timerServiceSetDriver({[](std::uint32_t) {}, [] {}, [] { return std::uint32_t{0}; }});
        timerServiceInit(10);
        timerServiceStart();
    }
    ~KivTargetAutoRefreshTest() override {
        timerServiceExit();
        timerServiceSetDriver({});
    }
};

TEST_F(KivTargetAutoRefreshTest, ARunningTargetIsStoppedForTheRefreshAndRunsOn) {
    KivTargetOrvEmu target("R1", orvEmuKind);
    activate(target);
    AutoRefreshClient& client = *target.activation()->autoRefresh;
    AutoRefreshCpu& cpu = *target.getLoCpu(); // the CPU layer as auto-refresh reaches it
    RunWatchingWindow window(target);
    ASSERT_GE(client.add(&window, 100, AutoRefreshClient::AlwaysStop), 0);

    // A stopped CPU is refreshed as it is and not started.
    timerServiceProc(100);
    ASSERT_EQ(window.refreshes.size(), 1u);
    EXPECT_EQ(window.refreshes[0], (RunWatchingWindow::Refresh{AutoRefreshClient::reasonNotRunning, false}));
    EXPECT_FALSE(cpu.isRunning());

    // A running one is stopped for the window and runs again after the pass.
    cpu.go(0);
    ASSERT_TRUE(eventually([&] { return cpu.isRunning(); }));
    timerServiceProc(200);
    ASSERT_EQ(window.refreshes.size(), 2u);
    EXPECT_EQ(window.refreshes[1], (RunWatchingWindow::Refresh{AutoRefreshClient::reasonRunning, false}));
    std::uint8_t status = 0;
    ASSERT_EQ(target.emulator()->CpuStatus(&status), ORV_EMU_OK);
    EXPECT_NE(status & 0x02, 0);

    client.remove(&window);
    cpu.stop();
    ASSERT_EQ(target.activate(false), 1);
}

} // namespace
