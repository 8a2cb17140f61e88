// The walker over the points where instructions begin: line records, labels, the program counter and
// reference addresses, in address order, with the kinds of one address combined.

#include <gtest/gtest.h>

#include <vector>

#include "CodeFixtures.h"
#include "KivCode/KivCodeSymWalker.h"

namespace {

struct WalkerRig {
    WalkerRig() : symbols(std::string(KIV_TEST_DATA_DIR) + "/kivcode/points.oxf"), cpu("Walker.cpu") {
        walker.rebind(&symbols.server, &cpu, &referenceCount, references);
    }
    struct Point {
        std::uint32_t position, kind;
        bool operator==(const Point&) const = default;
    };
    std::vector<Point> forward() {
        std::vector<Point> points;
        walker.seek(0);
        for (walker.next(); walker.kind != 0; walker.next())
            points.push_back({walker.position, walker.kind});
        return points;
    }

    ConvertedSymbols symbols;
    PcCpu cpu;
    std::uint32_t referenceCount = 0;
    CpuAddress references[10] = {};
    KivCodeSymWalker walker;
};

using Point = WalkerRig::Point;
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

} // namespace
