// The code window's rows, title, commands and timer decisions, and its paint recorded through a drawing
// interface, over a program the cross compiler made and over small made-up listings.

#include <gtest/gtest.h>

#include <fstream>

#include "BankedCode.h"
#include "CodeListingRig.h"
#include "CoverageServerStub.h"
#include "KivCode/KivCodeViewModel.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "RecordingCodeDc.h"
#include "orvemu/BankManager.h"
#include "orvemu/CpuAddressUniverseOrvEmu.h"

namespace {

class RecordingHost : public KivCodeViewModel::Host {
public:
    void invalidate(bool) override { ++invalidations; }
    void message(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + "|" + text);
    }
    bool confirm(const std::string&, const std::string&) override { return answer; }
    void showFrame(bool) override { ++shown; }
    void titleChanged() override {}
    int invalidations = 0;
    int shown = 0;
    bool answer = true;
    std::vector<std::string> messages;
};

// A made-up listing of two-byte instructions without symbols.
struct TableListing {
    explicit TableListing(std::uint32_t start, std::uint32_t count)
        : memory("Table.memory"), assembler("Table.asm"), universe("Table.universe") {
        memory.load(start, std::vector<std::uint8_t>(2 * count, 0x11));
    }
    void connect(KivCodeViewModel& model) {
        model.code.dataSrc.connect(&memory);
        model.code.asmServer.connect(&assembler);
        model.code.addrUniv.connect(&universe);
        model.addrUnivGate.connect(&universe);
    }
    ImageDataSrc memory;
    TableAsm assembler;
    CpuAddressUniverse universe;
};

class CoverageFake : public CoverageServerStub {
public:
    std::int32_t holeCount(std::uint32_t first, std::uint32_t last) override {
        for (const auto& [from, to, holes] : ranges)
            if (first <= to && last >= from)
                return holes;
        return -1;
    }
    std::uint32_t getChangeCount() override { return changes; }
    std::int32_t getState() override { return state; }
    struct Range {
        std::uint32_t from, to;
        std::int32_t holes;
    };
    std::vector<Range> ranges;
    std::uint32_t changes = 0;
    std::int32_t state = 'E';
};

class BreakDrm : public KivLoDrm {
public:
    BreakDrm() : KivLoDrm("Code.drm") { userList = &breaks; }
    ~BreakDrm() override { shutdown(); }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return -1;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return -1; }
    std::int32_t controlExt(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t) override {
        return 0;
    }
    KivBreakList breaks;
};

std::vector<std::uint32_t> shownAddresses(const KivCodeViewModel& model) {
    std::vector<std::uint32_t> addresses;
    for (int row = 0; row < model.rowCount(); ++row)
        if ((model.rows[std::size_t(row)].flags & CodeViewRow::HasAddress) != 0)
            addresses.push_back(model.rows[std::size_t(row)].linear);
    return addresses;
}

TEST(KivCodeViewRows, AListingShorterThanTheWindowPullsTheTopBack) {
    TableListing listing(0x100, 10);
    KivCodeViewModel model;
    listing.connect(model);
    ASSERT_EQ(model.cursor.setMode(KivCodeCursor::ModeDisassembly), 0);
    model.cursor.gotoAddress(codeAt(0x10C));
    model.visibleRows = 20;
    model.fillRows();
    EXPECT_EQ(model.rowCount(), 20);
    // The last instruction is the last filled row, and the line the window stood at keeps its place on
    // the cursor row.
    const std::vector<std::uint32_t> shown = shownAddresses(model);
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown.front(), 0x100u);
    EXPECT_EQ(shown.back(), 0x112u);
    EXPECT_EQ(model.cursorRow, 6);
    EXPECT_EQ(model.rows[6].linear, 0x10Cu);
    EXPECT_TRUE(model.listingEnded);
    EXPECT_EQ(model.rows[15].flags, 0);
    EXPECT_EQ(model.rows[15].file, -1);
    EXPECT_TRUE(model.lines[15].text.empty());
    // The cursor stands at the top line again.
    CpuAddress top;
    model.cursor.getAddress(top);
    EXPECT_EQ(top.value, 0x100u);
}

