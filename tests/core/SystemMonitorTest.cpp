/*
 * Checks the system monitor by running its passes by hand and comparing the exact order of the
 * calls it makes on its surroundings. FakeSystem plays those surroundings and FakeTarget a single
 * target; recorded calls become text lines in one log, which take() empties, so that a comparison
 * covers just the passes since the last one. A monitor spends its first two passes on start-up, so
 * tests of the target loop run these first. Only the last test uses the monitor's own thread, and
 * for its sake the log has a mutex and the pass counter is atomic.
 */
#include "core/SystemMonitor.h"
#include "Eventually.h"

#include "core/KivConfig.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Starts out healthy: active, ready and without an error. A test changes the fields between passes
// to decide what the next pass finds.
struct FakeTarget : SystemMonitorTarget {
    explicit FakeTarget(std::string n) : targetName(std::move(n)) {}
    bool isActive() override { return active; }
    bool isInConfig() override { return inConfig; }
    std::string name() override { return targetName; }
    // The result is 1 for no error and 0 for an error, so it is not an error flag; the text is
    // empty exactly when the result is 1.
    int checkError(std::string& text) override {
        text = error;
        return error.empty() ? 1 : 0;
    }
    int isReady() override { return ready ? 1 : 0; }
    bool deactivationRequested() override { return deactivate; }
    // Either direction clears the request, so a test that wants a second deactivation has to set
    // the flag again.
    void activate(bool on) override {
        active = on;
        deactivate = false;
    }

    std::string targetName;
    bool active = true;
    bool inConfig = false;
    bool ready = true;
    bool deactivate = false;
    std::string error;
};

// The target manager, GUI manager and host in one: every call lands in one log.
struct FakeSystem : SystemMonitorHost, SystemMonitorTargets, SystemMonitorGui {
    // Looks at the switches of the system on each call, so a test can take a manager away between
    // two passes. The three pointers lead to objects the pass does not own.
    struct Pass : SystemMonitorPass {
        FakeSystem& system;
        explicit Pass(FakeSystem& s) : system(s) {}
        SystemMonitorTargets* targets() override { return system.withTargets ? &system : nullptr; }
        SystemMonitorGui* gui() override { return system.withGui ? &system : nullptr; }
        KivConfig* config() override { return system.config; }
    };

    // Counts passes begun, so a pass that finds nothing to do is counted as well.
    std::unique_ptr<SystemMonitorPass> beginPass() override {
        ++passes;
        return std::make_unique<Pass>(*this);
    }
    void writeSysLog(std::string_view text) override { record("syslog " + std::string(text)); }
    void postRebuildTargetList() override { record("rebuild"); }
    void beginWaitCursor() override { record("wait cursor"); }
    void endWaitCursor() override { record("cursor back"); }
    std::optional<std::string> startupMacro() override { return givenMacro; }

    // A refusal comes before the check and leaves the flag alone, since no unlock() is due after
    // it. The check itself catches a second lock taken while the first is still held.
    bool lock(int timeoutMs) override {
        EXPECT_EQ(timeoutMs, 1000);
        if (lockRefused)
            return false;
        EXPECT_FALSE(locked);
        locked = true;
        return true;
    }
    void unlock() override {
        EXPECT_TRUE(locked);
        locked = false;
    }
    // A slot past the end of the list reads as empty, so a test names only the slots it needs.
    // Asking without the lock fails the test.
    SystemMonitorTarget* target(int slot) override {
        EXPECT_TRUE(locked);
        return slot < static_cast<int>(slots.size()) ? slots[static_cast<std::size_t>(slot)] : nullptr;
    }
    int startTargets() override {
        record("startTargets");
        return startResult;
    }

    void openNamed(const std::string& name) override {
        EXPECT_FALSE(locked) << "the target manager's lock is held while asking the GUI thread";
        record("open " + name);
    }
    void closeWindows(const std::string& pattern, int flag) override {
        record("close " + pattern + " " + std::to_string(flag));
    }
    // Empty slots are counted but leave no line. A null macro is written as "(none)", which keeps
    // it apart from an empty string: that would show as "macro T1 " with nothing behind it.
    void prepareTargetMacro(SystemMonitorTarget* target, const char* macro) override {
        if (target)
            record("macro " + target->name() + " " + (macro ? macro : "(none)"));
        ++macroCalls;
    }

