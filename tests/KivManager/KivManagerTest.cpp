// The target manager over a profile in a temporary folder, with module targets connected through the
// real broker to the emulator without hardware.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KivManager/KivManager.h"
#include "KivManager/KivManagerMonitor.h"
#include "KivManager/KivMultiCtrlConfig.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "SystemLogLines.h"
#include "TempFolder.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvAPILocator.h"
#include "platform/MessageSink.h"

namespace {

using Entries = std::map<std::string, std::string>;

// Gives each test a profile, definitions and message sink of its own through the process-wide
// gates and setters. A test's manager is a local, so it is destroyed before the fixture, which its
// system-log callback points into.
class KivManagerTest : public ::testing::Test {
protected:
    KivManagerTest() {
        kivConfigGate.connect(&config);
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&definitions);
        // Answers each message at once with Cancel, so that a test never waits for a user.
        previous = platform::setMessageSink(
            [](const platform::MessageRequest&) { return static_cast<int>(platform::AnswerCancel); });
    }
    ~KivManagerTest() override {
        platform::setMessageSink(previous);
        // The definitions were handed over as a pointer to a member, so the pointer is taken back
        // while that member still exists.
        KivTargetOrvEmu::setDefinitions(nullptr);
        kivConfigGate.disconnect();
    }

    // A manager whose system-log lines the test keeps.
    std::unique_ptr<KivManager> makeManager() {
        auto manager = std::make_unique<KivManager>();
        manager->setSystemLog([this](std::string_view line) { sysLog.add(line); });
        return manager;
    }
    void write(const Entries& entries) {
        for (const auto& [key, value] : entries)
            profile.writeString("GLOBAL", key, value);
    }
    std::string entry(const std::string& key) const { return profile.getString("GLOBAL", key, "<none>"); }
    bool logged(const std::string& line) const { return sysLog.contains(line); }
    // An entry of an active target on the emulator without hardware.
    static Entries voidrelEntry(int i, const std::string& name, const std::string& interface = "None") {
        // Slot 2 with the name "B" and the interface "*A" gives "Target2.Name" = "B" and
        // "Target2.SelectedInterface" = "*A"; a leading asterisk names the master target instead
        // of an interface.
        const std::string t = "Target" + std::to_string(i) + ".";
        return {{t + "Configured", "1"},
                {t + "Name", name},
                {t + "Config", "OrvEmu"},
                {t + "Active", "1"},
                {t + "SelectedTarget", "Cortex"},
                {t + "SelectedEmulator", "Voidrel"},
                {t + "SelectedInterface", interface}};
    }

    // The order of these members matters: the profile lies in the folder and the configuration
    // refers to the profile, so each is built after what it uses and destroyed before it.
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    DefManager definitions{KIV_BIN_DIR};
    ProgramLogCapture log;
    RecordingGuiRequests gui;
    platform::MessageSink previous;
    SystemLogLines sysLog;
};

// Takes the first row of the table; the saving test relies on its being the kind stored as
// "OrvEmu".
const KivTargetKind& managerOrvEmuKind() {
    return KivManager::kindTable()[0];
}

TEST_F(KivManagerTest, RestoresSlavesLinkedToTheirMastersFromTheirEntries) {
    // The slave comes before its master and names it in another case, "*m" for "M", so the link
    // can't depend on the master existing already or on exact spelling. Neither entry is marked
    // active.
    write({{"Target1.Configured", "1"},
           {"Target1.Name", "S"},
           {"Target1.Config", "OrvEmu"},
           {"Target1.SelectedInterface", "*m"},
           {"Target2.Configured", "1"},
           {"Target2.Name", "M"},
           {"Target2.Config", "OrvEmu"}});
    auto manager = makeManager();
    EXPECT_EQ(manager->restoreTargets(), 0);
    // The entries were numbered 1 and 2 but the targets sit in slots 0 and 1: restoring fills the
    // slots from the front and doesn't keep the entry numbers.
    ASSERT_NE(manager->target(0), nullptr);
    EXPECT_EQ(manager->target(0)->name(), "S");
    EXPECT_EQ(manager->target(1)->name(), "M");
    EXPECT_EQ(manager->target(2), nullptr);
    KivTargetOrvEmu* slave = manager->target(0)->getOrvEmuTarget();
    KivTargetOrvEmu* master = manager->target(1)->getOrvEmuTarget();
    EXPECT_EQ(slave->masterTarget(), master);
    EXPECT_EQ(slave->channelGroup(), 1);
    EXPECT_EQ(master->channelGroup(), 0);
    EXPECT_TRUE(master->isChannelMaster());
    const auto opened = gui.ofCode(1);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.front().text, "SYSLOG");
    EXPECT_EQ(sysLog.lines(), (std::vector<std::string>{"Krestovan start", "No targets active"}));
}

