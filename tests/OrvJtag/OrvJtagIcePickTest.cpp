/*
 * Runs icp. commands against simulated ICEPICK routers and checks the printed registers as well as
 * the router's state. The commands first identify the router, then connect to it and read or write
 * its TAP, core and control registers through scans. The kind of router found last is remembered
 * for the whole process and decides whether "ctrl" is allowed, so a test has to identify a router
 * before it relies on that.
 */
#include "ChainBench.h"
#include "IcePick.h"
#include "IcePickD.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCmdExec.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace jtagchain;

// An interpreter on a chain of an ICEPICK-C router (or an ICEPICK-D) next to TDI and one more device.
struct IcePickBench : ChainBench {
    // Stays null on a bench without a router, so only tests that asked for one may use it.
    sim::IcePick* router = nullptr;
    OrvJtag jtag;
    std::ostringstream out;
    OrvJtagCmdExec exec;

    explicit IcePickBench(bool withRouter = true, bool kindD = false) {
        // The router is added first and so has position 0, the one used in icp.0. Without it the
        // chain stays empty.
        if (withRouter) {
            router = static_cast<sim::IcePick*>(
                &chain.add(kindD ? std::make_unique<sim::IcePickD>() : std::make_unique<sim::IcePick>()));
            chain.add(std::make_unique<sim::TapDevice>(4, 0x1234567F));
        }
        jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(link.asInterface()));
        // The result is not checked, because the bench is also built with an empty chain and must
        // still reach the interpreter.
        jtag.JtagOpen()->Initialize();
        exec.attach(&jtag, &out);
    }
    std::string run(const char* line, const char* expectedError = nullptr) {
        out.str("");
        EXPECT_STREQ(exec.executeLine(line), expectedError) << line;
        return out.str();
    }
};

TEST(OrvJtagIcePick, NoDevicesFailsWithoutAText) {
    IcePickBench b(false);
    EXPECT_EQ(b.run("icp.0 id", "ICEPICK command failed"), "Exec: icp.0 id\nAccessing ICEPICK #0\n");
}

TEST(OrvJtagIcePick, IdentifiesTheRouterAndAllowsCtrlOnlyAfterAKindC) {
    IcePickBench b;
    // The kind is process-wide: an unknown code first, so "ctrl" is refused.
    b.run("icp.id 0x12345678");
    // The refusal comes from the remembered kind, not from the chain: the same command works below
    // once icp.0 id has found the real router.
    EXPECT_NE(b.run("icp.ctrl", "ICEPICK command failed")
                  .find("ERROR: Only ICEPICK_C or newer supports 'ctrl' sub-command.\n"),
              std::string::npos);
    EXPECT_EQ(b.run("icp.0 id"), "Exec: icp.0 id\nAccessing ICEPICK #0\n"
                                 "ICEPICK found: NDEV=2 IR = 6 ID = 0x0B98C02F\n"
                                 "  IDCODE=     0xB98C02F (ICEPICK-C or ICEPICK-D)\n");
    b.run("icp.connect");
    EXPECT_TRUE(b.router->connected());
    // The word sent is the old value 0x01000000 with the new bits 0x42 and with bit 31 set,
    // 0x81000042. Bit 31 is no longer there when the register is read back, and the router itself
    // keeps just 0x42.
    const std::string ctrl = b.run("icp.ctrl 0x42");
    EXPECT_NE(
        ctrl.find("  OLD CONTROL=    0x1000000\n  SET CONTROL=    0x81000042\n  NEW CONTROL=    0x1000042\n"),
        std::string::npos)
        << ctrl;
    EXPECT_EQ(b.router->control(), 0x42u);
}

// Positions count from 0, so a chain of two devices has 0 and 1, and 2 is the first one refused.
TEST(OrvJtagIcePick, APositionPastTheChainIsRefused) {
    IcePickBench b;
    EXPECT_NE(b.run("icp.2 id", "ICEPICK command failed")
                  .find("ERROR: ICEPICK position is beyond the devices found in the chain.\n"),
              std::string::npos);
}