    void record(std::string line) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(line));
    }
    // Copying and emptying happen under one lock, so a line recorded meanwhile lands in the next
    // take() and is not lost.
    Log take() {
        std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }
    // Leaves the log as it is, so a test can ask repeatedly while the monitor's thread goes on
    // writing.
    long count(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::count(log.begin(), log.end(), line);
    }

    // Not owned: the entries point to locals of the test, which must outlive the last pass that
    // uses them.
    std::vector<SystemMonitorTarget*> slots;
    bool withTargets = true;
    bool withGui = true;
    bool lockRefused = false;
    bool locked = false;
    // 0 tells the monitor that no target became active, which makes it open the options.
    int startResult = 1;
    int macroCalls = 0;
    std::atomic<int> passes{0};
    KivConfig* config = nullptr;
    // Unset leaves the choice to the stored configuration. Set but empty is a choice of its own,
    // no macro, and does not fall back to the store.
    std::optional<std::string> givenMacro;
    std::mutex mutex;
    Log log;
};

class SystemMonitorTest : public ::testing::Test {
protected:
    // The first two passes are the start-up steps.
    void passStartup(SystemMonitor& monitor) {
        monitor.checkOnce();
        monitor.checkOnce();
        // Drops the lines of the start-up steps, so that the log begins with the target loop.
        system.take();
    }
    FakeSystem system;
};

TEST_F(SystemMonitorTest, FirstPassRestoresTargetsAndSecondPreparesTheirMacros) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    std::string folder =
        (std::filesystem::temp_directory_path() / ("kiv-monitor-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    {
        platform::Profile profile(folder + "/cfg.ini");
        KivConfig config("KivConfig", nullptr, profile);
        ASSERT_TRUE(config.writeString(0, "Startup", "Macro", "boot.mac"));
        system.config = &config;
        FakeTarget t1("T1");
        // The empty slot 0 shows that a gap does not end the walk, and that targetStatus() goes by
        // slot number: T1 is asked for as 1.
        system.slots = {nullptr, &t1};

        SystemMonitor monitor(system);
        // The step goes down by one a pass: at 1 the targets are restored, at 0 their macros are
        // prepared, and from -1 on the target loop runs.
        EXPECT_EQ(monitor.startupStep(), 1);
        monitor.checkOnce();
        EXPECT_EQ(monitor.startupStep(), 0);
        EXPECT_EQ(system.take(), (Log{"startTargets", "rebuild"}));
        monitor.checkOnce();
        EXPECT_EQ(monitor.startupStep(), -1);
        EXPECT_EQ(system.take(), (Log{"macro T1 boot.mac"}));
        EXPECT_EQ(system.macroCalls, 100);                           // every slot, empty ones too
        EXPECT_EQ(monitor.targetStatus(1), SystemMonitor::NoTarget); // no target loop yet
        // The first healthy result counts as a change, so it is logged for the target and then for
        // the system.
        monitor.checkOnce();
        EXPECT_EQ(system.take(), (Log{"syslog T1 OK", "syslog System OK"}));
        EXPECT_EQ(monitor.targetStatus(1), SystemMonitor::Healthy);
    }
    // The inner scope has closed by now, so the profile and the configuration are gone before
    // their folder is.
    std::filesystem::remove_all(folder);
}

// The macro start-up was given is the one that runs, also where the store holds another (a profile that
// could not be written keeps the macro of an earlier start).
TEST_F(SystemMonitorTest, TheMacroStartUpWasGivenRunsWhateverTheStoreHolds) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("kiv-monitor-given-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    {
        platform::Profile profile(folder + "/cfg.ini");
        KivConfig config("KivConfig", nullptr, profile);
        ASSERT_TRUE(config.writeString(0, "Startup", "Macro", "earlier.mac"));
        system.config = &config;
        FakeTarget t1("T1");
        system.slots = {&t1};
        // Each round needs a new monitor, as one monitor goes through its start-up steps once. In
        // the second round the given macro is empty, and the target gets null instead of
        // earlier.mac.
        for (const auto& [given, runs] : {std::pair{"now.mac", "now.mac"}, std::pair{"", "(none)"}}) {
            system.givenMacro = given;
            SystemMonitor monitor(system);
            monitor.checkOnce();
            monitor.checkOnce();
            EXPECT_EQ(system.take(), (Log{"startTargets", "rebuild", "macro T1 " + std::string(runs)}));
        }
    }
    std::filesystem::remove_all(folder);
}