TEST(KivCodeViewRows, TabsExpandFromTheLineNumberAndColourCodesTakeNoColumn) {
    struct Case {
        std::string text;
        std::size_t origin;
        std::string shown;
        std::vector<std::uint8_t> attributes;
    };
    const std::vector<Case> cases = {
        {"   1: \tx", 6, "   1:     x", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}},
        // A keyword code before the tab does not move its stop.
        {"   1: \x7F\x92int\tx", 6, "   1: int x", {4, 4, 4, 4, 4, 4, 17, 17, 17, 17, 17}},
        {"ab\tc", 0, "ab  c", {2, 2, 2, 2, 2}},
        // Codes outside the colour table fall back to the line's default; a code at the end ends the text.
        {"\x7F\x84"
         "a\x7F\x80"
         "b\x7F\xF0"
         "c\x7F",
         0,
         "abc",
         {3, 2, 2}},
    };
    for (const Case& c : cases) {
        const std::uint8_t standard = c.origin == 6 ? 4 : 2;
        const CodeViewLine line = expandListingLine(c.text, c.origin, 4, standard);
        EXPECT_EQ(line.text, c.shown) << c.text;
        EXPECT_EQ(line.attributes, c.attributes) << c.text;
    }
    // A line of 10,000 characters with tabs and colour codes is expanded whole: its tail shows.
    std::string longLine = "   1: ";
    for (int i = 0; i < 1200; ++i)
        longLine += "\t\x7F\x92"
                    "ab\x7F\x80"
                    "c" +
                    std::to_string(i % 10);
    longLine += "TAIL";
    ASSERT_GT(longLine.size(), 10000u);
    const CodeViewLine line = expandListingLine(longLine, 6, 8, 4);
    // The first tab stands on a stop and goes to the next one.
    EXPECT_EQ(line.text.size(), 6 + 8 + 1200 * 8);
    EXPECT_EQ(line.text.substr(line.text.size() - 12), "    abc9TAIL");
    EXPECT_EQ(line.attributes.size(), line.text.size());
}

// A module-family target whose bank manager the test holds.
class BankedTarget : public KivTargetOrvEmu {
public:
    explicit BankedTarget(BankManager& banks)
        : KivTargetOrvEmu("Banked", KivTargetKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0}),
          banks_(banks) {}
    BankManager* bankManager() override { return &banks_; }

private:
    BankManager& banks_;
};

// A CPU layer that gives its program counter banked by the first area's current bank, as the module
// family's layer does.
class BankedPcCpu : public StubLoCpu {
public:
    BankedPcCpu(const char* name, BankManager& banks) : StubLoCpu(name), banks_(banks) {}
    ~BankedPcCpu() override { shutdown(); }
    bool getPc(CpuAddress& address) override {
        address = banks_.makeBankedAddress(pc, 0, banks_.getCurrentBank(0));
        return true;
    }
    bool getPcLinear(std::uint32_t& address) override {
        address = pc;
        return true;
    }
    std::uint32_t pc = 0;

private:
    BankManager& banks_;
};

// Two-byte instructions in bank 2 of the window "low" (0x8000-0xBFFF), which the address universe
// places at the flat addresses 0x10000 on; the emulator tells bank 2 selected.
struct BankedListing {
    BankedListing() {
        SymDbBuilder db(twoWindowsNames({}));
        addTwoWindows(db);
        EXPECT_TRUE(db.write(folder.file("banks.sdb")));
        EXPECT_EQ(symbols.open(folder.file("banks.sdb")), 0);
        std::string error;
        EXPECT_TRUE(banks.loadBankDef(&symbols, &error)) << error;
        banks.setEmulator(&emulator);
        select(2);
        universe.setBanks(&addressBanks);
        memory.load(0x10000, std::vector<std::uint8_t>(0x100, 0x11));
    }
    void select(std::uint32_t bank) {
        emulator.bank = bank;
        banks.afterStop(nullptr);
    }
    void connect(KivCodeViewModel& model) {
        model.code.dataSrc.connect(&memory);
        model.code.asmServer.connect(&assembler);
        model.code.addrUniv.connect(&universe);
        model.code.target.connect(&target);
        model.addrUnivGate.connect(&universe);
        model.cpuGate.connect(&cpu);
    }

    TempFolder folder;
    KivSymBase symbols{"Banked.symbols"};
    BankEmulator emulator;
    BankManager banks;
    BankManagerAddressBanks addressBanks{banks};
    CpuAddressUniverseOrvEmu universe{"8051", "Banked.universe"};
    ImageDataSrc memory{"Banked.memory"};
    TableAsm assembler{"Banked.asm"};
    BankedPcCpu cpu{"Banked.cpu", banks};
    BankedTarget target{banks};
};

