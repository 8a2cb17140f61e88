// The header pages' rules and the configuration file steps, without windows.
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/JtagConfigFiles.h"
#include "OrvJtag/UOrvJtag/JtagHeaderRules.h"
#include "TempFolder.h"
#include "TextFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace jtag_header;

// The header number goes in first because the default pin functions differ from header to header.
// applyDefaultPinFunctions runs last since it overwrites values that applyDefaults has set:
// XPinFixedValue is 0xFF after the first call and, for header 0, 0x3E after the second.
Values defaultsFor(int header) {
    Values v;
    v[JtagHeader] = header;
    applyDefaults(v);
    applyDefaultPinFunctions(v);
    return v;
}

TEST(JtagHeaderRules, DefaultPinFunctionsPerHeader) {
    // The function codes in extra mirror the bits: 0 leaves a line free, 1 fixes it high, 2 fixes
    // it low, 3 makes it the CPU reset, and -1 means the header has no such row. For header 0, {3,
    // 2, -1} gives reset bit 4 for nSRTS, while DBGRQ at bit 0 is in the mask (0x01) and clear in
    // the value (0x3E).
    struct Case {
        int header;
        long xMask, xValue, xReset;
        int trst, tck;
        std::array<int, 3> extra;
        bool cpuBox;
    } cases[] = {
        {0, 0x01, 0x3E, 4, 0, 0, {3, 2, -1}, true},  // nSRTS is the CPU reset, DBGRQ driven low
        {1, 0x03, 0x3F, 0, 0, 0, {1, 1, -1}, false}, // EMU0 and EMU1 pulled up, no CPU reset line
        {2, 0x01, 0x3E, 4, 0, 0, {3, -1, -1}, true}, {3, 0x00, 0x3F, 4, 0, 0, {3, 0, 0}, true},
        {4, 0x03, 0x3F, 0, 0, 0, {1, 1, -1}, false}, {5, 0x01, 0x3E, 4, 0, 0, {3, -1, -1}, true},
        {6, 0x01, 0x3E, 4, 0, 0, {3, -1, -1}, true},
    };
    for (const Case& c : cases) {
        Values v = defaultsFor(c.header);
        // Both mode bits are set up front so that the rules below have something to take away: bit
        // 0 belongs to the TRST box, bit 1 to the CPU reset box.
        v[TrstMode] = 3;
        EXPECT_EQ(v[JtagSpeed], 10000);
        EXPECT_EQ(v[XPinFixedMask], c.xMask) << c.header;
        EXPECT_EQ(v[XPinFixedValue], c.xValue) << c.header;
        EXPECT_EQ(v[XPinReset], c.xReset) << c.header;
        EXPECT_EQ(v[PinFixedMask], 0);
        EXPECT_EQ(v[PinFixedValue], 0x0C);
        Functions f = functionsOf(v);
        EXPECT_EQ(f.trst, c.trst) << c.header;
        EXPECT_EQ(f.tck, c.tck) << c.header;
        EXPECT_EQ(f.extra, c.extra) << c.header;
        // The call does two things: it returns which boxes are usable and also changes TrstMode in
        // v. With no CPU reset line, as on header 1, 3 loses bit 1 and becomes 1.
        ResetBoxes boxes = applyResetBoxRules(v);
        EXPECT_TRUE(boxes.trstEnabled);
        EXPECT_EQ(boxes.cpuEnabled, c.cpuBox) << c.header;
        EXPECT_EQ(v[TrstMode], c.cpuBox ? 3 : 1) << "a box that cannot be used loses its bit";
    }
    // No header and no pin functions are set here, so these are the values of applyDefaults alone.
    Values plain;
    applyDefaults(plain);
    EXPECT_EQ(plain[XPinFixedValue], 0xFF) << "without default functions the Defaults values stay";
    EXPECT_EQ(plain[InitDelay], 200);
    EXPECT_EQ(plain[ResetTime], 100);
    EXPECT_EQ(plain[TrstTime], 10);
}

