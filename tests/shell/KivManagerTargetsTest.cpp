// The shell's target directory served by the real target manager, with a target on the emulator without
// hardware.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KivLo/KivState.h"
#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymBase.h"
#include "TempFolder.h"
#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivGateManager.h"
#include "core/KivProcessGates.h"
#include "core/OrvAPILocator.h"
#include "platform/MessageSink.h"
#include "shell/KivManagerTargets.h"

namespace {

// An unwinder with as many frames as the test says; it remembers the level asked and the frame selected
// last.
class CountedFrames : public KivStackFrame {
public:
    CountedFrames() : KivStackFrame("Board.KivStack") {}
    ~CountedFrames() { shutdown(); }
    bool getStackFrame(std::int32_t level, bool select) override {
        asked = level;
        if (level < 0 || level >= frames)
            return false;
        if (select)
            selected = level;
        return true;
    }
    std::uint32_t getFramePC() override { return 0; }
    std::uint32_t getFrameSP() override { return 0; }
    const std::uint32_t* readLocals() override { return nullptr; }
    const std::uint32_t* getNextLocal(const std::uint32_t*) override { return nullptr; }
    std::uint32_t refresh() override { return 0; }
    std::uint32_t getLocalsAge() override { return 0; }

    std::int32_t frames = 1;
    std::int32_t asked = -1;
    std::int32_t selected = -1;
};

class KivManagerTargetsTest : public ::testing::Test {
protected:
    KivManagerTargetsTest() {
        setOrvAPIFolder(KIV_BIN_DIR);
        KivTargetOrvEmu::setDefinitions(&definitions);
        previous = platform::setMessageSink(
            [](const platform::MessageRequest&) { return static_cast<int>(platform::AnswerCancel); });
        kivConfigGate.connect(&config);
        for (const auto& [key, value] : {std::pair{"Target0.Configured", "1"},
                                         {"Target0.Name", "Board"},
                                         {"Target0.Config", "OrvEmu"},
                                         {"Target0.Active", "1"},
                                         {"Target0.SelectedTarget", "Cortex"},
                                         {"Target0.SelectedEmulator", "Voidrel"},
                                         {"Target0.SelectedInterface", "None"}})
            profile.writeString("GLOBAL", key, value);
        manager = std::make_unique<KivManager>();
        kivManagerGate.connect(manager.get());
    }
    ~KivManagerTargetsTest() override {
        kivManagerGate.disconnect();
        manager.reset();
        kivConfigGate.disconnect();
        platform::setMessageSink(previous);
        KivTargetOrvEmu::setDefinitions(nullptr);
    }

