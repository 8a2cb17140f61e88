// A module target's complex-events engine: made at connection from the processor's events description,
// reached by the EVT commands of the target's chain, and activated by the CPU layer before a run while
// the setup is modified. The shipped demo configuration has no events description.

#include <gtest/gtest.h>

#include "KivCommand/KivCommand.h"
#include "KivCommand/KivTargetCommandSets.h"
#include "KivManager/KivTargetActivation.h"
#include "KivTrace/events/CevServEngine.h"
#include "ModuleTargetRig.h"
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

    // The shipped configuration, its Cortex processor given the events description "Eventsevt.def".
    void giveEventsDescription(const char* description) {
        std::string config = readText(std::string(KIV_BIN_DIR) + "/def/Config.def");
        const std::string at = "Defcpu = \"CortexM3\";";
        const std::size_t place = config.find(at);
        ASSERT_NE(place, std::string::npos);
        config.insert(place + at.size(), " Defevt = \"Events\";");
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

TEST_F(KivTargetEventsTest, ABadDescriptionLeavesTheTargetWithoutEngine) {
    giveEventsDescription(
        "Ident = \"DefEvt\";\nOut { Name = S; }\nLinks { Link { To = Nope; From = S; } }\n");
    CurrentFolder here(folder);
    KivTargetOrvEmu target("E2", orvEmuKind);
    activate(target);
    EXPECT_EQ(target.getEventsEngine(), nullptr);
    EXPECT_TRUE(log.contains("Cannot load xxxxEVT.DEF file - no SETUP!")) << log.text();
    EXPECT_TRUE(log.contains("BAD LINK Nope")) << log.text();
    EXPECT_EQ(target.activate(false), 1);
}

TEST_F(KivTargetEventsTest, TheDemoConfigurationHasNoComplexEvents) {
    KivTargetOrvEmu target("E3", orvEmuKind);
    activate(target);
    EXPECT_EQ(target.getEventsEngine(), nullptr);
    EXPECT_EQ(target.complexEvents(), nullptr);
    EXPECT_TRUE(log.contains("Cannot compile xxxxEVT.DEF file - no SETUP!")) << log.text();
    EXPECT_EQ(run(target, "EVT LIST"), "ERROR: Complex events are not available for this target\n");
    EXPECT_EQ(target.activate(false), 1);
}

} // namespace
