#include "OrvJtag/JtagAccess.h"
#include "OrvJtag/JtagErrorText.h"
#include "OrvJtag/JtagLinkCheck.h"
#include "OrvJtag/JtagLowPacket.h"
#include "SimProcess.h"

#include "core/OrvComTCP.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

using namespace jtagchain;

std::uint32_t word(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}

// The chain layer on the TCP link to a simulator process.
struct RemoteChain {
    SimProcess sim;
    OrvComTCP link;
    std::unique_ptr<JtagLowPacket> low;
    std::unique_ptr<JtagAccess> access;
    bool linked = false;

    explicit RemoteChain(std::vector<std::string> arguments) : sim(std::move(arguments)) {
        if (sim.serverPort() <= 0 || link.ConnectServer("127.0.0.1", sim.serverPort()) != 1 ||
            link.OpenRemoteModule("JtagController") != 1)
            return;
        link.Open();
        linked = JtagLinkCheck(&link);
        if (!linked)
            return;
        low = std::make_unique<JtagLowPacket>(&link);
        access = std::make_unique<JtagAccess>(low.get(), nullptr, nullptr, "");
    }
};

TEST(JtagChainE2E, ReadsTheChainOfASimulatorProcess) {
    RemoteChain r(
        {"--version", "13", "--device", "4:0x1234567F", "--device", "5", "--device", "6:0x0BADC0DF"});
    ASSERT_TRUE(r.linked);
    const int lengths[] = {4, 5, 6};
    r.access->setGeometry(3, lengths);
    EXPECT_EQ(r.access->GetParam(10), 13);
    EXPECT_EQ(r.access->SetClock(7000), 6000);
    ASSERT_EQ(r.access->Initialize(), 0) << "with the switch of the lines to JTAG on version 13";
    unsigned char ids[9] = {};
    EXPECT_EQ(r.access->ReadDR(65, ids), 9);
    EXPECT_EQ(word(ids), 0x0BADC0DFu) << "the device next to TDO first";
    EXPECT_EQ(ids[4] & 1, 0) << "device 1 has no IDCODE: its bypass bit captures 0";
    EXPECT_EQ((word(ids + 4) >> 1 | std::uint32_t(ids[8] & 1) << 31), 0x1234567Fu);
    EXPECT_EQ(r.access->CheckScanPath(), 0);
    r.access->setGeometry(2, lengths);
    EXPECT_EQ(r.access->CheckScanPath(), JTAG_ERR_DEVICE_COUNT);
    EXPECT_EQ(r.access->Flush(), 0);
}

TEST(JtagChainE2E, InjectedFaultsGiveTheirCodes) {
    struct {
        std::vector<std::string> fault;
        int result;
    } cases[] = {
        {{"--tdo-stuck", "0"}, JTAG_ERR_TDO_LOW},
        {{"--tdo-stuck", "1"}, JTAG_ERR_TDO_HIGH},
        {{"--rtck-lost"}, JTAG_ERR_RTCK},
        {{"--echo"}, 0},
    };
    for (auto& c : cases) {
        std::vector<std::string> arguments{"--device", "4", "--device", "4"};
        arguments.insert(arguments.end(), c.fault.begin(), c.fault.end());
        RemoteChain r(arguments);
        ASSERT_TRUE(r.linked) << c.fault[0];
        EXPECT_EQ(r.access->CheckScanPath(), c.result) << c.fault[0];
    }
    RemoteChain r({"--no-power", "--device", "4"});
    ASSERT_TRUE(r.linked);
    ASSERT_EQ(r.access->Initialize(), 0);
    EXPECT_EQ(r.access->GetXPins() & 0x80, 0);
    EXPECT_EQ(r.access->initPending(), 2) << "no target power: initialisation is due again";
}

TEST(JtagChainE2E, ALostSimulatorIsALostConnection) {
    RemoteChain r({"--device", "4"});
    ASSERT_TRUE(r.linked);
    ASSERT_EQ(r.access->Initialize(), 0);
    r.sim.end();
    EXPECT_EQ(r.access->GetPins(), 0) << "a missing reply reads as 0";
    EXPECT_EQ(r.access->Flush(), JTAG_ERR_LINK_LOST);
}

} // namespace
