// The watch model against gdb on the cross-compiled program of globals: values, members and elements
// that expansion inserts, the range of a long array, writes that keep every bit of the value read.

#include "FakeStackFrame.h"
#include "GdbValues.h"
#include "GlobalsFixture.h"
#include "KivSym/KivSymAccLocals.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "WatchRig.h"

#include "Regex.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

const std::string fixtureElf = std::string(KIV_WATCH_FIXTURES) + "/le_O0.elf";

class KivWatchModelOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!convertGlobalsFixture(fixtureElf, temp.path()))
            KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
        loadInitialisedData(fixtureElf, rig.memory);
        ASSERT_TRUE(rig.open(temp.file("le_O0.kdb")));
    }
    std::uint32_t word(const std::string& expression) {
        const std::vector<std::string> printed = gdb(fixtureElf, {expression}, "print/x");
        return printed.empty() ? 0 : std::uint32_t(std::stoul(printed.front(), nullptr, 16));
    }

    TempFolder temp;
    WatchRig rig;
    KivWatchModel& model = rig.model;
};

TEST_F(KivWatchModelOracle, ValuesMembersAndElementsShowWhatGdbPrints) {
    const std::vector<std::string> tops = {"counter", "ratio", "precise", "big[199]", "nodes[1].bits.delta"};
    for (const std::string& text : tops)
        model.insertExpression(model.size(), text, -1, 0);
    // A structure reached through "*p" lists its members after "p->"; a nested structure expands in turn.
    model.insertExpression(model.size(), "*head", -1, 0);
    model.expandEntry(model.size() - 1);
    const int in = rig.row("head->in");
    ASSERT_GE(in, 0);
    model.expandEntry(in);
    const int at = rig.row("head->in.at");
    ASSERT_GE(at, 0);
    model.expandEntry(at);
    model.expandEntry(rig.row("head->bits"));
    EXPECT_EQ(model.columnText(rig.row("head->in.at.y"), 0), "            head->in.at.y");
    EXPECT_EQ(model.getDepth(rig.row("head->in.at.y")), 3);

    std::vector<std::string> expressions;
    for (int i = 0; i < model.size(); ++i)
        if (!KivWatchModel::hasChildren(model.entry(i).item.resultKind))
            expressions.push_back(model.entry(i).item.expression);
    for (const char* member :
         {"head->id", "head->in.scale", "head->bits.mode", "head->weight", "head->in.at.y"})
        EXPECT_NE(std::find(expressions.begin(), expressions.end(), member), expressions.end()) << member;
    const std::vector<std::string> printed = gdb(fixtureElf, expressions),
                                   hexPrinted = gdb(fixtureElf, expressions, "print/x");
    ASSERT_EQ(printed.size(), expressions.size());
    ASSERT_EQ(hexPrinted.size(), expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        SCOPED_TRACE(expressions[i]);
        expectSameValue(model.columnText(rig.row(expressions[i]), 1), printed[i], hexPrinted[i]);
    }
    // The pointer member shows gdb's address; its type is the accessor's own, compared by kind.
    const int next = rig.row("head->next");
    ASSERT_GE(next, 0);
    EXPECT_EQ(std::stoul(model.columnText(next, 1), nullptr, 16), word("head->next"));
    EXPECT_EQ(model.entry(next).item.resultKind, std::uint32_t(EXPR_RESULT_POINTER));
    EXPECT_EQ(model.image(next), 4);
}

