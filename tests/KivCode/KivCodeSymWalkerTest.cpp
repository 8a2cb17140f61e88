// The walker over the points where instructions begin: line records, labels, the program counter and
// reference addresses, in address order, with the kinds of one address combined.

#include <gtest/gtest.h>

#include <vector>

#include "BankedCode.h"
#include "CodeFixtures.h"
#include "KivCode/KivCodeSymWalker.h"
#include "KivSym/KivSymBase.h"
#include "TempFolder.h"
#include "orvemu/BankManager.h"

namespace {

struct Point {
    std::uint32_t position, kind;
    bool operator==(const Point&) const = default;
};

// Every point from the lowest address up.
std::vector<Point> forwardPoints(KivCodeSymWalker& walker) {
    std::vector<Point> points;
    walker.seek(0);
    for (walker.next(); walker.kind != 0; walker.next())
        points.push_back({walker.position, walker.kind});
    return points;
}

struct WalkerRig {
    WalkerRig() : symbols(std::string(KIV_TEST_DATA_DIR) + "/kivcode/points.oxf"), cpu("Walker.cpu") {
        walker.rebind(&symbols.server, &cpu, &referenceCount, references);
    }
    std::vector<Point> forward() { return forwardPoints(walker); }

    ConvertedSymbols symbols;
    PcCpu cpu;
    std::uint32_t referenceCount = 0;
    CpuAddress references[10] = {};
    KivCodeSymWalker walker;
};

constexpr std::uint32_t Line = KivCodeSymWalker::Line, Label = KivCodeSymWalker::Label,
                        Pc = KivCodeSymWalker::Pc, Reference = KivCodeSymWalker::Reference;

TEST(KivCodeSymWalkerTest, PointsInAddressOrderFromEverySource) {
    WalkerRig rig;
    ASSERT_EQ(rig.symbols.opened, 0);
    // Symbols alone; the frame offset of a local is no code address.
    EXPECT_EQ(rig.forward(),
              (std::vector<Point>{{0x1000, Line | Label}, {0x1008, Line}, {0x1010, Label}, {0x1020, Line}}));

    rig.cpu.pc = 0x1008;
    rig.references[0] = {0x1234 << 16 | 0x0010, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE};
    rig.references[1] = {0x1004, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
    rig.referenceCount = 2;
    EXPECT_EQ(rig.forward(), (std::vector<Point>{{0x1000, Line | Label},
                                                 {0x1004, Reference},
                                                 {0x1008, Line | Pc},
                                                 {0x1010, Label},
                                                 {0x1020, Line},
                                                 {0x12350, Reference}}));
    // The program counter counts only while the CPU layer can tell it.
    rig.cpu.pc.reset();
    rig.referenceCount = 0;
    EXPECT_EQ(rig.forward().size(), 4u);
}

TEST(KivCodeSymWalkerTest, RecordsAndAddressOfAPoint) {
    WalkerRig rig;
    ASSERT_EQ(rig.symbols.opened, 0);
    rig.walker.seek(0x1004);
    EXPECT_EQ(rig.walker.position, 0x1000u);
    EXPECT_EQ(rig.walker.kind, Line | Label);
    EXPECT_EQ(rig.walker.labelRecord, rig.symbols.symbolNamed("start"));
    EXPECT_GE(rig.walker.lineRecord, 0);
    EXPECT_EQ(rig.walker.address.value, 0x1000u);

    // Of two labels at one address the last is taken.
    rig.walker.seek(0x1010);
    EXPECT_EQ(rig.walker.kind, Label);
    EXPECT_EQ(rig.walker.lineRecord, -1);
    EXPECT_EQ(rig.walker.labelRecord, rig.symbols.symbolNamed("twin_b"));

    // The program counter's and a reference's own addresses where no symbol stands.
    rig.cpu.pc = 0x1018;
    rig.references[0] = {0x1234 << 16 | 0x0010, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE};
    rig.referenceCount = 1;
    rig.walker.seek(0x1019);
    EXPECT_EQ(rig.walker.kind, Pc);
    EXPECT_EQ(rig.walker.address, (CpuAddress{0x1018, CPU_ADDR_LINEAR, CPU_SPACE_CODE}));
    rig.walker.seek(0x20000);
    EXPECT_EQ(rig.walker.kind, Reference);
    EXPECT_EQ(rig.walker.position, 0x12350u);
    EXPECT_EQ(rig.walker.address, rig.references[0]);
}

TEST(KivCodeSymWalkerTest, RunningOffEitherEnd) {
    WalkerRig rig;
    ASSERT_EQ(rig.symbols.opened, 0);
    rig.walker.seek(0x1020);
    rig.walker.next();
    EXPECT_EQ(rig.walker.position, 0xFFFFFFFFu);
    EXPECT_EQ(rig.walker.kind, 0u);
    rig.walker.next();
    EXPECT_EQ(rig.walker.position, 0xFFFFFFFFu);
    rig.walker.prev();
    EXPECT_EQ(rig.walker.position, 0x1020u) << "back from past the end finds the last point";

    rig.walker.seek(0x1000);
    rig.walker.prev();
    EXPECT_EQ(rig.walker.position, 0u);
    EXPECT_EQ(rig.walker.kind, 0u);
    EXPECT_EQ(rig.walker.address, KivCodeSymWalker::emptyAddress);
    rig.walker.next();
    EXPECT_EQ(rig.walker.position, 0x1000u);
    rig.walker.seek(0xFFF);
    EXPECT_EQ(rig.walker.kind, 0u);

    // Without symbols only the program counter and references are left.
    KivCodeSymWalker bare;
    std::uint32_t count = 0;
    bare.rebind(nullptr, &rig.cpu, &count, nullptr);
    bare.seek(0xFFFFFFFF);
    EXPECT_EQ(bare.kind, 0u);
    rig.cpu.pc = 0x40;
    bare.seek(0xFFFFFFFF);
    EXPECT_EQ(bare.kind, Pc);
    EXPECT_EQ(bare.position, 0x40u);
}

// Of the symbols at one address a function or variable names the point rather than a bare label,
// whichever of them the label cursor stands on; of labels alone, the last. The walker reaches each
// address by a seek, from below and from above.
TEST(KivCodeSymWalkerTest, AFunctionOrVariableNamesAPointBeforeABareLabel) {
    ConvertedSymbols symbols(std::string(KIV_TEST_DATA_DIR) + "/kivcode/labels.oxf");
    ASSERT_EQ(symbols.opened, 0);
    PcCpu cpu("Labels.cpu");
    std::uint32_t referenceCount = 0;
    KivCodeSymWalker walker;
    walker.rebind(&symbols.server, &cpu, &referenceCount, nullptr);
    const struct {
        std::uint32_t address;
        const char* chosen;
    } points[] = {{0x2000, "func"}, {0x2010, "only_c"}, {0x2020, "counter"}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.chosen);
        const std::int32_t chosen = symbols.symbolNamed(point.chosen);
        ASSERT_GE(chosen, 0);
        walker.seek(point.address);
        EXPECT_EQ(walker.position, point.address);
        EXPECT_EQ(walker.labelRecord, chosen) << "by a seek";
        walker.seek(point.address - 1);
        walker.next();
        EXPECT_EQ(walker.position, point.address);
        EXPECT_EQ(walker.labelRecord, chosen) << "from below";
        walker.seek(point.address + 1);
        walker.next();
        walker.prev();
        EXPECT_EQ(walker.position, point.address);
        EXPECT_EQ(walker.labelRecord, chosen) << "from above";
        EXPECT_EQ(walker.address.value, point.address);
    }
}

// The two bank windows, each with code in banks 1 and 2, and unbanked code below, between and inside
// them.
struct BankedWalkerRig {
    BankedWalkerRig() {
        SymDbBuilder db(twoWindowsNames({"f_low1", "f_low2", "f_high2"}));
        addTwoWindows(db);
        const auto banked = bankedAt;
        const std::uint32_t lines[] = {0x0100,
                                       0x0300,
                                       banked(0, 1, 0x8010),
                                       banked(0, 1, 0x8020),
                                       banked(0, 2, 0x8018),
                                       banked(0, 2, 0x8030),
                                       banked(0, 2, 0xBFF0),
                                       0xC100,
                                       banked(1, 1, 0xE000),
                                       banked(1, 2, 0xE004)};
        for (const std::uint32_t line : lines)
            db.add(kivdb::LINE, {line, 1, 0, 0, line, 0});
        // Labels of both banks at one offset, one of them with a line record of its own bank.
        db.add(kivdb::SYMB, {banked(0, 1, 0x8010), db.name("f_low1"), 0, kivdb::SC_STATIC, 0, ~0u, ~0u, ~0u,
                             0, banked(0, 1, 0x8010), 0});
        db.add(kivdb::SYMB, {banked(0, 2, 0x8010), db.name("f_low2"), 0, kivdb::SC_STATIC, 0, ~0u, ~0u, ~0u,
                             0, banked(0, 2, 0x8010), 0});
        db.add(kivdb::SYMB, {banked(1, 2, 0xE008), db.name("f_high2"), 0, kivdb::SC_STATIC, 0, ~0u, ~0u, ~0u,
                             0, banked(1, 2, 0xE008), 0});
        low1 = db.name("f_low1");
        low2 = db.name("f_low2");
        EXPECT_TRUE(db.write(folder.file("banked.sdb")));
        EXPECT_EQ(symbols.open(folder.file("banked.sdb")), 0);
        std::string error;
        EXPECT_TRUE(banks.loadBankDef(&symbols, &error)) << error;
        EXPECT_EQ(banks.getAreaCount(), 2u);
        banks.setEmulator(&emulator);
        walker.setBankManager(&banks);
    }
    // The name of the walker's label.
    std::uint32_t labelName() {
        std::uint32_t name = 0;
        symbols.getTable(kivdb::SYMB)->get(walker.labelRecord, kivdb::symb::name, &name);
        return name;
    }
    void select(std::uint32_t bank) {
        emulator.bank = bank;
        banks.afterStop(nullptr);
        walker.rebind(&symbols, nullptr, &referenceCount, nullptr);
    }
    std::vector<Point> forward() { return forwardPoints(walker); }
    std::vector<Point> backward() {
        std::vector<Point> points;
        for (walker.seek(0xFFFFFFFF); walker.kind != 0; walker.prev())
            points.insert(points.begin(), {walker.position, walker.kind});
        return points;
    }