TEST_F(SystemMonitorTest, NoActiveTargetAfterStartOpensTheOptionsAndNoMacroMeansNone) {
    system.startResult = 0;
    system.slots = {};
    SystemMonitor monitor(system);
    monitor.checkOnce();
    monitor.checkOnce();
    EXPECT_EQ(system.take(), (Log{"startTargets", "rebuild", "open SYSOPTIONS"}));
    // With no target there is no macro line in the log, so this count is what shows that the
    // second step ran over the slots.
    EXPECT_EQ(system.macroCalls, 100);
}

TEST_F(SystemMonitorTest, ALastingErrorIsLoggedOnceAndItsWindowShownOnEveryPass) {
    FakeTarget t("T1");
    system.slots = {&t};
    SystemMonitor monitor(system);
    passStartup(monitor);
    t.error = "link lost";
    // The log line marks the change and comes once in ten passes; the request for the window is
    // repeated and comes ten times.
    for (int i = 0; i < 10; ++i)
        monitor.checkOnce();
    EXPECT_EQ(system.count("syslog T1 ERROR: link lost"), 1);
    EXPECT_EQ(system.count("open T1:ERROR"), 10);
    EXPECT_EQ(system.count("syslog System OK"), 0);
    EXPECT_EQ(monitor.targetStatus(0), SystemMonitor::InError);

    system.take();
    t.error.clear();
    // The first of these passes writes both lines, the second finds nothing new and adds none.
    monitor.checkOnce();
    monitor.checkOnce();
    EXPECT_EQ(system.take(), (Log{"syslog T1 OK", "syslog System OK"}));

    // Not ready counts as an error with an empty text.
    t.ready = false;
    monitor.checkOnce();
    EXPECT_EQ(system.take(), (Log{"syslog T1 ERROR: ", "open T1:ERROR"}));
}

TEST_F(SystemMonitorTest, SystemOkNeedsAnActiveTargetAndNoneInConfigurationOrError) {
    SystemMonitor monitor(system);
    passStartup(monitor);
    for (int i = 0; i < 3; ++i)
        monitor.checkOnce();
    EXPECT_EQ(system.count("syslog System OK"), 0); // no targets at all

    FakeTarget a("A"), b("B");
    b.inConfig = true;
    system.slots = {&a, &b};
    // A is healthy, but B in configuration holds the system line back.
    monitor.checkOnce();
    EXPECT_EQ(system.take(), (Log{"syslog A OK"}));
    EXPECT_EQ(monitor.targetStatus(1), SystemMonitor::InConfig);
    b.inConfig = false;
    b.active = false;
    // A has not changed and gets no line. B is now inactive, which does not stand in the way, so
    // the system line is due.
    monitor.checkOnce();
    EXPECT_EQ(system.take(), (Log{"syslog System OK"}));
    EXPECT_EQ(monitor.targetStatus(1), SystemMonitor::Inactive);
    monitor.checkOnce(); // nothing changed: nothing written
    EXPECT_TRUE(system.take().empty());
}

