// Moving through a code window and taking text out of it: the wheel and keys over a made-up listing, the
// code focus, the text search over a source file the cross compiler's program names, coverage stepping
// against a coverage server the test scripts, the selection's text and the tip's texts.

#include <gtest/gtest.h>

#include "CodeListingRig.h"
#include "CoverageServerStub.h"
#include "KivCode/KivCodeNavigation.h"
#include "KivSym/KivSymAccGlobals.h"

namespace {

class NavigationHost : public KivCodeViewModel::Host {
public:
    void invalidate(bool) override { ++invalidations; }
    void message(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + "|" + text);
    }
    bool confirm(const std::string&, const std::string&) override { return true; }
    void showFrame(bool) override {}
    void titleChanged() override {}
    int invalidations = 0;
    std::vector<std::string> messages;
};

// Executed ranges the test lays out; findRange searches up or down from start toward end.
class ScriptedCoverage : public CoverageServerStub {
public:
    std::int32_t findRange(std::int32_t kind, std::uint32_t* startOut, std::uint32_t* endOut) override {
        EXPECT_EQ(kind, -1);
        std::uint32_t& start = *startOut;
        std::uint32_t& end = *endOut;
        asked.emplace_back(start, end);
        const std::uint32_t low = std::min(start, end), high = std::max(start, end);
        const auto meets = [&](const std::pair<std::uint32_t, std::uint32_t>& range) {
            return range.first <= high && range.second >= low;
        };
        if (start <= end) {
            for (const auto& range : executed)
                if (meets(range)) {
                    start = range.first;
                    end = range.second;
                    return 0;
                }
        } else {
            for (auto range = executed.rbegin(); range != executed.rend(); ++range)
                if (meets(*range)) {
                    start = range->first;
                    end = range->second;
                    return 0;
                }
        }
        return -1;
    }
    std::int32_t getState() override { return state; }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> executed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    std::int32_t state = 'E';
};

// A disassembly of two-byte instructions without symbols, ten rows high.
class TableNavigation : public ::testing::Test {
protected:
    explicit TableNavigation(std::uint32_t start = 0x1000, std::uint32_t count = 40)
        : start_(start), memory("Nav.memory"), assembler("Nav.asm"), universe("Nav.universe") {
        memory.load(start, std::vector<std::uint8_t>(2 * count, 0x11));
        model.code.dataSrc.connect(&memory);
        model.code.asmServer.connect(&assembler);
        model.code.addrUniv.connect(&universe);
        model.addrUnivGate.connect(&universe);
        model.setDocumentName("Nav:Source.2");
        model.cursor.setMode(KivCodeCursor::ModeDisassembly);
        model.cursor.getRange(model.rangeMin, model.rangeMax);
        model.visibleRows = 10;
        model.cursor.gotoAddress(codeAt(start + 0x20));
        model.fillRows();
    }
    std::uint32_t top() {
        CpuAddress address;
        model.cursor.getAddress(address);
        return address.value;
    }
    // What a paint that refills does.
    void paintRows() {
        if (model.redraw != 0)
            model.fillRows();
        model.redraw = 0;
    }

    std::uint32_t start_;
    ImageDataSrc memory;
    TableAsm assembler;
    CpuAddressUniverse universe;
    NavigationHost host;
    KivCodeViewModel model{&host};
    KivCodeNavigation navigation{model, &host};
};

TEST_F(TableNavigation, WheelNotchesAndSmoothDeltasMoveWholeLines) {
    struct Case {
        int delta;
        int lines; // down positive
    };
    for (const Case c : {Case{-120, 1}, Case{-40, 1}, Case{-240, 2}, Case{-121, 2}, Case{120, -1},
                         Case{40, -1}, Case{240, -2}}) {
        const std::uint32_t before = top();
        navigation.wheel(c.delta, false);
        paintRows();
        EXPECT_EQ(std::int64_t(top()) - std::int64_t(before), 2 * c.lines) << c.delta;
        EXPECT_EQ(model.rows[0].linear, top()) << c.delta;
    }
    // With the middle button held the wheel pages.
    const std::uint32_t before = top();
    navigation.wheel(-120, true);
    EXPECT_EQ(top(), before + 2 * 9);
}

TEST_F(TableNavigation, OneLineUpShiftsTheRowsAndFillsOnlyTheTopRow) {
    const std::uint32_t before = top();
    const std::string second = model.lines[1].text;
    navigation.lineUp();
    // No refill: the rows moved down one, row 0 is the new line.
    EXPECT_EQ(model.redraw, 0);
    EXPECT_EQ(model.rows[0].linear, before - 2);
    EXPECT_EQ(model.rows[1].linear, before);
    EXPECT_EQ(model.lines[2].text, second);
    EXPECT_EQ(model.rowCount(), 10);
    // At the first line of the listing nothing moves.
    navigation.firstLine();
    paintRows();
    ASSERT_EQ(top(), start_);
    navigation.lineUp();
    EXPECT_EQ(model.redraw, 0);
    EXPECT_EQ(top(), start_);
}