TEST_F(KivManagerTest, DoNotActivateCreatesEveryTargetAndActivatesNone) {
    Entries entries = voidrelEntry(0, "A");
    // A map's merge leaves out keys that are already present; the slot number is part of each key,
    // so nothing is lost here.
    entries.merge(voidrelEntry(1, "B"));
    // Overrides the "Active" = "1" that both entries carry.
    entries["Global.DoNotActivate"] = "1";
    write(entries);
    auto manager = makeManager();
    EXPECT_EQ(manager->restoreTargets(), 0);
    ASSERT_EQ(manager->targets().size(), 2u);
    for (KivTarget* target : manager->targets()) {
        EXPECT_FALSE(target->isActive()) << target->name();
        EXPECT_FALSE(target->getOrvEmuTarget()->isConnected()) << target->name();
    }
    EXPECT_TRUE(logged("No targets active"));
    EXPECT_FALSE(logged("Restoring targets"));
}

TEST_F(KivManagerTest, ActiveTargetsAreConnectedAndActivatedAndFailuresPassedOver) {
    // Three entries, each asking to be active, take three paths: the first has a known kind but an
    // unknown emulator, so it is created and stays inactive; the second has an unknown kind, so no
    // target is made; the third succeeds.
    Entries entries = voidrelEntry(0, "Bad");
    entries["Target0.SelectedEmulator"] = "NoSuchEmulator";
    entries.merge(voidrelEntry(1, "Odd"));
    entries["Target1.Config"] = "NoSuchKind";
    entries.merge(voidrelEntry(2, "Good"));
    write(entries);
    auto manager = makeManager();
    EXPECT_EQ(manager->restoreTargets(), 1);
    ASSERT_EQ(manager->targets().size(), 2u);
    KivTarget* bad = manager->findTarget("Bad");
    KivTarget* good = manager->findTarget("Good");
    ASSERT_NE(bad, nullptr);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(manager->target(0), bad);
    // The entry that produced no target leaves no gap: "Good" comes from entry 2 and takes slot 1.
    EXPECT_EQ(manager->target(1), good);
    EXPECT_FALSE(bad->isActive());
    EXPECT_TRUE(good->isActive());
    EXPECT_EQ(good->getState(), KivTarget::Normal);
    EXPECT_EQ(manager->findTarget("Odd"), nullptr);
    // Other lines may stand between these three in the system log, so the log is first reduced to
    // them and then compared, which still checks their order and that none is repeated.
    const std::vector<std::string> expected = {"Krestovan start", "Restoring targets", "Good: ACTIVATING"};
    std::vector<std::string> managerLines;
    const std::vector<std::string> lines = sysLog.lines();
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(managerLines), [&](const std::string& line) {
        return std::find(expected.begin(), expected.end(), line) != expected.end();
    });
    EXPECT_EQ(managerLines, expected);

    // Saving keeps what is active with its selections; the manager deactivates it when it goes.
    EXPECT_EQ(manager->saveTargets(), 1);
    // Saving numbers the entries by the present table, so "Good" moves from Target2 to Target1,
    // over the entry of the kind that could not be built. "Bad" is saved as inactive although its
    // entry asked for activation.
    EXPECT_EQ(entry("Target1.Name"), "Good");
    EXPECT_EQ(entry("Target1.Active"), "1");
    EXPECT_EQ(entry("Target1.SelectedEmulator"), "Voidrel");
    EXPECT_EQ(entry("Target0.Active"), "0");
    EXPECT_TRUE(logged("Saving targets"));
    EXPECT_TRUE(logged("Targets saved"));
    manager.reset();
    // A state server still registered under the target's name would show that the target outlived
    // its manager.
    EXPECT_EQ(KivGateManager::instance()->findServer("Good.state"), nullptr);
}

