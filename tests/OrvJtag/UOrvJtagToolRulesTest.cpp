// The scan test, pin, driver and device test rules of the configuration sheet, without windows: tables
// of texts and bits, and runs on a simulated chain.
#include "C6xChainBench.h"
#include "ChainBench.h"
#include "OrvJtag/OrvJtag.h"
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/CcsDriverSettings.h"
#include "OrvJtag/UOrvJtag/JtagDeviceTest.h"
#include "OrvJtag/UOrvJtag/JtagPinRules.h"
#include "OrvJtag/UOrvJtag/JtagScanTestRules.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace scan_test;
using jtagchain::ChainBench;

// Digits after the colon fill the word from bit 0 upward and repeat up to bit 31. "000111" sets
// bits 3 to 5, 9 to 11 and so on, giving 0x38E38E38. Other characters among the digits are
// skipped, so "1 x 0 y 1" counts as 101, and the digits in a name such as "Bit#15" do not count.
TEST(ScanTestRules, PatternWords) {
    struct Case {
        const char* text;
        bool has;
        uint32_t word;
        const char* error;
    } cases[] = {
        {"Fast Pulse: 01", true, 0xAAAAAAAA, ""},
        {"Pulse3: 000111", true, 0x38E38E38, ""},
        {"Bit#0: 10000000_00000000", true, 0x00010001, ""},
        {"Bit#15: 00000000_00000001", true, 0x80008000, ""},
        {"Unique: 01001001_10001000_11100001_00001111", true, 0xF0871192, ""},
        {"All patterns in one scan (positive and negative)", false, 0, ""},
        {"Odd: 1 x 0 y 1", true, 0x6DB6DB6D, ""},
        {"Long: 000000000000000000000000000000001", false, 0, "Pattern bigger than 32 bits"},
        {"Empty: abc", false, 0, "Wrong syntax of pattern"},
    };
    // A text can yield no word in two ways: the entry for the whole list leaves the error empty,
    // while a malformed pattern sets it. Both results are therefore checked on each row.
    for (const Case& c : cases) {
        uint32_t word = 0;
        std::string error;
        EXPECT_EQ(patternWord(c.text, word, &error), c.has) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // The word is compared only where one is expected, so the table makes no demand on what a
        // refused text leaves in it.
        if (c.has) {
            EXPECT_EQ(word, c.word) << c.text;
        }
    }
    // Negation applies to a single chosen pattern: item 2 gives 0xAAAAAAAA, whose complement is
    // 0x55555555. Item 0 stands for the whole list and returns 26 words, a pattern followed by its
    // complement, as 0xF0871192 and 0x0F78EE6D show.
    EXPECT_EQ(patternWords(PatternItems, 2, true, nullptr), std::vector<uint32_t>{0x55555555u});
    std::vector<uint32_t> all = patternWords(PatternItems, 0, true, nullptr);
    ASSERT_EQ(all.size(), 26u) << "negate has no effect on the whole list";
    EXPECT_EQ(all[0], 0xF0871192u);
    EXPECT_EQ(all[1], 0x0F78EE6Du);
    EXPECT_EQ(all[25], ~all[24]);
}