TEST_F(KivWatchModelOracle, ALongArrayExpandsTheRangeAskedFor) {
    model.insertExpression(0, "big", -1, 0);
    ASSERT_EQ(model.entry(0).item.getChildCount(), 200u);
    rig.host.range = std::make_pair(10, 300);
    model.expandEntry(0);
    ASSERT_EQ(rig.host.proposed.size(), 1u);
    EXPECT_EQ(rig.host.proposed[0], std::make_pair(0, 50));
    // 10 to 199: the last index cut to the array's, with the wait dialog for so many.
    ASSERT_EQ(model.size(), 1 + 190);
    EXPECT_EQ(model.entry(1).item.expression, "big[10]");
    EXPECT_EQ(model.entry(190).item.expression, "big[199]");
    EXPECT_EQ(model.entry(190).parent, 0);
    EXPECT_EQ(model.entry(0).expanded, 1);
    EXPECT_EQ(model.image(0), 1);
    EXPECT_EQ(rig.host.waitsOpened, 1);
    EXPECT_EQ(rig.host.waitsClosed, 1);
    EXPECT_EQ(rig.host.waitTexts.front(), "Inserting item 10...");
    const std::vector<std::string> elements = {"big[10]", "big[49]", "big[150]", "big[199]", "big[11]"};
    const std::vector<std::string> printed = gdb(fixtureElf, elements),
                                   hexPrinted = gdb(fixtureElf, elements, "print/x");
    ASSERT_EQ(printed.size(), elements.size());
    ASSERT_EQ(hexPrinted.size(), elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i)
        expectSameValue(model.columnText(rig.row(elements[i]), 1), printed[i], hexPrinted[i]);

    // Collapsing removes the whole subtree.
    model.toggleEntry(0);
    EXPECT_EQ(model.size(), 1);
    EXPECT_EQ(model.entry(0).expanded, 0);
}

// Cancel of either dialog keeps what was inserted and marks the entry expanded; an illegal range says so.
TEST_F(KivWatchModelOracle, CancelledOrIllegalRangesEndTheExpansion) {
    struct Case {
        std::optional<std::pair<std::int32_t, std::int32_t>> range;
        int cancelAfterPolls;
        int children;
        const char* message;
    };
    const Case cases[] = {
        {std::nullopt, -1, 0, nullptr},
        {std::make_pair(20, 10), -1, 0, "Error!|Illegal element range!"},
        {std::make_pair(-1, 10), -1, 0, "Error!|Illegal element range!"},
        {std::make_pair(0, 199), 7, 7, nullptr},
        {std::make_pair(5, 24), -1, 20, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        WatchRig fresh;
        loadInitialisedData(fixtureElf, fresh.memory);
        ASSERT_TRUE(fresh.open(temp.file("le_O0.kdb")));
        fresh.host.range = c.range;
        fresh.host.cancelAfterPolls = c.cancelAfterPolls;
        fresh.model.insertExpression(0, "big", -1, 0);
        fresh.model.expandEntry(0);
        EXPECT_EQ(fresh.model.size(), 1 + c.children);
        EXPECT_EQ(fresh.model.entry(0).expanded, 1);
        EXPECT_EQ(fresh.host.messages,
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(fresh.host.waitsOpened, fresh.host.waitsClosed);
    }
}

// Write and Inc/Dec compute from the value read: the float's bits stay what gdb prints although its text
// shows fewer digits.
TEST_F(KivWatchModelOracle, WritesKeepEveryBitOfTheValueRead) {
    const std::uint32_t ratioBits = word("*(unsigned int *)&ratio");
    model.insertExpression(0, "ratio", -1, 0);
    EXPECT_EQ(model.columnText(0, 1), "1"); // the shown text has lost the last bit
    const auto bitsAt = [&](const char* symbol, std::size_t count) {
        CpuAddress address{};
        EXPECT_EQ(rig.eval.evaluateAddr(symbol, address), 0);
        std::uint64_t bits = 0;
        std::memcpy(&bits, rig.memory.memory.data() + address.value, count);
        return bits;
    };

    model.select(0);
    model.write();
    EXPECT_EQ(rig.host.beeps, 0);
    EXPECT_EQ(bitsAt("&ratio", 4), ratioBits);

    // Each step from the float read: +1 rounds to the float nearest the sum, -1 from there likewise.
    std::uint32_t bits = ratioBits;
    for (const int delta : {1, -1, -1}) {
        float value = 0;
        std::memcpy(&value, &bits, 4);
        value = float(double(value) + delta);
        std::memcpy(&bits, &value, 4);
        model.step(delta);
        EXPECT_EQ(bitsAt("&ratio", 4), bits) << delta;
    }
    EXPECT_EQ(rig.host.beeps, 0);
}

// The frame of a function as the unwinder lists it: its entry and the locals of every block covering it.
FakeStackFrame::Frame frameOf(KivSymBase& server, const std::string& function) {
    static const Regex line(R"(^([0-9a-f]+) T (\w+)$)");
    std::istringstream out(captureOutput({"nm", fixtureElf}));
    FakeStackFrame::Frame frame{0, 0x1000, {}};
    RegexMatch m;
    for (std::string text; std::getline(out, text);)
        if (regexMatch(text, m, line) && m[2] == function)
            frame.pc = (std::uint32_t(std::stoul(m[1], nullptr, 16)) & ~1u) + 4; // past the first push
    std::uint32_t row[kivdb::symb::COLUMNS], block[kivdb::bloc::COLUMNS];
    for (int i = 0; server.getTable(kivdb::SYMB)->get(i, row) >= 0; ++i)
        if (row[kivdb::symb::block] != KIVDB_NONE &&
            server.getTable(kivdb::BLOC)->get(int(row[kivdb::symb::block]), block) >= 0 &&
            block[kivdb::bloc::blkbegin] <= frame.pc && frame.pc <= block[kivdb::bloc::blkend]) {
            FakeStackFrame::Record record;
            std::copy(row, row + kivdb::symb::COLUMNS, record.begin());
            frame.locals.push_back(record);
        }
    return frame;
}

// The names gdb lists in the function's scope.
std::set<std::string> gdbScope(const std::string& function) {
    static const Regex symbol(R"(^Symbol (\w+) is )");
    std::istringstream out(
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "info scope " + function, fixtureElf}));
    std::set<std::string> names;
    RegexMatch m;
    for (std::string text; std::getline(out, text);)
        if (regexSearch(text, m, symbol))
            names.insert(m[1]);
    return names;
}