TEST(KivCodeViewRows, BankedAddressesAreShownAndTheProgramCounterRowFoundByBank) {
    BankedListing listing;
    KivCodeViewModel model;
    listing.connect(model);
    ASSERT_EQ(model.cursor.setMode(KivCodeCursor::ModeDisassembly), 0);
    model.visibleRows = 12;

    // An address with area and bank bits given as a plain one is taken as banked.
    const std::uint32_t shown = bankedAt(0, 2, 0x8018);
    ASSERT_EQ(model.showAddress({shown, CPU_ADDR_LINEAR, CPU_SPACE_CODE}, 0), 1);
    model.fillRows();
    ASSERT_EQ(model.cursorRow, 3);
    const CodeViewRow& row = model.rows[3];
    EXPECT_EQ(row.address.type, CPU_ADDR_BANKED);
    EXPECT_EQ(row.address.value, shown);
    EXPECT_EQ(row.linear, 0x10018u);
    EXPECT_EQ(row.matchLinear, 0x10018u);

    // The program counter as the CPU reports it, 0x8018 in bank 2, is found on its row; the same value
    // with bank 1 selected is code the window does not show.
    const struct {
        std::uint32_t bank, pc;
        int row;
    } cases[] = {{2, 0x8018, 3}, {2, 0x801C, 5}, {2, 0x8000, -1}, {1, 0x8018, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pc);
        listing.select(c.bank);
        listing.cpu.pc = c.pc;
        EXPECT_EQ(model.findPcRow(), c.row);
    }
}

class KivCodeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.symbols.opened, 0);
        rig.memory.load(0x40000, std::vector<std::uint8_t>(64, 0));
        eval.symServer().connect(&rig.symbols.server);
        eval.addrUniv().connect(&rig.universe);
        installTargetDependencies(state);
        cpu.stateGate().connect(&state);
        // The window's model takes the rig's servers as the GUI manager connects them.
        model.code.symServer.connect(&rig.symbols.server);
        model.code.dataSrc.connect(&rig.memory);
        model.code.asmServer.connect(&rig.assembler);
        model.code.addrUniv.connect(&rig.universe);
        model.code.srcServer.connect(&rig.sources);
        model.addrUnivGate.connect(&rig.universe);
        model.evalGate.connect(&eval);
        model.stateGate.connect(&state);
        model.cpuGate.connect(&cpu);
        model.drmGate.connect(&drm);
        model.setDocumentName("Rig:Source.2");
        model.visibleRows = 12;
        mix = rig.addressOf("mix");
        // The first paint settles the mode, the next fills the rows.
        paint();
        model.redraw = 1;
        paint();
    }
    void paint() {
        dc.calls.clear();
        model.paint(dc, 600);
    }

    CodeListingRig rig{"Rig.kivCode"};
    KivEval eval{"Rig.eval"};
    KivState state{"Rig.state"};
    PcCpu cpu{"Rig.cpu"};
    BreakDrm drm;
    RecordingHost host;
    KivCodeViewModel model{&host};
    RecordingCodeDc dc;
    std::uint32_t mix = 0;
};

TEST_F(KivCodeViewTest, SourceModeWhereThereIsNoSourceWaitsForASourceLine) {
    ASSERT_EQ(model.cursor.getMode(), KivCodeCursor::ModeMixed);
    model.sourceRequested = true;
    EXPECT_EQ(model.showAddress(codeAt(0x40010), 0), 1);
    EXPECT_EQ(model.cursor.getMode(), KivCodeCursor::ModeMixed);
    paint();
    EXPECT_EQ(model.title(), "Rig:Source.2 - source mode (no source file at 0x40010)");

    // At a source line the window switches by itself.
    model.showAddress(codeAt(mix), 0);
    EXPECT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
    paint();
    const std::string title = model.title();
    EXPECT_EQ(title.rfind("Rig:Source.2 - source mode {", 0), 0u) << title;
    EXPECT_EQ(title.substr(title.size() - 11), "/listing.c}") << title;
    EXPECT_STREQ(model.getSourceFileName(), model.fileName.c_str());
}

