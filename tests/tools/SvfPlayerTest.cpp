// The SVF player on the chain layer's access over the simulated controller and TAP chain: what the
// chain scanned and where it rested, the failures with their texts and classes, the listing and the
// progress window's steps.

#include "RecordingJtagAcc.h"
#include "SvfBench.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using fusewright::SvfPlayer;
using sim::ChainStep;
using sim::TapState;
using svfbench::fixture;
using svfbench::SvfBench;
using svfbench::valueOf;

// One scan as a test expects it. The patterns are held as numbers, so a case can describe at most
// 64 bits, and `bits` is kept beside them because a number loses its leading zeros: 0 sent over 16
// bits and over 8 bits would look the same.
struct PlayedScan {
    bool ir;
    std::size_t bits;
    std::uint64_t tdi, tdo;
};

// Compares the recorded scans with the expected ones in order. The count is asserted first because
// the loop indexes `expected` by the recorded scans. A failed ASSERT leaves only this helper, so
// the calling test goes on with its remaining checks.
void expectScans(const SvfBench& t, const std::vector<PlayedScan>& expected) {
    const auto scans = t.scans();
    ASSERT_EQ(scans.size(), expected.size()) << t.steps();
    for (std::size_t i = 0; i < scans.size(); ++i) {
        EXPECT_EQ(scans[i].ir, expected[i].ir) << i << "\n" << t.steps();
        EXPECT_EQ(scans[i].tdi.size(), expected[i].bits) << i << "\n" << t.steps();
        EXPECT_EQ(valueOf(scans[i].tdi), expected[i].tdi) << i << "\n" << t.steps();
        EXPECT_EQ(valueOf(scans[i].tdo), expected[i].tdo) << i << "\n" << t.steps();
    }
}

// Each case gives the IR and DR scans a file must cause, in order, with the bits sent and the bits
// that came back. In the bypass case the one-bit register delays the data by one clock: A5 shifted
// up by one is 14A, of which the eight bits scanned are 4A.
TEST(SvfPlayer, FilesThatPassScanWhatTheyName) {
    struct Case {
        const char* file;
        std::vector<PlayedScan> scans;
    } cases[] = {
        {"idcode.svf", {{true, 4, 0x1, 0x1}, {false, 32, 0, 0x1234567F}}},
        {"bypass.svf", {{true, 4, 0xF, 0x1}, {false, 8, 0xA5, 0x4A}}},
        // The second DR scan sends ABCD again and captures what the first left.
        {"carry_tdi.svf", {{true, 4, 0x5, 0x1}, {false, 16, 0xABCD, 0}, {false, 16, 0xABCD, 0xABCD}}},
        {"tdi_two_lines.svf", {{true, 4, 0x5, 0x1}, {false, 16, 0x0A1F, 0}, {false, 16, 0, 0x0A1F}}},
        {"header_trailer.svf", {{true, 4, 0xF, 0x1}}},
        // After TRST the device answers with its IDCODE again.
        {"trst.svf", {{true, 4, 0x5, 0x1}, {false, 32, 0, 0x1234567F}}},
    };
    for (const auto& c : cases) {
        // A new bench for each file, because what a DR scan captures depends on what earlier scans
        // left in the device.
        SvfBench t;
        EXPECT_EQ(t.play(fixture(c.file)), 1) << c.file << ": " << t.player.errorText() << "\n"
                                              << t.log.str();
        EXPECT_EQ(t.player.GetErrorClass(), 0) << c.file;
        expectScans(t, c.scans);
        EXPECT_EQ(t.b.chain.state(), TapState::Reset) << c.file << ": the player leaves the chain in RESET";
        // The text is matched only up to the opening bracket; what the player writes after it is
        // not checked.
        EXPECT_NE(t.log.str().find("\nCPLD programming finished successfully ("), std::string::npos)
            << t.log.str();
    }
}