TEST_F(TableNavigation, OneLineUpOverFreshlyReadCodeRefillsTheRows) {
    model.cursor.gotoAddress(codeAt(start_ + 0x21));
    model.fillRows();
    // The line above the window was decoded with it: the rows shift.
    navigation.lineUp();
    EXPECT_EQ(model.redraw, 0);
    ASSERT_EQ(top(), start_ + 0x1F);
    // The code above that, decoded only now, holds an instruction across the top line: no line above
    // leads back to it, and shifting the rows would show lines that do not follow each other.
    assembler.lengths[start_ + 0x1D] = 4;
    navigation.lineUp();
    EXPECT_EQ(model.redraw, 1);
    paintRows();
    EXPECT_EQ(model.rows[0].linear, top());
    const auto lengthAt = [&](std::uint32_t at) {
        const auto found = assembler.lengths.find(at);
        return found != assembler.lengths.end() ? std::uint32_t(found->second) : 2u;
    };
    for (int row = 1; row < model.rowCount(); ++row) {
        const std::uint32_t above = model.rows[std::size_t(row) - 1].linear;
        EXPECT_EQ(model.rows[std::size_t(row)].linear, above + lengthAt(above)) << row;
    }
}

TEST_F(TableNavigation, PageDownNearTheEndMovesLessAndLeavesTheRows) {
    navigation.lastLine();
    EXPECT_EQ(model.cursorRow, 9);
    paintRows();
    // Eight lines are left below the top: Page Down moves there without a refill.
    const std::uint32_t shownTop = model.rows[0].linear;
    model.cursor.gotoAddress(codeAt(start_ + 0x3E));
    navigation.pageDown();
    EXPECT_EQ(model.redraw, 0);
    EXPECT_EQ(top(), start_ + 0x4E);
    EXPECT_EQ(model.rows[0].linear, shownTop);
    // The next move that refills shows where the cursor is.
    navigation.pageUp();
    paintRows();
    EXPECT_EQ(model.rows[0].linear, start_ + 0x4E - 2 * 9);
}

TEST_F(TableNavigation, KeysMoveTheCursorRowAndScrollAtTheEdges) {
    model.cursorRow = 0;
    const std::uint32_t before = top();
    navigation.key(KivCodeNavigation::KeyUp, false);
    EXPECT_EQ(top(), before - 2);
    navigation.key(KivCodeNavigation::KeyEnd, false);
    EXPECT_EQ(model.cursorRow, 9);
    navigation.key(KivCodeNavigation::KeyDown, false);
    paintRows();
    EXPECT_EQ(top(), before);
    navigation.key(KivCodeNavigation::KeyHome, true);
    paintRows();
    EXPECT_EQ(top(), start_);
    EXPECT_EQ(model.cursorRow, 0);
    navigation.key(KivCodeNavigation::KeyDown, false);
    EXPECT_EQ(model.cursorRow, 1);
    EXPECT_EQ(top(), start_);
}

TEST_F(TableNavigation, CodeFocusMovesTheCursorRowOrShowsTheAddress) {
    EXPECT_EQ(navigation.focusPattern(), "Nav:*");
    model.setDocumentName("Lonely");
    EXPECT_EQ(navigation.focusPattern(), "*");
    EXPECT_EQ(navigation.focusAddressAt(4), model.rows[4].linear);

    const std::uint32_t shownTop = top();
    navigation.codeFocusHeard(1, shownTop + 6);
    EXPECT_EQ(model.cursorRow, 3);
    EXPECT_EQ(top(), shownTop);
    // Another kind is not the code focus.
    navigation.codeFocusHeard(2, start_ + 0x40);
    EXPECT_EQ(top(), shownTop);
    // Off the window: shown when the window follows the focus, or while its breakpoints dialog is open.
    model.codeFocus = false;
    navigation.codeFocusHeard(1, start_ + 0x40);
    EXPECT_EQ(top(), shownTop);
    navigation.breakpointsOwner = true;
    navigation.codeFocusHeard(1, start_ + 0x40);
    paintRows();
    EXPECT_EQ(model.rows[std::size_t(model.cursorRow)].linear, start_ + 0x40);
}

// The code focus carries addresses of the upper half of the space unchanged.
class HighNavigation : public TableNavigation {
protected:
    HighNavigation() : TableNavigation(0xFFFF0000, 0x100) {}
};

TEST_F(HighNavigation, TheFocusTakesAddressesAtFullWidth) {
    model.codeFocus = true;
    navigation.codeFocusHeard(1, 0xFFFF0100);
    paintRows();
    EXPECT_EQ(model.rows[std::size_t(model.cursorRow)].linear, 0xFFFF0100u);
}