TEST_F(SystemMonitorTest, AnUpdatedConfigurationDeactivatesTheTarget) {
    FakeTarget t("T1");
    system.slots = {&t};
    SystemMonitor monitor(system);
    passStartup(monitor);
    // Brings the target to Healthy first, so that the next log holds only what the request causes.
    monitor.checkOnce();
    system.take();
    t.deactivate = true;
    monitor.checkOnce();
    // The target was active in this pass and nothing is in error: the change counts as a healthy one.
    EXPECT_EQ(system.take(), (Log{"syslog T1: DEACTIVATING (configuration updated)", "wait cursor", "rebuild",
                                  "close T1:* 1", "cursor back", "syslog System OK"}));
    EXPECT_FALSE(t.active);
    EXPECT_EQ(monitor.targetStatus(0), SystemMonitor::Inactive);

    // Without a GUI manager the line is written but nothing is closed or deactivated.
    t.active = true;
    t.deactivate = true;
    system.withGui = false;
    monitor.checkOnce();
    EXPECT_EQ(system.take(), (Log{"syslog T1 OK", "syslog T1: DEACTIVATING (configuration updated)",
                                  "wait cursor", "cursor back", "syslog System OK"}));
    EXPECT_TRUE(t.active);
    // The request waits for the GUI manager; its line is not written again on every pass.
    monitor.checkOnce();
    // The OK lines do return while the request is pending; only the DEACTIVATING line is held
    // back.
    EXPECT_EQ(system.take(), (Log{"syslog T1 OK", "wait cursor", "cursor back", "syslog System OK"}));
    system.withGui = true;
    monitor.checkOnce();
    EXPECT_EQ(system.take(), (Log{"syslog T1 OK", "wait cursor", "rebuild", "close T1:* 1", "cursor back",
                                  "syslog System OK"}));
    EXPECT_FALSE(t.active);
    // A later request is a new one.
    t.active = true;
    t.deactivate = true;
    monitor.checkOnce();
    // Entry 0 is "syslog T1 OK", because the target was inactive before; the line about the
    // request follows it.
    EXPECT_EQ(system.take().at(1), "syslog T1: DEACTIVATING (configuration updated)");
}

TEST_F(SystemMonitorTest, ASlotWhoseLockCannotBeHadKeepsItsStatus) {
    FakeTarget t("T1");
    system.slots = {&t};
    SystemMonitor monitor(system);
    passStartup(monitor);
    monitor.checkOnce();
    system.take();
    system.lockRefused = true;
    t.error = "gone";
    // The target has an error by now, but without the lock the monitor cannot ask for it, so
    // nothing is logged and no window is opened.
    monitor.checkOnce();
    EXPECT_TRUE(system.take().empty());
    EXPECT_EQ(monitor.targetStatus(0), SystemMonitor::Healthy);
}

TEST_F(SystemMonitorTest, WithoutATargetManagerTheStepsAdvanceAndNothingHappens) {
    system.withTargets = false;
    FakeTarget t("T1");
    system.slots = {&t};
    SystemMonitor monitor(system);
    // Two of the four passes take the step from 1 to -1; the other two show that it stays there.
    for (int i = 0; i < 4; ++i)
        monitor.checkOnce();
    EXPECT_EQ(monitor.startupStep(), -1);
    EXPECT_TRUE(system.take().empty());
    EXPECT_EQ(system.macroCalls, 0);
}

TEST_F(SystemMonitorTest, ThreadRunsPassesUntilStopped) {
    // Declared before the monitor and so destroyed after it: the monitor's destructor ends the
    // thread while the target still exists.
    FakeTarget t("T1");
    system.slots = {&t};
    SystemMonitor monitor(system, std::chrono::milliseconds(5));
    monitor.stop(); // before the start: returns at once
    EXPECT_EQ(monitor.state(), SystemMonitor::Stopped);
    monitor.start();
    EXPECT_EQ(monitor.state(), SystemMonitor::Running);
    eventually([&] { return system.count("syslog System OK") != 0; });
    EXPECT_EQ(system.count("syslog T1 OK"), 1);
    monitor.stop();
    EXPECT_EQ(monitor.state(), SystemMonitor::Stopped);
    int passes = system.passes;
    // The system line cannot come before the third pass, as the first two are start-up steps.
    EXPECT_GE(passes, 3);
    // Six intervals of 5 ms, time enough for a thread that was still running to raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(system.passes, passes); // no pass after the stop

    // A start right after a stop runs again; the destructor stops it.
    monitor.start();
    EXPECT_EQ(monitor.state(), SystemMonitor::Running);
}

} // namespace