// Asked to end while it starts, the program saves its targets before they were read: the table the
// profile holds is then the only one, and stays as it was.
TEST_F(KivManagerTest, AnEndBeforeTheTargetsWereRestoredLeavesTheStoredTable) {
    write({{"Target0.Configured", "1"},
           {"Target0.Name", "Demo"},
           {"Target0.Config", "OrvEmu"},
           {"Target0.Active", "1"}});
    auto manager = makeManager();
    // restoreTargets is left out on purpose. The save still answers 1, although it writes nothing,
    // so the result alone doesn't tell that a table was stored.
    EXPECT_EQ(manager->saveTargets(), 1);
    EXPECT_EQ(entry("Target0.Configured"), "1");
    EXPECT_EQ(entry("Target0.Name"), "Demo");
    EXPECT_EQ(entry("Target0.Active"), "1");
    EXPECT_FALSE(logged("Saving targets"));
}

// The older form keeps the port in the "W:RSPServer.DEVICE" key. Restoring renames the kind and
// turns the port into properties, "COM3" becoming the port "3", while a property already stored
// stays.
TEST_F(KivManagerTest, OlderSerialEntryBecomesTheCurrentForm) {
    write({{"Target0.Configured", "1"},
           {"Target0.Name", "W"},
           {"Target0.Config", "WEX186S"},
           {"W:RSPServer.DEVICE", "COM3"},
           {"W.PropertyCount", "1"},
           {"W.PropertyName#0", "Kept"},
           {"W.PropertyValue#0", "yes"}});
    auto manager = makeManager();
    manager->restoreTargets();
    EXPECT_EQ(entry("Target0.Config"), "xxxWEX186S");
    std::map<std::string, std::string> properties;
    const int count = std::stoi(entry("W.PropertyCount"));
    for (int n = 0; n < count; ++n)
        properties[entry("W.PropertyName#" + std::to_string(n))] =
            entry("W.PropertyValue#" + std::to_string(n));
    // Eleven properties come from the conversion, the number the parallel entry below gets, and
    // the twelfth is "Kept".
    EXPECT_EQ(count, 12);
    EXPECT_EQ(properties["Kept"], "yes");
    EXPECT_EQ(properties["SelectedInterface"], "Serial");
    EXPECT_EQ(properties["SelectedTarget"], "WEX186");
    EXPECT_EQ(properties["OrvComParam_port"], "3");
    EXPECT_EQ(properties["OrvComParam_baud"], "9600");
    EXPECT_EQ(properties["OrvComParam_xon"], "0");
    EXPECT_EQ(properties["IpPort"], "2000");
}

// The stored device number is one lower than the port: "1" becomes "2". Here the properties are
// checked by their position, so the order in which the conversion writes them counts too.
TEST_F(KivManagerTest, OlderParallelEntryTakesItsPortAndAddress) {
    write({{"Target0.Configured", "1"},
           {"Target0.Name", "P"},
           {"Target0.Config", "WEX186P"},
           {"P:RSPServer.DEVICE", "1"}});
    auto manager = makeManager();
    manager->restoreTargets();
    EXPECT_EQ(entry("Target0.Config"), "xxxWEX186P");
    EXPECT_EQ(entry("P.PropertyCount"), "11");
    EXPECT_EQ(entry("P.PropertyName#6"), "OrvComParam_port");
    EXPECT_EQ(entry("P.PropertyValue#6"), "2");
    EXPECT_EQ(entry("P.PropertyValue#7"), "0x378");
}

TEST_F(KivManagerTest, SavingPutsMastersBeforeTheirSlaves) {
    auto manager = makeManager();
    // Needed even with an empty profile: a save before the first restore leaves the stored table
    // alone, and the checks below would find nothing.
    manager->restoreTargets();
    KivTarget* slave = manager->createTarget("A", managerOrvEmuKind());
    ASSERT_NE(slave, nullptr);
    // The slave is created first and names a master that doesn't exist yet, so the order of
    // creation is the reverse of the order the save must produce.
    slave->getOrvEmuTarget()->SelectedInterface = "*B";
    ASSERT_NE(manager->createTarget("B", managerOrvEmuKind()), nullptr);
    // Written after the restore, so the manager holds no target for it; it plays the leftover of
    // an earlier save.
    write({{"Target5.Configured", "1"}});
    EXPECT_EQ(manager->saveTargets(), 1);
    EXPECT_EQ(entry("Target0.Name"), "B");
    EXPECT_EQ(entry("Target1.Name"), "A");
    EXPECT_EQ(entry("Target1.Configured"), "1");
    EXPECT_EQ(entry("Target1.Config"), "OrvEmu");
    EXPECT_EQ(entry("Target1.Active"), "0");
    // The link to "B" is set in the target but doesn't reach the entry of an inactive target.
    EXPECT_EQ(entry("Target1.SelectedInterface"), "<none>");
    // The entry an earlier save left is emptied; the others, never used, stay out of the profile.
    EXPECT_EQ(entry("Target5.Configured"), "0");
    for (int i = 2; i < KivManager::slotCount; ++i) {
        if (i != 5) {
            EXPECT_EQ(entry("Target" + std::to_string(i) + ".Configured"), "<none>") << i;
        }
    }
    // Read back, the profile lists the two targets and nothing more.
    manager.reset();
    // The first manager is reset before this one is made; a plain assignment would build the new
    // manager while the old one and its targets still lived.
    manager = makeManager();
    manager->restoreTargets();
    ASSERT_EQ(manager->targets().size(), 2u);
}

