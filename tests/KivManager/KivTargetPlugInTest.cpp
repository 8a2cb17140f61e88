// The plug-in host's view of an activated module target: its plug-in server lives from activation to
// deactivation, reaches the target through a face of its own, and registers plug-in words in the
// target's maintenance command set.

#include <gtest/gtest.h>

#include <sstream>

#include "KivCommand/KivComParserDebug.h"
#include "KivCommand/KivModuleCommandSets.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetActivation.h"
#include "ModuleTargetRig.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivOrvAPI.h"
#include "core/KivPlugInServ.h"
#include "core/OrvPlugIn.h"

namespace {

class KivTargetPlugInTest : public ModuleTargetTest {
protected:
    KivTargetPlugInTest() {
        registerModuleCommandSet(".KivComParserDebug", [](const std::string& name) -> KivComParser* {
            return new KivComParserDebug(name);
        });
        KivPlugInServ::resetForTests();
    }
    ~KivTargetPlugInTest() override {
        registerModuleCommandSet(".KivComParserDebug", nullptr);
        KivPlugInServ::resetForTests();
    }
};

TEST_F(KivTargetPlugInTest, ActivationGivesThePlugInsTheTargetAndItsMaintenanceSet) {
    KivTargetOrvEmu target("P1", orvEmuKind);
    EXPECT_EQ(target.getPlugInServer(), nullptr);
    activate(target);
    KivPlugInServ* server = target.getPlugInServer();
    ASSERT_NE(server, nullptr);
    KivPlugInTarget* face = server->target();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(KivGateManager::instance()->findServer("P1.plugIn"), face);
    EXPECT_EQ(face->targetName(), "P1");
    EXPECT_EQ(face->selectedTarget(), "Cortex");
    EXPECT_TRUE(face->connected());
    EXPECT_EQ(face->emulator(), target.emulator());
    EXPECT_EQ(face->cpuRunning(), 0);

    // The run-state ages the plug-in events are computed from are the target's own.
    KivState& state = *target.activation()->state;
    const std::uint32_t before = face->stateAge(KivState::MEMORY_STATE);
    state.change(KivState::MEMORY_STATE);
    // The activated target's own threads may change the state between two reads: the face's age must
    // lie between two equal reads of the state's.
    std::uint32_t seen = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 1;
    for (int tries = 0; tries < 100 && first != second; ++tries) {
        first = state.getAge(KivState::MEMORY_STATE);
        seen = face->stateAge(KivState::MEMORY_STATE);
        second = state.getAge(KivState::MEMORY_STATE);
    }
    ASSERT_EQ(first, second) << "the state kept changing";
    EXPECT_EQ(seen, first);
    EXPECT_NE(seen, before);

    // Commands run through the target's own chain.
    ASSERT_TRUE(face->hasShell());
    std::ostringstream out;
    EXPECT_TRUE(face->runCommand("REG", &out));
    EXPECT_NE(out.str().find("PC"), std::string::npos) << out.str();
    EXPECT_FALSE(face->runCommand("NO SUCH COMMAND", nullptr));

    // Plug-in words go into the target's maintenance set.
    auto* set =
        dynamic_cast<KivComParserDebug*>(KivGateManager::instance()->findServer("P1.KivComParserDebug"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(server->commandSet(), static_cast<KivPlugInCommandSet*>(set));
    const int words = KivComParserDebug::pluginCommandCount();
    server->commandSet()->addCommand("PLUGWORD");
    EXPECT_EQ(KivComParserDebug::pluginCommandCount(), words + 1);
    server->commandSet()->removeCommand("PLUGWORD");
    EXPECT_EQ(KivComParserDebug::pluginCommandCount(), words);

    // Deactivation takes the server and the face away before the command sets go.
    ASSERT_EQ(target.activate(false), 1);
    EXPECT_EQ(target.getPlugInServer(), nullptr);
    EXPECT_EQ(KivGateManager::instance()->findServer("P1.plugIn"), nullptr);
}

TEST_F(KivTargetPlugInTest, TheCurrentTargetHasThePlugInsAndADeactivatedOneNoServer) {
    KivTargetOrvEmu target("P2", orvEmuKind);
    target.setCurrent(true); // inactive: nothing to attach, nothing breaks
    activate(target);
    KivPlugInServ* server = target.getPlugInServer();
    ASSERT_NE(server, nullptr);
    target.setCurrent(false);
    target.setCurrent(true);
    EXPECT_EQ(server->target()->targetName(), "P2");
    ASSERT_EQ(target.activate(false), 1);
    target.setCurrent(true);
    EXPECT_EQ(target.getPlugInServer(), nullptr);
}

// A plug-in hears "symbols changed" when the symbol server behind the target's global symbols is another
// than it last saw: once after it is attached to the target, not again while the target stays as it is.
TEST_F(KivTargetPlugInTest, APlugInHearsThatTheTargetsGlobalSymbolsAreNewToIt) {
    KivTargetOrvEmu target("P3", orvEmuKind);
    activate(target);
    KivPlugInTarget* face = target.getPlugInServer()->target();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->globalSymbolsObject(), static_cast<const void*>(target.activation()->symbols));
    ASSERT_NE(face->globalSymbolsObject(), nullptr);

    KivOrvAPI api("PLUG");
    api.attach(face);
    bool refreshPending = false;
    EXPECT_NE(api.computeEvent(refreshPending) & PLUGIN_EVENT_SYMBOLS, 0);
    EXPECT_EQ(api.computeEvent(refreshPending) & PLUGIN_EVENT_SYMBOLS, 0);
    api.attach(nullptr);
    ASSERT_EQ(target.activate(false), 1);
}

// The target's plug-in object writes the plug-in settings when the target lets it go, so that the next run
// installs the same plug-ins.
TEST_F(KivTargetPlugInTest, DeactivationSavesThePlugInSettings) {
    TempFolder folder;
    platform::Profile profile{folder.file("settings.ini")};
    KivConfig config{"P4.KivConfig", nullptr, profile};
    kivConfigGate.connect(&config);
    KivTargetOrvEmu target("P4", orvEmuKind);
    activate(target);
    std::int32_t count = -7;
    EXPECT_FALSE(config.readInt(0, "Plugins", "Count", count));
    ASSERT_EQ(target.activate(false), 1);
    ASSERT_TRUE(config.readInt(0, "Plugins", "Count", count));
    EXPECT_EQ(count, 0);
    kivConfigGate.disconnect();
}

} // namespace