TEST_F(TableNavigation, CoverageSteppingWalksRunsAndAsksTheServerBeyondTheWindow) {
    ScriptedCoverage coverage;
    model.coverageServer = [&] { return static_cast<IOrvCvrgServer*>(&coverage); };
    // Rows 0..3 executed, 4..6 not, 7..9 executed, as the last paint marked them.
    for (int row = 0; row < 10; ++row)
        if (row < 4 || row > 6)
            model.rows[std::size_t(row)].flags |= CodeViewRow::Executed;
    const auto matchNothing = [](const std::string&) { return false; };
    model.cursorRow = 0;
    navigation.findAgain(true, matchNothing);
    EXPECT_EQ(model.cursorRow, 3); // the end of the executed run
    navigation.findAgain(true, matchNothing);
    EXPECT_EQ(model.cursorRow, 4); // the first row of the next run
    navigation.findAgain(true, matchNothing);
    EXPECT_EQ(model.cursorRow, 6);
    navigation.findAgain(false, matchNothing);
    EXPECT_EQ(model.cursorRow, 4);
    EXPECT_EQ(navigation.findDown, 0);

    // The executed run reaches the window's bottom: the server's range gives the end.
    const std::uint32_t cursorAddress = model.rows[8].linear;
    coverage.executed = {{model.rows[7].linear, cursorAddress + 0x0F}};
    model.cursorRow = 8;
    navigation.findAgain(true, matchNothing);
    ASSERT_EQ(coverage.asked.size(), 1u);
    EXPECT_EQ(coverage.asked[0], std::make_pair(cursorAddress, cursorAddress));
    paintRows();
    EXPECT_EQ(model.rows[std::size_t(model.cursorRow)].linear, cursorAddress + 0x10);

    // A not executed row at the top going up: the next executed range below the last address passed.
    for (auto& row : model.rows)
        row.flags &= std::uint8_t(~CodeViewRow::Executed);
    coverage.executed = {{start_, start_ + 4}};
    coverage.asked.clear();
    model.cursorRow = 2;
    const std::uint32_t passed = model.rows[0].linear;
    navigation.findAgain(false, matchNothing);
    ASSERT_EQ(coverage.asked.size(), 1u);
    EXPECT_EQ(coverage.asked[0], std::make_pair(passed - 1, 0u));
    paintRows();
    EXPECT_EQ(model.rows[std::size_t(model.cursorRow)].linear, start_ + 4);

    // While the server collects, Find Next does nothing; disabled, it searches text (not in this mode).
    coverage.state = 'A';
    coverage.asked.clear();
    const int row = model.cursorRow;
    navigation.findAgain(true, matchNothing);
    EXPECT_EQ(model.cursorRow, row);
    EXPECT_FALSE(navigation.canFindAgain());
    coverage.state = 'E';
    EXPECT_TRUE(navigation.canFindAgain());
}

TEST_F(TableNavigation, SelectionTextsAndWords) {
    model.lines.assign(3, {});
    model.lines[0].text = "  mov r0, counter_1";
    model.lines[1].text = "second row";
    model.lines[2].text = "third";
    EXPECT_EQ(navigation.selectionText(2, 0, 5, 0), "mov");
    // Either order, several rows, the end row limited to the rows there are.
    EXPECT_EQ(navigation.selectionText(3, 9, 10, 0), "counter_1\nsecond row\nthi");
    EXPECT_EQ(navigation.selectionText(50, 0, 60, 0), "");
    EXPECT_EQ(navigation.selectionText(5, 0, 2, 0), "mov");
    const auto word = navigation.wordAt(0, 14);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word, std::make_pair(10, 19));
    EXPECT_FALSE(navigation.wordAt(0, 8));  // the comma
    EXPECT_FALSE(navigation.wordAt(0, 40)); // beyond the text
    EXPECT_FALSE(navigation.wordAt(7, 0));
}

