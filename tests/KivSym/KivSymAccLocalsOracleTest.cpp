// The locals accessor against gdb on the cross-compiled program: for each local and parameter of a
// function, the place gdb's scope listing gives (frame offset or register, per PC range where it moves)
// is where the accessor binds it, over the unwinder base's own list of the locals visible at the PC.

#include "GlobalsFixture.h"
#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymAccLocals.h"
#include "OracleTool.h"

#include "Regex.h"

using namespace kivdb;

namespace {

struct Place {
    std::string name;
    std::uint32_t pc;
    bool frame;          // frame offset, else register
    std::int32_t number; // the offset or the register
};

std::int32_t registerNumber(const std::string& text) {
    return text == "sp" ? 13 : text == "lr" ? 14 : text == "pc" ? 15 : std::stoi(text.substr(1));
}

// Where gdb places the function's locals; a local held in one place everywhere is placed at entry.
std::vector<Place> gdbPlaces(const std::string& elf, const std::string& function, std::uint32_t entry) {
    static const Regex symbol(R"(^Symbol (\w+) is (.*))");
    static const Regex frame(R"(a variable at frame base reg \$\w+ offset (-?\d+)\+(-?\d+))");
    static const Regex reg(R"(^a variable in \$(\w+))");
    static const Regex range(R"(Range 0x([0-9a-f]+)-0x[0-9a-f]+: a variable in \$(\w+))");
    std::istringstream out(captureOutput({"gdb-multiarch", "-batch", "-ex", "info scope " + function, elf}));
    std::vector<Place> places;
    std::string text, current;
    RegexMatch m;
    while (std::getline(out, text)) {
        if (regexSearch(text, m, symbol)) {
            current = m[1];
            const std::string rest = m[2];
            if (regexSearch(rest, m, frame))
                places.push_back({current, entry, true, std::stoi(m[1]) + std::stoi(m[2])});
            else if (regexSearch(rest, m, reg))
                places.push_back({current, entry, false, registerNumber(m[1])});
        } else if (regexSearch(text, m, range)) {
            places.push_back(
                {current, std::uint32_t(std::stoul(m[1], nullptr, 16)), false, registerNumber(m[2])});
        }
    }
    return places;
}

std::uint32_t functionEntry(const std::string& elf, const std::string& function) {
    static const Regex line(R"(^([0-9a-f]+) T (\w+)$)");
    std::istringstream out(captureOutput({"nm", elf}));
    std::string text;
    RegexMatch m;
    while (std::getline(out, text))
        if (regexMatch(text, m, line) && m[2] == function)
            return std::uint32_t(std::stoul(m[1], nullptr, 16)) & ~1u; // the Thumb bit is no address
    return 0;
}

// The unwinder base stopped in one frame: its function, block and locals lookups are the real ones.
class OneFrame final : public KivStackFrame {
public:
    using KivStackFrame::KivStackFrame;
    ~OneFrame() { shutdown(); }
    bool getStackFrame(std::int32_t level, bool select) override {
        if (level != 0)
            return false;
        if (select) {
            localsBuilt = false;
            framePC = pc_;
            frameSP = 0x1000;
        }
        return true;
    }
    // A stop at another PC: the innermost frame's locals are built again.
    void stopAt(std::uint32_t pc) {
        pc_ = pc;
        markLocalsForRebuild();
        findFunction(current, pc);
        getStackFrame(0, true);
    }

private:
    std::uint32_t pc_ = 0;
};

class KivSymAccLocalsOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(KivSymAccLocalsOracle, LocalsAndParametersSitWhereGdbSaysAtEachPc) {
    const std::string elf = globalsFixtureElf("../" + std::string(GetParam()));
    TempFolder temp;
    if (!convertGlobalsFixture(elf, temp.path()))
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    const std::string name = std::string("KivSymAccLocalsOracle.") + GetParam();
    KivSymBase server(name + ".KivSym");
    ASSERT_EQ(server.open(temp.file(std::string(GetParam()) + ".kdb")), 0);
    OneFrame stack(name + ".stack");
    stack.symGate().connect(&server);
    KivSymAccLocals acc(name + ".acc", 11);
    acc.symbolGate().connect(&server);
    acc.stackGate().connect(&stack);

    std::size_t checked = 0;
    for (const std::string function : {"accumulate", "main"}) {
        const std::uint32_t entry = functionEntry(elf, function);
        ASSERT_NE(entry, 0u) << function;
        for (const Place& place : gdbPlaces(elf, function, entry)) {
            SCOPED_TRACE(function + " " + place.name + " at " + std::to_string(place.pc));
            stack.stopAt(place.pc);
            if (stack.readLocals() == nullptr)
                continue; // a function the optimiser folded away leaves ranges outside every block
            KivExprValue key;
            ASSERT_TRUE(acc.parseKey(&key, place.name.c_str()));
            if (place.frame) {
                EXPECT_EQ(key.localsAddress.type, CPU_ADDR_FRAME);
                EXPECT_EQ(key.localsAddress.space, CPU_SPACE_STACK);
                EXPECT_EQ(std::int32_t(key.localsAddress.value), place.number);
            } else {
                EXPECT_EQ(key.localsAddress.type, CPU_ADDR_REGISTER);
                EXPECT_EQ(key.localsAddress.space, CPU_SPACE_REG);
                EXPECT_EQ(std::int32_t(key.localsAddress.value), place.number);
            }
            EXPECT_EQ(acc.getSize(&key), 32u);
            ++checked;
        }
    }
    EXPECT_GE(checked, 3u);
    acc.symbolGate().disconnect();
    acc.stackGate().disconnect();
    stack.symGate().disconnect();
}

INSTANTIATE_TEST_SUITE_P(Variants, KivSymAccLocalsOracle,
                         ::testing::Values("le_O0", "le_O2", "be_O0", "be_O2"));

} // namespace
