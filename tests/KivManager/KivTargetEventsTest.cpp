// A module target's complex-events engine: made at connection from the processor's events description,
// reached by the EVT commands of the target's chain, and activated by the CPU layer before a run while
// the setup is modified. The shipped demo configuration gives the Cortex its event unit.

#include <gtest/gtest.h>

#include "KivCommand/KivCommand.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivManager/KivTargetActivation.h"
#include "KivTrace/events/CevServEngine.h"
#include "ModuleTargetRig.h"
#include "ProgramLogCapture.h"
#include "VioEmu/VioEmuScript.h"
#include "core/KivOStream.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"

namespace {

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class KivTargetEventsTest : public ModuleTargetTest {
protected:
    KivTargetEventsTest() {
        installTargetCommandSets(KIV_BIN_DIR);
        folder = std::filesystem::temp_directory_path() / ("kivevents-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    ~KivTargetEventsTest() override {
        std::filesystem::remove_all(folder);
        removeTargetCommandSets();
    }

    // The shipped configuration, its Cortex processor given the events description "Eventsevt.def"; with
    // emulator, the Cortex family's emulator library is that one.
    void giveEventsDescription(const char* description, const std::string& emulator = {}) {
        std::string config = readText(std::string(KIV_BIN_DIR) + "/def/Config.def");
        const std::string at = "Defcpu = \"CortexM3\";";
        const std::size_t place = config.find(at);
        ASSERT_NE(place, std::string::npos);
        config.insert(place + at.size(), " Defevt = \"Events\";");
        const std::string dll = "Dll = \"Voidrel\";";
        if (!emulator.empty())
            config.replace(config.find(dll), dll.size(), "Dll = \"" + emulator + "\";");
        std::ofstream(folder / "Config.def") << config;
        std::ofstream(folder / "Eventsevt.def") << description;
    }
    static std::string run(KivTargetOrvEmu& target, const char* line) {
        std::ostringstream out;
        static_cast<KivCommand*>(target.parts().commandHandler)->execute(line, nullptr, &out);
        return out.str();
    }

    std::filesystem::path folder;
};

TEST_F(KivTargetEventsTest, EvtCommandsReachTheEngineAndARunActivatesTheSetup) {
    giveEventsDescription(readText(std::string(KIV_TEST_DATA_DIR) + "/events/engine.def").c_str());
    CurrentFolder here(folder);
    KivTargetOrvEmu target("E1", orvEmuKind);
    activate(target);
    CevServEngine* engine = target.getEventsEngine();
    ASSERT_NE(engine, nullptr) << log.text();
    EXPECT_EQ(target.complexEvents() != nullptr, true);
    // The engine makes the setup a feature: the View menu's setup item and its button follow the bit.
    EXPECT_EQ(target.kind().featureMask & 0x40, 0x40u);
    EXPECT_FALSE(engine->isHardwareReady()); // the emulator without hardware cannot disconnect

    EXPECT_EQ(run(target, "EVT Count = 3+4"), ""); // the target's evaluator reads the value
    EXPECT_EQ(engine->getObject(engine->findObject("Count", CevEditBox))->value, 7u);
    EXPECT_EQ(run(target, "EVT Cnt = Ev M"), "");
    EXPECT_EQ(run(target, "EVT LIST"), "Current settings in form of commands:\n"
                                       "evt Arm=on\nevt Count=3+4 ; 0x7\nevt M clear\nevt Wide clear\n"
                                       "evt Cnt=Ev\nevt Cnt=M\nEnd of listing\n");
    EXPECT_EQ(run(target, "EVT Cnt = Stop"), "ERROR: Object Stop is not an output\n");
    EXPECT_TRUE(engine->isModified());

    KivLoCpuOrvEmu* cpu = target.activation()->cpu;
    ASSERT_NE(cpu, nullptr);
    cpu->go(0);
    EXPECT_FALSE(engine->isModified());
    cpu->stop();
    EXPECT_EQ(target.activate(false), 1);
}

// The call log switched on after activation reaches the engine's calls too: a Go that programs the
// setup shows them in the log window.
TEST_F(KivTargetEventsTest, TheCallLogSwitchedOnLaterShowsTheEnginesCalls) {
    giveEventsDescription(readText(std::string(KIV_TEST_DATA_DIR) + "/events/engine.def").c_str());
    CurrentFolder here(folder);
    KivTargetOrvEmu target("E4", orvEmuKind);
    activate(target);
    ASSERT_NE(target.getEventsEngine(), nullptr) << log.text();
    LockedTextBuf buffer;
    KivOStream window(&buffer, "E4:log.1");
    target.startLogging(&window);
    EXPECT_EQ(run(target, "EVT Count = 5"), "");
    KivLoCpuOrvEmu* cpu = target.activation()->cpu;
    ASSERT_NE(cpu, nullptr);
    cpu->go(0);
    cpu->stop();
    EXPECT_NE(buffer.text().find("EventsClear"), std::string::npos) << buffer.text();
    target.stopLogging();
    EXPECT_EQ(target.activate(false), 1);
}

// On the recording test emulator: a Go on a modified setup programs the whole setup into the event unit
// before the CPU is started, and a setup the unit refuses keeps the CPU from starting at all.
TEST_F(KivTargetEventsTest, AGoOnAModifiedSetupActivatesItFirst) {
    giveEventsDescription(readText(std::string(KIV_TEST_DATA_DIR) + "/events/engine.def").c_str(),
                          std::string(KIV_TESTLIB_DIR) + "/VioEmu.so");
    CurrentFolder here(folder);
    KivTargetOrvEmu target("E4", orvEmuKind);
    activate(target);
    CevServEngine* engine = target.getEventsEngine();
    ASSERT_NE(engine, nullptr) << log.text();
    auto* script = static_cast<IVioEmuScript*>(target.emulator()->AcquireInterface(VIO_EMU_SCRIPT_NAME));
    ASSERT_NE(script, nullptr) << "the target runs on the recording emulator";
    const auto calls = [&] {
        char text[8192] = {};
        script->CallLog(text, sizeof text);
        return std::string(text);
    };
    KivLoCpuOrvEmu* cpu = target.activation()->cpu;
    ASSERT_NE(cpu, nullptr);

    EXPECT_EQ(run(target, "EVT Count = 3+4"), "");
    ASSERT_TRUE(engine->isModified());
    script->FailEventsCall("EventsEnable", "Event unit busy");
    script->ClearCallLog();
    gui.take();
    EXPECT_EQ(cpu->go(0), -1);
    EXPECT_TRUE(engine->isModified()) << "the next Go tries again";
    EXPECT_NE(calls().find("EventsEnable"), std::string::npos) << calls();
    EXPECT_EQ(calls().find("CpuGo"), std::string::npos) << "the CPU is not started on a refused setup";
    const auto boxes = gui.ofCode(24);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Krestovan/E4|Complex Events error:\n\n  Event unit busy\n\nCPU execution not "
                             "started.|");

    script->FailEventsCall("EventsEnable", nullptr);
    script->ClearCallLog();
    EXPECT_GE(cpu->go(0), 0);
    const std::string activation = calls();
    EXPECT_FALSE(engine->isModified());
    // The count's value, 7 at id 48, went to the unit, the unit was enabled, and only then the CPU started.
    const std::size_t value = activation.find("EventsSetValue 0x30 0x7\n");
    const std::size_t enabled = activation.rfind("EventsEnable");
    const std::size_t go = activation.find("CpuGo\n");
    ASSERT_NE(value, std::string::npos) << activation;
    ASSERT_NE(enabled, std::string::npos) << activation;
    ASSERT_NE(go, std::string::npos) << activation;
    EXPECT_LT(value, enabled) << activation;
    EXPECT_LT(enabled, go) << activation;
    cpu->stop();

    // An unmodified setup is not programmed again.
    script->ClearCallLog();
    EXPECT_GE(cpu->go(0), 0);
    EXPECT_EQ(calls().find("EventsEnable"), std::string::npos) << calls();
    EXPECT_NE(calls().find("CpuGo"), std::string::npos) << calls();
    cpu->stop();
    EXPECT_EQ(target.activate(false), 1);
}

TEST_F(KivTargetEventsTest, ABadDescriptionLeavesTheTargetWithoutEngine) {
    giveEventsDescription(
        "Ident = \"DefEvt\";\nOut { Name = S; }\nLinks { Link { To = Nope; From = S; } }\n");
    CurrentFolder here(folder);
    KivTargetOrvEmu target("E2", orvEmuKind);
    activate(target);
    EXPECT_EQ(target.getEventsEngine(), nullptr);
    // Without an engine there is no events setup for a command set to control.
    EXPECT_EQ(KivGateManager::instance()->findServer("E2.KivComParserHSetup"), nullptr);
    EXPECT_NE(KivGateManager::instance()->findServer("E2.KivComParserCoverage"), nullptr);
    EXPECT_TRUE(log.contains("Cannot load xxxxEVT.DEF file - no SETUP!")) << log.text();
    EXPECT_TRUE(log.contains("BAD LINK Nope")) << log.text();
    EXPECT_EQ(target.activate(false), 1);
}

// The shipped configuration gives the Cortex its event unit: the engine reads the shipped description
// and the EVT commands set it up.
TEST_F(KivTargetEventsTest, TheDemoConfigurationHasTheCortexEventUnit) {
    KivTargetOrvEmu target("E3", orvEmuKind);
    activate(target);
    CevServEngine* engine = target.getEventsEngine();
    ASSERT_NE(engine, nullptr) << log.text();
    EXPECT_NE(KivGateManager::instance()->findServer("E3.KivComParserHSetup"), nullptr);
    EXPECT_NE(target.complexEvents(), nullptr);
    EXPECT_EQ(target.kind().featureMask & 0x40, 0x40u);
    EXPECT_EQ(run(target, "EVT Hits = 2*3"), "");
    EXPECT_EQ(engine->getObject(engine->findObject("Hits", CevEditBox))->value, 6u);
    EXPECT_EQ(run(target, "EVT Stop = Any"), "");
    EXPECT_EQ(run(target, "EVT Counter = Stop"), "ERROR: Object Stop is not an output\n");
    const std::string listing = run(target, "EVT LIST");
    EXPECT_NE(listing.find("evt Hits=2*3 ; 0x6\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("evt Stop=Any\n"), std::string::npos) << listing;
    // Deactivation leaves the engine its setup, for a window still open on it, but not the emulator,
    // whose module goes back to the broker: the setup no longer goes in.
    EXPECT_EQ(target.activate(false), 1);
    ASSERT_EQ(target.getEventsEngine(), engine);
    EXPECT_EQ(engine->getObject(engine->findObject("Hits", CevEditBox))->value, 6u);
    std::string error;
    EXPECT_FALSE(engine->activate(error));
}

} // namespace
