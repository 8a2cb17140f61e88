// The multi-CPU set in a program instance coordinated with others: second instances are real processes
// registered in the instance coordinator's shared block, acknowledging what they are sent as their CPU
// layers would; this process acknowledges its own share on a thread of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandFakes.h"
#include "Eventually.h"
#include "KivCommand/KivComParserMulti.h"
#include "MultiTargets.h"
#include "NamedObjectFolder.h"
#include "core/KivProcessGates.h"
#include "core/OrvMultiApp.h"
#include "platform/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

class MultiInstanceE2E : public ::testing::Test {
protected:
    void SetUp() override {
        useOwnNamedObjectFolder();
        own = std::make_unique<OrvMultiApp>(1);
        ASSERT_TRUE(own->hasBlock());
        kivManagerGate.connect(&manager);
        manager.setSystemLog([this](std::string_view line) {
            std::lock_guard lock(mutex);
            systemLog.emplace_back(line);
        });
        manager.setTargetMaker([this](std::string_view name, const KivTargetKind& kind) -> KivTarget* {
            auto* target = new MultiModuleTarget(name, kind, local);
            target->setActiveNow(true);
            return target;
        });
        KivTarget* target =
            manager.createTarget("L0", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0});
        ASSERT_NE(target, nullptr);
        target->setProperty("MultiFlag", "7");
        set.setCoordinator(own.get());
        set.connectLinks({&head, &eval, nullptr, target});
        head.nextHandler.connect(&set);
        // This instance's own share of a command is carried out last, as its CPU layer would.
        acknowledger = std::thread([this] {
            while (!stopping) {
                if (!own->waitOwnEvent(20))
                    continue;
                if (int command = own->GetOwnCommand()) {
                    ownCommands.push_back(command);
                    own->AckOwnCommand();
                }
            }
        });
    }
    void TearDown() override {
        if (own && own->hasBlock())
            own->SetValue("quit", 1, 0);
        for (platform::ChildProcess& child : children)
            if (child.running() && child.wait(10s) != 0)
                child.kill();
        stopping = true;
        if (acknowledger.joinable())
            acknowledger.join();
        head.nextHandler.disconnect();
        set.shutdown();
        kivManagerGate.disconnect();
    }
    // Starts a second instance in the mode; the instance number it gets.
    long start(const char* mode, const char* groups = nullptr) {
        std::vector<std::string> argv = {KIV_INSTANCE_CHILD, mode};
        if (groups != nullptr)
            argv.emplace_back(groups);
        EXPECT_TRUE(children.emplace_back().start(argv));
        return own->number() + static_cast<long>(children.size());
    }
    // Starts a second instance that serves with the group bits and waits until it is ready.
    long serve(const char* groups) {
        const long number = start("serve", groups);
        const std::string ready = "ready" + std::to_string(number);
        eventually([&] { return own->GetValue(ready.c_str(), 0, 0) == 1; });
        EXPECT_EQ(own->GetValue(ready.c_str(), 0, 0), 1);
        return number;
    }
    int ackOf(long number) { return own->GetValue(("ack" + std::to_string(number)).c_str(), 0, 0); }
    std::pair<std::int32_t, std::string> run(const std::string& line) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return systemLog;
    }

    std::unique_ptr<OrvMultiApp> own;
    MultiJournal journal;
    MultiParts local{"L0", journal, "QVTnet"};
    KivManager manager{"Instances.KivManager"};
    FakeEval eval;
    KivCommand head{"L0.MainCommandHandler"};
    KivComParserMulti set{"L0.KivComParserMulti"};
    std::thread acknowledger;
    std::atomic<bool> stopping{false};
    std::vector<int> ownCommands; // written by the acknowledger while a command waits for it
    std::mutex mutex;
    std::vector<std::string> systemLog;
    std::deque<platform::ChildProcess> children;
};

TEST_F(MultiInstanceE2E, GoAndStopReachTheInstancesTheirFlagsSelect) {
    const long goNumber = serve("2");
    const long resetNumber = serve("1");

    EXPECT_EQ(run("MLOG"), std::make_pair(1, std::string("Log disabled.\n")));
    EXPECT_EQ(run("MLOG ON"), std::make_pair(1, std::string("Log enabled\n")));
    EXPECT_EQ(run("MLOG maybe"), std::make_pair(-1, std::string("ERROR: on or off expected.\n")));

    EXPECT_EQ(run("MGO"), std::make_pair(1, std::string()));
    EXPECT_EQ(ackOf(goNumber), OrvMultiApp::CommandRun);
    EXPECT_EQ(ackOf(resetNumber), 0);
    EXPECT_EQ(run("MSTOP ALL"), std::make_pair(1, std::string()));
    EXPECT_EQ(ackOf(goNumber), OrvMultiApp::CommandStop);
    EXPECT_EQ(ackOf(resetNumber), OrvMultiApp::CommandStop);
    EXPECT_EQ(ownCommands, (std::vector<int>{OrvMultiApp::CommandRun, OrvMultiApp::CommandStop}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"MGO sent", "MGO done", "MSTOP sent", "MSTOP done"}));

    // MRESET stays in this instance: the local terminal gets it, the other instances nothing.
    EXPECT_EQ(run("MRESET"), std::make_pair(1, std::string()));
    EXPECT_EQ(journal, (MultiJournal{"L0 reset"}));
    EXPECT_EQ(ackOf(resetNumber), OrvMultiApp::CommandStop);
    // Nothing of the local targets was started or stopped by the set itself.
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(MultiInstanceE2E, DeadInstancesAreStruckOffAndSilentOnesFailTheCommand) {
    const long crashedNumber = start("crash");
    EXPECT_EQ(children.back().wait(10s), 0);
    EXPECT_FALSE(OrvMultiApp::isAlive(crashedNumber));
    EXPECT_EQ(run("MGO ALL"), std::make_pair(1, std::string()));

    const long silentNumber = start("silent");
    EXPECT_TRUE(eventually([&] { return OrvMultiApp::isAlive(silentNumber); }));
    run("MLOG on");
    EXPECT_EQ(run("MSTOP ALL"), std::make_pair(-1, std::string()));
    children.back().kill();
    const std::vector<std::string> lines = logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "MSTOP failed");
}

} // namespace