TEST(OrvJtagIcePick, RoutesEnablesAndDisablesTaps) {
    IcePickBench b;
    EXPECT_NE(b.run("icp.route", "ICEPICK command failed").find("ERROR: Tap index and value is expected.\n"),
              std::string::npos);
    // Being unconnected is shown in the text only; the command itself still succeeds.
    EXPECT_NE(b.run("icp.route 1").find("  old SDTR1  =    0x0 - ERROR(NOT CONNECTED)\n"), std::string::npos)
        << "nothing answers before connecting";
    // Enabling connects to the router by itself, with no icp.connect before it.
    b.run("icp.enable 1");
    EXPECT_TRUE(b.router->connected());
    EXPECT_EQ(b.router->tapRegister(1), 0x2349u) << "the value with bit 9 set";
    b.run("icp.disable 1");
    // 0x2349 less bit 8, 0x100, is 0x2249; the other bits stay as enabling left them.
    EXPECT_EQ(b.router->tapRegister(1), 0x2249u) << "bit 8 cleared";
    EXPECT_NE(
        b.run("icp.enable 9", "ICEPICK command failed").find("ERROR: TAP not present (cannot enable it).\n"),
        std::string::npos);
    b.run("icp.route 2 0x100");
    // 0x100 was written, yet bit 0 is set as well, so the register holds more than the value
    // given. The listing below shows the same 0x101 in the low half of 0x22000101.
    EXPECT_EQ(b.router->tapRegister(2), 0x101u);
    const std::string stat = b.run("icp.stat");
    EXPECT_NE(stat.find("  CONNECT=    0x9 (connected)\n"), std::string::npos) << stat;
    EXPECT_NE(stat.find("  SDRT2   =    0x22000101 - SELECTED, \n"), std::string::npos) << stat;
    EXPECT_NE(stat.find("  SDRT9   =    0x80000000 - ERROR(NOT PRESENT)\n"), std::string::npos) << stat;
    EXPECT_NE(stat.find("  SDRT2   =    0x22000101 - SELECTED, \n" + std::string(23, ' ') +
                        " 8: TAPSelect         = 1\n"),
              std::string::npos)
        << stat;
    EXPECT_NE(
        stat.find("  ICEPICKCODE=0x10101CC1\n              MajorVersion = 1\n              MinorVersion = 0\n"
                  "              TestTaps#    = 1\n"),
        std::string::npos)
        << stat;
    // The /all listing includes fields that are 0, such as BlockTRST.
    const std::string all = b.run("icp.stat /all");
    EXPECT_NE(all.find(std::string(19, ' ') + "23: BlockTRST         = 0\n"), std::string::npos) << all;
    EXPECT_NE(all.find(std::string(21, ' ') + "14: ResetControl      = NormalReset"), std::string::npos)
        << all;
}

TEST(OrvJtagIcePick, AnIcePickDListsItsCoreBlocksAndEnablesCores) {
    IcePickBench b(true, true);
    // The cast is valid only because this bench was built with kindD set; the core registers exist
    // in that type alone.
    auto* router = static_cast<sim::IcePickD*>(b.router);
    const std::string stat = b.run("icp.stat");
    EXPECT_NE(
        stat.find("  ICEPICKCODE=0x200441D0\n              MajorVersion = 2\n              MinorVersion = 0\n"
                  "              **Reserved** = 0\n              TestTaps#    = 1\n"
                  "              EmuTaps#     = 2\n         non-JTAGTaps#     = 1\n"),
        std::string::npos)
        << stat;
    // The two lists are checked at both ends: a TAP or core that is absent reads 0x80000000 and is
    // reported in the text without failing the command.
    EXPECT_NE(stat.find("  SDRT16  =    0x80000000 - ERROR(NOT PRESENT)\n"), std::string::npos) << stat;
    EXPECT_NE(stat.find("  NJCR1   =    0x61000001 - PRESENT, \n"), std::string::npos) << stat;
    EXPECT_NE(stat.find("  NJCR17  =    0x80000000 - ERROR(NOT PRESENT)\n"), std::string::npos) << stat;
    EXPECT_NE(stat.find("  * Aut-disconnecting after display\n"), std::string::npos) << stat;

    // A kind D allows "ctrl"; "enablecore" reaches the core block, "enable" the TAP block.
    b.run("icp.ctrl");
    const std::string enabled = b.run("icp.enablecore 1");
    // This is the word 0x61000001 from the listing above, with bit 31 set and its low half
    // replaced by 0x2348.
    EXPECT_NE(enabled.find("  set SDTR1  =    0xE1002348\n"), std::string::npos) << enabled;
    EXPECT_EQ(router->coreRegister(1), 0x2349u) << "the value with bit 9 set";
    // TAP 1 and core 1 share an index but not a register. The TAP keeps its initial 1 until
    // icp.enable 1 below changes it to 0x2349.
    EXPECT_EQ(router->tapRegister(1), 1u) << "the TAP register is left alone";
    EXPECT_NE(b.run("icp.enablecore 2", "ICEPICK command failed")
                  .find("ERROR: TAP not present (cannot enable it).\n"),
              std::string::npos);
    b.run("icp.enable 1");
    EXPECT_EQ(router->tapRegister(1), 0x2349u);
}

} // namespace