// Each comparison adds 0 or 1, so `resets` is the number of Reset steps recorded over the whole
// run; TRST ON and OFF must not each produce one.
TEST(SvfPlayer, TrstOnAndOffDriveThePinOnce) {
    SvfBench t;
    ASSERT_EQ(t.play(fixture("trst.svf")), 1) << t.player.errorText();
    int resets = 0;
    for (const auto& s : t.recorder.steps())
        resets += s.kind == ChainStep::Reset;
    EXPECT_EQ(resets, 1) << t.steps();
    // The mask picks out bit 3 of the pins, which has to read high after the run. A pin left low
    // would hold the device in reset.
    EXPECT_EQ(t.b.controller.pins() & 0x08, 0x08) << "TRST left released";
}

TEST(SvfPlayer, EndStatesDecideWhereScansRest) {
    SvfBench t;
    ASSERT_EQ(t.play(fixture("end_states.svf")), 1) << t.player.errorText() << t.log.str();
    const auto scans = t.scans();
    // Asserted, since the lines below index up to scans[4].
    ASSERT_EQ(scans.size(), 5u) << t.steps();
    // A scan's state is read here as the one it starts from, as the RUNTEST test below does, so
    // scans[i].state tells where scan i - 1 came to rest. That is why the checks begin at index 1.
    EXPECT_EQ(scans[1].state, TapState::PauseIR) << t.steps();
    EXPECT_EQ(scans[2].state, TapState::PauseDR) << t.steps();
    EXPECT_EQ(valueOf(scans[2].tdo), 0x0001u);
    EXPECT_EQ(scans[3].state, TapState::PauseDR) << t.steps();
    EXPECT_EQ(scans[4].state, TapState::Idle) << "ENDDR IDLE\n" << t.steps();
}

TEST(SvfPlayer, RuntestRunsAndEndStatesPersist) {
    SvfBench t;
    ASSERT_EQ(t.play(fixture("runtest_states.svf")), 1) << t.player.errorText();
    // Only the waits are kept, each with its state and clock count, so a run clocked in the wrong
    // state fails as surely as a wrong count.
    std::vector<std::pair<TapState, std::uint64_t>> waits;
    for (const auto& s : t.recorder.steps())
        if (s.kind == ChainStep::Wait)
            waits.emplace_back(s.state, s.clocks);
    // The chain layer folds the move to DRPAUSE and straight back into none, so the two runs meet in IDLE.
    const std::vector<std::pair<TapState, std::uint64_t>> expected{{TapState::Idle, 110}};
    // The file asks for 100 clocks and then for 10, which gives the 110. The second RUNTEST names
    // no state, so this also shows that IDLE is kept from the first one.
    EXPECT_EQ(waits, expected) << t.steps();
    // Both RUNTESTs end in DRPAUSE: the closing IR scan starts from there.
    ASSERT_EQ(t.scans().size(), 1u);
    EXPECT_EQ(t.scans()[0].state, TapState::PauseDR) << t.steps();
}

// The run of 2,500,000 clocks has to arrive as 1,000,000, 1,000,000 and 500,000, each followed by
// a Flush. The recorder sees the calls on the interface, while the clock total is taken from the
// chain below it, so both the split and the sum are checked.
TEST(SvfPlayer, LongRuntestIsClockedInFlushedPiecesOfAMillion) {
    SvfBench t;
    RecordingJtagAcc calls(&t.access);
    // Puts the recorder between the player and the bench's access, to which it passes the calls
    // on. SetParam accepts pointers of unrelated kinds, so the cast makes sure that the address
    // handed over is that of the interface.
    t.player.SetParam("IOrvJtagAcc", static_cast<IOrvJtagAcc*>(&calls));
    ASSERT_EQ(t.play(fixture("runtest_long.svf")), 1) << t.player.errorText();
    std::vector<std::string> clocking;
    // Other calls are dropped but the order is kept, so a Flush missing between two pieces would
    // show.
    for (const auto& c : calls.calls)
        if (c.rfind("ClockTCK", 0) == 0 || c == "Flush")
            clocking.push_back(c);
    const std::vector<std::string> expected{"ClockTCK 1000000",
                                            "Flush",
                                            "ClockTCK 1000000",
                                            "Flush",
                                            "ClockTCK 500000",
                                            "Flush",
                                            /* the closing reset */ "Flush"};
    EXPECT_EQ(clocking, expected);
    EXPECT_EQ(t.waited(TapState::Idle), 2500000u) << t.steps();
}

