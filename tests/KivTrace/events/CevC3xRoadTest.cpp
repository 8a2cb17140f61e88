// The complex-events engine on the C3x emulator object over the simulated network emulator: the engine
// programs a C2xx setup through the emulator's events calls when it is activated, and the setup's trace
// conditions reach the simulator's trace board when a started recording meets a run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "C3xImageFolder.h"
#include "EventsFixture.h"
#include "QvtBox.h"
#include "core/OrvAPILocator.h"
#include "modules/emu_c3x/OrvEmuUrdo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two outputs and two inputs of the C2xx unit, and the two trace switches, by their hardware ids.
const char* const c2xxSetup = R"(Ident = "DefEvt";
Out { Name = DataMatch; Index = 8195; }
Out { Name = Pin; Index = 2304; }
In { Name = TraceOn; Index = 8194; }
In { Name = TraceQualify; Index = 8193; }
CheckBox { Name = TraceFetches; Index = 12289; Value = 0; }
CheckBox { Name = TraceWrites; Index = 12295; Value = 0; }
Links {
    Link { To = TraceOn; From = DataMatch; }
    Link { To = TraceQualify; From = Pin; }
}
)";

class CevC3xRoad : public C3xImageFolder {
protected:
    void SetUp() override {
        C3xImageFolder::SetUp();
        setOrvAPIFolder(KIV_BIN_DIR);
        ASSERT_NE(getOrvAPI(), nullptr);
        box.Open();
        char error[ORV_EMU_ERROR_TEXT_SIZE] = {};
        ASSERT_EQ(emu.KivConnect(&box, 0, nullptr, error), ORV_EMU_OK) << error;
        emu.ParamSet("_PLD_POD", (folder / "pod.bsm").c_str());
        emu.ParamSet("_PLD_TRACE", (folder / "pod.bsm").c_str());
        emu.ParamSet("_PLD_MAIN", (folder / "main.bsm").c_str());
        ASSERT_EQ(emu.KivSetConfig(0, 0, 0, 0, nullptr), ORV_EMU_OK);
        // The target is driven through a driver bridge; the trace board stays on the raw link.
        emu.ParamSet("_UrdoDLL", (std::string(KIV_TESTLIB_DIR) + "/testmod_urdolink.so").c_str());
        emu.ParamSet("_Processor", "C2xx");
        ASSERT_EQ(emu.KivInit(nullptr), ORV_EMU_OK);
        ASSERT_TRUE(emu.bridgeMode());
        std::uint8_t status = 0;
        ASSERT_EQ(emu.CpuStatus(&status), ORV_EMU_OK);
        ASSERT_EQ(status & 0x03, 0x01) << "under control and stopped";
        emu.ParamSet("_TraceFilter", "0x3");

        std::string error2;
        ASSERT_TRUE(engine.loadDefinition(compileText(c2xxSetup), nullptr, error2)) << error2;
        engine.setEvaluator(&eval);
        engine.connect(&emu);
    }
    void run(const char* line) {
        std::string error;
        ASSERT_EQ(engine.execute(line, error, 1), 1) << line << ": " << error;
    }

    sim::C3xTarget target{sim::C3xTarget::C2XX};
    sim::QvtBox box{target};
    sim::TraceBoard& board = box.installTraceBoard();
    OrvEmuUrdo emu;
    NumberEval eval;
    CevServEngine engine;
};

TEST_F(CevC3xRoad, AnActivatedSetupReachesTheTraceBoardAtTheRun) {
    ASSERT_TRUE(engine.isHardwareReady()) << "the emulator disconnects links: changes go out at once";
    run("TraceOn = DataMatch");
    run("TraceQualify = Pin");
    run("TraceFetches = on");
    run("TraceWrites = on");
    std::string error;
    ASSERT_TRUE(engine.activate(error)) << error;
    EXPECT_FALSE(engine.isModified());

    // The C2xx filter the setup makes (0xFA), then the start and stop conditions, then the start.
    board.clearRequests();
    ASSERT_EQ(emu.TraceStart(), ORV_EMU_OK);
    EXPECT_TRUE(board.requests().empty()) << "stopped: the recording waits for the run";
    ASSERT_EQ(emu.CpuGo(), ORV_EMU_OK);
    EXPECT_EQ(
        board.requests(),
        (std::vector<Bytes>{{'q', 16, 1, 0, 0xFA}, {'q', 5, 2, 0, 0, 0}, {'q', 6, 2, 0, 0x20, 0}, {'q', 7}}));
    ASSERT_EQ(emu.CpuStop(), ORV_EMU_OK);
    std::uint8_t status = 0;
    ASSERT_EQ(emu.CpuStatus(&status), ORV_EMU_OK);
    ASSERT_EQ(status & 0x03, 0x01) << "stopped again";

    // Cleared and activated again, the unit's filter falls back to the emulator's own bits.
    board.clearRequests();
    run("clear");
    ASSERT_TRUE(engine.activate(error)) << error;
    ASSERT_EQ(emu.TraceStart(), ORV_EMU_OK);
    ASSERT_EQ(emu.CpuGo(), ORV_EMU_OK);
    ASSERT_FALSE(board.requests().empty());
    EXPECT_NE(board.requests().front(), (Bytes{'q', 16, 1, 0, 0xFA}));
    ASSERT_EQ(emu.CpuStop(), ORV_EMU_OK);
}

} // namespace
