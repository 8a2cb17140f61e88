// The 80186 target's coverage against the simulated in-circuit emulator: the server's map reads the
// emulator's coverage memory through the debug-resource layer, page summaries first and only the
// granules that hold executed addresses.

#include <gtest/gtest.h>

#include <sstream>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLoI186/KivLoDrmI186.h"
#include "KivManager/KivCoverage186.h"
#include "KivTrace/coverage/OrvCvrgServer.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "interfaces/IOrvCvrgServer.h"

namespace {

struct Coverage186Rig {
    Coverage186Rig() {
        server.setComm(&link);
        layer.rspGate().connect(&server);
    }
    ~Coverage186Rig() { layer.rspGate().disconnect(); }
    std::string run(const char* command) {
        std::ostringstream out;
        const char* error = coverage.commands()->execute(command, &out);
        return error != nullptr ? error : out.str();
    }
    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"C1:RSPServer"};
    KivLoDrmI186 layer{"C1:KivLoDrm"};
    KivCoverage186 coverage{layer, nullptr, nullptr};
};

TEST(KivCoverage186Sim, ARefreshReadsTheSixteenSummariesAndOnlyTheGranulesWithCoverage) {
    Coverage186Rig rig;
    ASSERT_EQ(rig.run("enable"), "");
    ASSERT_EQ(rig.run("refresh"), "No coverage (empty)\n");
    EXPECT_EQ(rig.emulator.coverageSummaryReads(), 16);
    EXPECT_EQ(rig.emulator.coverageGranuleReads(), 0);

    rig.emulator.cover(0x12345, 0x12345);
    rig.emulator.cover(0xF0000, 0xF07FF);
    ASSERT_EQ(rig.run("refresh"), "Partial coverage (3 holes)\n");
    EXPECT_EQ(rig.emulator.coverageSummaryReads(), 32);
    EXPECT_EQ(rig.emulator.coverageGranuleReads(), 3);
    EXPECT_EQ(rig.run("list"), "0x12345,0x12345\n0xF0000,0xF07FF\n");

    // Downwards from the top of the space: the last range, as stored.
    OrvCvrgServer& server = rig.coverage.server();
    std::uint32_t start = 0xFFFFF, end = 0;
    EXPECT_GE(server.FindRange(-1, start, end), 0);
    EXPECT_EQ(start, 0xF0000u);
    EXPECT_EQ(end, 0xF07FFu);
    start = 0x12345;
    end = 0x12345;
    EXPECT_GE(server.FindRange(-1, start, end), 0) << "a window of one address";
    EXPECT_EQ(start, 0x12345u);
    EXPECT_EQ(end, 0x12345u);
    EXPECT_EQ(rig.emulator.framesRefused(), 0);
}

TEST(KivCoverage186Sim, AQueryReadsAPageSummaryOnlyWhenMoreThanSixOfItsGranulesMayBeNeeded) {
    Coverage186Rig rig;
    rig.emulator.cover(0x12345, 0x12345);
    rig.emulator.cover(0xF0000, 0xF07FF);
    ASSERT_EQ(rig.run("enable"), "");
    OrvCvrgServer& server = rig.coverage.server();
    // One granule: read alone, no summary.
    std::uint32_t start = 0x12000, end = 0x123FF;
    EXPECT_GE(server.FindRange(-1, start, end), 0);
    EXPECT_EQ(start, 0x12345u);
    EXPECT_EQ(rig.emulator.coverageSummaryReads(), 0);
    EXPECT_EQ(rig.emulator.coverageGranuleReads(), 1);
    // Sixteen granules of a page not scanned: its summary, then the two granules that hold the run.
    start = 0xF0000;
    end = 0xF3FFF;
    EXPECT_GE(server.FindRange(-1, start, end), 0);
    EXPECT_EQ(start, 0xF0000u);
    EXPECT_EQ(end, 0xF07FFu);
    EXPECT_EQ(rig.emulator.coverageSummaryReads(), 1);
    EXPECT_EQ(rig.emulator.coverageGranuleReads(), 3);
}

} // namespace