TEST_F(KivCodeViewTest, TitlesNameTheModeAndTheFileOfTheCursorRow) {
    model.showAddress(codeAt(mix), 0);
    paint();
    // Positioned by address, the rows name no file.
    EXPECT_EQ(model.title(), "Rig:Source.2 - mixed mode");
    model.commandDisassembly();
    paint();
    EXPECT_EQ(model.title().rfind("Rig:Source.2 - disassembly mode", 0), 0u) << model.title();
    // The row of the address stands three rows below the top.
    EXPECT_EQ(model.cursorRow, 3);
    EXPECT_EQ(model.rows[3].linear, mix);
    model.stick = 1;
    model.fileName = "sticky.c";
    model.updateTitle();
    EXPECT_EQ(model.title(), "Rig:Source.2 - disassembly mode {sticky.c}");
}

TEST_F(KivCodeViewTest, CommandsRefusedWhileStickingAndInTheSource1Window) {
    model.stick = 1;
    model.commandMixed();
    model.commandDisassembly();
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0], std::string("Operation Now Allowed|") + onlySourceModeText);
    model.stick = 0;
    model.setDocumentName("Rig:source.1");
    model.commandStick();
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[2], std::string("Operation Now Allowed|") + source1CannotStickText);
    EXPECT_EQ(model.stick, 0);

    // Elsewhere sticking asks before it lets go.
    model.setDocumentName("Rig:Source.2");
    model.showAddress(codeAt(mix), 0);
    model.commandStick();
    EXPECT_EQ(model.stick, 1);
    EXPECT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
    host.answer = false;
    model.commandStick();
    EXPECT_EQ(model.stick, 1);
    host.answer = true;
    model.commandStick();
    EXPECT_EQ(model.stick, 0);
}

TEST_F(KivCodeViewTest, TabWidthTakesOneToThirtyOne) {
    for (const char* wrong : {"0", "32", "no_such_name"}) {
        EXPECT_FALSE(model.setTabWidthText(wrong)) << wrong;
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages.back(), std::string("Incorrect tab width!|") + wrong);
    }
    EXPECT_EQ(model.tabWidth, 8);
    EXPECT_TRUE(model.setTabWidthText("0x1F"));
    EXPECT_EQ(model.tabWidth, 31);
    EXPECT_EQ(model.redraw, 1);
}

TEST_F(KivCodeViewTest, ShowFileLineOnlyForFilesTheSymbolsHold) {
    EXPECT_EQ(model.showFileLine("no_such_file.c", 3), 0);
    // The file's name as the symbols record it evaluates to the first address of a line.
    std::uint32_t record[kivdb::line::COLUMNS] = {};
    ASSERT_GE(rig.symbols.server.getLineAt(mix, record), 0);
    const auto name = recordedSourceName(&rig.symbols.server, int(record[kivdb::line::source]));
    ASSERT_TRUE(name);
    const int number = int(record[kivdb::line::number]);
    EXPECT_EQ(model.showFileLine(name->c_str(), number), 1);
    EXPECT_EQ(model.redraw, 2);
    paint();
    CpuAddress first;
    ASSERT_EQ(eval.evaluateAddr(("{\"" + *name + "\"}@" + std::to_string(number)).c_str(), first), 0);
    EXPECT_EQ(model.rows[std::size_t(model.cursorRow)].linear, first.value);
}

TEST_F(KivCodeViewTest, TheTimerRepaintsOnNewerAgesAndFollowsAStopWithinOneTick) {
    cpu.pc = mix;
    state.change(KivState::PC_STATE);
    model.timerTick(0);
    paint();
    ASSERT_NE(model.pcRow, -1);
    EXPECT_EQ(model.rows[std::size_t(model.pcRow)].linear, mix);
    // Nothing newer: no repaint.
    host.invalidations = 0;
    model.timerTick(0);
    EXPECT_EQ(host.invalidations, 0);

    // A stop elsewhere: the next tick repaints and the paint shows the new program counter.
    const std::uint32_t classify = rig.addressOf("classify");
    cpu.pc = classify;
    state.change(KivState::PC_STATE);
    model.timerTick(0);
    EXPECT_EQ(host.invalidations, 1);
    paint();
    ASSERT_NE(model.pcRow, -1);
    EXPECT_EQ(model.rows[std::size_t(model.pcRow)].linear, classify);
    EXPECT_EQ(model.cursorRow, model.pcRow);

    // While the CPU runs, a newer breakpoint age repaints but never refills.
    const std::size_t stoppedRow = std::size_t(model.pcRow);
    cpu.setStatus(KivLoCpu::STATUS_RUNNING);
    model.timerTick(0);
    host.invalidations = 0;
    state.change(KivState::SETUP_STATE);
    rig.memory.load(classify, {0, 0, 0, 0}); // new code bytes: a newer cursor age
    model.timerTick(0);
    EXPECT_EQ(host.invalidations, 1);
    EXPECT_EQ(model.redraw, 0);
    const std::size_t stopped = stoppedRow;
    const std::string before = model.lines[stopped].text;
    paint();
    EXPECT_EQ(model.pcRow, -1);
    EXPECT_EQ(model.lines[stopped].text, before);

    // A newer colour version asks for the colours and repaints.
    EXPECT_TRUE(model.timerTick(7));
    EXPECT_FALSE(model.timerTick(7));
}