// The clock given as 10.0 under index 1 turns up as 10000, in kHz, and is the default the player
// returns to. The 99.0 given under index 2 must not appear among the calls.
TEST(SvfPlayer, FrequencyInHertzOrTheDefaultClock) {
    SvfBench t;
    RecordingJtagAcc calls(&t.access);
    t.player.SetParam("IOrvJtagAcc", static_cast<IOrvJtagAcc*>(&calls));
    t.player.SetClock(1, 10.0);
    t.player.SetClock(2, 99.0);
    ASSERT_EQ(t.play(fixture("frequency.svf")), 1) << t.player.errorText();
    // With no scan line to measure, the limit is 8192. When a file has such lines the limit
    // follows them, as the refusal of SDR 17 with a maximum of 16 shows further down.
    EXPECT_EQ(t.player.maxScanLength(), 8192) << "no SIR or SDR line";
    std::vector<std::string> clocks;
    for (const auto& c : calls.calls)
        if (c.rfind("SetClock", 0) == 0)
            clocks.push_back(c);
    const std::vector<std::string> expected{"SetClock -1", "SetClock 10000", "SetClock 1000",
                                            "SetClock 10000"};
    EXPECT_EQ(clocks, expected);
    EXPECT_NE(t.log.str().find("FREQUENCY 1000KHz ("), std::string::npos) << t.log.str();
    EXPECT_NE(t.log.str().find("FREQUENCY 10000KHz ("), std::string::npos) << t.log.str();
}

// A STATE naming a stable state costs exactly one clock there, while a state such as DRSHIFT ends
// the run with the line and the state in the text.
TEST(SvfPlayer, StateClocksOnceInAStableStateAndRefusesAnUnstableOne) {
    SvfBench t;
    ASSERT_EQ(t.play(fixture("state_stable.svf")), 1) << t.player.errorText();
    EXPECT_EQ(t.waited(TapState::Idle), 1u) << t.steps();

    SvfBench u;
    EXPECT_EQ(u.play(fixture("state_unstable.svf")), 0);
    EXPECT_EQ(u.player.errorText(), "Line   2: Unexpected current state = DRSHIFT during STATE command");
    EXPECT_EQ(u.player.GetErrorClass(), 2);
    EXPECT_EQ(u.b.chain.state(), TapState::Reset) << "a failed run goes back to RESET";
}