TEST_F(KivManagerTest, FindsTargetsWithoutRegardToCase) {
    auto manager = makeManager();
    KivTarget* target = manager->createTarget("CortexBoard", managerOrvEmuKind());
    EXPECT_EQ(manager->findTarget("cortexboard"), target);
    EXPECT_EQ(manager->findTarget("CORTEXBOARD"), target);
    // The whole name has to match; a leading part of it isn't enough.
    EXPECT_EQ(manager->findTarget("Cortex"), nullptr);
}

TEST_F(KivManagerTest, RefusesAClassItDoesNotBuildAndATargetBeyondTheTable) {
    auto manager = makeManager();
    const KivTargetKind strange{"X", "Strange", "X", "X", 1, 0, 0};
    // The refusal must not use up a slot: the loop that follows still creates as many targets as
    // the table has slots.
    EXPECT_EQ(manager->createTarget("S", strange), nullptr);
    for (int i = 0; i < KivManager::slotCount; ++i)
        ASSERT_NE(manager->createTarget("T" + std::to_string(i), managerOrvEmuKind()), nullptr) << i;
    // The names T0 to T99 fill the hundred slots, so this is the first target too many. It must be
    // refused without leaving a server registered under its name.
    EXPECT_EQ(manager->createTarget("T100", managerOrvEmuKind()), nullptr);
    EXPECT_EQ(KivGateManager::instance()->findServer("T100"), nullptr);
    EXPECT_EQ(manager->targets().size(), 100u);
    EXPECT_TRUE(logged("T100: target table full (100 targets), target not created"));
}

TEST_F(KivManagerTest, DeletingForgetsTheTargetAndItsSection) {
    auto manager = makeManager();
    KivTarget* target = manager->createTarget("Gone", managerOrvEmuKind());
    // Leaves traces in both places a target can have them: properties under GLOBAL with the name
    // as prefix, and a section of the target's own.
    target->setProperty("Colour", "red");
    profile.writeString("Gone", "Window", "1");
    KivTarget* other = manager->createTarget("Stays", managerOrvEmuKind());
    manager->deleteTarget(target);
    EXPECT_EQ(manager->target(0), nullptr);
    // Deleting leaves a hole: the other target keeps slot 1 and isn't moved up.
    EXPECT_EQ(manager->target(1), other);
    EXPECT_EQ(manager->findTarget("Gone"), nullptr);
    // The counts stay in the profile as "0", while the numbered property entries are removed
    // altogether.
    EXPECT_EQ(entry("Gone.PropertyCount"), "0");
    EXPECT_EQ(entry("Gone.CommLayerConfigured"), "0");
    EXPECT_EQ(entry("Gone.PropertyName#0"), "<none>");
    EXPECT_TRUE(
        std::ranges::none_of(profile.sectionNames(), [](const std::string& s) { return s == "Gone"; }));
    // Neither a target deleted before nor a null one is touched.
    manager->deleteTarget(target);
    manager->deleteTarget(nullptr);
    EXPECT_EQ(manager->targets().size(), 1u);
    // The next creation takes the freed slot.
    EXPECT_EQ(manager->target(0), manager->createTarget("New", managerOrvEmuKind()));
}

