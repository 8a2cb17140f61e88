#include "ChainBench.h"
#include "IcePick.h"
#include "JtagAccess.h"
#include "OrvJtag.h"
#include "OrvJtagCmdExec.h"
#include "RemoteBitbang.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

using namespace jtagchain;

// The chain both sides scan: IR lengths 4, 5 and 6 from TDI, IDCODEs on the outer two, and an 8-bit
// register behind instruction 0x15 of the middle one.
void buildChain(sim::TapChain& chain) {
    chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
    chain.add(std::make_unique<sim::TapDevice>(5)).addRegister(0x15, 8, 0x3C);
    chain.add(std::make_unique<sim::TapDevice>(6, 0x0BADC0DF));
}

// OpenOCD on the chain's remote_bitbang port running `commands`; its log.
std::string runOpenOcd(sim::TapChain& chain, const std::vector<std::string>& commands,
                       std::vector<std::string> taps = {
                           "jtag newtap d2 tap -irlen 6 -expected-id 0x0badc0df",
                           "jtag newtap d1 tap -irlen 5",
                           "jtag newtap d0 tap -irlen 4 -expected-id 0x1234567f"}) {
    std::mutex lock;
    sim::RemoteBitbang bitbang(chain, lock);
    if (!bitbang.start())
        return {};
    TempFolder folder;
    const std::string log = folder.file("openocd.log");
    // OpenOCD declares the TAP nearest TDO first.
    std::vector<std::string> argv{"openocd",
                                  "-l",
                                  log,
                                  "-c",
                                  "adapter driver remote_bitbang",
                                  "-c",
                                  "remote_bitbang host 127.0.0.1",
                                  "-c",
                                  "remote_bitbang port " + std::to_string(bitbang.port()),
                                  "-c",
                                  "transport select jtag"};
    for (const auto& tap : taps) {
        argv.push_back("-c");
        argv.push_back(tap);
    }
    argv.push_back("-c");
    argv.push_back("init");
    for (const auto& command : commands) {
        argv.push_back("-c");
        argv.push_back(command);
    }
    argv.push_back("-c");
    argv.push_back("shutdown");
    captureOutput(argv);
    bitbang.stop();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool haveOpenOcd() {
    bool ok = false;
    captureOutput({"openocd", "--version"}, &ok);
    return ok;
}

TEST(JtagChainOracle, OpenOcdScanChainShowsTheConfiguredDevices) {
    if (!haveOpenOcd())
        GTEST_SKIP() << "openocd is not installed";
    sim::TapChain chain;
    buildChain(chain);
    const std::string log = runOpenOcd(chain, {"scan_chain"});
    EXPECT_EQ(log.find("UNEXPECTED"), std::string::npos) << log;
    EXPECT_EQ(log.find("IR capture error"), std::string::npos) << log;
    struct {
        const char* name;
        const char* idcode;
        int irLength;
    } expected[] = {{"d2.tap", "0x0badc0df", 6}, {"d1.tap", "0x00000000", 5}, {"d0.tap", "0x1234567f", 4}};
    std::istringstream lines(log);
    std::string line;
    int found = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name, enabled, idcode, expectedId;
        int irLength = 0;
        if (!(fields >> index >> name >> enabled >> idcode >> expectedId >> irLength))
            continue;
        for (const auto& e : expected)
            if (name == e.name) {
                EXPECT_EQ(idcode, e.idcode) << name;
                EXPECT_EQ(irLength, e.irLength) << name;
                ++found;
            }
    }
    EXPECT_EQ(found, 3) << log;
}

TEST(JtagChainOracle, OpenOcdScansAndTheAccessLeaveTheSameChain) {
    if (!haveOpenOcd())
        GTEST_SKIP() << "openocd is not installed";
    sim::TapChain byOpenOcd;
    buildChain(byOpenOcd);
    const std::string log = runOpenOcd(byOpenOcd, {"irscan d1.tap 0x15", "drscan d1.tap 8 0xa5"});

    ChainBench b;
    buildChain(b.chain);
    JtagAccess access(&b.low, nullptr, nullptr, "");
    const int lengths[] = {4, 5, 6};
    access.setGeometry(3, lengths);
    ASSERT_EQ(access.Initialize(), 0);
    access.selectDevice(1);
    const unsigned char instruction[] = {0x15}, data[] = {0xA5};
    unsigned char captured[1] = {};
    access.WriteIR(5, instruction);
    EXPECT_EQ(access.TransferDR(8, data, captured), 1);
    ASSERT_EQ(access.Flush(), 0);

    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(b.chain.device(i).instruction(), byOpenOcd.device(i).instruction()) << i;
    EXPECT_EQ(b.chain.device(1).instruction(), 0x15u);
    EXPECT_EQ(sim::valueOf(b.chain.device(1).registerValue(0x15)), 0xA5u);
    EXPECT_EQ(sim::valueOf(byOpenOcd.device(1).registerValue(0x15)), 0xA5u);
    EXPECT_EQ(b.chain.state(), byOpenOcd.state());
    EXPECT_EQ(captured[0], 0x3C);
    EXPECT_NE(log.find("3c"), std::string::npos) << "OpenOCD captured the same old value\n" << log;
}

TEST(JtagChainOracle, OpenOcdIcePickScriptsAndIcpLinesLeaveTheSameRouter) {
    if (!haveOpenOcd())
        GTEST_SKIP() << "openocd is not installed";
    const auto build = [](sim::TapChain& chain) {
        auto& router = static_cast<sim::IcePick&>(chain.add(std::make_unique<sim::IcePick>()));
        chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
        return &router;
    };
    sim::TapChain byOpenOcd;
    sim::IcePick* theirs = build(byOpenOcd);
    const std::string log =
        runOpenOcd(byOpenOcd,
                   {"source [find target/icepick.cfg]", "icepick_c_connect d0.jrc", "icepick_c_setup d0.jrc",
                    "icepick_c_router d0.jrc 1 2 1 0x112148", "irscan d0.jrc 0x3f -endstate RUN/IDLE"},
                   {"jtag newtap d1 tap -irlen 4 -expected-id 0x1234567f",
                    "jtag newtap d0 jrc -irlen 6 -ircapture 0x1 -irmask 0x3f -expected-id 0x0b98c02f"});
    ASSERT_TRUE(theirs->connected()) << log;

    ChainBench b;
    sim::IcePick* ours = build(b.chain);
    OrvJtag jtag;
    jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(b.link.asInterface()));
    jtag.JtagOpen()->Initialize();
    OrvJtagCmdExec exec;
    exec.attach(&jtag, nullptr);
    EXPECT_EQ(exec.executeLine("icp.id | icp.connect | icp.ctrl 0x1000 | icp.route 1 0x112148"), nullptr);
    EXPECT_TRUE(ours->connected());
    EXPECT_EQ(ours->control(), theirs->control());
    EXPECT_EQ(ours->tapRegister(1), theirs->tapRegister(1));
    EXPECT_EQ(ours->tapRegister(1), 0x112149u);
}

} // namespace