TEST(ScanTestRules, SettingsFromTheChosenTexts) {
    // The two trailing flags, useTrst and stopOnError, are left out here, which is why the TRST
    // low time below must come out as 0.
    Choices c{ResetItems[0], SequenceItems[2], ErrorItems[0], RepeatItems[0], ScanItems[0], BitItems[0]};
    Settings s = readSettings(c);
    EXPECT_EQ(s.reset, Settings::Once);
    EXPECT_EQ(s.bypass, Settings::Never);
    EXPECT_EQ(s.repeat, 0);
    EXPECT_EQ(s.scansPerPass, 10);
    EXPECT_EQ(s.bitsPerScan, 1024);
    EXPECT_TRUE(s.check);
    EXPECT_TRUE(s.showEveryPass);
    EXPECT_EQ(s.trstLowUs, 0);
    EXPECT_EQ(settingsError(s), nullptr);

    // Both flags are set now. Use of TRST brings in the 10 us low time and the 1000 us wait after
    // it, and the repeat text carries a unit, so its 5 means seconds and not passes.
    c = {ResetItems[1], SequenceItems[1], ErrorItems[3], RepeatItems[5],
         ScanItems[2],  BitItems[4],      true,          true};
    s = readSettings(c);
    EXPECT_EQ(s.reset, Settings::EachPass);
    EXPECT_EQ(s.bypass, Settings::EachPass);
    EXPECT_FALSE(s.check);
    EXPECT_FALSE(s.showEveryPass);
    EXPECT_EQ(s.repeat, 5);
    EXPECT_TRUE(s.repeatSeconds);
    EXPECT_EQ(s.trstLowUs, 10);
    EXPECT_EQ(s.afterTrstUs, 1000);
    EXPECT_EQ(s.bitsPerScan, 16384);

    s = readSettings(
        {ResetItems[2], SequenceItems[0], ErrorItems[1], RepeatItems[2], ScanItems[1], BitItems[2]});
    EXPECT_EQ(s.reset, Settings::Never);
    EXPECT_EQ(s.bypass, Settings::Once);
    EXPECT_TRUE(s.pulseOnError);
    EXPECT_EQ(s.repeat, 10);
    EXPECT_FALSE(s.repeatSeconds);

    // A text without digits reads as 0. Leading letters are skipped, and a number of twenty digits
    // is held at 999999999 instead of wrapping around in an int.
    EXPECT_EQ(numberInText("Loop"), 0);
    EXPECT_EQ(numberInText("x99999999999999999999"), 999999999) << "no overflow";
    s.scansPerPass = 0;
    EXPECT_STREQ(settingsError(s), "Incorrect numbers of scans");
    // The scan count goes back to a valid value first, so that the bit count is the one thing left
    // to refuse. 32K is 32768, which makes 32769 the first value above the limit.
    s.scansPerPass = 1;
    s.bitsPerScan = 32769;
    EXPECT_STREQ(settingsError(s), "Incorrect numbers of scan bits (<= 0 or > 32K)");
}

// A read buffer holding the written bits delayed by `offset`, with bit `flip` of the pattern wrong.
std::vector<uint8_t> delayed(const std::vector<uint8_t>& written, int bits, int offset, int flip = -1) {
    // Bits that arrive before the first written one read as 1, because the buffer starts as all
    // ones and the loop leaves the first `offset` bits alone.
    std::vector<uint8_t> read(written.size() + 4, 0xFF);
    // The last `offset` written bits never come back within the scan. With 1024 bits and an offset
    // of 3, k ends at 1020 and written bit 0 lands in read bit 3.
    for (int k = 0; k + offset < bits; ++k) {
        // Comparing with k == flip inverts exactly one bit; the default of -1 matches no k and
        // leaves the data intact.
        bool b = ((written[std::size_t(k / 8)] >> (k % 8)) & 1) != (k == flip);
        uint8_t& at = read[std::size_t((k + offset) / 8)];
        at = uint8_t(b ? at | 1 << ((k + offset) % 8) : at & ~(1 << ((k + offset) % 8)));
    }
    return read;
}

TEST(ScanTestRules, CheckOfAScanAndThePassTexts) {
    std::vector<uint8_t> w = writeBuffer(patternWords(PatternItems, 1, false), 1024);
    // A device in BYPASS delays the data by one bit, so the delay found is the number of devices.
    // The last argument is the delay to expect, or -1 when it is still to be found.
    EXPECT_EQ(checkScan(1024, w.data(), delayed(w, 1024, 3).data(), -1), 3);
    // A wrong bit is reported as -(100 + bit), so bit 10 gives -110. The text divides it again: 10
    // / 8 is byte 1 and 10 % 8 is bit 2.
    EXPECT_EQ(checkScan(1024, w.data(), delayed(w, 1024, 3, 10).data(), 3), -110);
    EXPECT_EQ(failureReason(-110), "At byte #1, bit B2");
    // A line that does not move has its own codes, -1 for all ones and -2 for all zeros, so it is
    // told apart from a single wrong bit.
    std::vector<uint8_t> ones(w.size(), 0xFF), zeros(w.size(), 0);
    EXPECT_EQ(checkScan(1024, w.data(), ones.data(), -1), -1);
    EXPECT_EQ(checkScan(1024, w.data(), zeros.data(), -1), -2);
    EXPECT_EQ(checkScan(1024, w.data(), delayed(w, 1024, 20).data(), -1), -3) << "beyond 15 devices";

    // passText counts the failures in this variable, so the calls below depend on their order.
    // Pass 4 comes after one failure, and 4 - 1 - 1 leaves the "2 passes OK" in its text.
    int failed = 0;
    EXPECT_EQ(passText(true, 3, 1, 10, failed), "3 devices, Pass #1 - OK");
    EXPECT_EQ(passText(true, 1, 2, 10, failed), "1 device, Pass #2 - OK (all previous passes OK)");
    EXPECT_EQ(passText(true, -1, 3, 1, failed),
              "Pass #3 - FAILED: TDO does not change (always 1) (2 passes OK)");
    EXPECT_EQ(passText(true, -110, 4, 5, failed),
              "Pass #4, scan #5 - FAILED: At byte #1, bit B2 (2 passes OK)");
    EXPECT_EQ(passText(true, 3, 5, 10, failed), "3 devices, Pass #5 - OK (2 previous passes failed)");
    EXPECT_EQ(passText(false, -1, 6, 10, failed), "Pass #6 (errors not checked)");
    // A fresh counter and pass number 1 mean there is no earlier pass to report, so the text ends
    // without a count in brackets.
    int none = 0;
    EXPECT_EQ(passText(true, -2, 1, 1, none), "Pass #1 - FAILED: TDO does not change (always 0)");
}