TEST(KivCodeNavigationTip, ValueTextsGetTheNumberInTheOtherRadix) {
    struct Case {
        std::string value;
        std::optional<std::uint32_t> number;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"0x1F", 31, "=0x1F=31"},
        {"0XFFFFFFFF", 0xFFFFFFFF, "=0XFFFFFFFF=-1"},
        {"31", 31, "=31=0x1F"},
        {"'a'", 97, "='a'=0x61=97"},
        {"{...}", std::nullopt, "={...}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KivCodeNavigation::tipValue(c.value, c.number), c.shown) << c.value;
}

// Source mode over the compiled listing program.
class SourceNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(rig.symbols.opened, 0);
        model.code.symServer.connect(&rig.symbols.server);
        model.code.dataSrc.connect(&rig.memory);
        model.code.asmServer.connect(&rig.assembler);
        model.code.addrUniv.connect(&rig.universe);
        model.code.srcServer.connect(&rig.sources);
        model.addrUnivGate.connect(&rig.universe);
        model.evalGate.connect(&eval);
        model.visibleRows = 10;
        // As the window's first paint settles the mode.
        model.cursor.setMode(KivCodeCursor::ModeMixed);
        model.showAddress(codeAt(rig.addressOf("mix")), 0);
        model.commandSource();
        ASSERT_EQ(model.cursor.getMode(), KivCodeCursor::ModeSource);
        model.fillRows();
    }
    // The line number of the cursor row.
    int cursorLine() { return int(model.rows[std::size_t(model.cursorRow)].position) + 1; }
    void matchText(const std::string& wanted) {
        navigation.findText = wanted;
        matches = [wanted](const std::string& text) { return text.find(wanted) != std::string::npos; };
    }

    CodeListingRig rig{"Find.kivCode"};
    RigEvaluator evaluator{rig, "Find"};
    KivEval& eval = evaluator.eval;
    NavigationHost host;
    KivCodeViewModel model{&host};
    KivCodeNavigation navigation{model, &host};
    KivCodeNavigation::Matcher matches;
};

TEST_F(SourceNavigation, FindMatchesTheLineNumberAndWrapsOnce) {
    // "12" is the number of line 12 and text nowhere before it.
    matchText("  12: ");
    navigation.firstLine();
    model.fillRows();
    EXPECT_TRUE(navigation.searchText(matches));
    model.fillRows();
    EXPECT_EQ(cursorLine(), 12);
    EXPECT_EQ(model.cursorRow, 0);

    // Within the window the cursor row moves and the window stays.
    matchText("int i = 0; i < factor");
    navigation.firstLine();
    model.fillRows();
    EXPECT_TRUE(navigation.searchText(matches));
    EXPECT_EQ(model.rows[0].position, 0u);
    model.fillRows();
    EXPECT_EQ(cursorLine(), 10);

    // Upwards from line 1 the search wraps to the end of the file.
    matchText("checksum");
    navigation.findDown = 0;
    navigation.firstLine();
    model.fillRows();
    EXPECT_TRUE(navigation.searchText(matches));
    model.fillRows();
    EXPECT_EQ(cursorLine(), 83);

    // Nothing matches: every line is tested once, the window stays, and the box names the text.
    matchText("no such text");
    navigation.firstLine();
    model.fillRows();
    int tested = 0;
    navigation.searchText([&](const std::string&) {
        ++tested;
        return false;
    });
    EXPECT_EQ(std::uint32_t(tested), model.rangeMax);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], "Cannot find string|no such text");
    model.fillRows();
    EXPECT_EQ(model.rows[0].position, 0u);
}

TEST_F(SourceNavigation, TipsEvaluateTheWordOrTheSelection) {
    // The margin toggles breakpoints.
    EXPECT_EQ(navigation.tipText(2, 0, nullptr), toggleBreakpointTip);
    // A word of the source that names a function.
    int row = -1, column = -1;
    for (int r = 0; r < model.rowCount() && row < 0; ++r)
        if (const auto at = model.lines[std::size_t(r)].text.find("scale("); at != std::string::npos) {
            row = r;
            column = int(at) + 2;
        }
    ASSERT_GE(row, 0);
    const std::string tip = navigation.tipText(column + model.prefixColumns, row, nullptr);
    EXPECT_EQ(tip.rfind("scale=", 0), 0u) << tip;
    // Not a word: no tip. A selection that does not evaluate says so.
    EXPECT_EQ(navigation.tipText(model.prefixColumns + 300, row, nullptr), "");
    const std::string selection = "table +";
    EXPECT_EQ(navigation.tipText(model.prefixColumns, row, &selection), "Cannot evaluate table +");
    const std::string sum = "mix+1";
    const std::string shown = navigation.tipText(model.prefixColumns, row, &sum);
    EXPECT_EQ(shown.rfind("mix+1=", 0), 0u) << shown;
}

TEST_F(SourceNavigation, AddressTextsThatDoNotEvaluateAreReported) {
    EXPECT_FALSE(navigation.showAddressText("no_such_symbol", 3));
    ASSERT_EQ(host.messages.size(), 1u);
    // The reason in the text as well as in the caption, which a narrow box cuts.
    EXPECT_EQ(host.messages[0], "Unknown address!|Unknown address!\nno_such_symbol");
    EXPECT_TRUE(navigation.showAddressText("classify", 3));
    model.commandDisassembly();
    model.fillRows();
    EXPECT_EQ(model.rows[std::size_t(model.cursorRow)].linear, rig.addressOf("classify"));
}

} // namespace
