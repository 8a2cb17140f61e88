/*
 * Checks the rules behind the JTAG configuration dialogs without opening a window: option strings,
 * clock texts, device names, the box chain view, the device editor, the status lines and the
 * browse tree. Most tests run a table of inputs against expected results and print the input when
 * one fails. Painting goes to a canvas that only records calls, so boxes can be counted and
 * located. Tests that need device data build a small in-memory database and then read back what
 * the edited records hold. Steps inside one test often build on the state left by earlier ones, so
 * their order matters.
 */
#include "OrvJtag/OrvJtagCfg.h"
#include "OrvJtag/UOrvJtag/BoxListModel.h"
#include "OrvJtag/UOrvJtag/ConfigBrowseTree.h"
#include "OrvJtag/UOrvJtag/JtagClockText.h"
#include "OrvJtag/UOrvJtag/JtagDeviceEdit.h"
#include "OrvJtag/UOrvJtag/JtagDeviceNaming.h"
#include "OrvJtag/UOrvJtag/JtagDevicesRules.h"
#include "OrvJtag/UOrvJtag/UOrvJtagOptions.h"

#include <gtest/gtest.h>

namespace {

// An option counts only after a '-' or '/', its name matches in either case, and its value ends at
// a space, comma or semicolon unless quoted. Inside quotes a doubled quote stands for one quote,
// and a missing closing quote lets the value run to the end of the string.
TEST(UOrvJtagOptions, FindAndReadOptions) {
    struct Case {
        const char* options;
        const char* name;
        const char* text; // null: the option is absent
    } cases[] = {
        {"-title=Board", "title", "Board"},
        {"/TITLE Board,next", "title", "Board"},
        // A longer word is still the option; its tail is read as the start of the value.
        {"-titles=Board", "title", "s=Board"},
        {"-titles", "title", "s"},
        {"-title=\"My \"\"big\"\" board\" -ccs", "title", "My \"big\" board"},
        {"-title=\"open ended", "title", "open ended"},
        {"-title= -ccs", "title", ""},
        {"-title", "title", ""},
        {"-title=a;b", "title", "a"},
        {"Emu=Strovik;Port=USB;Shared,-appname=OrvTManager", "appname", "OrvTManager"},
        {"Emu=Strovik;Port=USB;Shared,-appname=OrvTManager", "def", nullptr},
        {"title=Board", "title", nullptr},
        {nullptr, "title", nullptr},
    };
    for (const Case& c : cases) {
        // Presence and text are checked separately because an option without a value and an absent
        // option both give an empty text; only hasOption tells them apart.
        EXPECT_EQ(hasOption(c.options, c.name), c.text != nullptr) << (c.options ? c.options : "null");
        EXPECT_EQ(optionText(c.options, c.name), c.text ? c.text : "") << (c.options ? c.options : "null");
    }
    struct HexCase {
        const char* options;
        uint32_t expected;
    } hex[] = {
        {"-devac=FF", 0xFF}, {"-devac 0x1234", 0x1234}, {"-devac=zz", 7}, {"-other=5", 7}, {"-devac=", 7}};
    for (const HexCase& c : hex) {
        // Each case starts again from 7, so a result of 7 shows that a missing, empty or
        // unreadable number leaves the caller's value alone. The digits are read as hexadecimal
        // with or without 0x: "FF" gives 255.
        uint32_t value = 7;
        optionHexValue(c.options, "devac", value);
        EXPECT_EQ(value, c.expected) << c.options;
    }
}

// Covers how options combine. "-ccs" changes the default file name, "-def" replaces the name to
// load, and a separate "@name" overrides "-def" for both loading and saving. A "-def" value that
// itself begins with '@' is used for loading only, with the '@' kept, while saving stays on the
// default. The caption puts the application name before the title.
TEST(UOrvJtagOptions, WhatConfigureTakesFromTheString) {
    struct Case {
        const char* options;
        const char* caption;
        const char* loadName;
        const char* saveName;
        const char* help;
        bool ccs, run, nosave;
    } cases[] = {
        {nullptr, "JTAG Configuration", "OrvaneJtag.td", "OrvaneJtag.td", "Sondrel.pdf", false, false, false},
        {"Emu=Strovik;Port=USB;Shared,-appname=OrvTManager", "OrvTManager JTAG Configuration",
         "OrvaneJtag.td", "OrvaneJtag.td", "Sondrel.pdf", false, false, false},
        {"-title=\"Dual core\" -ccs", "Dual core JTAG Configuration", "OrvaneCCS.def", "OrvaneCCS.def",
         "Sondrel.pdf", true, false, false},
        {"-def=@Profile.td", "JTAG Configuration", "@Profile.td", "OrvaneJtag.td", "Sondrel.pdf", false,
         false, false},
        {"-def=Mine.td @Other.td", "JTAG Configuration", "Other.td", "Other.td", "Sondrel.pdf", false, false,
         false},
        {"  @Lead.td", "JTAG Configuration", "Lead.td", "Lead.td", "Sondrel.pdf", false, false, false},
        {"-title=Big -appname=App -run -nosave -help=Guide.pdf", "App Big JTAG Configuration",
         "OrvaneJtag.td", "OrvaneJtag.td", "Guide.pdf", false, true, true},
        {"-help=", "JTAG Configuration", "OrvaneJtag.td", "OrvaneJtag.td", "", false, false, false},
    };
    for (const Case& c : cases) {
        // A fresh look for each case keeps colours or flags set by one string from reaching the
        // next.
        ChainViewLook look;
        UOrvJtagOptions o = UOrvJtagOptions::parse(c.options, look);
        const char* shown = c.options ? c.options : "null";
        EXPECT_EQ(o.caption(), c.caption) << shown;
        EXPECT_EQ(o.loadName(), c.loadName) << shown;
        EXPECT_EQ(o.saveName(), c.saveName) << shown;
        EXPECT_EQ(o.help, c.help) << shown;
        EXPECT_EQ(o.ccs, c.ccs) << shown;
        EXPECT_EQ(o.run, c.run) << shown;
        EXPECT_EQ(o.nosave, c.nosave) << shown;
    }
    // This look is shared by two parse calls on purpose. parse writes only the fields whose
    // options are present, so a second string adds to the first instead of resetting it.
    ChainViewLook look;
    UOrvJtagOptions::parse("-devac=FF -devdm=1000", look);
    EXPECT_EQ(look.selectColour, 0xFFu); // red as 0x00BBGGRR
    EXPECT_EQ(look.displayFlags, 0x1000u);
    EXPECT_EQ(look.viewColour, 0u);
    UOrvJtagOptions::parse("-devvc=C0C0C0", look);
    EXPECT_EQ(look.selectColour, 0xFFu); // kept from the earlier call
}

// Clock values are whole kHz, with 0 for the adaptive clock and -1 for text that can't be read or
// a number too large to hold. Since 0 is a real setting, callers must test for -1 to detect
// failure. Words after the unit, such as "(highest)", are ignored.
TEST(JtagClockText, ParseAndFormat) {
    struct Case {
        const char* text;
        int kHz;
    } parse[] = {{"7.5MHz", 7500},
                 {"30MHz (highest)", 30000},
                 {"100KHz", 100},
                 {"1KHz", 1},
                 {"10MHz (default)", 10000},
                 {"Adaptive/RTCK", 0},
                 {"auto", 0},
                 {"xyz", -1},
                 {"", -1},
                 {"7.525mhz", 7525},
                 {"99999999999MHz", -1}};
    for (const Case& c : parse)
        EXPECT_EQ(parseClockText(c.text), c.kHz) << c.text;
    EXPECT_EQ(parseClockText(nullptr), -1);
    struct Back {
        int kHz;
        const char* text;
    } format[] = {{7500, "7.5MHz"}, {7520, "7.52MHz"},    {7525, "7.525MHz"}, {30000, "30MHz"},
                  {500, "500KHz"},  {0, "Adaptive/RTCK"}, {1, "1KHz"}};
    // Runs both ways, so each formatted text must parse back to the same number. Trailing zeros
    // are dropped without losing precision: 7520 becomes "7.52MHz" and 7525 keeps all three
    // decimals. Values under 1000 are written in KHz.
    for (const Back& c : format) {
        EXPECT_EQ(formatClockText("", c.kHz), c.text) << c.kHz;
        EXPECT_EQ(parseClockText(c.text), c.kHz) << c.text;
    }
    EXPECT_EQ(formatClockText("Clock ", 3000), "Clock 3MHz");
}

// A proposed name is a prefix chosen by family plus one more than the highest number already used
// with that prefix, compared without regard to case. With "ARM_1", "ARM_x2" and "ARM_" present,
// only the first carries a number, so the result is "ARM_2". "ARM_4x" is not counted either, which
// leaves 4 free after "ARM_3".
TEST(JtagDeviceNaming, TagsNamesAndIrLengths) {
    const int tags[] = {2, 1, 2, 3, 4, 6, 5};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(probeHeaderTag(i), tags[i]) << i;
    // Index 7 is the first one past the table, and it gives 0 instead of reading beyond the end.
    EXPECT_EQ(probeHeaderTag(7), 0);
    struct Case {
        const char* family;
        std::vector<std::string> others;
        const char* name;
    } names[] = {
        {"ARM7", {"ARM_3", "cpu"}, "ARM_4"},
        {"arm9", {"ARM_1", "ARM_x2", "ARM_"}, "ARM_2"},
        {"TMS320C6", {}, "TMS320_1"},
        {"Xilinx", {"XILINX_9"}, "XILINX_10"},
        {"ARM11", {"ARM_3", "ARM_4x"}, "ARM_4"},
        {"Cortex", {"ARM_3"}, ""},
        {"", {}, ""},
    };
    // An empty result means no name can be proposed for the family, as with Cortex, so callers
    // have to be ready for it.
    for (const Case& c : names)
        EXPECT_EQ(proposeUniqueName(c.family, c.others), c.name) << c.family;
    struct Ir {
        const char* text;
        bool valid;
    } irs[] = {{"4", true},   {"  12abc", true}, {"+3", true}, {"0", false},
               {"-4", false}, {"", false},       {"x", false}};
    // The text is read as a leading number: spaces and a plus sign before it and letters after it
    // are tolerated, but the number must be above zero. "  12abc" therefore counts as 12, while
    // "0" and "-4" fail.
    for (const Ir& c : irs)
        EXPECT_EQ(isValidIrLength(c.text), c.valid) << c.text;
}

// Records every drawing call, to count boxes and find frames.
struct RecordingCanvas : BoxListCanvas {
    struct Frame {
        int x, y, w, h;
        uint32_t pen;
    };
    // Kept in drawing order, which lets tests match an entry to a box by index as long as no extra
    // selection frame is drawn.
    std::vector<Frame> frames;
    int fills = 0, lines = 0, triangles = 0;
    std::vector<std::string> texts;
    void fill(int, int, int, int, uint32_t) override { ++fills; }
    void frame(int x, int y, int w, int h, bool, uint32_t pen, uint32_t) override {
        frames.push_back({x, y, w, h, pen});
    }
    void line(const std::vector<Point>&, uint32_t) override { ++lines; }
    void triangle(Point, Point, Point, uint32_t) override { ++triangles; }
    void text(int, int, int, int, const std::string& t, bool, uint32_t, uint32_t) override {
        texts.push_back(t);
    }
};

// Builds a chain of 100 by 100 boxes, "box0" and up. Index -1 appends a box in InsertBox and names
// the label after the last box in SetLabel. Each insertion selects the new box, so the last one
// ends up selected. The model draws on the caller's canvas, which must outlive it; null is enough
// for tests that never paint.
BoxListModel chainOf(int boxes, int width, int height, RecordingCanvas* canvas) {
    BoxListModel model;
    model.SetBoxSize(100, 100);
    model.SetWindow(canvas, 0, 0, width, height);
    for (int i = 0; i < boxes; ++i)
        model.InsertBox(-1, "box" + std::to_string(i), i == 0 ? "TDI" : "");
    model.SetLabel(-1, "TDO");
    return model;
}

// With a gap of 34, a column or row takes 134. Across 600 the margins and the leading gap use 2 *
// 12 + 34 = 58, and the remaining 542 holds four columns. Ten boxes then need three rows, and two
// fit fully in a height of 400, since the third would end at 34 + 2 * 134 + 100 = 402.
TEST(BoxListModel, Geometry) {
    BoxListModel model = chainOf(10, 600, 400, nullptr);
    EXPECT_EQ(model.gap(), 34);
    EXPECT_EQ(model.marginX(), 12);
    EXPECT_EQ(model.marginY(), 34);
    int first, visible, total;
    model.GetColumnInfo(&first, &visible, &total);
    EXPECT_EQ(visible, 4);
    model.GetRowInfo(&first, &visible, &total);
    EXPECT_EQ(visible, 2);
    EXPECT_EQ(total, 3);
    // The row is the second argument and is clamped so the last page stays full: 9 becomes 3 total
    // rows - 2 visible = 1. A negative row becomes 0.
    model.SetFirstRow(5, 9);
    model.GetRowInfo(&first, nullptr, nullptr);
    EXPECT_EQ(first, 1);
    model.SetFirstRow(0, -3);
    model.GetRowInfo(&first, nullptr, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(model.GetSelected(), 9);
    // Removing the selected last box moves the selection to the new last one, and inserting moves
    // it to the inserted box. The selection thus stays on an existing box through both edits.
    model.RemoveBox(9);
    EXPECT_EQ(model.GetSelected(), 8);
    model.InsertBox(2, "new", "");
    EXPECT_EQ(model.GetSelected(), 2);
    EXPECT_EQ(model.GetBoxText(2), "new");
    // An index outside the list gives an empty text, not a failure.
    EXPECT_EQ(model.GetBoxText(99), "");
    EXPECT_EQ(model.GetLabel(-1), "TDO");
}

TEST(BoxListModel, PaintingWhatFits) {
    struct Case {
        int boxes, width, height;
        int frames;
        int fills;
    } cases[] = {
        {0, 600, 400, 0, 1},      // only the background
        {3, 100, 400, 0, 1},      // too narrow for one column
        {3, 600, 100, 0, 1},      // too low for one row
        {5, 600, 400, 5 + 1, 1},  // the selected box gets a second frame
        {12, 600, 400, 8 + 0, 1}, // two visible rows; the selected last box is not among them
    };
    for (const Case& c : cases) {
        RecordingCanvas canvas;
        BoxListModel model = chainOf(c.boxes, c.width, c.height, &canvas);
        // The second frame around the selected box depends on these flags. The chain painted
        // further down sets none and gets one frame per box even though box 0 is selected.
        model.SetFlags(0x3000);
        model.Paint();
        EXPECT_EQ(static_cast<int>(canvas.frames.size()), c.frames)
            << c.boxes << " " << c.width << "x" << c.height;
        EXPECT_EQ(canvas.fills, c.fills);
    }
    RecordingCanvas canvas;
    BoxListModel model = chainOf(2, 600, 400, &canvas);
    model.Select(0);
    model.SetSelectColor(0xFF);
    model.Paint();
    // An ASSERT, because the lines below index into the frames and would read past the end if too
    // few were drawn.
    ASSERT_EQ(canvas.frames.size(), 2u);
    EXPECT_EQ(canvas.frames[0].pen, 0xFFu);
    EXPECT_EQ(canvas.frames[0].x, 12 + 34);
    EXPECT_EQ(canvas.frames[0].y, 34);
    EXPECT_EQ(canvas.frames[1].x, 12 + 34 + 100 + 34);
    // Saved as the baseline for the second chain, which has the same two boxes but no lead-out and
    // must draw exactly one arrow fewer.
    int arrowsWithLeadOut = canvas.triangles;
    EXPECT_NE(std::find(canvas.texts.begin(), canvas.texts.end(), "TDO"), canvas.texts.end());

    RecordingCanvas swd;
    BoxListModel one = chainOf(2, 600, 400, &swd);
    one.SetLabel(-1, BoxListModel::NoLeadOut);
    one.Paint();
    EXPECT_EQ(swd.triangles, arrowsWithLeadOut - 1);
}

// Boxes cover their first pixel but not the one after their last: box 0 spans x 46 to 145 and y 34
// to 133, so 146 is already the gap. The partly visible third row can still be hit, as y 302 finds
// box 8. The fourth column ends at 547, which puts 580 in the gap after it.
TEST(BoxListModel, HitTests) {
    BoxListModel model = chainOf(10, 600, 400, nullptr);
    struct Case {
        int x, y, index;
    } cases[] = {
        {46, 34, 0},
        {145, 133, 0},
        {146, 50, -1},
        {180, 50, 1},
        {45, 50, -1},
        {50, 20, -1},
        {50, 140, -1},
        {50, 168, 4},
        {180, 168, 5},
        {50, 302, 8},
        {314, 302, -1}, // row 3 would hold box 10
                        // and beyond
        {580, 50, -1},  // right of the last column
    };
    for (const Case& c : cases) {
        // Starts at -1, a value HitTest never leaves there, so a miss must actively write 0.
        int hit = -1;
        EXPECT_EQ(model.HitTest(c.x, c.y, &hit), c.index) << c.x << "," << c.y;
        EXPECT_EQ(hit, c.index >= 0 ? 1 : 0);
    }
    // Scrolled down by one row, the top left position belongs to the first box of the second row,
    // index 4.
    model.SetFirstRow(0, 1);
    EXPECT_EQ(model.HitTest(50, 50, nullptr), 4);
}

// Where the width leaves exactly room for whole columns, painting, hit testing and scrolling must count
// the same boxes per row, or a click selects a box other than the one drawn under it.
TEST(BoxListModel, OneColumnRuleAtAnExactWidth) {
    int width = 2 * 12 + 34 + 4 * 134; // 594: exactly four columns
    RecordingCanvas canvas;
    BoxListModel model = chainOf(8, width, 400, &canvas);
    int first, visible, total;
    model.GetColumnInfo(&first, &visible, &total);
    ASSERT_EQ(visible, 4);
    model.Paint();
    ASSERT_EQ(canvas.frames.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const RecordingCanvas::Frame& f = canvas.frames[static_cast<size_t>(i)];
        // Probes the middle of each painted frame, so the drawn position and the hit test have to
        // agree on both column and row.
        EXPECT_EQ(model.HitTest(f.x + 50, f.y + 50, nullptr), i) << i;
    }
    EXPECT_EQ(canvas.frames[4].y, canvas.frames[0].y + 134);
}

// An in-memory database with one chain under the root. cfg must stay declared before chain,
// because members are initialised in declaration order and chain's initialiser already uses cfg.
struct DatabaseBench {
    OrvJtagCfg cfg;
    JtagCfgRecord* chain = cfg.AddRecord(cfg.GetRoot(), "JTAG", -1);
    JtagCfgRecord* device(const std::string& name, const std::string& family = "",
                          const std::string& model = "", const std::string& ir = "4") {
        JtagCfgRecord* d = cfg.AddRecord(chain, "Device", -1);
        cfg.SetText(d, "Name", name.c_str(), 0);
        cfg.SetText(d, "Family", family.c_str(), 0);
        cfg.SetText(d, "Model", model.c_str(), 0);
        cfg.SetText(d, "IRLength", ir.c_str(), 0);
        return d;
    }
    // Adds a model to the "Devices" record, the list of known models, as opposed to device(),
    // which adds to the chain. The "Devices" record is created on first use and shared by later
    // calls.
    JtagCfgRecord* knownModel(const char* model, const char* family, const char* ir, const char* part = "") {
        JtagCfgRecord* devices = cfg.GetRecord(cfg.GetRoot(), "Devices", 0);
        if (!devices)
            devices = cfg.AddRecord(cfg.GetRoot(), "Devices", -1);
        JtagCfgRecord* m = cfg.AddRecord(devices, "Device", -1);
        cfg.SetText(m, "Model", model, 0);
        cfg.SetText(m, "Family", family, 0);
        cfg.SetText(m, "IRLength", ir, 0);
        cfg.SetText(m, "Part", part, 0);
        return m;
    }
    std::string text(JtagCfgRecord* r, const char* key) { return cfg.GetText(r, key, "", 0); }
};

// Follows one editor through three records. check returns null when the values are acceptable and
// a message otherwise; accept writes to the record only if the check passes.
TEST(JtagDeviceEdit, BypassAndChecks) {
    DatabaseBench b;
    b.device("BYPASS", "", "", "1");
    b.device("bypass", "", "", "2");
    JtagCfgRecord* cpu = b.device("cpu", "ARM9", "ARM926EJ-S");
    // A record without any texts opens as a bypass device, with the name filled in and the IR
    // length left for the user to enter.
    JtagCfgRecord* fresh = b.cfg.AddRecord(b.chain, "Device", -1);

    JtagDeviceEdit edit;
    edit.setRecords(&b.cfg, b.chain, fresh);
    EXPECT_TRUE(edit.values.bypass);
    EXPECT_EQ(edit.values.name, "BYPASS");
    EXPECT_FALSE(edit.enabled.model);
    EXPECT_STREQ(edit.check(), JtagDeviceEdit::NeedIrLength);
    edit.values.irLength = "0";
    EXPECT_STREQ(edit.accept(), "Positive IR Length required.");
    edit.values.irLength = "3";
    EXPECT_EQ(edit.accept(), nullptr); // several BYPASS devices may stand in one chain
    EXPECT_EQ(b.text(fresh, "Name"), "BYPASS");
    EXPECT_EQ(b.text(fresh, "IRLength"), "3");

    edit.setRecords(&b.cfg, b.chain, cpu);
    EXPECT_FALSE(edit.values.bypass);
    // Switching bypass on fills in the name only if it is empty, so "cpu" survives. Switching it
    // off clears the name "BYPASS", which an ordinary device may not carry.
    edit.setBypass(true);
    EXPECT_EQ(edit.values.name, "cpu");
    edit.values.name = "";
    edit.setBypass(true);
    EXPECT_EQ(edit.values.name, "BYPASS");
    edit.setBypass(false);
    EXPECT_EQ(edit.values.name, "");
    edit.values.name = "cpu";
    edit.setBypass(true);
    // An edit made while bypass is on is dropped when bypass goes off, and the device's own model
    // and family come back.
    edit.values.model = "changed";
    edit.setBypass(false);
    EXPECT_EQ(edit.values.model, "ARM926EJ-S");
    EXPECT_EQ(edit.values.family, "ARM9");
    EXPECT_FALSE(edit.enabled.irLength); // the IR length is valid

    struct Case {
        const char* name;
        bool bypass;
        const char* message;
    } cases[] = {
        {"bypass", false, JtagDeviceEdit::ReservedName},
        {"Bypass", true, nullptr},
        {"CPU", false, nullptr}, // its own name
        {"", false, "Unique device name required."},
    };
    for (const Case& c : cases) {
        edit.values.name = c.name;
        // Sets the flag directly instead of calling setBypass, which could change the name under
        // test. The reserved name is refused only for a device that is not in bypass, whatever its
        // case.
        edit.values.bypass = c.bypass;
        const char* message = edit.check();
        EXPECT_STREQ(message ? message : "(none)", c.message ? c.message : "(none)") << c.name;
    }
    JtagCfgRecord* dsp = b.device("dsp", "TMS320C6", "C6713");
    edit.setRecords(&b.cfg, b.chain, dsp);
    // Clashes with "cpu" because names are compared without regard to case. The refused accept
    // must leave the record's old name in place.
    edit.values.name = "Cpu";
    EXPECT_STREQ(edit.accept(), "Unique device name required.");
    EXPECT_EQ(b.text(dsp, "Name"), "dsp");
}

TEST(JtagDeviceEdit, FamilyAndBrowse) {
    DatabaseBench b;
    JtagCfgRecord* devices = b.cfg.AddRecord(b.cfg.GetRoot(), "Devices", -1);
    for (const char* name : {"ARM7", "ARM9"})
        b.cfg.SetText(b.cfg.AddRecord(devices, "Family", -1), "Name", name, 0);
    b.device("ARM_3", "ARM9", "ARM926EJ-S");
    JtagCfgRecord* unknown = b.device("", "", "", "");
    JtagCfgRecord* arm = b.knownModel("ARM7TDMI", "ARM7", "4", "LPC2148");

    JtagDeviceEdit edit;
    edit.setRecords(&b.cfg, b.chain, unknown);
    EXPECT_EQ(edit.families, (std::vector<std::string>{"ARM7", "ARM9"}));
    // Choosing a family rewrites the IR length as a plain number: empty text becomes "0", and "
    // 5x" becomes "5".
    edit.familyChosen("ARM9");
    EXPECT_EQ(edit.values.irLength, "0");
    edit.values.irLength = " 5x";
    edit.familyChosen("ARM9");
    EXPECT_EQ(edit.values.irLength, "5");
    EXPECT_EQ(edit.familyIndex(), 1);

    EXPECT_EQ(b.cfg.GetRecord(edit.browseParent(), "Device", 0), arm);
    // Taking a known model copies its family, part and IR length and turns bypass off. The name
    // comes from the callback: ARM7 shares the "ARM_" prefix with the existing "ARM_3", so it
    // becomes "ARM_4".
    edit.modelChosen(arm, [&](const std::string& family) {
        return proposeUniqueName(family, jtag_devices::deviceNames(&b.cfg, b.chain, 1));
    });
    EXPECT_EQ(edit.values.name, "ARM_4");
    EXPECT_FALSE(edit.values.bypass);
    EXPECT_EQ(edit.values.model, "ARM7TDMI");
    EXPECT_EQ(edit.values.part, "LPC2148");
    EXPECT_EQ(edit.values.irLength, "4");
    EXPECT_EQ(edit.accept(), nullptr);
    EXPECT_EQ(b.text(unknown, "Name"), "ARM_4");
    EXPECT_EQ(b.text(unknown, "Family"), "ARM7");
}

TEST(JtagDevicesRules, BoxesStatusAndSwd) {
    DatabaseBench b;
    JtagCfgRecord* cpu = b.device("cpu", "ARM9", "ARM926EJ-S");
    b.cfg.SetText(cpu, "Part", "AT91", 0);
    b.cfg.SetText(cpu, "IsID", "1", 0);
    b.cfg.SetText(cpu, "ID", "0x0792603F", 0);
    b.cfg.SetText(cpu, "Manufacturer", "Atmel", 0);
    b.device("", "", "", "");
    EXPECT_EQ(jtag_devices::deviceBoxText(&b.cfg, cpu),
              "cpu\nAT91\nARM926EJ-S\n\nIR=4\nID=0x0792603F\nAtmel");
    // A device without a name is shown as BYPASS, and an empty IR length as a question mark.
    EXPECT_EQ(jtag_devices::deviceBoxText(&b.cfg, b.cfg.GetRecord(b.chain, "Device", 1)),
              "BYPASS\n\n\n\nIR=?\n");
    EXPECT_EQ(jtag_devices::swdBoxText(0x4BA00477), "Cortex\n\nCortex-M3\n\nID=0x4BA00477");
    EXPECT_EQ(jtag_devices::swdBoxText(0x0BB00477), "Cortex\n\nCortex-M0\n\nID=0x0BB00477");
    EXPECT_EQ(jtag_devices::swdBoxText(0), "Cortex\n\nCortex-M?\n\nID=???");

    // The same model is refilled three times, so the last call also proves that filling drops the
    // old boxes. The stored selection is applied, SWD mode shows a single box without a lead-out
    // although the chain holds two devices, and a null chain leaves the view empty.
    BoxListModel model;
    b.cfg.SetLong(b.chain, "SelectedDevice", 1, 0);
    EXPECT_EQ(jtag_devices::fillChain(model, &b.cfg, b.chain, false, 0), 2);
    EXPECT_EQ(model.GetSelected(), 1);
    EXPECT_EQ(model.GetLabel(0), "TDI");
    EXPECT_EQ(model.GetLabel(-1), "TDO");
    EXPECT_EQ(jtag_devices::fillChain(model, &b.cfg, b.chain, true, 0), 1);
    EXPECT_EQ(model.GetLabel(-1), "-none-");
    EXPECT_EQ(jtag_devices::fillChain(model, &b.cfg, nullptr, false, 0), 0);
    EXPECT_TRUE(model.IsEmpty());

    // The total is mentioned only for more than one device. In SWD mode the count is ignored, so
    // even 0 gives the fixed text.
    b.cfg.SetText(b.chain, "TotalIR", "9", 0);
    EXPECT_EQ(jtag_devices::countStatus(&b.cfg, b.chain, false, 2),
              "2 devices in the JTAG chain. Total IR length: 9 bits.");
    EXPECT_EQ(jtag_devices::countStatus(&b.cfg, b.chain, false, 1), "Single device in the JTAG chain.");
    EXPECT_EQ(jtag_devices::countStatus(&b.cfg, b.chain, false, 0), "No device in the JTAG chain.");
    EXPECT_EQ(jtag_devices::countStatus(&b.cfg, b.chain, true, 0), "SWD Mode - Only one device.");

    // The clock part at the start of the old status is replaced and whatever follows it is kept.
    // An old status that does not begin with a clock part is kept whole behind the new one.
    // Remarks such as "(default)" are cut from the clock text. A tested value of -1 reads as
    // failed and -2 as not tested.
    struct Status {
        int tested;
        const char* old;
        const char* shown;
    } statuses[] = {
        {10000, "", "Clock 10MHz - OK"},
        {-1, "Clock 1MHz - OK, Pass #1 - OK", "Clock 10MHz - FAILED, Pass #1 - OK"},
        {-2, "Clock 1MHz - OK", "Clock 10MHz - NOT TESTED"},
        {-2, "Single device in the JTAG chain.",
         "Clock 10MHz - NOT TESTED, Single device in the JTAG chain."},
    };
    for (const Status& s : statuses)
        EXPECT_EQ(jtag_devices::clockStatus("10MHz (default)", s.tested, 10000, s.old), s.shown) << s.old;

    // A null result means SWD mode may be used; otherwise the text says why not. The last argument
    // is the clock in kHz, so 0 stands for the adaptive clock.
    EXPECT_STREQ(jtag_devices::swdRefusal(true, true, 0, 10000), jtag_devices::SwdProbe);
    EXPECT_STREQ(jtag_devices::swdRefusal(true, true, 6, 0),
                 "Adaptive clock is not allowed in SWD mode.\nChange JTAG Clock first.");
    EXPECT_EQ(jtag_devices::swdRefusal(true, true, 5, 10000), nullptr);
    EXPECT_STREQ(jtag_devices::swdRefusal(false, true, 5, 10000),
                 "SWD mode is not allowed in this configuration.");
}

TEST(JtagDevicesRules, DuplicateAndTotalIr) {
    DatabaseBench b;
    b.device("ARM_3", "ARM9", "ARM926EJ-S");
    b.device("cpu", "ARM7", "ARM7TDMI");
    b.device("dsp", "TMS320C6", "C6713", "");
    // The copy goes directly behind its source, at index 2, and pushes "dsp" to 3. It keeps the
    // model but gets a fresh name: "ARM_3" is taken, so "ARM_4".
    jtag_devices::Duplicate copy = jtag_devices::duplicateDevice(&b.cfg, b.chain, 1);
    EXPECT_EQ(copy.index, 2);
    EXPECT_FALSE(copy.needsEditor);
    EXPECT_EQ(b.text(b.cfg.GetRecord(b.chain, "Device", 2), "Name"), "ARM_4");
    EXPECT_EQ(b.text(b.cfg.GetRecord(b.chain, "Device", 2), "Model"), "ARM7TDMI");

    b.device("x", "Cortex", "M3");
    // No name can be proposed for the Cortex family, so the copy is inserted but still needs the
    // editor to receive a unique one.
    copy = jtag_devices::duplicateDevice(&b.cfg, b.chain, 4);
    EXPECT_EQ(copy.index, 5);
    EXPECT_TRUE(copy.needsEditor);
    EXPECT_EQ(b.cfg.CountKeys(b.chain, "Device"), 6);
    // The page removes only the copy when the editor is cancelled.
    b.cfg.RemoveKey(b.chain, "Device", copy.index);
    EXPECT_EQ(jtag_devices::deviceNames(&b.cfg, b.chain, -1),
              (std::vector<std::string>{"ARM_3", "cpu", "ARM_4", "dsp", "x"}));
    EXPECT_EQ(jtag_devices::duplicateDevice(&b.cfg, b.chain, 9).index, -1);

    std::vector<int> missing;
    // Devices without an IR length are listed by index and left out of the sum. Four devices with
    // 4 bits each give 16, and "dsp" at index 3 is reported missing.
    EXPECT_EQ(jtag_devices::totalIr(&b.cfg, b.chain, &missing), 16);
    EXPECT_EQ(missing, std::vector<int>{3});
}

} // namespace

namespace {

// Writes a tree as one line so a whole shape can be compared at once: '+' marks a group,
// parentheses hold children and ';' ends each node. A record without a title therefore shows up as
// a bare ';'.
std::string outline(const std::vector<std::unique_ptr<ConfigBrowseNode>>& nodes) {
    std::string out;
    for (const auto& node : nodes) {
        out += (node->isRecord() ? "" : "+") + node->text;
        if (!node->children.empty())
            out += "(" + outline(node->children) + ")";
        out += ";";
    }
    return out;
}

// Both slashes separate group levels, and groups match without regard to case, keeping the first
// spelling: "arm/Cortex" joins "ARM". A record in several groups appears under each, one with no
// group or an empty one sits at the top, and "X//" makes two nested groups without names. The name
// is shown when the title is empty.
TEST(ConfigBrowseTree, GroupsNestInDatabaseOrder) {
    OrvJtagCfg cfg;
    JtagCfgRecord* devices = cfg.AddRecord(cfg.GetRoot(), "Devices", -1);
    struct Record {
        const char* title;
        const char* name;
        std::vector<const char*> groups;
    } records[] = {
        {"M3", "", {"ARM/Cortex\\M"}}, {"", "A9", {"arm/Cortex"}}, {"", "", {}},
        {"C6713", "", {"TI", "ARM"}},  {"Loose", "", {""}},        {"Odd", "", {"X//"}},
    };
    for (const Record& r : records) {
        JtagCfgRecord* d = cfg.AddRecord(devices, "Device", -1);
        cfg.SetText(d, "Title", r.title, 0);
        cfg.SetText(d, "Name", r.name, 0);
        for (size_t i = 0; i < r.groups.size(); ++i)
            cfg.SetText(d, "Group", r.groups[i], static_cast<int>(i));
    }
    // A record of another kind under the same parent, which must not appear in the tree because
    // only "Device" is asked for.
    cfg.AddRecord(devices, "Family", -1);
    auto tree = buildConfigBrowseTree(&cfg, devices, "Device");
    EXPECT_EQ(outline(tree), "+ARM(+Cortex(+M(M3;);A9;);C6713;);;+TI(C6713;);Loose;+X(+(+(Odd;);););");
    // Nodes point at the database's own records, not at copies, so the database must outlive the
    // tree.
    EXPECT_EQ(tree[0]->children[0]->children[0]->children[0]->record, cfg.GetRecord(devices, "Device", 0));
    EXPECT_EQ(outline(buildConfigBrowseTree(&cfg, nullptr, nullptr)), ";");
    EXPECT_TRUE(buildConfigBrowseTree(nullptr, nullptr, nullptr).empty());
}

} // namespace