// The round brackets matter: they make a vector of `devices` entries of value 4, an IR length for
// each device, where braces would make a list of two numbers.
struct ScanBench : jtagchain::C6xChainBench {
    explicit ScanBench(int devices) : C6xChainBench(std::vector<int>(std::size_t(devices), 4)) {}
};

// Builds settings from the first choices of the sheet, which means 10 scans of 1024 bits per pass
// and one reset. The tests vary just the repeat text, the error handling and the two flags.
Settings settings(const char* repeat, const char* errors = ErrorItems[0], bool useTrst = false,
                  bool stopOnError = false) {
    return readSettings(
        {ResetItems[0], SequenceItems[0], errors, repeat, ScanItems[0], BitItems[0], useTrst, stopOnError});
}

// One ScanRun is started several times, with finish() before each new start. pass() does one pass
// and returns whether another should follow, start() returns a refusal text or null, and finish()
// gives the chain back.
TEST(ScanTestRun, ThreeBypassedDevicesAndTheStuckTdo) {
    ScanBench b(3);
    ScanRun run;
    ASSERT_EQ(run.start(&b.jtag, 10000, settings("1 pass"), patternWords(PatternItems, 0, false)), nullptr);
    EXPECT_FALSE(run.pass()) << "one pass only";
    EXPECT_EQ(run.text(), "3 devices, Pass #1 - OK");
    run.finish();
    EXPECT_TRUE(b.chainFree());

    // The line stays stuck for the rest of this test, so the later runs all work on a failing
    // chain.
    b.controller.setTdoStuck(1);
    ASSERT_EQ(run.start(&b.jtag, 10000, settings("10 passes", ErrorItems[0], false, true),
                        patternWords(PatternItems, 2, false)),
              nullptr);
    EXPECT_FALSE(run.pass()) << "Stop on Error ends the run";
    EXPECT_EQ(run.text(), "Pass #1 - FAILED: TDO does not change (always 1)");
    run.finish();

    // A failure with pulsing chosen toggles EMU0/DBGRQ twice; the run goes on without Stop on Error.
    const std::size_t before = b.sent().size();
    ASSERT_EQ(
        run.start(&b.jtag, 10000, settings("10 passes", ErrorItems[1]), patternWords(PatternItems, 2, false)),
        nullptr);
    EXPECT_TRUE(run.pass());
    EXPECT_TRUE(run.pass());
    EXPECT_EQ(run.text(), "Pass #2 - FAILED: TDO does not change (always 1)");
    run.finish();
    const jtagchain::Bytes sent = b.sent();
    int toggles = 0;
    // Counts the byte pair 0x1B 0x41 from the position noted before the run, so the traffic of the
    // earlier runs does not count. Two failed passes with two toggles each give 4.
    for (std::size_t i = before; i + 1 < sent.size(); ++i)
        toggles += sent[i] == 0x1B && sent[i + 1] == 0x41;
    EXPECT_EQ(toggles, 4);

    ASSERT_EQ(run.start(&b.jtag, 10000, settings("10 passes", ErrorItems[2], false, true),
                        patternWords(PatternItems, 2, false)),
              nullptr);
    EXPECT_TRUE(run.pass()) << "unchecked results never stop the run";
    EXPECT_EQ(run.text(), "Pass #1 (errors not checked)");
    // stop() merely records the request; the next call of pass() returns false and finish() still
    // has to release the chain.
    run.stop();
    EXPECT_TRUE(run.stopRequested());
    EXPECT_FALSE(run.pass());
    run.finish();
    EXPECT_TRUE(b.chainFree());

    // A missing chain object and one that cannot be opened are refused with different texts, and
    // neither case needs a finish().
    ScanRun none;
    EXPECT_STREQ(none.start(nullptr, 10000, settings("1 pass"), {1}), "No access to JTAG");
    OrvJtag unattached;
    EXPECT_STREQ(none.start(&unattached, 10000, settings("1 pass"), {1}),
                 "No access to JTAG (JtagOpen failed)");
}