TEST(JtagHeaderRules, FunctionRadiosSetTheirBits) {
    // DBGRQ as CPU reset on "ARM 20 pin": nSRTS gives up the reset and is pulled up in the emulator.
    Values v = defaultsFor(0);
    v[PinDefaults] = 0;
    Functions f = functionsOf(v);
    // Only the DBGRQ row is changed; the nSRTS row still says 3 when applyFunctions gets it. The
    // reset can sit on one line, so the new choice wins and nSRTS reads back as 1, with bit 0x04
    // set in both mask and value.
    f.extra[1] = 3;
    applyFunctions(v, f);
    EXPECT_EQ(v[XPinReset], 0x01);
    EXPECT_EQ(v[XPinFixedMask] & 0x04, 0x04);
    EXPECT_EQ(v[XPinFixedValue] & 0x04, 0x04);
    EXPECT_EQ(functionsOf(v).extra, (std::array<int, 3>{1, 3, -1}));

    // In the fixed pin values 0x08 is TRST and 0x04 is TCK. A trst of 1 or 2 sets the mask bit and
    // gives the level high or low; a tck of 1 only clears 0x04 in the value and leaves the mask
    // alone. So {2, 1} ends with mask 0x08 and value 0x00.
    struct Case {
        int trst, tck;
        long mask, value;
    } cases[] = {
        {0, 0, 0x00, 0x0C}, {1, 0, 0x08, 0x0C}, {2, 0, 0x08, 0x04}, {0, 1, 0x00, 0x08}, {2, 1, 0x08, 0x00}};
    for (const Case& c : cases) {
        Values t = defaultsFor(1);
        t[PinDefaults] = 0;
        Functions g = functionsOf(t);
        g.trst = c.trst;
        g.tck = c.tck;
        applyFunctions(t, g);
        EXPECT_EQ(t[PinFixedMask], c.mask) << c.trst << c.tck;
        EXPECT_EQ(t[PinFixedValue], c.value) << c.trst << c.tck;
        EXPECT_EQ(functionsOf(t).trst, c.trst);
        EXPECT_EQ(functionsOf(t).tck, c.tck);
        // A fixed TRST line cannot be pulsed, so its box is disabled and bit 0 is dropped: 1
        // becomes 0 for trst 1 and 2, and stays 1 for trst 0.
        t[TrstMode] = 1;
        EXPECT_EQ(applyResetBoxRules(t).trstEnabled, c.trst == 0);
        EXPECT_EQ(t[TrstMode], c.trst == 0 ? 1 : 0);
    }

    // On a TI header the emulation lines are free: driven low, pulled up, then one of them resets.
    Values ti = defaultsFor(1);
    ti[PinDefaults] = 0;
    Functions g = functionsOf(ti);
    // Row 0 is bit 0 and row 1 is bit 1 on this header. Code 2 therefore sets mask bit 0 and
    // clears value bit 0, and code 3 turns the reset into 0x02.
    g.extra = {2, 3, -1};
    applyFunctions(ti, g);
    EXPECT_EQ(ti[XPinReset], 0x02);
    EXPECT_EQ(ti[XPinFixedMask] & 1, 1);
    EXPECT_EQ(ti[XPinFixedValue] & 1, 0);
    // No reset line left on a header whose first row is nSRTS puts it back there.
    Values arm = defaultsFor(2);
    arm[PinDefaults] = 0;
    Functions h = functionsOf(arm);
    h.extra[0] = 0;
    applyFunctions(arm, h);
    EXPECT_EQ(arm[XPinReset], 4);
}

TEST(JtagHeaderRules, TrstModeBoxesKeepTheirClicks) {
    Values v = defaultsFor(0);
    // The defaults already hold bit 0, so setting bit 1 gives 3; clearing bit 0 afterwards leaves
    // 2. Neither click disturbs the other bit.
    setTrstModeBit(v, 1, true);
    EXPECT_EQ(v[TrstMode], 3);
    applyResetBoxRules(v);
    EXPECT_EQ(v[TrstMode], 3) << "a refresh keeps what was clicked";
    setTrstModeBit(v, 0, false);
    EXPECT_EQ(v[TrstMode], 2);
}

