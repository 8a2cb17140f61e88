// The same SVF files played by OpenOCD's svf command through its remote_bitbang adapter on the same
// simulated device: both must scan the same IR and DR bits, capture the same values and rest in the
// same states between scans. Where OpenOCD and our player differ by design, the test says so.

#include "OpenOcdBitbang.h"
#include "OracleTool.h"
#include "SvfBench.h"
#include "TempFolder.h"

#include <fstream>

#include <gtest/gtest.h>

namespace {

using sim::ChainStep;
using sim::TapState;
using namespace svfbench;

std::vector<ChainStep> openOcdSteps(const std::string& file, std::string& log, TapState& last) {
    sim::TapChain chain;
    addDevice(chain);
    sim::ScanRecorder recorder;
    chain.setRecorder(&recorder);
    log = jtagchain::runOpenOcd(chain, {"svf " + file},
                                {"jtag newtap d0 tap -irlen 4 -expected-id 0x1234567f"});
    chain.setRecorder(nullptr);
    last = chain.state();
    return recorder.steps();
}

std::vector<ChainStep> scansOf(const std::vector<ChainStep>& steps) {
    std::vector<ChainStep> scans;
    for (const auto& s : steps)
        if (s.kind == ChainStep::Scan)
            scans.push_back(s);
    return scans;
}

std::uint64_t idleClocks(const std::vector<ChainStep>& steps) {
    std::uint64_t n = 0;
    for (const auto& s : steps)
        if (s.kind == ChainStep::Wait && s.state == TapState::Idle)
            n += s.clocks;
    return n;
}

std::string describe(const std::vector<ChainStep>& steps) {
    std::string text;
    for (const auto& s : steps)
        text += sim::ScanRecorder::describe(s) + "\n";
    return text;
}

TEST(SvfPlayerOracle, OpenOcdScansTheSameBitsAndRestsInTheSameStates) {
    if (!jtagchain::haveOpenOcd())
        KIV_TOOL_MISSING() << "openocd is not installed";
    const char* files[] = {"idcode.svf",         "bypass.svf",     "carry_tdi.svf",     "tdi_two_lines.svf",
                           "header_trailer.svf", "end_states.svf", "runtest_states.svf"};
    for (const char* name : files) {
        SvfBench ours;
        ASSERT_EQ(ours.play(fixture(name)), 1) << name << ": " << ours.player.errorText();
        const auto mine = ours.scans();

        std::string log;
        TapState theirLast = TapState::Reset;
        const auto theirSteps = openOcdSteps(fixture(name), log, theirLast);
        const auto theirs = scansOf(theirSteps);
        // OpenOCD examines the chain at start-up before it plays the file: compare its last scans.
        ASSERT_GE(theirs.size(), mine.size()) << name << "\n" << log << describe(theirSteps);
        const std::size_t skip = theirs.size() - mine.size();
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const auto& a = mine[i];
            const auto& b = theirs[skip + i];
            const std::string where = std::string(name) + " scan " + std::to_string(i) + "\nours:\n" +
                                      ours.steps() + "OpenOCD:\n" + describe(theirSteps);
            EXPECT_EQ(a.ir, b.ir) << where;
            EXPECT_EQ(a.tdi, b.tdi) << where;
            EXPECT_EQ(a.tdo, b.tdo) << where;
            // Where each side starts from before the file's first scan is its own business.
            if (i > 0) {
                EXPECT_EQ(a.state, b.state) << where;
            }
        }
        // RUNTEST clocks are cut into flushed pieces of a million on our side only; the chain sees the
        // same count either way.
        EXPECT_EQ(ours.waited(TapState::Idle), idleClocks(theirSteps)) << name << "\n"
                                                                       << describe(theirSteps);
        // A difference by design: our player returns the chain to RESET at the end of every file,
        // OpenOCD leaves it where the file's last statement put it.
        EXPECT_EQ(ours.b.chain.state(), TapState::Reset) << name;
        if (std::string(name) == "end_states.svf") {
            EXPECT_EQ(theirLast, TapState::PauseIR) << log;
        }
    }
}

// A scan without TDI of its own whose length is not the stored TDI's (none ever given, or a shorter one):
// ours refuses it with its line and scans nothing of it; OpenOCD stops at the same statement (it echoes
// no statement behind it) without reporting the file programmed. Neither sends that scan to the chain.
TEST(SvfPlayerOracle, AScanWithoutTdiOfItsLengthIsRefusedByBoth) {
    if (!jtagchain::haveOpenOcd())
        KIV_TOOL_MISSING() << "openocd is not installed";
    const struct {
        const char* text;
        const char* refused; // the statement, as OpenOCD echoes it
        const char* error;
        std::size_t scansBefore; // ours, of the file, before the refused statement
        std::size_t refusedBits;
    } cases[] = {
        {"SIR 4 TDI (E);\nSDR 8 TDO (12) MASK (FF);\nSIR 4 TDI (C);\n", "SDR 8 TDO (12) MASK (FF);",
         "Line   2: Missing TDI data for SDR length = 8", 1, 8},
        {"SIR 4 TDI (E);\nSDR 8 TDI (12);\nSDR 16 TDO (FF00) MASK (FFFF);\nSIR 4 TDI (C);\n",
         "SDR 16 TDO (FF00) MASK (FFFF);", "Line   3: Missing TDI data for SDR length = 16", 2, 16},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string file = folder.file("missing_tdi.svf");
        std::ofstream(file) << c.text;
        SvfBench ours;
        EXPECT_EQ(ours.play(file), 0) << c.text;
        EXPECT_EQ(ours.player.errorText(), c.error) << c.text;
        EXPECT_EQ(ours.player.GetErrorClass(), 2) << c.text;
        EXPECT_EQ(ours.scans().size(), c.scansBefore) << c.text << ours.steps();

        std::string log;
        TapState last = TapState::Reset;
        const auto theirSteps = openOcdSteps(file, log, last);
        EXPECT_EQ(log.find("programmed successfully"), std::string::npos) << c.text << log;
        const std::size_t echoed = log.find(c.refused);
        ASSERT_NE(echoed, std::string::npos) << c.text << log;
        EXPECT_EQ(log.find("SIR 4 TDI (C);", echoed), std::string::npos) << "OpenOCD went on\n" << log;
        for (const auto& scan : scansOf(theirSteps))
            EXPECT_FALSE(!scan.ir && scan.tdi.size() == c.refusedBits)
                << c.text << "OpenOCD scanned the refused DR\n"
                << log << describe(theirSteps);
    }
}

} // namespace