TEST(ScanTestRun, TrstPulseOnlyWithUseTrst) {
    // Keeps the operands of the 0x1A commands that are 0xF7 or 0x88, in the order sent. Comparing
    // the whole list then checks the order and the number of commands as well as their presence.
    auto pinCommands = [](const jtagchain::Bytes& sent) {
        std::vector<int> operands;
        for (std::size_t i = 0; i + 1 < sent.size(); ++i)
            if (sent[i] == 0x1A && (sent[i + 1] == 0xF7 || sent[i + 1] == 0x88))
                operands.push_back(sent[i + 1]);
        return operands;
    };
    for (bool useTrst : {true, false}) {
        // A new bench for each case keeps the bytes sent by the other case out of the comparison.
        ScanBench b(1);
        ScanRun run;
        ASSERT_EQ(run.start(&b.jtag, 10000, settings("1 pass", ErrorItems[0], useTrst),
                            patternWords(PatternItems, 2, false)),
                  nullptr);
        run.pass();
        run.finish();
        EXPECT_EQ(pinCommands(b.sent()), (useTrst ? std::vector<int>{0xF7, 0x88} : std::vector<int>{0x88}));
        EXPECT_EQ(run.text(), "1 device, Pass #1 - OK");
    }
}

TEST(ScanTestRun, SecondsRunPastTheStart) {
    ScanBench b(1);
    Settings s = settings("1 seconds");
    // If the text were read as one pass instead of one second, the loop below would end at once,
    // so the reading is checked first.
    ASSERT_EQ(s.repeat, 1);
    ASSERT_TRUE(s.repeatSeconds);
    // One scan of 32 bits keeps a pass short, so that more than one fits into the second and the
    // pass number can rise above 1.
    s.scansPerPass = 1;
    s.bitsPerScan = 32;
    ScanRun run;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run.start(&b.jtag, 10000, s, patternWords(PatternItems, 2, false)), nullptr);
    while (run.pass())
        ;
    run.finish();
    // The clock was read before start(), so the measured time covers the whole run. There is no
    // upper bound, which keeps a slow machine from failing the test.
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_GT(run.passNumber(), 1);
}