    // Gates wait for their keys as in the program, where the application object switches this on;
    // declared first so it holds until the manager has gone.
    struct GateLocking {
        GateLocking() { KivGateManager::setLocking(true); }
        ~GateLocking() { KivGateManager::setLocking(false); }
    } locking;
    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    DefManager definitions{KIV_BIN_DIR};
    platform::MessageSink previous;
    std::unique_ptr<KivManager> manager;
    KivManagerTargets directory;
};

TEST_F(KivManagerTargetsTest, AnswersFromTheManagersTargets) {
    EXPECT_TRUE(directory.targets().empty());
    EXPECT_FALSE(directory.runState("Board").hasCpu);
    EXPECT_FALSE(directory.typeInput("Board", "go"));

    ASSERT_EQ(manager->restoreTargets(), 1);
    ASSERT_NE(manager->createTarget("Spare", KivManager::kindTable()[0]), nullptr);
    const std::vector<KivShellTarget> list = directory.targets();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Board");
    EXPECT_TRUE(list[0].active);
    EXPECT_EQ(list[0].state, KivTarget::Normal);
    EXPECT_EQ(list[0].family, "OrvEmu");
    EXPECT_EQ(list[0].cpuFamily, "Cortex");
    EXPECT_NE(list[0].capabilities & 0x172u, 0u);
    EXPECT_EQ(list[1].name, "Spare");
    EXPECT_FALSE(list[1].active);
    ASSERT_TRUE(directory.find("board"));

    // A stopped CPU with ages that tell the commands when to look again.
    const KivShellRunState run = directory.runState("board");
    EXPECT_TRUE(run.hasCpu);
    EXPECT_EQ(run.status & 0x2u, 0u);
    EXPECT_NE(run.stateAge, 0u);
    EXPECT_TRUE(run.hasSymbolServer);
    EXPECT_FALSE(run.hasSymbolRows);
    EXPECT_FALSE(run.hasStartPc);
    EXPECT_FALSE(run.hasCallerFrame);
    EXPECT_FALSE(directory.runState("Spare").hasCpu);
    EXPECT_FALSE(list[0].deactivationRequested);

    // A program's symbols: rows to step through, a start address to restart at, and a newer age.
    auto* symbols = dynamic_cast<KivSymBase*>(manager->findTarget("Board")->parts().symServer);
    ASSERT_NE(symbols, nullptr);
    ASSERT_EQ(symbols->open(std::string(KIV_TEST_DATA_DIR) + "/golden/arm_le_O0.kdb"), 0);
    manager->findTarget("Board")->parts().state->change(KivState::SYMBOLS_STATE); // as a load marks it
    const KivShellRunState loaded = directory.runState("Board");
    EXPECT_TRUE(loaded.hasSymbolRows);
    EXPECT_TRUE(loaded.hasStartPc);
    EXPECT_GT(loaded.symbolAge, run.symbolAge);
    symbols->clear();

    // Step Out needs a frame to return to; asking selects no frame, so that a command or window that
    // selected one keeps it.
    CountedFrames frames;
    manager->findTarget("Board")->parts().callStack = &frames;
    EXPECT_FALSE(directory.runState("Board").hasCallerFrame);
    frames.frames = 3;
    EXPECT_TRUE(directory.runState("Board").hasCallerFrame);
    EXPECT_EQ(frames.asked, 1);
    EXPECT_EQ(frames.selected, -1);
    // The ages alone walk no stack.
    frames.asked = -1;
    EXPECT_FALSE(directory.runStateAges("Board").hasCallerFrame);
    EXPECT_EQ(frames.asked, -1);
    manager->findTarget("Board")->parts().callStack = nullptr;

    // An emulator configuration rewritten behind the target asks for its deactivation.
    manager->findTarget("Board")->getOrvEmuTarget()->markConfigUpdated();
    EXPECT_TRUE(directory.targets()[0].deactivationRequested);

    // A typed line goes to the main command terminal window the target remembers, only while it does.
    struct Window : KivTargetTerminal {
        bool typeLine(const char* line) override {
            lines.emplace_back(line);
            return true;
        }
        std::vector<std::string> lines;
    } window, other;
    EXPECT_FALSE(directory.typeInput("Board", "go"));
    directory.setCommandTerminal("Board", &window);
    EXPECT_TRUE(directory.typeInput("board", "go"));
    directory.forgetCommandTerminal("Board", &other);
    EXPECT_TRUE(directory.typeInput("Board", "stop"));
    EXPECT_EQ(window.lines, (std::vector<std::string>{"go", "stop"}));
    directory.forgetCommandTerminal("Board", &window);
    EXPECT_FALSE(directory.typeInput("Board", "go"));

    // "help" walks every set of the chain on the target's shell thread while the manager may
    // already be going: deactivation must wait for it before the sets are released.
    EXPECT_TRUE(directory.queueCommand("Board", "help"));
    EXPECT_FALSE(directory.queueCommand("Spare", "help"));
    EXPECT_FALSE(directory.queueCommand("Nobody", "help"));

    directory.setColorName("BOARD", "MultiTarget/Target2");
    EXPECT_EQ(directory.targets()[0].colorName, "MultiTarget/Target2");
    EXPECT_EQ(directory.managerState(), 0);
}

} // namespace