// The holder takes the lock twice, so it must release it twice. After one unlock another thread
// still gives up when its 50 ms are over; after the second it gets the lock.
TEST_F(KivManagerTest, LockIsReentrantForItsHolderAndBoundedForOthers) {
    auto manager = makeManager();
    manager->lock();
    ASSERT_TRUE(manager->tryLock(std::chrono::milliseconds(0)));
    manager->unlock();
    // Whether another thread gets the lock within the wait.
    auto otherThreadGets = [&](int waitMs) {
        // The attempt needs a thread of its own, as this one would succeed at once through
        // reentrance; launch::async guarantees that, and get() waits for the answer.
        return std::async(std::launch::async,
                          [&manager, waitMs] {
                              const bool got = manager->tryLock(std::chrono::milliseconds(waitMs));
                              // Released by the thread that took it, and only if it did, so one
                              // attempt leaves nothing behind for the next.
                              if (got)
                                  manager->unlock();
                              return got;
                          })
            .get();
    };
    EXPECT_FALSE(otherThreadGets(50));
    manager->unlock();
    EXPECT_TRUE(otherThreadGets(1000));
}

// The monitor's host over one manager; its passes reach nothing but the manager.
class ManagerHost : public SystemMonitorHost {
public:
    explicit ManagerHost(KivManager& manager) : targets(manager) {}
    std::unique_ptr<SystemMonitorPass> beginPass() override {
        // Only borrows the two pointers, so the host must outlive the pass. There is no
        // configuration for a pass to use here.
        struct Pass : SystemMonitorPass {
            Pass(SystemMonitorTargets* t, SystemMonitorGui* g) : targets_(t), gui_(g) {}
            SystemMonitorTargets* targets() override { return targets_; }
            SystemMonitorGui* gui() override { return gui_; }
            KivConfig* config() override { return nullptr; }
            SystemMonitorTargets* targets_;
            SystemMonitorGui* gui_;
        };
        // The window interface is read when a pass begins, so a test may set it after building the
        // host, as long as that is before the pass that needs it.
        return std::make_unique<Pass>(&targets, gui);
    }
    void writeSysLog(std::string_view text) override { lines.emplace_back(text); }
    void postRebuildTargetList() override {}
    void beginWaitCursor() override {}
    void endWaitCursor() override {}

    KivManagerMonitor targets;
    // Holds the monitor's own lines; the manager's go to the fixture's system log. A test has to
    // look in the right one: "G OK" is here, "G: DEACTIVATING" there.
    std::vector<std::string> lines;
    SystemMonitorGui* gui = nullptr; // none: the pass reaches no windows
};

// The windows a pass reaches: it records which ones it was asked to close.
class ClosingGui final : public SystemMonitorGui {
public:
    void openNamed(const std::string&) override {}
    // Keeps the pattern and drops the second argument, so tests can check which windows were meant
    // and nothing more.
    void closeWindows(const std::string& pattern, int) override { closed.push_back(pattern); }
    void prepareTargetMacro(SystemMonitorTarget*, const char*) override {}
    std::vector<std::string> closed;
};

// Works the monitor and the manager together, one pass at a time and without a timer or thread of
// the monitor's: the first pass restores the targets, and the status is read after the third.
TEST_F(KivManagerTest, MonitorRestoresThroughTheManagerAndSeesItsTargetsHealthy) {
    write(voidrelEntry(0, "G"));
    auto manager = makeManager();
    ManagerHost host(*manager);
    SystemMonitor monitor(host);
    monitor.checkOnce(); // restores
    ASSERT_NE(manager->findTarget("G"), nullptr);
    EXPECT_TRUE(manager->findTarget("G")->isActive());
    monitor.checkOnce(); // start-up macros
    monitor.checkOnce();
    EXPECT_EQ(monitor.targetStatus(0), SystemMonitor::Healthy);
    // Only one target was restored, so the next slot reports that it is empty.
    EXPECT_EQ(monitor.targetStatus(1), SystemMonitor::NoTarget);
    EXPECT_NE(std::find(host.lines.begin(), host.lines.end(), "G OK"), host.lines.end());

    // A target whose emulator configuration was rewritten asks once to be deactivated.
    EXPECT_FALSE(host.targets.target(0)->deactivationRequested());
    manager->findTarget("G")->getOrvEmuTarget()->markConfigUpdated();
    EXPECT_TRUE(host.targets.target(0)->deactivationRequested());
    EXPECT_TRUE(host.targets.target(0)->deactivationRequested()) << "asked for until it is answered";

    // Deactivation goes through the manager, which logs it, and answers the request.
    host.targets.target(0)->activate(false);
    EXPECT_FALSE(manager->findTarget("G")->isActive());
    EXPECT_TRUE(logged("G: DEACTIVATING"));
    EXPECT_FALSE(host.targets.target(0)->deactivationRequested());

    // A manager busy on another thread is passed over after the wait.
    manager->lock();
    // Asked from another thread because the lock is reentrant: on this one the call would succeed
    // although the manager is held.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return host.targets.lock(20); }).get());
    manager->unlock();
}