TEST(JtagHeaderRules, PowerUpStateAndClock) {
    Values v = defaultsFor(0);
    EXPECT_EQ(powerUpText(v), "TRST:1      TMS:1      TDI:1      TCK:1      nSRTS:1      DBGRQ:1      ");
    EXPECT_EQ(powerUpParameter(0xFF, 0xFF), 0xFF);
    // Only the header number changes, without new defaults, which shows that the names of the last
    // two pins come from the header while the levels come from the stored bits. 0x08 is TRST and
    // bit 0 of the extra pins is EMU0, hence the only two ones in the text.
    v[PinPowerUp] = 0x08;
    v[XPinPowerUp] = 0x01;
    v[JtagHeader] = 1;
    EXPECT_EQ(powerUpText(v), "TRST:1      TMS:0      TDI:0      TCK:0      EMU0:1      EMU1:0      ");
    // The extra pins move up by four bits, 0x05 to 0x50, and the base pins stay in the low half.
    // Bit 7 is set as well, although neither 0x50 nor 0x08 contains it.
    EXPECT_EQ(powerUpParameter(0x08, 0x05), 0x80 + 0x50 + 0x08);

    struct Case {
        // Only an exact preset selects a radio. 7500 lies between two presets and still gives -1
        // instead of the nearest one.
        int kHz, radio;
    } clocks[] = {{0, 0},    {30000, 1}, {20000, 2}, {15000, 3}, {10000, 4},
                  {3000, 5}, {1000, 6},  {1, 7},     {7500, -1}, {100, -1}};
    for (const Case& c : clocks)
        EXPECT_EQ(clockRadioFor(c.kHz), c.radio) << c.kHz;
}

TEST(JtagHeaderRules, TestResultsAndRequests) {
    // Some codes have a text of their own and others share a general one: -6, -11 and -99 read the
    // same, as do -103 and -199. The pairs around -99/-100 and -199/-200 pin down where the groups
    // change.
    struct Case {
        int rc;
        const char* text;
    } cases[] = {{3, "OK"},
                 {-1, "Failed - RTCK clock not present"},
                 {-5, "Failed - TDI pattern does not match (TDO pin is always 1)"},
                 {-6, "Bypass test failed"},
                 {-8, "Test not started - no power"},
                 {-11, "Bypass test failed"},
                 {-99, "Bypass test failed"},
                 {-100, "Bypass is not working after test"},
                 {-102, "RESET kept low"},
                 {-103, "TRST/Reset test failed"},
                 {-199, "TRST/Reset test failed"},
                 {-200, "Failed - no details"}};
    for (const Case& c : cases)
        EXPECT_STREQ(testResultText(c.rc), c.text) << c.rc;

    Values v = defaultsFor(0);
    // 0x408 is the default reset bit 4 moved into the second byte plus 0x08 for TRST. Fixing TRST
    // and clearing XPinReset further down removes both parts and leaves 0.
    EXPECT_EQ(resetTestRequest(v), 0x408);
    EXPECT_EQ(clockTestResetFlags(v, true), 1);
    EXPECT_EQ(clockTestResetFlags(v, false), 4);
    EXPECT_EQ(resetTestReport(3, v), "TRST pin resets the JTAG.\n    This is normal function of TRST pin.\n"
                                     "CPU RESET pin resets the JTAG\n"
                                     "    It may not be possible to stop the CPU on reset vector.\n");
    // TRST is now fixed low, with 0x08 in the mask but not in the value, and no reset line
    // remains. The report then says "not tested" from these settings, so a result of 0 is not
    // mistaken for a test that ran.
    v[PinDefaults] = 0;
    v[PinFixedMask] = 0x08;
    v[PinFixedValue] = 0x04;
    v[XPinReset] = 0;
    EXPECT_EQ(resetTestRequest(v), 0);
    EXPECT_EQ(clockTestResetFlags(v, true), 2);
    EXPECT_EQ(resetTestReport(0, v),
              "TRST pin is defined as fixed - not tested.\nNo RESET pin is defined - not tested.\n");
}

