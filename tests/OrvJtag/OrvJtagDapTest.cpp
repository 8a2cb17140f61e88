/*
 * Runs dap. commands against a simulated ARM debug port and compares the printed text with the
 * port's own memory and SELECT register. The commands go from the interpreter through the open
 * chain object into the port model, which the tests also reach directly to preset memory or to
 * force an acknowledge. The chosen access port is a setting that lasts beyond a line, so the bench
 * sets it back when it ends.
 */
#include "ChainBench.h"
#include "JtagDp.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCmdExec.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace jtagchain;

// An interpreter on a chain that holds one ARM JTAG debug port.
struct DapBench : ChainBench {
    // Points to the port held by the chain; the bench does not delete it.
    sim::JtagDp* dp;
    OrvJtag jtag;
    std::ostringstream out;
    OrvJtagCmdExec exec;

    DapBench() {
        dp = static_cast<sim::JtagDp*>(&chain.add(std::make_unique<sim::JtagDp>()));
        jtag.LinkAttach("ComLink", static_cast<IOrvInterface*>(link.asInterface()));
        jtag.JtagOpen()->Initialize();
        exec.attach(&jtag, &out);
    }
    // Tests count on access port 1 at the start, so one that chose port 2 must not leave it
    // chosen. The body runs before the members are destroyed, so the interpreter still has its
    // chain here.
    ~DapBench() { exec.executeLine("- dap.port 1"); }
    std::string run(const char* line, const char* expectedError = nullptr) {
        out.str("");
        EXPECT_STREQ(exec.executeLine(line), expectedError) << line;
        return out.str();
    }
};

TEST(OrvJtagDap, WritesAndReadsMemoryThroughTheAccessPort) {
    DapBench b;
    EXPECT_EQ(b.run("dap.w 0x20000000 0x12345678"),
              "Exec: dap.w 0x20000000 0x12345678\n  DAP.W 0x20000000 = 0x12345678\n");
    EXPECT_EQ(b.dp->word(0x20000000), 0x12345678u);
    // The port number is in the top byte of SELECT: port 1 gives 0x01000000 and port 2, chosen
    // below, 0x02000000.
    EXPECT_EQ(b.dp->select(), 0x01000000u) << "access port 1 at first";
    EXPECT_EQ(b.run("dap.r 0x20000000"), "Exec: dap.r 0x20000000\n  DAP.R 0x20000000 = 0x12345678\n");
    EXPECT_EQ(b.run("dap.port 2 | dap.w 0x100 5"), "Exec: dap.port 2 \n  DAP.PORT = 2\nExec: dap.w 0x100 5\n"
                                                   "  DAP.W 0x100 = 0x5\n");
    EXPECT_EQ(b.dp->select(), 0x02000000u);
    EXPECT_EQ(b.run("dap.sdp 0 12 1"),
              "Exec: dap.sdp 0 12 1\n  DAP.SDP addr=0x0 reg=0xC rd=0x1 -OUT- v=0x12345678 stat=0x2\n")
        << "a JTAG-DP answers a scan with the result of the one before";
}

TEST(OrvJtagDap, AReadThatIsNotAcknowledgedFails) {
    for (int ack : {sim::JtagDp::ACK_WAIT, sim::JtagDp::ACK_FAULT}) {
        DapBench b;
        // Memory holds a real value, so a missing DAP.R line shows that the acknowledge stopped
        // the read from being reported.
        b.dp->setWord(0x40, 0xCAFE);
        b.dp->setAck(ack);
        const std::string out = b.run("dap.r 0x40", "DAP command failed");
        EXPECT_NE(out.find(ack == sim::JtagDp::ACK_WAIT ? "ERROR: DAP read not acknowledged (WAIT)\n"
                                                        : "ERROR: DAP read not acknowledged (FAULT)\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("DAP.R"), std::string::npos) << "no value is shown";
        // Without an expected error this run must succeed: a raw scan reports the acknowledge as
        // data and does not fail on it.
        EXPECT_NE(b.run("dap.sap 0 12 1").find(" stat=0x" + std::to_string(ack) + "\n"), std::string::npos)
            << "the raw scans keep showing the acknowledge";
    }
}

// The interpreter returns the same general text for all of these; what went wrong is found only in
// the output stream.
TEST(OrvJtagDap, Errors) {
    struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"dap.w 1", "ERROR: Syntax error: dap.w <a> <v>\n"},
        {"dap.r", "ERROR: Syntax error: dap.r <a>.\n"},
        {"dap.sap 1 2", "ERROR: Syntax error: dap.SxP <a> <reg> <rd>\n"},
        {"dap.xyz 1", "ERROR: Unknown DAP sub-command: xyz 1\n"},
    };
    for (const auto& c : cases) {
        DapBench b;
        const std::string out = b.run(c.line, "DAP command failed");
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
}

} // namespace