// The locals window over the locals accessor and an unwinder standing in for the target's: a stop in
// another function rebuilds the list with that function's parameters and locals.
TEST_F(KivWatchModelOracle, ALocalsWindowListsTheFramesLocalsAndRebuildsOnAnotherFrame) {
    FakeStackFrame stack(rig.name("stack"));
    KivSymAccLocals locals(rig.name("locals"), 11);
    locals.symbolGate().connect(&rig.server);
    locals.stackGate().connect(&stack);
    model.insertExpression(0, "counter", -1, 0); // saved from before: it stands until the first refresh
    model.symAccGate.connect(&locals);
    const auto names = [&] {
        std::set<std::string> shown;
        for (int i = 0; i < model.size(); ++i)
            shown.insert(model.entry(i).item.expression);
        return shown;
    };
    for (const std::string function : {"helper", "main", "helper"}) {
        SCOPED_TRACE(function);
        stack.frames = {frameOf(rig.server, function)};
        stack.rebuild();
        ++stack.frameAge;
        ++rig.memory.source().dataAge; // the evaluator's age, which the target's joined accessor moves
        model.refresh();
        EXPECT_EQ(names(), gdbScope(function));
        EXPECT_FALSE(names().empty());
    }
    model.symAccGate.disconnect();
    locals.stackGate().disconnect();
    locals.symbolGate().disconnect();
}

} // namespace

namespace {

// The demo program's structure in the Info column, against gdb's whatis: one declared through a typedef
// shows the typedef's name in the debugger's form for structures ("struct Channel {...}" where gdb says
// Channel), also as an array's element and behind a pointer.
TEST(KivWatchDemoOracle, AStructureWithoutANameOfItsOwnShowsItsTypedefName) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    TempFolder temp;
    if (!convertGlobalsFixture(elf, temp.path()))
        KIV_TOOL_MISSING() << "the demo program or the converter is missing";
    WatchRig rig;
    ASSERT_TRUE(rig.open(temp.file("demo.kdb")));
    const std::string out =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "whatis channels[1]", elf});
    ASSERT_TRUE(out.starts_with("type = ")) << out;
    const std::string name = out.substr(7, out.find('\n') - 7);
    EXPECT_EQ(name, "Channel");
    for (const char* expression : {"channels[1]", "*&channels[0]"}) {
        SCOPED_TRACE(expression);
        rig.model.insertExpression(rig.model.size(), expression, -1, 0);
        EXPECT_EQ(rig.model.columnText(rig.model.size() - 1, 3), "struct " + name + " {...}");
    }
}

} // namespace