TEST(JtagHeaderRules, ProbePicture) {
    const Rect control{10, 20, 310, 260};
    EXPECT_FALSE(drawPicture(6, control, false, {}).drawn) << "no picture of the ETM header";

    // The braces hold the line levels as read. Compared with the dark picture below, 0x04 (TCK) is
    // in both readings, while 0x20 and 0x80 are missing there, which takes away the power and the
    // TDO level.
    ProbePicture p = drawPicture(0, control, false, {0x24, 0x80, 0});
    ASSERT_TRUE(p.drawn);
    EXPECT_EQ(p.body.left, 10 + 103);
    EXPECT_EQ(p.body.top, 52);
    EXPECT_EQ(p.rows, 10);
    EXPECT_EQ(p.leftColumn, p.body.left + 14);
    // TCK is pin 9 (left column, row 4), TDO pin 13 (row 6).
    int tck = pinAt(p, 0, p.leftColumn + 3, p.firstRow + 4 * p.pitch - 2);
    int tdo = pinAt(p, 0, p.leftColumn, p.firstRow + 6 * p.pitch);
    // pinAt returns a zero-based index counted across the two columns, row * 2 plus 1 for the
    // right column: row 4 left is 8, row 6 left is 12, and the first row on the right is 1. The
    // click on TCK is 3 and 2 units off centre, so a near hit counts; between the columns or below
    // the body it gives -1.
    EXPECT_EQ(tck, 8);
    EXPECT_EQ(tdo, 12);
    EXPECT_EQ(pinAt(p, 0, p.rightColumn, p.firstRow), 1);
    EXPECT_EQ(pinAt(p, 0, (p.leftColumn + p.rightColumn) / 2, p.firstRow), -1);
    EXPECT_EQ(pinAt(p, 0, p.leftColumn, p.body.bottom + 40), -1);
    bool powerOk = false;
    for (const PictureText& t : p.texts)
        powerOk |= t.text == "**POWER OK**";
    EXPECT_TRUE(powerOk);
    // Circles in table order of the drawn pins: VTRef, TRST, TDI, TMS, TCK, RTCK, TDO, nSRST, DBGRQ, DBGACK.
    ASSERT_EQ(p.circles.size(), 10u);
    EXPECT_EQ(p.circles[4].fill, PictureCircle::Black) << "TCK high";
    EXPECT_EQ(p.circles[4].label, "1");
    EXPECT_EQ(p.circles[6].fill, PictureCircle::Black) << "TDO high";
    // With power, a low line is white with an empty label; without power the same line is labelled
    // "0", because grey no longer tells the level.
    EXPECT_EQ(p.circles[1].fill, PictureCircle::White) << "TRST low";
    EXPECT_EQ(p.circles[1].label, "");

    ProbePicture dark = drawPicture(0, control, false, {0x04, 0x00, 0});
    EXPECT_EQ(dark.circles[0].fill, PictureCircle::White) << "the power line itself is shown as read";
    EXPECT_EQ(dark.circles[4].fill, PictureCircle::Grey);
    EXPECT_EQ(dark.circles[4].label, "1") << "a driven line keeps its level";
    EXPECT_EQ(dark.circles[6].label, "?") << "a sensed line is unknown without power";
    EXPECT_EQ(dark.circles[1].label, "0");
    // Without access the power circle is grey too, unlike in the dark picture, where it still
    // shows its reading.
    ProbePicture none = drawPicture(1, control, true, {});
    EXPECT_EQ(none.texts[4].text, "** NO JTAG ACCESS **");
    for (const PictureCircle& c : none.circles)
        EXPECT_EQ(c.fill, PictureCircle::Grey);
    // The TI header's pin 6 has no name: neither circle nor lead.
    EXPECT_EQ(none.lines.size(), 13u);
}

// ---- configuration files

struct FileBench {
    // The folder is declared before the database, so it is destroyed after it and the files
    // outlive the cfg that may have loaded them.
    TempFolder folder;
    OrvJtagCfg cfg;
    JtagCfgRecord* record;
    FileBench() {
        // RootDir lets a test load a database by its bare file name, as the older layout test does
        // with "old.td".
        cfg.ParamSet("RootDir", folder.path().c_str());
        // An index of -1 appends a new record, here a Configuration under the root and a JTAG
        // record inside it.
        record = cfg.AddRecord(cfg.AddRecord(cfg.GetRoot(), "Configuration", -1), "JTAG", -1);
    }
    std::string file(const std::string& name, const std::string& text) {
        writeFile(folder.file(name), text);
        return folder.file(name);
    }
    // A null text is turned into an empty string, since a std::string must not be built from a
    // null pointer.
    std::string device(int i, const char* key) {
        const char* t = cfg.GetText(cfg.GetRecord(record, "Device", i), key, "", 0);
        return t ? t : "";
    }
};