// Rows 0 to 3 belong to the pin byte and rows 4 to 6 to the extra byte, by the masks in extraBits.
// Row 0 works on 0x08, so 0xFF becomes 0xF7; row 3 works on 0x04, so 0xF0 becomes 0xF4. A mask of
// 0 ends the extra rows.
TEST(PinRules, RowsOverTheLineBytes) {
    struct Case {
        uint8_t pins, extra;
        std::array<uint8_t, 3> bits;
        int row; // the row set the other way, -1 none
        uint8_t pinsOut, extraOut;
    } cases[] = {
        {0xFF, 0x00, {}, 0, 0xF7, 0x00},                 // TRST low; the upper bits stay
        {0xF0, 0x00, {}, 3, 0xF4, 0x00},                 // TCK high
        {0x00, 0x80, {0x01, 0x02, 0}, -2, 0x00, 0x83},   // both extra rows High
        {0x00, 0x83, {0x01, 0x02, 0}, 5, 0x00, 0x81},    // EMU1 low
        {0x0F, 0xFF, {0x01, 0, 0x04}, 6, 0x0F, 0xFF},    // the rows after one without a bit are not stored
        {0x5A, 0x3C, {0x01, 0x02, 0x04}, -1, 0x5A, 0x3C} // nothing changed
    };
    for (const Case& c : cases) {
        JtagPinChoice p;
        p.pins = c.pins;
        p.extraPins = c.extra;
        p.extraBits = c.bits;
        // load() must come before the change, since it sets the rows from the bytes. store() then
        // writes the rows back over the same bytes and keeps the bits that no row covers, such as
        // 0x80.
        p.load();
        if (c.row >= 0)
            p.high[std::size_t(c.row)] = !p.high[std::size_t(c.row)];
        if (c.row == -2)
            p.high[4] = p.high[5] = true;
        p.store();
        EXPECT_EQ(p.pins, c.pinsOut) << int(c.pins) << " row " << c.row;
        EXPECT_EQ(p.extraPins, c.extraOut) << int(c.extra) << " row " << c.row;
    }
    EXPECT_STREQ(formatFilterText(0), "Target Definition Files (*.td)|*.td|");
    EXPECT_STREQ(formatFilterText(1), "JTAG Configuration Files (*.cfg)|*.cfg|");
    EXPECT_STREQ(formatFilterText(2), "Emulation Parameter Files (*.par)|*.par|");
    EXPECT_EQ(formatFilterText(3), nullptr);
    EXPECT_EQ(formatFilterText(-1), nullptr);
}

TEST(CcsDriverRules, LoadAndStoreTheCodeComposerRecord) {
    OrvJtagCfg cfg;
    JtagCfgRecord* jtag = cfg.AddRecord(cfg.AddRecord(cfg.GetRoot(), "Configuration", -1), "JTAG", -1);
    CcsDriverSettings settings;
    // A value other than the default is set first, so that the check after load() shows it being
    // reset and not merely left alone.
    settings.accessMethod = 2;
    settings.load(&cfg, jtag);
    EXPECT_EQ(settings.accessMethod, 0) << "no record: the defaults";
    EXPECT_EQ(settings.options, "");
    ASSERT_TRUE(settings.store(&cfg, jtag));
    JtagCfgRecord* ccs = cfg.GetRecord(jtag, "CodeComposer", 0);
    ASSERT_NE(ccs, nullptr);
    // The fallback of -1 differs from the stored 0, so a key that was not written would fail here.
    for (const char* key : {"AccessMethod", "UseReset", "EnableOptions"})
        EXPECT_EQ(cfg.GetLong(ccs, key, -1, 0), 0) << key;
    EXPECT_TRUE(cfg.HasKey(ccs, "Options"));

    settings.accessMethod = 1;
    settings.enableOptions = 1;
    settings.options = "-x -y";
    ASSERT_TRUE(settings.store(&cfg, jtag));
    EXPECT_EQ(cfg.CountKeys(jtag, "CodeComposer"), 1) << "the first record is reused";
    // A second object does the reading, so the values can come only from the record and not from
    // what the first one still holds.
    CcsDriverSettings again;
    again.load(&cfg, jtag);
    EXPECT_EQ(again.accessMethod, 1);
    EXPECT_EQ(again.enableOptions, 1);
    EXPECT_EQ(again.options, "-x -y");
    EXPECT_FALSE(again.store(&cfg, nullptr));
}

// The device test's rules on a chain with a C6x TAP.
struct DeviceTestBench : jtagchain::C6xChainBench {
    using C6xChainBench::C6xChainBench;
    std::string run(int device) {
        device_test::Opened opened = device_test::openDevice(&jtag, &cfg, record, device);
        EXPECT_EQ(opened.refusal, nullptr);
        // EXPECT_EQ does not leave the function, so a refused device has to be turned back here
        // before its null access is used.
        if (!opened.access)
            return "";
        std::string log;
        int powerCycles = 0;
        // The test reports through two callbacks: log text arrives in pieces and is joined, and
        // the request to power-cycle the target is counted. One run has to ask for it exactly
        // once.
        device_test::run(
            opened.access, device_test::TestName, [&](const std::string& text) { log += text; },
            [&] { ++powerCycles; });
        jtag.DeviceClose(device);
        EXPECT_EQ(powerCycles, 1);
        return log;
    }
};