TEST_F(KivManagerTest, MonitorDeactivatesATargetWhoseConfigurationWasUpdated) {
    write(voidrelEntry(0, "G"));
    auto manager = makeManager();
    ManagerHost host(*manager);
    ClosingGui closingGui;
    // Set before the first pass. The deactivation further down closes the target's windows through
    // it, which the null default could not show.
    host.gui = &closingGui;
    SystemMonitor monitor(host);
    monitor.checkOnce(); // restores
    monitor.checkOnce();
    auto* target = manager->findTarget("G")->getOrvEmuTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isActive());
    // A pass with no request pending, to show that the deactivation below comes from the changed
    // configuration and not from just another pass.
    monitor.checkOnce();
    EXPECT_TRUE(target->isActive()); // nothing asked for it yet

    target->markConfigUpdated();
    monitor.checkOnce();
    EXPECT_FALSE(target->isActive());
    EXPECT_FALSE(target->isConfigUpdated()); // deactivation answered the request
    // The count is taken here and again after one more pass; it stays at 1 because the
    // deactivation cleared the request.
    EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(), "G: DEACTIVATING (configuration updated)"), 1);
    // The pattern is the target's name, a colon and an asterisk, so the closing is confined to
    // windows named after this target.
    EXPECT_EQ(closingGui.closed, std::vector<std::string>{"G:*"});
    monitor.checkOnce();
    EXPECT_EQ(std::count(host.lines.begin(), host.lines.end(), "G: DEACTIVATING (configuration updated)"), 1);
}

TEST_F(KivManagerTest, MultiCoreEntriesAreTheActiveTargetsWithTheirRoles) {
    KivMultiCtrlConfig multi;
    // No manager is connected to the gate yet: the list is empty, and asking for an entry gives an
    // empty name and no master instead of failing.
    EXPECT_EQ(multi.count(), 0);
    EXPECT_EQ(multi.name(0), "");
    EXPECT_EQ(multi.masterName(0), std::nullopt);

    Entries entries = voidrelEntry(0, "A");
    entries.merge(voidrelEntry(1, "Off"));
    // "Off" is created but not activated. The list counts active targets only, so "B" from slot 2
    // has index 1.
    entries["Target1.Active"] = "0";
    entries.merge(voidrelEntry(2, "B", "*A"));
    write(entries);
    auto manager = makeManager();
    kivManagerGate.connect(manager.get());
    // Two targets become active and the result is still 1, so it says that activation took place
    // and isn't a count.
    ASSERT_EQ(manager->restoreTargets(), 1);
    ASSERT_EQ(multi.count(), 2);
    EXPECT_EQ(multi.name(0), "A");
    EXPECT_EQ(multi.name(1), "B");
    EXPECT_EQ(multi.name(2), "");
    EXPECT_EQ(multi.name(-1), "");
    // The three answers differ: no value at all means there is no such entry, an empty string an
    // entry without a master, and a name the master of a slave.
    EXPECT_EQ(multi.masterName(0), std::string());
    EXPECT_EQ(multi.masterName(1), std::string("A"));
    EXPECT_EQ(multi.getFlags(1), 6);
    EXPECT_EQ(multi.getFlags(2), 0);
    multi.setFlags(1, 0x0F);
    // Index 5 is past the two entries, so this call must change nothing.
    multi.setFlags(5, 0x01);
    EXPECT_EQ(multi.getFlags(1), 0x0F);
    std::string stored;
    EXPECT_TRUE(manager->findTarget("B")->getProperty("MultiFlag", stored));
    // The flags are kept as a property of the target, in decimal text: 0x0F is stored as "15".
    EXPECT_EQ(stored, "15");
    EXPECT_EQ(multi.apply(), 1);
    // Disconnected while the manager still exists, as the gate would otherwise keep pointing to it
    // after the test. The list then falls back to empty.
    kivManagerGate.disconnect();
    EXPECT_EQ(multi.count(), 0);
}

} // namespace