TEST(JtagConfigFiles, ChainFileImport) {
    struct Case {
        const char* text;
        const char* check;
    } checks[] = {
        {"cpu ARM9\n+ etm ETB\n", jtag_files::ManyDevicesOnDap},
        {"cpu \"ARM9:2\"\n", jtag_files::PortInDap},
        {"cpu \"ARM9:2\"\n+ etm ETB\ndsp \"ARM11:1\"\n", jtag_files::ManyDevicesOnDap},
        {"cpu ARM9\ndsp ARM11\n", ""},
        {"cpu FOO\n", "Unknown device type"},
    };
    for (const Case& c : checks) {
        FileBench b;
        // With no database and no record the import only checks the file and returns its message,
        // so these cases need no record to compare.
        EXPECT_EQ(jtag_files::importChainFile(b.file("c.cfg", c.text).c_str(), nullptr, nullptr), c.check)
            << c.text;
    }
    // A chain longer than the page holds asks the user, naming what would be left out.
    std::string longChain;
    // 25 devices against a limit of 20 give the 5 named in the warning.
    for (int i = 0; i < 25; ++i)
        longChain += "d" + std::to_string(i) + " ARM7\n";
    {
        FileBench b;
        EXPECT_EQ(jtag_files::importChainFile(b.file("c.cfg", longChain).c_str(), nullptr, nullptr),
                  "WARNING: 5 devices of the file left out: the chain holds at most 20.");
    }
    FileBench b;
    EXPECT_EQ(jtag_files::importChainFile(nullptr, nullptr, nullptr), "INTERNAL ERROR: No file");
    // This key is planted so that its absence after the import proves that old settings are
    // cleared, not merged.
    b.cfg.SetLong(b.record, "JtagSpeed", 500, 0);
    std::string path = b.file("c.cfg", ";@@Title@@: Board\nx BYPASS\ncpu ARM9 core\n+ etm ETB\n");
    EXPECT_EQ(jtag_files::importChainFile(path.c_str(), &b.cfg, b.record), "");
    EXPECT_EQ(b.cfg.HasKey(b.record, "JtagSpeed"), 0) << "the file replaces the record";
    EXPECT_STREQ(b.cfg.GetText(b.record, "Title", "", 0), "Board");
    // The fallback -5 differs from any expected index, so a missing key cannot pass for a stored
    // -1.
    EXPECT_EQ(b.cfg.GetLong(b.record, "SelectedDevice", -5, 0), 1) << "the first device that is no bypass";
    EXPECT_EQ(b.cfg.GetLong(b.record, "DeviceCount", 0, 0), 3);
    // The ETB on the "+" line counts as a device but adds an IRLength of 0, so the total of 5
    // comes from x and cpu alone.
    EXPECT_EQ(b.cfg.GetLong(b.record, "TotalIR", 0, 0), 5);
    EXPECT_EQ(b.device(1, "Name"), "cpu");
    EXPECT_EQ(b.device(1, "Model"), "ARM9");
    EXPECT_EQ(b.device(2, "IRLength"), "0");

    std::string only = b.file("b.cfg", "x BYPASS\n+ y ETB\n");
    EXPECT_EQ(jtag_files::importChainFile(only.c_str(), &b.cfg, b.record), "");
    // The ETB is no bypass either, yet it is not selected; with only a bypass and an attached ETB
    // the result is -1.
    EXPECT_EQ(b.cfg.GetLong(b.record, "SelectedDevice", -5, 0), -1);
}