    TempFolder folder;
    std::uint32_t low1 = 0, low2 = 0;
    KivSymBase symbols{"BankedWalker"};
    BankEmulator emulator;
    BankManager banks;
    std::uint32_t referenceCount = 0;
    KivCodeSymWalker walker;
};

TEST(KivCodeSymWalkerTest, OfTwoBanksOnlyTheSelectedOnesRecordsAreVisited) {
    BankedWalkerRig rig;
    const struct {
        std::uint32_t bank;
        std::vector<Point> points;
    } cases[] = {
        {1,
         {{0x100, Line},
          {0x300, Line},
          {0x8010, Line | Label},
          {0x8020, Line},
          {0xC100, Line},
          {0xE000, Line}}},
        {2,
         {{0x100, Line},
          {0x300, Line},
          {0x8010, Label},
          {0x8018, Line},
          {0x8030, Line},
          {0xBFF0, Line},
          {0xC100, Line},
          {0xE004, Line},
          {0xE008, Label}}},
        // Unknown banks (a running target): the windows show nothing.
        {0, {{0x100, Line}, {0x300, Line}, {0xC100, Line}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bank);
        rig.select(c.bank);
        EXPECT_EQ(rig.forward(), c.points);
        EXPECT_EQ(rig.backward(), c.points);
    }

    // A seek inside a window finds the selected bank's point below it, or the one below the window.
    rig.select(2);
    rig.walker.seek(0x8025);
    EXPECT_EQ(rig.walker.position, 0x8018u);
    rig.walker.seek(0x8010);
    EXPECT_EQ(rig.walker.kind, Label);
    EXPECT_EQ(rig.labelName(), rig.low2) << "the label of bank 2";
    rig.walker.seek(0xE002);
    EXPECT_EQ(rig.walker.position, 0xC100u);
    rig.select(1);
    rig.walker.seek(0x8012);
    EXPECT_EQ(rig.walker.position, 0x8010u);
    EXPECT_EQ(rig.labelName(), rig.low1) << "the label of bank 1";
    EXPECT_GE(rig.walker.lineRecord, 0);
    rig.walker.seek(0xBFFF);
    EXPECT_EQ(rig.walker.position, 0x8020u);
    rig.walker.next();
    EXPECT_EQ(rig.walker.position, 0xC100u);
}

} // namespace
