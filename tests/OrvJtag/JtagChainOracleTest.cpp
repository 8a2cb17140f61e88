#include "ChainBench.h"
#include "IcePick.h"
#include "JtagDp.h"
#include "OpenOcdBitbang.h"
#include "OracleTool.h"
#include "OrvJtag/JtagAccess.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/OrvJtagCmdExec.h"
#include "OrvJtag/OrvJtagUtil.h"
#include "RemoteBitbang.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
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

TEST(JtagChainOracle, OpenOcdScanChainShowsTheConfiguredDevices) {
    if (!haveOpenOcd())
        KIV_TOOL_MISSING() << "openocd is not installed";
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
        KIV_TOOL_MISSING() << "openocd is not installed";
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
        KIV_TOOL_MISSING() << "openocd is not installed";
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

// A TAP as OpenOCD's scan_chain lists it.
struct ListedTap {
    std::string name, idcode;
    int irLength;
};

std::vector<ListedTap> scanChainTaps(const std::string& log) {
    std::vector<ListedTap> taps;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name, enabled, idcode, expectedId;
        int irLength = 0;
        if (fields >> index >> name >> enabled >> idcode >> expectedId >> irLength &&
            name.find(".tap") != std::string::npos)
            taps.push_back({name, idcode, irLength});
    }
    return taps;
}

// The JEP106 names of the urjtag package by IDCODE bits 11-1, when the package is installed.
std::map<unsigned, std::string> urjtagManufacturers() {
    std::map<unsigned, std::string> names;
    std::ifstream in("/usr/share/urjtag/MANUFACTURERS");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string bits, shortName;
        if (!(fields >> bits >> shortName) || bits.size() != 11)
            continue;
        std::string name;
        std::getline(fields, name);
        name = name.substr(0, name.find('#'));
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        names[unsigned(std::stoul(bits, nullptr, 2))] = name;
    }
    return names;
}

// Three chains, devices from TDI with their IR lengths and IDCODEs (0: none).
using ChainLayout = std::vector<std::pair<int, std::uint32_t>>;
const ChainLayout ORACLE_CHAINS[] = {
    {{5, 0x06410041}, {4, 0x3BA00477}},                  // STM32F10x
    {{5, 0}, {4, 0x0792602F}, {6, 0x0B70002F}},          // ICEPICK, ARM926EJ-S, one unknown
    {{6, 0x0A001093}, {5, 0x09264013}, {4, 0x05B0203F}}, // an unknown Xilinx, XScale, AT91RM9200
};

void buildLayout(sim::TapChain& chain, const ChainLayout& layout) {
    for (const auto& [irLength, idcode] : layout)
        chain.add(std::make_unique<sim::TapDevice>(irLength, idcode));
}

TEST(JtagChainOracle, DetectionStoresWhatOpenOcdScanChainReportsAndUrjtagsMakers) {
    if (!haveOpenOcd())
        KIV_TOOL_MISSING() << "openocd is not installed";
    const auto makers = urjtagManufacturers();
    int makersCompared = 0;
    for (const ChainLayout& layout : ORACLE_CHAINS) {
        sim::TapChain byOpenOcd;
        buildLayout(byOpenOcd, layout);
        const std::string log = runOpenOcd(byOpenOcd, {"scan_chain"}, {});
        // OpenOCD names the TAP nearest TDO first; the detection stores the one nearest TDI first.
        std::vector<ListedTap> taps = scanChainTaps(log);
        ASSERT_EQ(taps.size(), layout.size()) << log;
        std::reverse(taps.begin(), taps.end());

        ChainBench b;
        buildLayout(b.chain, layout);
        OrvJtag jtag;
        jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(b.link.asInterface()));
        auto* cfg = static_cast<IOrvJtagCfg*>(jtag.AcquireInterface("IOrvJtagCfg"));
        auto* util = static_cast<IOrvJtagUtil*>(jtag.AcquireInterface("IOrvJtagUtil"));
        cfg->ParamSet("RootDir", KIV_BIN_DIR);
        ASSERT_EQ(cfg->LoadDatabases(nullptr), nullptr);
        JtagCfgRecord* configuration = cfg->GetRecord(cfg->NewConfiguration(0, nullptr, "Oracle"), "JTAG", 0);
        ASSERT_EQ(util->DetectChain(&jtag, configuration), int(layout.size())) << util->LastErrorText();
        for (std::size_t d = 0; d < layout.size(); ++d) {
            JtagCfgRecord* device = cfg->GetRecord(configuration, "Device", int(d));
            const std::uint32_t id = std::uint32_t(cfg->GetLong(device, "ID", -1, 0));
            char idText[16];
            std::snprintf(idText, sizeof idText, "0x%08x", id);
            EXPECT_EQ(idText, taps[d].idcode) << d << "\n" << log;
            EXPECT_EQ(cfg->GetNumber(device, "IRLength", 0, 0), taps[d].irLength) << d << "\n" << log;
            const auto maker = makers.find((id >> 1) & 0x7FF);
            if (id != 0 && maker != makers.end()) {
                EXPECT_EQ(cfg->GetText(device, "Manufacturer", "", 0), maker->second) << idText;
                ++makersCompared;
            }
        }
    }
    if (makers.empty())
        std::cout << "urjtag is not installed: the makers were not compared\n";
    else
        EXPECT_EQ(makersCompared, 5) << "TI twice, Xilinx, Intel and Atmel";
}

TEST(JtagChainOracle, OpenOcdDapInfoAndDapLinesReadTheSameIdentification) {
    if (!haveOpenOcd())
        KIV_TOOL_MISSING() << "openocd is not installed";
    sim::TapChain byOpenOcd;
    byOpenOcd.add(std::make_unique<sim::JtagDp>());
    const std::string log = runOpenOcd(byOpenOcd, {"chip.dap info 0"},
                                       {"jtag newtap chip cpu -irlen 4 -expected-id 0x4ba00477",
                                        "dap create chip.dap -chain-position chip.cpu"});
    const std::size_t at = log.find("AP ID register 0x");
    ASSERT_NE(at, std::string::npos) << log;
    const std::uint32_t theirs = std::uint32_t(std::stoul(log.substr(at + 15, 10), nullptr, 16));

    ChainBench b;
    b.chain.add(std::make_unique<sim::JtagDp>());
    OrvJtag jtag;
    jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(b.link.asInterface()));
    jtag.JtagOpen()->Initialize();
    std::ostringstream out;
    OrvJtagCmdExec exec;
    exec.attach(&jtag, &out);
    // SELECT bank 0xF, read the access port's register 0xC, then take the result from RDBUFF.
    ASSERT_EQ(exec.executeLine("dap.sap 0xF0 8 0 | dap.sdp 0 12 1 | dap.sap 0 12 1"), nullptr);
    exec.detach();
    const std::string shown = out.str();
    const std::size_t value = shown.rfind("v=0x");
    ASSERT_NE(value, std::string::npos) << shown;
    EXPECT_EQ(std::uint32_t(std::stoul(shown.substr(value + 2, 10), nullptr, 16)), theirs) << shown;
    EXPECT_EQ(theirs, sim::JtagDp::IDR);
}

} // namespace