TEST(JtagConfigFiles, ChainFileExport) {
    FileBench b;
    std::string path = b.folder.file("out.cfg");
    EXPECT_EQ(jtag_files::exportChainFile(path.c_str(), &b.cfg, b.record), "No JTAG devices defined");
    EXPECT_EQ(jtag_files::exportChainFile(path.c_str(), &b.cfg, nullptr),
              "INTERNAL ERROR: No configuration in database");
    EXPECT_EQ(jtag_files::exportChainFile(nullptr, &b.cfg, b.record),
              "INTERNAL ERROR: No file or no database");
    for (auto [name, model] : {std::pair{"cpu", "ARM9"}, {"dsp", "ARM11"}}) {
        JtagCfgRecord* d = b.cfg.AddRecord(b.record, "Device", -1);
        b.cfg.SetText(d, "Name", name, 0);
        b.cfg.SetText(d, "Model", model, 0);
    }
    EXPECT_EQ(jtag_files::exportChainFile(path.c_str(), &b.cfg, b.record), "");
    EXPECT_EQ(readFile(path),
              "; File " + path + "\n\n\"cpu\" \"ARM9\"\n\"dsp\" \"ARM11\"\n\n; End of " + path + " file\n");
    // A non-empty return does not mean that nothing was written: the unknown model is reported,
    // but it is in the file.
    b.cfg.SetText(b.cfg.GetRecord(b.record, "Device", 1), "Model", "NOSUCHCORE", 0);
    EXPECT_EQ(jtag_files::exportChainFile(path.c_str(), &b.cfg, b.record), "Unknown device type");
    EXPECT_NE(readFile(path).find("NOSUCHCORE"), std::string::npos) << "the file is written all the same";
    // The folder "none" does not exist, so the file cannot be created.
    EXPECT_EQ(jtag_files::exportChainFile((b.folder.file("none") + "/x.cfg").c_str(), &b.cfg, b.record),
              "Cannot create JTAG Configuration File");
}

TEST(JtagConfigFiles, SnapshotPutsTheDatabaseBack) {
    FileBench b;
    b.record = b.cfg.GetRecord(b.cfg.NewConfiguration(-1, nullptr, "Board"), "JTAG", 0);
    // A second JTAG record under the same parent makes the path depend on the record's position,
    // not just on its name.
    JtagCfgRecord* second = b.cfg.AddRecord(b.cfg.GetParent(b.record), "JTAG", -1);
    b.cfg.SetText(second, "Marker", "kept", 0);
    // The path is taken while the record still exists. After the wipe the old pointer must not be
    // used, so the record is found again through its indices.
    std::vector<int> path = jtag_files::recordPath(&b.cfg, second);
    EXPECT_EQ(jtag_files::recordAtPath(&b.cfg, path), second);
    jtag_files::DatabaseSnapshot snapshot(&b.cfg);
    ASSERT_TRUE(snapshot.taken());
    // Everything under the root goes, so whatever is found afterwards can only come from the
    // snapshot.
    b.cfg.RemoveKey(b.cfg.GetRoot(), "*", -1);
    ASSERT_TRUE(snapshot.restore());
    JtagCfgRecord* again = jtag_files::recordAtPath(&b.cfg, path);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(b.cfg.GetText(again, "Marker", "", 0), "kept");
}

TEST(JtagConfigFiles, OlderLayoutMovesIntoTheJtagRecord) {
    FileBench b;
    b.file("old.td", "Configuration { Title = \"Old\"; JtagHeader = 1; JtagSpeed = 500; "
                     "Device { Name = \"cpu\"; Model = \"ARM9\"; IRLength = 4; } }\n");
    ASSERT_EQ(b.cfg.LoadDatabases("old.td"), nullptr);
    // The loaded file keeps its JTAG settings directly in Configuration. The record returned here
    // holds them one level lower, devices included.
    JtagCfgRecord* record = jtag_files::configurationRecord(&b.cfg, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(b.cfg.GetLong(record, "JtagSpeed", 0, 0), 500);
    EXPECT_EQ(b.cfg.GetLong(record, "JtagHeader", 0, 0), 1);
    EXPECT_STREQ(b.cfg.GetText(b.cfg.GetRecord(record, "Device", 0), "Model", "", 0), "ARM9");
    JtagCfgRecord* configuration = b.cfg.GetParent(record);
    // The settings are moved, not copied: the header key is gone from the Configuration, while
    // Title stays there.
    EXPECT_EQ(b.cfg.HasKey(configuration, "JtagHeader"), 0);
    EXPECT_STREQ(b.cfg.GetText(configuration, "Title", "", 0), "Old");
}

} // namespace
