// The call-stack window's rows without the window: texts of each frame, the end of the list, the bound
// on levels and looping chains, the refresh check, the focus request of a double-click and the widths
// of the columns.

#include <gtest/gtest.h>

#include "../KivSym/FakeStackFrame.h"
#include "../KivSym/SymDbBuilder.h"
#include "KivStack/KivCallStackRows.h"
#include "KivSym/KivSymBase.h"
#include "RecordingGuiRequests.h"
#include "TempFolder.h"

#include <algorithm>
#include <array>

using namespace kivdb;

namespace {

constexpr std::uint32_t NO_ROW = 0xFFFFFFFFu;

// Formats every address as a segment and offset, as the 80186 family's universe does.
class SegmentedUniverse : public CpuAddressUniverse {
public:
    SegmentedUniverse() : CpuAddressUniverse("Rows.addrUniv") {}
    ~SegmentedUniverse() { shutdown(); }
    bool formatAddress(std::string& text, std::uint32_t value, const CpuAddress&) override {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%04X:0x%04X", value >> 4, value & 0xF);
        text = buffer;
        return true;
    }
};

struct RowsRig {
    RowsRig() {
        SymDbBuilder db({"main", "helper", "/src/main.c"});
        db.add(MODU, {db.name("/src/main.c"), 2, 0, 1});
        db.add(SORC, {db.name("/src/main.c"), 0, 5});
        db.add(TYPE, {T_FUNCTION, db.name("main"), 0, 0, T_INT, NO_ROW, 0});
        db.add(BLOC, {0x1000, 0x10FF, NO_ROW, 0, NO_ROW, 0});
        db.add(BLOC, {0x2000, 0x20FF, NO_ROW, 0, NO_ROW, 0});
        db.add(SYMB, {0x1000, db.name("main"), 100, 0, 0, 0, NO_ROW, NO_ROW, 0, 0x1000, 0});
        db.add(SYMB, {0x2000, db.name("helper"), 100, 0, 0, 0, NO_ROW, NO_ROW, 0, 0x2000, 0});
        //             address number source module cpuValue cpuTypeSpace
        db.add(LINE, {0x1000, 7, 0, 0, 0x1000, 0});
        db.add(LINE, {0x1018, 8, 0, 0, 0x1018, 0});
        db.add(LINE, {0x1020, 9, 0, 0, 0x1020, 0});
        const std::string file = temp.file("rows.kdb");
        opened = db.write(file) && symbols.open(file) == 0;
        stack.symGate().connect(&symbols);
        rows.stackGate.connect(&stack);
    }
    ~RowsRig() {
        rows.stackGate.disconnect();
        rows.addrUnivGate.disconnect();
        stack.symGate().disconnect();
    }
    std::vector<std::string> column(int which) const {
        std::vector<std::string> texts;
        for (const KivCallStackRow& row : rows.rows())
            texts.push_back(which == 0 ? row.location : which == 1 ? row.source : row.address);
        return texts;
    }

