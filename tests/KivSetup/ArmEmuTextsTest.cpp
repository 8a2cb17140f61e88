/*
 * Checks the conversions between the probe settings as they are typed or shown and the compact
 * values that are stored, such as "2.5MHz" and "2500", or four probe lines and
 * "ARM,trst:c,reset:r,dbgrq:0". Most cases are plain input and output pairs. The clock list is
 * built against a simulated probe that records each request, so the tests can check both the
 * entries and that the clock was put back. The last two tests change a settings object in place,
 * and in the rules test each step starts from what the step before left there.
 */
#include "ArmEmuTexts.h"

#include <gtest/gtest.h>

#include <map>

using namespace ArmEmuTexts;

namespace {

TEST(ArmEmuTexts, ClockTextsParsedShownAndWritten) {
    struct Case {
        const char* typed;
        // Zero stands for the adaptive clock and -1 for a text that is refused. A fraction of a
        // kilohertz is cut off, so "0.5kHz" also ends as 0 and is written as "Adaptive".
        int kHz;
        const char* written; // null: nothing is written
    } cases[] = {
        {"12", 12, "12"},
        {"2.5MHz", 2500, "2500"},
        {"2.3mhz", 2300, "2300"},
        {" 100 kHz ", -1, nullptr},
        {"100kHz  ", 100, "100"},
        {"0kHz", 0, "Adaptive"},
        {"0.5kHz", 0, "Adaptive"},
        {"adaptive", 0, "Adaptive"},
        {"10 MHz", -1, nullptr},
        {"fast", -1, nullptr},
        {"", -1, nullptr},
        {"12x", -1, nullptr},
        {"99999999999MHz", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(parseClock(c.typed), c.kHz);
        auto written = jtagSpeedValue(c.typed);
        // Must end the test on a mismatch, because the optional is dereferenced just below
        // whenever a written text is expected.
        ASSERT_EQ(written.has_value(), c.written != nullptr);
        if (c.written) {
            EXPECT_EQ(*written, c.written);
        }
    }
    EXPECT_EQ(jtagSpeedValue("autoMatic"), "Auto");
    EXPECT_EQ(jtagSpeedValue("AUTO"), "Auto");
}

TEST(ArmEmuTexts, ModuleClockShown) {
    // The stored value is a number in kHz, shown in MHz with two decimals from 1000 on. A text
    // that is neither a number nor a known word is shown as 10.00MHz.
    const std::pair<const char*, const char*> cases[] = {
        {"autox", "Auto"},        {"garbage", "10.00MHz"}, {"100", "100kHz"},   {"3750", "3.75MHz"},
        {"Adaptive", "Adaptive"}, {"0", "Adaptive"},       {"1000", "1.00MHz"},
    };
    for (auto [value, shown] : cases)
        EXPECT_EQ(showJtagSpeed(value), shown) << value;
    // The list drops trailing zeros that the stored value's display keeps: 30000 gives "30MHz"
    // here, while 1000 gives "1.00MHz" above.
    EXPECT_EQ(clockListText(30000), "30MHz");
    EXPECT_EQ(clockListText(3750), "3.75MHz");
    EXPECT_EQ(clockListText(32), "32kHz");
}

// A probe with a 30 MHz clock that can only make whole multiples of 48 kHz below 1 MHz, as a divider would.
struct Probe {
    int current = 5000;
    int max = 30000;
    int failAt = 0; // a request that fails
    std::vector<int> requests;
    int operator()(int kHz) {
        requests.push_back(kHz);
        // Negative requests are questions and leave the clock alone: -1 asks for the current
        // clock, -4 for the highest one.
        if (kHz == -1)
            return current;
        if (kHz == -4)
            return max;
        if (kHz == failAt)
            return -3;
        // Below 1 MHz the request is rounded down to a multiple of 48, but not under 48: 100 gives
        // 2 * 48 = 96, and 32 gives 0, raised to 48.
        current = kHz >= 1000 ? kHz : std::max(48, kHz / 48 * 48);
        return current;
    }
};

TEST(ArmEmuTexts, ClockListOfAThirtyMegahertzProbe) {
    Probe probe;
    // Passed by reference so that the requests and the final clock can be read from this probe
    // afterwards.
    ClockList list = buildClockList(std::ref(probe));
    EXPECT_EQ(list.entries,
              (std::vector<std::string>{"Auto", "Adaptive", "30MHz", "20MHz", "15MHz", "10MHz", "6MHz",
                                        "5MHz", "3MHz", "2MHz", "1MHz", "96kHz", "48kHz"}));
    EXPECT_EQ(probe.current, 5000);
    EXPECT_EQ(probe.requests.back(), 5000);
    EXPECT_EQ(list.savedText, "5MHz");
}

TEST(ArmEmuTexts, ClockListRestoresTheClockWhenARequestFails) {
    for (int failing : {1000, 100, 32}) {
        Probe probe;
        probe.failAt = failing;
        ClockList list = buildClockList(std::ref(probe));
        EXPECT_EQ(probe.current, 5000) << failing;
        EXPECT_EQ(probe.requests.back(), 5000) << failing;
        // A failed request ends the list instead of skipping one entry. Of the 13 entries of the
        // full list, a failure at 1000 loses 1MHz, 96kHz and 48kHz, one at 100 loses the last two,
        // and one at 32 only the last.
        EXPECT_EQ(list.entries.size(), failing == 1000 ? 10u : failing == 100 ? 11u : 12u);
    }
    Probe noMax;
    noMax.max = -2;
    EXPECT_EQ(buildClockList(std::ref(noMax)).entries, (std::vector<std::string>{"Auto", "Adaptive"}));
    // Even when the highest clock is unknown and nothing was tried, the clock from before is
    // requested again.
    EXPECT_EQ(noMax.requests.back(), 5000);
}

TEST(ArmEmuTexts, SlowProbeSkipsTheDivisorSeries) {
    Probe probe;
    probe.max = 400; // 2·max is 800: no divisors; 100 and 32 kHz are asked for
    probe.current = 400;
    ClockList list = buildClockList(std::ref(probe));
    // 400 and 266 are 800 / 2 and 800 / 3, listed as calculated, since this probe would answer 384
    // and 240. 96 and 48 are its answers to 100 and 32.
    EXPECT_EQ(list.entries,
              (std::vector<std::string>{"Auto", "Adaptive", "400kHz", "266kHz", "96kHz", "48kHz"}));
    // Only the request is compared: this probe rounds 400 down to 384, so its current clock would
    // not match.
    EXPECT_EQ(probe.requests.back(), 400);
}

TEST(ArmEmuTexts, ClockSelection) {
    ClockList list{{"Auto", "Adaptive", "30MHz", "20MHz", "1MHz"}, "20MHz"};
    EXPECT_EQ(clockSelection(list, "1mhz"), 4);
    EXPECT_EQ(clockSelection(list, "auto"), 0); // searched from the second entry round to the first
    EXPECT_EQ(clockSelection(list, "7MHz"), 3); // the clock from before
    list.savedText = "7MHz";
    // With neither the wanted nor the saved clock in the list, the first entry is selected.
    EXPECT_EQ(clockSelection(list, "7MHz"), 0);
}

TEST(ArmEmuTexts, JtagHeaderWrittenAndRead) {
    EXPECT_EQ(jtagHeaderValue({"ARM", "Reset JTAG", "Reset CPU", "Low"}), "ARM,trst:c,reset:r,dbgrq:0");
    // The name is reduced to the plain probe type, and an empty debug request line is left out of
    // the value.
    EXPECT_EQ(jtagHeaderValue({"ARM14", "High", "Reset CPU", ""}), "ARM,trst:1,reset:r");
    EXPECT_EQ(jtagHeaderValue({"TI", "High", "High", "High"}), "TI,trst:1,emu0:1,emu1:1");
    // An ETM value carries no debug request, even though a level is given for it.
    EXPECT_EQ(jtagHeaderValue({"ETM", "Low", "High Impedance", "Low"}), "ETM,trst:0,reset:z");

    EXPECT_EQ(readJtagHeader("ARM,trst:c,reset:r,dbgrq:0"),
              (ProbeLines{"ARM", "Reset JTAG", "Reset CPU", "Low"}));
    EXPECT_EQ(readJtagHeader("TI,trst:1,emu0:1,emu1:1"), (ProbeLines{"TI", "High", "High", "High"}));
    EXPECT_EQ(readJtagHeader("ARM-SWD,trst:1,reset:r").probe, "ARM-SWD");
    const ProbeLines defaults{"ARM", "High", "Reset CPU", "Low"};
    EXPECT_EQ(readJtagHeader("%%not a header"), defaults);
    EXPECT_EQ(readJtagHeader(nullptr), defaults);
    // What is shown is written back unchanged.
    for (const char* value : {"ARM,trst:c,reset:r,dbgrq:0", "TI,trst:1,emu0:1,emu1:1"})
        EXPECT_EQ(jtagHeaderValue(readJtagHeader(value)), value);
}

TEST(ArmEmuTexts, ResetDelays) {
    EXPECT_EQ(initDelayValue({"100", "0"}), "100");
    // The second delay is written only when it is not zero.
    EXPECT_EQ(initDelayValue({"100", "50"}), "100,r:50");
    // Hexadecimal input is accepted, but the value is written in decimal.
    EXPECT_EQ(initDelayValue({"0x10", ""}), "16");
    EXPECT_EQ(initDelayValue({"x", "y"}), "0");
    EXPECT_EQ(readInitDelay("20,r:10"), (InitDelay{"20", "10"}));
    EXPECT_EQ(readInitDelay("100"), (InitDelay{"100", "0"}));
    EXPECT_EQ(readInitDelay(""), (InitDelay{"0", "0"}));
}

TEST(ArmEmuTexts, TopOfMemoryAndVectors) {
    EXPECT_EQ(topOfMemoryValue("0x2000"), "2000");
    // The stored address is hexadecimal without a prefix, so decimal 4096 becomes "1000".
    EXPECT_EQ(topOfMemoryValue("4096"), "1000");
    EXPECT_EQ(topOfMemoryValue("0xABCD"), "abcd");
    EXPECT_EQ(topOfMemoryValue("top"), std::nullopt);
    EXPECT_EQ(showTopOfMemory("8000"), "0x8000");
    EXPECT_EQ(showTopOfMemory(nullptr), "0x");
    EXPECT_EQ(showVectorsWatch("WATCHHIGH"), "Watch High Vectors");
    EXPECT_EQ(showVectorsWatch("x"), "Do Not Watch Vectors");
    EXPECT_EQ(vectorsWatchValue("watch low vectors"), "watchLow");
    EXPECT_EQ(vectorsWatchValue("Do Not Watch Vectors"), "");
}

TEST(ArmEmuTexts, ProbeRulesAndTheirMessages) {
    ProbeState s;
    s.lines = {"ARM", "Reset JTAG", "Reset CPU", "Low"};
    s.clock = "10MHz";
    s.swd = true;
    ProbeCheck check = updateProbeControls(s, false, true);
    EXPECT_FALSE(check.complete);
    EXPECT_EQ(check.message,
              "ARM-SWD or ETM probe must be used with SWD.\n\nYou must make settings complete to continue.");
    EXPECT_EQ(check.caption, "Incomplete Settings");
    // The same conflicting state passes here, because the rules are applied only when the last
    // argument is true.
    EXPECT_TRUE(updateProbeControls(s, false, false).complete);

    s.lines.probe = "ARM-SWD";
    s.clock = "Adaptive";
    check = updateProbeControls(s, false, true);
    EXPECT_EQ(check.message,
              "Adaptive clock cannot be used with SWD.\n\nYou must make settings complete to continue.");
    s.clock = "auto";
    EXPECT_TRUE(updateProbeControls(s, false, true).complete);

    s.swd = false;
    // The space before the unit makes the clock unreadable, as in the parsing cases above.
    s.clock = "10 MHz";
    check = updateProbeControls(s, false, true);
    EXPECT_EQ(check.message, "JTAG clock must be either Adaptive or in xxKHz or xxMHz format.");
    EXPECT_EQ(check.caption, "JTAG clock incorrect");

    // TI relabels both lines and sets them high; a CPU reset line becomes controlled.
    s.lines = {"TI", "Reset JTAG", "Reset CPU", "Low"};
    s.clock = "1MHz";
    EXPECT_TRUE(updateProbeControls(s, true, true).complete);
    EXPECT_EQ(s.resetLabel, "EMU1");
    EXPECT_EQ(s.dbgrqLabel, "EMU0");
    EXPECT_TRUE(s.dbgrqShown);
    EXPECT_EQ(s.lines, (ProbeLines{"TI", "High", "High", "High"}));
    EXPECT_EQ(jtagHeaderValue(s.lines), "TI,trst:1,emu0:1,emu1:1");

    // Any other probe is taken as ARM; the debug request is there only for XScale.
    s.lines = {"OCDS", "Low", "Controlled", "Low"};
    updateProbeControls(s, false, false);
    EXPECT_EQ(s.lines.probe, "ARM");
    EXPECT_EQ(s.lines.reset, "Reset CPU");
    EXPECT_FALSE(s.dbgrqShown);
    s.processor = "xscale";
    updateProbeControls(s, true, false);
    EXPECT_EQ(s.dbgrqLabel, "DBGRQ");
    // With the second argument true the lines return to the ARM defaults, so the "Low" set above
    // is now "High".
    EXPECT_EQ(s.lines, (ProbeLines{"ARM", "High", "Reset CPU", "Low"}));
}

TEST(ArmEmuTexts, LineCorrections) {
    ProbeLines l{"ARM", "High", "Controlled", "Reset CPU"};
    debugRequestChanged(l);
    EXPECT_EQ(l.dbgrq, "Controlled");
    l = {"ETM", "High", "Controlled", "Reset CPU"};
    debugRequestChanged(l);
    // An ETM probe keeps the choice that an ARM probe has changed to "Controlled".
    EXPECT_EQ(l.dbgrq, "Reset CPU");
    l = {"arm", "High", "Reset CPU", "Reset CPU"};
    resetLineChanged(l);
    // When both lines would reset the CPU, the reset line is the one that gives way here; the
    // probe name matches in any case.
    EXPECT_EQ(l.reset, "Controlled");
    l = {"TI", "High", "Controlled", "Reset CPU"};
    resetLineChanged(l);
    EXPECT_EQ(l.reset, "High");
}

} // namespace