// New code bytes (a load, a write into code memory) make the line cache answer new text: the next tick
// asks for a refill, and the paint shows the new instruction where the old one was.
TEST_F(KivCodeViewTest, NewCodeBytesAreShownAfterTheNextTick) {
    model.commandDisassembly();
    model.showAddress(codeAt(mix), 0);
    paint();
    // The instruction's row: the last of the rows of its address, below its label.
    const auto rowOf = [&](std::uint32_t linear) {
        std::size_t found = model.rows.size();
        for (std::size_t row = 0; row < std::size_t(model.rowCount()); ++row)
            if ((model.rows[row].flags & CodeViewRow::HasAddress) != 0 && model.rows[row].linear == linear)
                found = row;
        return found;
    };
    std::size_t row = rowOf(mix);
    ASSERT_LT(row, model.rows.size());
    const std::string before = withoutColourCodes(model.lines[row].text);
    ASSERT_EQ(before.find("e3a00001"), std::string::npos) << before;
    model.timerTick(0);
    host.invalidations = 0;

    // The write stamps the memory state, whose age the data source then reports.
    rig.memory.load(mix, {0x01, 0x00, 0xA0, 0xE3}); // mov r0, #1
    rig.memory.age = state.change(KivState::MEMORY_STATE);
    model.timerTick(0);
    EXPECT_EQ(host.invalidations, 1);
    EXPECT_EQ(model.redraw, 1);
    paint();
    row = rowOf(mix);
    ASSERT_LT(row, model.rows.size());
    EXPECT_NE(withoutColourCodes(model.lines[row].text).find("e3a00001"), std::string::npos)
        << model.lines[row].text;
}

TEST_F(KivCodeViewTest, TheBreakpointMarkerStandsOnTheLastRowOfItsAddress) {
    drm.breaks.set(mix, 0x01 | 0x04, "");
    model.showAddress(codeAt(mix), 0);
    paint();
    // Source, label and instruction rows of one address: the marker and the letter on the last.
    int last = -1;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.rows[std::size_t(row)].linear == mix && (model.rows[std::size_t(row)].flags & 1) != 0)
            last = row;
    ASSERT_GE(last, 2);
    EXPECT_EQ(model.cursorRow, last);
    const auto circles = dc.of(RecordingCodeDc::Op::Ellipse);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].rect.top / model.lineHeight, last);
    EXPECT_EQ(circles[0].colour, 0x0000FFu);
    const auto letters = dc.inRow(RecordingCodeDc::Op::Text, last, model.lineHeight);
    ASSERT_FALSE(letters.empty());
    EXPECT_EQ(letters[0].text, "S");
    EXPECT_TRUE(letters[0].alignRight);

    // Service bits draw a triangle and their letter before the kind.
    drm.breaks.set(mix, 0x01 | 0x02 | 0x08 | 0x80, "");
    paint();
    EXPECT_TRUE(dc.of(RecordingCodeDc::Op::Ellipse).empty());
    const auto triangles = dc.inRow(RecordingCodeDc::Op::Triangle, last, model.lineHeight);
    ASSERT_FALSE(triangles.empty());
    EXPECT_EQ(dc.inRow(RecordingCodeDc::Op::Text, last, model.lineHeight)[0].text, "MH");
}