    TempFolder temp;
    KivSymBase symbols{"Rows.KivSym"};
    FakeStackFrame stack{"Rows.KivStack"};
    KivCallStackRows rows;
    bool opened = false;
};

TEST(KivCallStackRows, EachFrameShowsItsFunctionSourceAndAddress) {
    RowsRig rig;
    ASSERT_TRUE(rig.opened);
    rig.stack.frames = {
        {0x101A, 0x100, {}}, {0x2000, 0x108, {}}, {0x0800, 0x110, {}}, {0, 0x118, {}}, {0x1000, 0x120, {}}};
    rig.rows.updateList();
    // A frame at PC 0 without a function ends the list.
    EXPECT_EQ(rig.column(0), (std::vector<std::string>{"main+0x1A", "helper", "0x800"}));
    EXPECT_EQ(rig.column(1)[0], "{\"/src/main.c\"}@8");
    EXPECT_EQ(rig.column(1)[2], "");
    EXPECT_EQ(rig.column(2), (std::vector<std::string>{"0x101A", "0x2000", "0x800"}));
    // The innermost frame is the selected one afterwards.
    EXPECT_EQ(rig.stack.getFramePC(), 0x101Au);

    SegmentedUniverse universe;
    rig.rows.addrUnivGate.connect(&universe);
    rig.rows.updateList();
    EXPECT_EQ(rig.column(2), (std::vector<std::string>{"0x0101:0x000A", "0x0200:0x0000", "0x800"}));

    rig.rows.stackGate.disconnect();
    rig.rows.updateList();
    EXPECT_TRUE(rig.rows.rows().empty());
}

TEST(KivCallStackRows, ListsAtMost256LevelsAndStopsWhereAFrameRepeatsItsCaller) {
    RowsRig rig;
    ASSERT_TRUE(rig.opened);
    for (std::uint32_t level = 0; level < 300; ++level)
        rig.stack.frames.push_back({0x1000 + (level % 200), 0x100 + 8 * level, {}});
    rig.rows.updateList();
    EXPECT_EQ(rig.rows.rows().size(), std::size_t(KivStackFrame::listedLevels));
    // A chain that loops: the third frame repeats the second's PC and stack value.
    rig.stack.frames = {{0x1004, 0x100, {}}, {0x1008, 0x108, {}}, {0x1008, 0x108, {}}, {0x100C, 0x110, {}}};
    rig.rows.updateList();
    EXPECT_EQ(rig.column(0), (std::vector<std::string>{"main+0x4", "main+0x8"}));
}

TEST(KivCallStackRows, RefillsOnlyWhenTheStateOrFrameAgeMoved) {
    RowsRig rig;
    ASSERT_TRUE(rig.opened);
    rig.stack.frames = {{0x1000, 0x100, {}}};
    rig.stack.frameAge = 5;
    rig.stack.stateAge = 3;
    EXPECT_TRUE(rig.rows.refreshCheck());
    EXPECT_EQ(rig.rows.lastAge(), 5u);
    rig.stack.frames = {{0x2000, 0x100, {}}};
    EXPECT_FALSE(rig.rows.refreshCheck());
    EXPECT_EQ(rig.column(0), (std::vector<std::string>{"main"}));
    rig.stack.stateAge = 6;
    EXPECT_TRUE(rig.rows.refreshCheck());
    EXPECT_EQ(rig.column(0), (std::vector<std::string>{"helper"}));
    rig.stack.frameAge = 7;
    EXPECT_TRUE(rig.rows.refreshCheck());
    EXPECT_EQ(rig.rows.lastAge(), 7u);
}

TEST(KivCallStackRows, ADoubleClickSendsTheCodeFocusToTheTargetsWindows) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> address;
    } addresses[] = {{"0x1234:0x0010", 0x12350}, {"0x8000", 0x8000}, {"main", std::nullopt}};
    for (const auto& c : addresses)
        EXPECT_EQ(KivCallStackRows::addressOf(c.text), c.address) << c.text;
    EXPECT_EQ(KivCallStackRows::focusPattern("T1:Callstack"), "T1:*");
    EXPECT_EQ(KivCallStackRows::focusPattern("Callstack"), "*");
    EXPECT_EQ(KivCallStackRows::focusPattern(":Callstack"), "*");

    RecordingGuiRequests gui;
    RowsRig rig;
    ASSERT_TRUE(rig.opened);
    SegmentedUniverse universe;
    rig.rows.addrUnivGate.connect(&universe);
    rig.stack.frames = {{0x12350, 0x100, {}}, {0x2000, 0x108, {}}};
    rig.rows.updateList();
    EXPECT_TRUE(rig.rows.showLocation(1, "T1:Callstack"));
    EXPECT_TRUE(rig.rows.showLocation(0, "Callstack"));
    EXPECT_FALSE(rig.rows.showLocation(2, "Callstack"));
    using Request = RecordingGuiRequests::Request;
    EXPECT_EQ(gui.take(), (std::vector<Request>{{16, "T1:*", 1, 0x2000}, {16, "*", 1, 0x12350}}));
}

// The columns share the list's width two, six less a digit, and two tenths; a location or an address
// wider than its share takes what it lacks from the source column, the address first, while the source
// column keeps half of its share; the columns never together exceed the list's width.
TEST(KivCallStackRows, ColumnsShareTheListsWidthAndShowTheAddressAndLocationWhole) {
    using Widths = std::array<int, 3>;
    const struct {
        int width;
        Widths needed;
        Widths widths;
    } cases[] = {
        {400, {60, 300, 70}, {80, 232, 80}},   // everything but the source fits its share
        {349, {62, 271, 82}, {68, 182, 82}},   // the address takes 14 pixels from the source
        {349, {90, 271, 82}, {90, 160, 82}},   // and the location 22 more
        {349, {200, 271, 150}, {84, 98, 150}}, // the source keeps half of its share
        {9, {50, 50, 50}, {0, 0, 0}},          // a list narrower than ten pixels has no shares
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const Widths widths = KivCallStackRows::columnWidths(c.width, 8, c.needed);
        EXPECT_EQ(widths, c.widths);
        EXPECT_LE(widths[0] + widths[1] + widths[2], std::max(c.width, 0));
    }
}

TEST(KivCallStackRows, ASourcePositionGivesUpTheStartOfItsPathNeverItsLine) {
    // One unit a character, as in a fixed-pitch font.
    const auto measure = [](const std::string& text) { return int(text.size()); };
    const std::string whole = R"({"/home/user/data/demo/demo.c"}@27)";
    const struct {
        int width;
        const char* shown;
    } cases[] = {
        {100, R"({"/home/user/data/demo/demo.c"}@27)"}, // it fits
        {34, R"({"/home/user/data/demo/demo.c"}@27)"},  // just
        {33, R"({".../user/data/demo/demo.c"}@27)"},    // the first folder goes
        {27, R"({".../data/demo/demo.c"}@27)"},
        {26, R"({".../demo/demo.c"}@27)"}, // whole folders only
        {17, R"({".../demo.c"}@27)"},      // down to the file name
        {16, R"({"...emo.c"}@27)"},        // then the file name's start
        {10, R"({"..."}@27)"},
        {6, "...@27"}, // narrower than that: the line all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string shown = KivCallStackRows::shortenSource(whole, c.width, measure);
        EXPECT_EQ(shown, c.shown);
        if (c.width >= 10) {
            EXPECT_LE(measure(shown), c.width);
        }
    }
    // Folders of either separator; a text that is no source position stays as it is.
    EXPECT_EQ(KivCallStackRows::shortenSource("{\"C:\\src\\main.c\"}@3", 18, measure), "{\"...\\main.c\"}@3");
    EXPECT_EQ(KivCallStackRows::shortenSource("no position at all", 5, measure), "no position at all");
}

} // namespace