// The device returns 0000 where 00E0 is expected under a full mask. E0 has bits 5, 6 and 7 set, so
// the first wrong bit, counted from 0 at the low end, is 5 and the number of errors is 3.
TEST(SvfPlayer, TdoMismatchReportsTheFirstBitAndTheCount) {
    SvfBench t;
    EXPECT_EQ(t.play(fixture("tdo_mismatch.svf")), 0);
    EXPECT_EQ(t.player.errorText(), "Line   4: Error scanning DR, beginning position=5, nof errors=3");
    EXPECT_EQ(t.player.GetErrorClass(), 3);
    // Searched for as one block, so the order of the message, the statement and the four patterns
    // is fixed along with their wording.
    const std::string expectedLog = "\n *** Error scanning DR, beginning position=5, nof errors=3\n"
                                    "     Line   4: SDR 16 TDI (0000) TDO (00E0) MASK (FFFF);\n"
                                    "TDI(16) = 0000\nTDO(16) = 0000\nEXP(16) = 00e0\nMSK(16) = ffff\n"
                                    "\nProgramming CPLD failed\n";
    EXPECT_NE(t.log.str().find(expectedLog), std::string::npos) << t.log.str();
    // Fifteen characters and the closing NUL fill the 16 bytes exactly. GetError cuts the longer
    // text to fit, still ends it, and returns null to tell that it was cut; when the text fits it
    // returns the buffer, as SetUpFailures checks.
    char buffer[16];
    EXPECT_EQ(t.player.GetError(buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "Line   4: Error");

    SvfBench quiet;
    quiet.player.SetLevel(-1);
    EXPECT_EQ(quiet.play(fixture("tdo_mismatch.svf")), 1) << "with a negative level every compare passes";
}

TEST(SvfPlayer, ShortMaskDoesNotCoverALongerCompare) {
    SvfBench t;
    EXPECT_EQ(t.play(fixture("short_mask.svf")), 0);
    EXPECT_EQ(t.player.errorText(), "Line   6: Error scanning DR, beginning position=8, nof errors=6");
}

TEST(SvfPlayer, ListingEchoesStatementsAboveLevelZero) {
    SvfBench t;
    t.player.SetLevel(1);
    ASSERT_EQ(t.play(fixture("runtest_states.svf")), 1);
    const std::string log = t.log.str();
    for (const char* line :
         {"RUNTEST IDLE 100 TCK ENDSTATE DRPAUSE;\n", "RUNTEST 10 TCK;\n", "SIR 4 TDI (F);\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The same file on a bench whose level is left alone: the statements must stay out of the log.
    SvfBench quiet;
    ASSERT_EQ(quiet.play(fixture("runtest_states.svf")), 1);
    EXPECT_EQ(quiet.log.str().find("RUNTEST"), std::string::npos) << quiet.log.str();
}

// Writes every call from the player into one list, so that a test can compare the order of open,
// steps and close and not just how many there were.
class CountingProgress : public fusewright::SvfProgress {
public:
    std::vector<std::string> events;
    void open(const std::string& title, void* parent) override {
        // Only the presence of a parent is noted, since its address would differ from run to run.
        events.push_back("open " + title + (parent ? " parent" : ""));
    }
    void set(int percent) override { events.push_back(std::to_string(percent)); }
    void close() override { events.push_back("close"); }
};

TEST(SvfPlayer, ProgressWindowFollowsTheLinesUnlessTheLevelIsNegative) {
    SvfBench t;
    CountingProgress progress;
    t.player.setProgress(&progress);
    ASSERT_EQ(t.play(fixture("header_trailer.svf")), 1);
    // The steps are sixths of 100 rounded down: 100 / 6 gives 16, 200 / 6 gives 33, and so on to
    // 600 / 6, which is 100. Each value is reported once.
    const std::vector<std::string> expected{
        "open Programming CPLD, please wait ...", "0", "16", "33", "50", "66", "83", "100", "close"};
    EXPECT_EQ(progress.events, expected);

    SvfBench quiet;
    CountingProgress none;
    quiet.player.setProgress(&none);
    quiet.player.SetLevel(-1);
    ASSERT_EQ(quiet.play(fixture("header_trailer.svf")), 1);
    EXPECT_TRUE(none.events.empty());
}

// Refusals, each from a small text: the error text with its line, and the class.
TEST(SvfPlayer, RefusalsNameTheLineAndTheReason) {
    struct Case {
        const char* text;
        const char* error;
        // The classes seen in these tests are 0 for a run that passed, 1 when the interface or the
        // input file is not to be had, 2 for a file the player refuses, and 3 for a compare that
        // failed.
        int errorClass;
    } cases[] = {
        {"! a comment\n", "Line   1: Unexpected token ! detected", 2},
        {"SIR 4 TDI (F);\n42;\n", "Line   2: Unexpected token 42 detected", 2},
        {"HDR 8;\n", "Line   1: Unsupported HDR length = 8, only 0 is supported", 2},
        {"tir 3;\n", "Line   1: Unsupported tir length = 3, only 0 is supported", 2},
        {"HDR;\n", "", 2},
        {"ENDIR 0 1;\n", "", 2},
        {"TRST ON OFF;\n", "", 2},
        {"ENDDR DRSHIFT;\n", "Line   1: Unexpected ENDDR state = DRSHIFT", 2},
        {"TRST MAYBE;\n", "Line   1: Unexpected TRST = MAYBE", 2},
        {"STATE NOWHERE;\n", "Line   1: Unexpected state = NOWHERE", 2},
        {"STATE 5;\n", "Line   1: Unexpected token = 5", 2},
        {"SDR X;\n", "Line   1: Unexpected token = X", 2},
        // The pre-scan looks at the start of each line only.
        {"SDR 16 TDI (1); SDR 17 TDI (1);\n",
         "Line   1: Unsupported SDR length = 17 bits found, max allowed is 16", 2},
        {"SDR 8 TDX (1);\n", "Line   1: Unexpected token = TDX", 2},
        {"SDR 8 TDI 1;\n", "Line   1: Unexpected token = 1", 2},
        {"SDR 8 TDI (G1);\n", "Line   1: Error converting pattern G1", 2},
        {"SDR 8 TDI (0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01);\n",
         "Line   1: Unsupported TDI string length = 66 found, max allowed is 66", 2},
        {"RUNTEST 1.5 SEC;\n", "Line   1: RUNTEST( MINIMUM TIME ) is not supported yet", 2},
        {"RUNTEST 1.5E-3 MIN;\n", "Line   1: Unexpected time unit ident = MIN", 2},
        {"RUNTEST 1.5 ;\n", "Line   1: Unexpected time unit token = ;", 2},
        {"RUNTEST 10 TCK MAXIMUM 1.0 SEC;\n", "Line   1: RUNTEST( MAXIMUM TIME ) is not supported yet", 2},
        {"RUNTEST 10 CLK;\n", "Line   1: Unexpected RUN_CLK ident = CLK", 2},
        {"RUNTEST 10 ;\n", "Line   1: Unexpected RUN_CLK token = ;", 2},
        {"RUNTEST 10 SCK;\n", "Line   1: RUNTEST( 10 SCK ) is not supported yet", 2},
        {"RUNTEST DRSHIFT 10 TCK;\n", "Line   1: Unexpected token = DRSHIFT", 2},
        {"FREQUENCY 1E6 MHZ;\n", "Line   1: Incorrect FREQUENCY syntax", 2},
        {"PIOMAP (IN A);\n", "Line   1: PIO/PIOMAP statements are not supported yet", 2},
        {"LOOP 3;\n", "Line   1: Unexpected Ident token = LOOP", 2},
        {"SIR 4 TDI (F)", "", 2},
        // No TDI was ever given: nothing would be scanned and the compare would pass unchecked.
        {"SIR 4 TDI (F);\nSDR 8 TDO (12) MASK (FF);\n", "Line   2: Missing TDI data for SDR length = 8", 2},
        {"SDR 8 TDI (12);\nSIR 4 TDO (1);\n", "Line   2: Missing TDI data for SIR length = 4", 2},
        // A stored TDI of another length is not reused: the scan would have its length, not the file's.
        {"SDR 8 TDI (12);\nSDR 16 TDO (FF00) MASK (FFFF);\n",
         "Line   2: Missing TDI data for SDR length = 16", 2},
        {"SDR 16 TDI (ABCD);\nSDR 8 TDO (CD);\n", "Line   2: Missing TDI data for SDR length = 8", 2},
        {"SIR 8 TDI (E1);\nSIR 4\n TDO (1)\n ;\n", "Line   4: Missing TDI data for SIR length = 4", 2},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder.file("refused.svf");
        // The stream is a temporary, so the text is flushed and the file closed at the end of this
        // statement, before the player opens it. Each case overwrites the file of the one before.
        std::ofstream(path) << c.text;
        SvfBench t;
        EXPECT_EQ(t.play(path), 0) << c.text;
        EXPECT_EQ(t.player.errorText(), c.error) << c.text;
        EXPECT_EQ(t.player.GetErrorClass(), c.errorClass) << c.text;
        EXPECT_NE(t.log.str().find("\nProgramming CPLD failed\n"), std::string::npos)
            << c.text << t.log.str();
        EXPECT_EQ(t.b.chain.state(), TapState::Reset) << c.text;
        // Each of these files scans once before the refused statement, which sends nothing.
        if (std::string(c.error).find("Missing TDI") != std::string::npos) {
            EXPECT_EQ(t.scans().size(), 1u) << c.text << t.steps();
        }
    }
}

TEST(SvfPlayer, SetUpFailures) {
    SvfPlayer bare;
    EXPECT_EQ(bare.Play(fixture("idcode.svf").c_str()), 0);
    EXPECT_EQ(bare.errorText(), "IOrvJtagAcc interface not attached");
    EXPECT_EQ(bare.GetErrorClass(), 1);

    SvfBench t;
    EXPECT_EQ(t.play("/nonexistent/board.svf"), 0);
    EXPECT_EQ(t.player.errorText(), "Cannot open input file");
    EXPECT_EQ(t.player.GetErrorClass(), 1);
    // The whole log is compared here, so a file that cannot be opened must not add the
    // "Programming CPLD failed" line that refused statements get.
    EXPECT_EQ(t.log.str(), "\nCannot open input file /nonexistent/board.svf\n");

    // A scan length that would size the buffers beyond the limit is refused before any allocation.
    TempFolder folder;
    const std::string path = folder.file("huge.svf");
    // One bit more than the limit of 16777216. The line is indented and in lower case, so the
    // length check has to cope with both. The valid SIR before it must not be scanned either,
    // which shows that lengths are checked before the first statement is played.
    std::ofstream(path) << "SIR 4 TDI (F);\n  sdr 16777217 TDI (0);\n";
    SvfBench h;
    EXPECT_EQ(h.play(path), 0);
    EXPECT_EQ(h.player.errorText(),
              "Line   2: Unsupported sdr length = 16777217 bits found, max allowed is 16777216");
    EXPECT_EQ(h.player.GetErrorClass(), 2);
    EXPECT_TRUE(h.scans().empty());

    // A NUL ends the text for the tokeniser, so the rest would never be played and the run would say
    // it finished: the file is refused, naming the NUL's line, and nothing is scanned. A FIFO is refused
    // without waiting for a writer.
    const std::string nul = folder.file("nul.svf");
    // The length is given because a string built from the literal alone would stop at the NUL. It
    // counts 15 + 16 + 17 + 15 = 63 characters, so it has to be changed together with the text.
    std::ofstream(nul, std::ios::binary)
        << std::string("SIR 4 TDI (F);\nSDR 8 TDI (12);\nSDR 8 TD\0I (34);\nSIR 4 TDI (1);\n", 63);
    SvfBench n;
    EXPECT_EQ(n.play(nul), 0);
    EXPECT_EQ(n.player.errorText(), "Line   3: NUL character in the file");
    EXPECT_EQ(n.player.GetErrorClass(), 2);
    EXPECT_TRUE(n.scans().empty());
    EXPECT_EQ(n.log.str().find("finished successfully"), std::string::npos) << n.log.str();
    const std::string fifo = folder.file("pipe.svf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SvfBench f;
    EXPECT_EQ(f.play(fifo), 0);
    EXPECT_EQ(f.player.errorText(), "Cannot open input file");

    // Starts with a text in it, so the check below proves that GetError writes an empty string
    // when there is no error.
    char buffer[8] = "x";
    SvfPlayer clean;
    EXPECT_EQ(clean.GetError(buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "");
    // The name has 44 characters. The test asks only that it is accepted, not what is kept of it.
    EXPECT_EQ(clean.SetParam("devicename", const_cast<char*>("a-very-long-device-name-beyond-31-characters")),
              1);
    EXPECT_EQ(clean.SetParam("Unknown", nullptr), 0);
}

} // namespace