TEST(DeviceTestRules, RefusalsBeforeTheDeviceIsOpened) {
    DeviceTestBench b({38, 46});
    // A null refusal means success and becomes an empty string, so an unexpected success shows up
    // as a plain mismatch instead of building a string from null.
    auto refusal = [&](IOrvJtag* jtag, IOrvJtagCfg* cfg, JtagCfgRecord* record, int device) {
        const char* text = device_test::openDevice(jtag, cfg, record, device).refusal;
        return std::string(text ? text : "");
    };
    EXPECT_EQ(refusal(nullptr, &b.cfg, b.record, 1), "No access to JTAG");
    EXPECT_EQ(refusal(&b.jtag, &b.cfg, nullptr, 1), "No database");
    JtagCfgRecord* empty = b.cfg.AddRecord(b.cfg.GetRoot(), "JTAG", -1);
    EXPECT_EQ(refusal(&b.jtag, &b.cfg, empty, 0), "No devices defined");
    EXPECT_EQ(refusal(&b.jtag, &b.cfg, b.record, 0),
              "Only testing for C6x1x (IR length = 46 bits) is implemented now");
    EXPECT_EQ(refusal(&b.jtag, &b.cfg, b.record, 7),
              "Only testing for C6x1x (IR length = 46 bits) is implemented now");
    // Device 1 still has its 46 bits, but one unknown length elsewhere in the chain is enough to
    // refuse it.
    b.cfg.SetLong(b.cfg.AddRecord(b.record, "Device", -1), "IRLength", 0, 0);
    EXPECT_EQ(refusal(&b.jtag, &b.cfg, b.record, 1), "Not have all IRs are defined");

    // 101 devices is the first count over the limit. The object that is not attached gets the same
    // text, which shows that the count is checked before the access to the chain.
    for (int i = 0; i < 101; ++i)
        b.cfg.SetLong(b.cfg.AddRecord(empty, "Device", -1), "IRLength", 46, 0);
    EXPECT_EQ(refusal(&b.jtag, &b.cfg, empty, 0),
              "Too many devices in the JTAG chain (at most 100 can be tested)");
    OrvJtag unattached;
    EXPECT_EQ(refusal(&unattached, &b.cfg, empty, 0),
              "Too many devices in the JTAG chain (at most 100 can be tested)");
}

TEST(DeviceTestRules, TimingIdentificationAndMode) {
    // An EMU delay counts steps of 100 ns: 0 is logged as below 100 ns, 3 as 300 ns, and -1 is a
    // line that does not change. The status word decides the mode line, so 0x9 gives Emulation
    // Mode and 0x108 Strap Mode.
    struct Case {
        uint32_t status;
        int emu0Delay, emu1Delay;
        std::vector<std::string> lines;
    } cases[] = {
        {0x9,
         0,
         3,
         {"  Timing EMU0 fall  < 100 ns", "  Timing EMU0 raise < 100 ns", "  Timing EMU1 fall  < 100 ns",
          "  Timing EMU1 raise = 300 ns", "Status = 0x00000009", "** Emulation Mode   (OK)"}},
        {0x108,
         -1,
         0,
         {"  Timing EMU0 raise - cannot determine (does not change?)", "Status = 0x00000108",
          "** Strap Mode"}},
        {0x100, 0, 0, {"** Simulation Mode  (FATAL ERROR)"}},
        {0x0, 0, 0, {"** Stuck Fault Test (FATAL ERROR)"}},
    };
    for (const Case& c : cases) {
        // The tested device sits between two others, so its scans have to allow for a neighbour on
        // both sides.
        DeviceTestBench b({4, 46, 5}, c.status);
        b.c6x->setEmuDelay(0, c.emu0Delay);
        b.c6x->setEmuDelay(1, c.emu1Delay);
        std::string log = b.run(1);
        // rfind with position 0 can match only at the start, so this checks that the log begins
        // with the two lines.
        EXPECT_EQ(
            log.rfind("Running: Test for TMS320C621x/C71x devices.\r\n** Checking EMU0/EMU1 timing\r\n", 0),
            0u)
            << log;
        EXPECT_NE(log.find("ID = 0x0007902f\r\n"), std::string::npos) << log;
        for (const std::string& line : c.lines)
            EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;
        EXPECT_TRUE(log.ends_with("DONE\r\n")) << log;
        EXPECT_EQ(b.c6x->code(), 0xFF) << "the test leaves the device in BYPASS";
        EXPECT_EQ(b.controller.parameter(3), 0xF7) << "the power-up state of the lines";
    }
}

} // namespace