TEST(KivCodeViewPaint, EveryBreakpointedRowIsMarkedBeyondFourHundred) {
    TableListing listing(0x1000, 600);
    BreakDrm drm;
    for (std::uint32_t i = 0; i < 600; ++i)
        drm.breaks.set(0x1000 + 2 * i, 0x05, "");
    KivCodeViewModel model;
    listing.connect(model);
    model.drmGate.connect(&drm);
    model.cursor.setMode(KivCodeCursor::ModeDisassembly);
    model.cursor.gotoAddress(codeAt(0x1000));
    model.visibleRows = 500;
    model.redraw = 1;
    RecordingCodeDc dc;
    model.paint(dc, 600);
    EXPECT_EQ(dc.of(RecordingCodeDc::Op::Ellipse).size(), 500u);
}

TEST(KivCodeViewPaint, CursorRowBackgroundRegionAndAges) {
    TableListing listing(0x1000, 40);
    KivState state("Paint.state");
    installTargetDependencies(state);
    KivCodeViewModel model;
    listing.connect(model);
    model.stateGate.connect(&state);
    model.cursor.setMode(KivCodeCursor::ModeDisassembly);
    model.cursor.gotoAddress(codeAt(0x1000));

    // A window without rows keeps its last age for the next tick.
    model.visibleRows = 0;
    model.redraw = 1;
    RecordingCodeDc dc;
    model.paint(dc, 600);
    EXPECT_EQ(model.lastAge, 0u);
    EXPECT_EQ(model.rowCount(), 0);

    model.visibleRows = 10;
    model.redraw = 1;
    model.paint(dc, 600);
    model.cursorRow = 2;
    dc.calls.clear();
    dc.regionTop = 2 * model.lineHeight;
    dc.regionBottom = 3 * model.lineHeight;
    model.paint(dc, 600);
    EXPECT_NE(model.lastAge, 0u);
    // Only the row of the region is drawn, on the cursor's colour, opcodes included.
    const auto texts = dc.of(RecordingCodeDc::Op::Text);
    ASSERT_FALSE(texts.empty());
    for (const auto& text : texts) {
        EXPECT_EQ(text.rect.top, 2 * model.lineHeight);
        EXPECT_EQ(text.background, KivCodeViewModel::cursorColour);
    }
    std::string shown;
    for (const auto& text : texts)
        shown += text.text;
    EXPECT_EQ(shown, model.lines[2].text);
}

TEST(KivCodeViewPaint, CoverageMarksFromTheCoverageServer) {
    TableListing listing(0x1000, 20);
    CoverageFake coverage;
    coverage.ranges = {{0x1000, 0x1003, 0}, {0x1004, 0x1005, 2}};
    KivCodeViewModel model;
    listing.connect(model);
    model.cursor.setMode(KivCodeCursor::ModeDisassembly);
    model.cursor.gotoAddress(codeAt(0x1000));
    model.visibleRows = 5;
    model.redraw = 1;
    RecordingCodeDc dc;
    // Painted first without a target: no coverage column.
    model.paint(dc, 600);
    EXPECT_EQ(model.coverageColumn, -1);
    EXPECT_EQ(model.prefixColumns, 5);
    // A target with a coverage server widens the margin by one column, once.
    model.coverageServer = [&] { return &coverage; };
    dc.calls.clear();
    model.paint(dc, 600);
    model.paint(dc, 600);
    EXPECT_EQ(model.coverageColumn, 1);
    EXPECT_EQ(model.prefixColumns, 6);
    const int left = (model.prefixColumns - 2) * model.charWidth + model.charWidth / 2 - 1;
    const auto cellsOf = [&](int row) {
        std::vector<std::uint32_t> colours;
        for (const auto& fill : dc.inRow(RecordingCodeDc::Op::Fill, row, model.lineHeight))
            if (fill.rect.left == left)
                colours.push_back(fill.colour);
        return colours;
    };
    dc.calls.clear();
    model.paint(dc, 600);
    EXPECT_EQ(cellsOf(0), (std::vector<std::uint32_t>{0x00FF00}));
    EXPECT_EQ(cellsOf(2), (std::vector<std::uint32_t>{0x00FF00, 0x0000FF})); // partly executed
    EXPECT_EQ(cellsOf(3), (std::vector<std::uint32_t>{0x0000FF}));
    EXPECT_NE(model.rows[0].flags & CodeViewRow::Executed, 0);
    EXPECT_EQ(model.rows[3].flags & CodeViewRow::Executed, 0);
    // Not enabled: no marks.
    coverage.state = 'A';
    dc.calls.clear();
    model.paint(dc, 600);
    EXPECT_TRUE(cellsOf(0).empty());
}

} // namespace
