// An 80186 target against the simulated in-circuit emulator running as a process of its own on a
// pseudo-terminal, reached through the serial link library: the status thread sets the emulator up, a
// run ends at the emulator's scripted stop, memory goes through the 80186 address universe and back,
// and the setup is in the profile after the target went.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivLoI186/CpuAddressUniverseI186.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivManager/KivCoverage186.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/eventsetup/KivSetupDoc.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "SimulatorProcess.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvComDLL.h"
#include "interfaces/IOrvCvrgServer.h"

extern char** environ;

namespace {

class Target186E2E : public ModuleTargetTest {
protected:
    Target186E2E() { kivConfigGate.connect(&config); }
    ~Target186E2E() override { kivConfigGate.disconnect(); }

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

TEST_F(Target186E2E, RunsStopsAndReachesMemoryOverTheSerialLink) {
    // The simulated emulator as a process of its own; its first line names its pseudo-terminal.
    SimulatorProcess emulator(
        {std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0010"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM5", emulator.firstLine().c_str(), 1);
    OrvComDLL link("SPORT", KIV_BIN_DIR);
    ASSERT_TRUE(link.IsLoaded());
    ASSERT_EQ(link.ParamSet("port", "5"), 1);
    ASSERT_EQ(link.ParamSet("baud", "115200"), 1);
    ASSERT_EQ(link.Open(), 1);

    {
        KivTarget186 target("Wex", KivTargetKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0});
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.activate(true), 1);
        const KivTarget186Graph& graph = *target.graph();
        target.rspServer()->setComm(&link);
        ASSERT_TRUE(eventually([&] {
            std::string info;
            return target.getProperty("INFO", info) && info.starts_with("Firmware ver=");
        })) << "the status thread did not set the emulator up";

        ASSERT_GT(graph.cpu->go(0), 0);
        ASSERT_TRUE(eventually([&] { return !graph.cpu->isRunning(); })) << "the scripted stop was not seen";
        CpuAddress pc;
        ASSERT_TRUE(graph.cpu->getPc(pc));
        EXPECT_EQ(pc.value, 0x20000010u);

        const std::uint8_t written[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12};
        const CpuAddress at{0x30000040, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE};
        ASSERT_GE(graph.universe->writeData(at, sizeof written, written, 0), 0);
        std::uint8_t read[sizeof written] = {};
        ASSERT_EQ(graph.memory->readData(0x30040, sizeof read, read, 0), 1);
        EXPECT_EQ(std::vector<std::uint8_t>(read, read + sizeof read),
                  std::vector<std::uint8_t>(written, written + sizeof written));

        target.setupDoc().change([](KivSetupContent& content) { content.description = "e2e"; });
        target.rspServer()->setComm(nullptr);
    }
    link.Close();
    // The default setup's 66 bytes and three of the description.
    EXPECT_EQ(profile.getString("WEX", "setup.SetupLen", ""), "00000045");
    EXPECT_EQ(profile.getString("WEX", "setup.SetupBuf", "").rfind("69 1 0 0 0 3 101 50 101 ", 0), 0u);
}

TEST_F(Target186E2E, CoverageComesFromTheEmulatorsCoverageMemoryAndFollowsRuns) {
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0010",
                               "--covered", "0x400", "0x4FF", "--covered", "0x12000", "0x12003"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM5", emulator.firstLine().c_str(), 1);
    OrvComDLL link("SPORT", KIV_BIN_DIR);
    ASSERT_TRUE(link.IsLoaded());
    ASSERT_EQ(link.ParamSet("port", "5"), 1);
    ASSERT_EQ(link.ParamSet("baud", "115200"), 1);
    ASSERT_EQ(link.Open(), 1);
    {
        KivTarget186 target("Wex", KivTargetKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0});
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.activate(true), 1);
        const KivTarget186Graph& graph = *target.graph();
        ASSERT_NE(graph.coverage, nullptr);
        OrvCvrgServer& server = graph.coverage->server();
        target.rspServer()->setComm(&link);
        ASSERT_TRUE(eventually([&] {
            std::string info;
            return target.getProperty("INFO", info) && info.starts_with("Firmware ver=");
        })) << "the status thread did not set the emulator up";

        ASSERT_EQ(graph.coverage->commands()->execute("enable /add", nullptr), nullptr);
        std::ostringstream listing;
        ASSERT_EQ(graph.coverage->commands()->execute("list", &listing), nullptr);
        EXPECT_EQ(listing.str(), "0x400,0x4FF\n0x12000,0x12003\n");

        // A run makes the server active, and the memory layer leaves the emulator to it meanwhile; the
        // stop makes it read afresh.
        ASSERT_GT(graph.cpu->go(0), 0);
        EXPECT_EQ(server.State(), 'A');
        ASSERT_TRUE(eventually([&] { return !graph.cpu->isRunning(); })) << "the scripted stop was not seen";
        ASSERT_TRUE(eventually([&] { return server.State() == 'E'; }));
        std::ostringstream stat;
        ASSERT_EQ(graph.coverage->commands()->execute("stat 0x400 0x4FF", &stat), nullptr);
        EXPECT_EQ(stat.str(), "Full coverage (0 holes)\n") << server.StateText();
        target.rspServer()->setComm(nullptr);
    }
    link.Close();
    // Coverage was on when the target went: the next activation turns it on again.
    std::string saved;
    EXPECT_TRUE(config.readString(1, "Wex", "Coverage", saved));
    EXPECT_EQ(saved, "enable");
}

} // namespace
