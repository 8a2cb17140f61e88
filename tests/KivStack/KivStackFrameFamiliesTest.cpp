// The frame-chain unwinders (80186, C3x) and the symbol-directed ones (CR32, CR16) on hand-made stacks,
// and the table that makes every family's unwinder by the class name the family table gives.

#include <gtest/gtest.h>

#include "KivManager/KivTargetFamily.h"
#include "KivStack/KivStackFrame186.h"
#include "KivStack/KivStackFrameC3x.h"
#include "KivStack/KivStackFrameCR16.h"
#include "KivStack/KivStackFrameCR32.h"
#include "KivStack/KivStackFrameMaker.h"
#include "ProgramLogCapture.h"
#include "StackFamilyRig.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace kivdb;

namespace {

// A name longer than a frame record holds.
const std::string longName = std::string(300, 'n');

constexpr std::uint32_t nearFn = OxfStackProgram::nearFn, farFn = OxfStackProgram::farFn;

// The selected frame's function has the long name in the database, and the frame record holds as much of
// it as fits.
void expectNameCut(auto& rig) {
    const char* stored = rig.symbols.getName(rig.unwinder.currentFrame().function[symb::name]);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored), longName);
    EXPECT_EQ(std::string(rig.unwinder.getName()), longName.substr(0, KivFrameRecord::nameSize - 1));
}

std::vector<WalkFrame> walkAll(auto& rig, int limit = 10) {
    std::vector<WalkFrame> frames;
    for (int level = 0; level < limit && rig.unwinder.getStackFrame(level, true); ++level)
        frames.push_back(rig.selected());
    return frames;
}

// ---- 80186 ----------------------------------------------------------------------------------------

// Code: inner (near) at 0x2100, middle (far) at 0x2200, outer (untyped, so far) at 0x3000, the long name
// at 0x3400. Stack segment 0x1000.
struct Rig186 : StackFamilyRig<KivStackFrame186> {
    static constexpr std::uint32_t ss = 0x1000;
    Rig186() : StackFamilyRig(1, 0x20000, "+2;SS:SP") {
        OxfStackProgram db;
        db.function(0x2100, "inner", nearFn);
        db.function(0x2200, "middle", farFn);
        db.untyped(0x3000, "outer");
        db.function(0x3400, longName, nearFn);
        EXPECT_TRUE(open(db));
    }
    // A frame at ss:bp: saved BP, return IP and, for a far return, CS.
    void frame(std::uint32_t bp, std::uint32_t savedBp, std::uint32_t ip,
               std::optional<std::uint32_t> cs = {}) {
        put(ss * 16 + bp, savedBp, 2);
        put(ss * 16 + bp + 2, ip, 2);
        if (cs)
            put(ss * 16 + bp + 4, *cs, 2);
    }
    void stopAt(std::uint32_t cs, std::uint32_t ip, std::uint32_t bp, bool module = false) {
        const KivStackFrame186::RegisterIds& ids =
            module ? KivStackFrame186::moduleIds : KivStackFrame186::emulatorIds;
        cpu.registers = {{ids.cs, cs}, {ids.ip, ip}, {ids.ss, ss}, {ids.bp, bp}};
        stopped();
    }
};

TEST(KivStackFrame186, WalksNearAndFarReturnsThroughTheSavedBpChain) {
    Rig186 rig;
    // inner (near) returns to 0x200:0x210 in middle; middle (far) to 0x300:0x10 in outer; outer's saved BP
    // of 0 ends the chain.
    rig.frame(0x100, 0x200, 0x0210);
    rig.frame(0x200, 0x300, 0x0010, 0x0300);
    rig.frame(0x300, 0, 0x0044, 0x0400);
    rig.stopAt(0x0200, 0x0110, 0x100);
    EXPECT_EQ(walkAll(rig),
              (std::vector<WalkFrame>{
                  {0x2110, 0x10100, "inner"}, {0x2210, 0x10200, "middle"}, {0x3010, 0x10300, "outer"}}));
    // The chain's end still selects where it stopped: outer's caller, with the frame base SS * 16 and no
    // function (the record is not outer's, whose frame the walk has left).
    EXPECT_EQ(rig.selected(), (WalkFrame{0x4044, 0x10000, "-"}));
    // An existence test leaves the selection alone.
    ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_TRUE(rig.unwinder.hasStackFrame(2));
    EXPECT_FALSE(rig.unwinder.hasStackFrame(3));
    EXPECT_EQ(rig.selected(), (WalkFrame{0x2210, 0x10200, "middle"}));
}

TEST(KivStackFrame186, BpZeroAtTheStopLeavesNoFrameButSelectsWhereTheCpuIs) {
    Rig186 rig;
    rig.stopAt(0x0200, 0x0120, 0);
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, true));
    EXPECT_EQ(rig.selected(), (WalkFrame{0x2120, 0x10000, "-"}));
    EXPECT_EQ(rig.unwinder.currentFrame().valid, 0u);
}

TEST(KivStackFrame186, EachTargetReadsTheRegistersByItsOwnNumbering) {
    const struct {
        bool module;
        std::uint32_t cs, ip, ss;
    } cases[] = {{false, 17, 48, 18}, {true, 12, 11, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module ? "module family" : "in-circuit emulator");
        Rig186 rig;
        rig.unwinder.setModuleNumbering(c.module);
        rig.frame(0x100, 0, 0);
        rig.stopAt(0x0200, 0x0110, 0x100, c.module);
        ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
        EXPECT_EQ(rig.selected(), (WalkFrame{0x2110, 0x10100, "inner"}));
        const std::vector<std::uint32_t>& reads = rig.cpu.registerReads;
        for (std::uint32_t id : {c.cs, c.ip, c.ss, 5u})
            EXPECT_NE(std::find(reads.begin(), reads.end(), id), reads.end()) << id;
    }
}

TEST(KivStackFrame186, ChainsThatLoopInMemoryEnd) {
    Rig186 rig;
    // A frame that names itself as its caller, and two frames that name each other.
    rig.frame(0x400, 0x400, 0x0110);
    rig.frame(0x500, 0x600, 0x0150);
    rig.frame(0x600, 0x500, 0x0110);
    for (std::uint32_t bp : {0x400u, 0x500u}) {
        SCOPED_TRACE(bp);
        rig.stopAt(0x0200, 0x0110, bp);
        rig.source.reads = 0;
        EXPECT_FALSE(rig.unwinder.getStackFrame(100000, true));
        EXPECT_LE(rig.source.reads, 3 * KivStackFrame::listedLevels);
    }
    // The pair is walked as deep as the listings go, and no deeper.
    EXPECT_TRUE(rig.unwinder.getStackFrame(KivStackFrame::listedLevels - 1, false));
    EXPECT_FALSE(rig.unwinder.getStackFrame(KivStackFrame::listedLevels, false));
}

TEST(KivStackFrame186, ALongFunctionNameIsCutToTheRecord) {
    Rig186 rig;
    rig.frame(0x100, 0, 0);
    rig.stopAt(0x0340, 0x0010, 0x100);
    ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
    expectNameCut(rig);
}

TEST(KivStackFrame186, StateAgeIsTheNewestOfMemoryAndCpu) {
    Rig186 rig;
    rig.cpu.stateAge = 3;
    rig.source.dataAge = 7;
    rig.source.attrAge = 5;
    EXPECT_EQ(rig.unwinder.getStateAge(), 7u);
    rig.cpu.stateAge = 9;
    EXPECT_EQ(rig.unwinder.getStateAge(), 9u);
}

// ---- C3x ------------------------------------------------------------------------------------------

// Word-addressed code: c_inner at 0x100, c_outer at 0x200, and a function in bank 3 of area 1, whose
// window starts at 0x8000 (the "low" area of the two-bank fixture).
struct RigC3x : StackFamilyRig<KivStackFrameC3x> {
    static constexpr std::uint32_t bankedFunction = 0x10308000;
    RigC3x() : StackFamilyRig(4, 0x1000, "+4;SP") {
        OxfStackProgram db;
        db.function(0x100, "c_inner", nearFn);
        db.function(0x200, "c_outer", nearFn);
        db.function(0x300, longName, nearFn);
        // Data after the code: no function reaches the bank window's offsets.
        db.data(0x1000, "table");
        db.function(bankedFunction, "banked", nearFn);
        EXPECT_TRUE(open(db));
    }
    void word(std::uint32_t address, std::uint32_t value) { put(address * 4, value, 4); }
    void stopAt(std::uint32_t pc, std::uint32_t fp) {
        cpu.pc = pc;
        cpu.sp = fp;
        stopped();
    }
};

TEST(KivStackFrameC3x, WalksTheFramePointerChainWithTheReturnAddressBelowIt) {
    RigC3x rig;
    rig.word(0x7FF, 0x210);
    rig.word(0x800, 0x900);
    rig.word(0x8FF, 0x140);
    rig.word(0x900, 0);
    rig.stopAt(0x110, 0x800);
    // c_outer's saved frame pointer of 0 ends the chain.
    EXPECT_EQ(walkAll(rig), (std::vector<WalkFrame>{{0x110, 0x800, "c_inner"}, {0x210, 0x900, "c_outer"}}));
    // A failed walk selects nothing: only the PC was cleared.
    EXPECT_EQ(rig.selected(), (WalkFrame{0, 0x900, "c_outer"}));
}

TEST(KivStackFrameC3x, AFramePointerBeyondTheWordSpaceEndsTheWalkBeforeAnyRead) {
    RigC3x rig;
    rig.stopAt(0x110, 0x1000000);
    rig.source.reads = 0;
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, true));
    EXPECT_EQ(rig.source.reads, 0);
}

TEST(KivStackFrameC3x, ABankedProgramCounterFindsItsFunctionThroughTheCpusBankBits) {
    RigC3x rig;
    rig.word(0x7FF, 0x210);
    rig.word(0x800, 0);
    rig.stopAt(0x8010, 0x800);
    // Without the typed program counter the window offset alone names no function.
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, true));
    rig.cpu.typedPc = CpuAddress{RigC3x::bankedFunction + 0x10, CPU_ADDR_BANKED, 0};
    ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
    EXPECT_EQ(rig.selected(), (WalkFrame{RigC3x::bankedFunction + 0x10, 0x800, "banked"}));
    // Only the banked kind brings its bits.
    rig.cpu.typedPc = CpuAddress{RigC3x::bankedFunction + 0x10, CPU_ADDR_LINEAR, 0};
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, false));
}

TEST(KivStackFrameC3x, ChainsThatLoopInMemoryEndAndLongNamesAreCut) {
    RigC3x rig;
    rig.word(0x9FF, 0x110);
    rig.word(0xA00, 0xA00);
    rig.word(0xAFF, 0x120);
    rig.word(0xB00, 0xC00);
    rig.word(0xBFF, 0x110);
    rig.word(0xC00, 0xB00);
    for (std::uint32_t fp : {0xA00u, 0xB00u}) {
        SCOPED_TRACE(fp);
        rig.stopAt(0x110, fp);
        EXPECT_FALSE(rig.unwinder.getStackFrame(100000, false));
    }
    rig.stopAt(0x310, 0xA00);
    ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
    expectNameCut(rig);
}

// ---- CR32 and CR16 --------------------------------------------------------------------------------

// Frame information: the frame size in the low half, the return address's place in the high half.
constexpr std::uint32_t inRegister(std::uint32_t number, std::uint32_t frameSize) {
    return (0x8000u | number) << 16 | frameSize;
}
constexpr std::uint32_t onStack(std::uint32_t offset, std::uint32_t frameSize) {
    return offset << 16 | frameSize;
}

template <class Unwinder> struct RigCR : StackFamilyRig<Unwinder> {
    static constexpr std::uint32_t sp0 = 0x8000;
    RigCR() : StackFamilyRig<Unwinder>(1, 0x10000, "+4;SP,ISP") {
        OxfStackProgram db;
        db.function(0x1000, "leaf", nearFn, onStack(4, 8));
        db.function(0x1100, "leaf14", nearFn, inRegister(14, 8));
        db.function(0x1200, "leaf5", nearFn, inRegister(5, 8));
        db.function(0x2000, "mid", nearFn, onStack(4, 0x10));
        db.function(0x2100, "midreg", nearFn, inRegister(14, 0x10));
        db.function(0x2400, "top", nearFn, 0);
        db.function(0x3000, "spin", nearFn, onStack(0, 0));
        db.function(0x3100, "wrap", nearFn, inRegister(14, 0x10));
        db.function(0x3200, longName, nearFn, 0);
        EXPECT_TRUE(this->open(db));
    }
    void stopAt(std::uint32_t pc, std::uint32_t sp = sp0) {
        this->cpu.registers[KivStackFrameCR32::pcRegister] = pc;
        this->cpu.registers[KivStackFrameCR32::spRegister] = sp;
        this->stopped();
    }
};
using RigCR32 = RigCR<KivStackFrameCR32>;

TEST(KivStackFrameCR32, WalksByEachFunctionsFrameSizeAndReturnAddressPlace) {
    RigCR32 rig;
    // leaf14 returns through register 14 (identifier 3) into mid; mid's return address is at its SP + 4,
    // into top, whose frame information is 0: the walk ends at top's level.
    rig.cpu.registers[3] = 0x2010;
    rig.put(0x8008 + 4, 0x2410, 4);
    rig.stopAt(0x1110);
    EXPECT_EQ(walkAll(rig),
              (std::vector<WalkFrame>{
                  {0x1110, 0x8000, "leaf14"}, {0x2010, 0x8008, "mid"}, {0x2410, 0x8018, "top"}}));
}

TEST(KivStackFrameCR32, ReturnAddressRegistersMapToTheCpuLayersIdentifiers) {
    const struct { std::uint32_t pc, id; } cases[] = {{0x1110, 3}, {0x1210, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        RigCR32 rig;
        rig.cpu.registers[c.id] = 0x2410;
        rig.stopAt(c.pc);
        ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
        EXPECT_EQ(rig.selected(), (WalkFrame{0x2410, 0x8008, "top"}));
    }
    EXPECT_EQ(KivStackFrameCR32::registerId(14), 3u);
    EXPECT_EQ(KivStackFrameCR32::registerId(5), 12u);
}

// Only the innermost function's return-address register still holds its return address: an outer
// function that keeps its return address in a register would get the innermost caller again.
TEST(KivStackFrameCR32, AnOuterFrameWhoseReturnAddressIsInARegisterEndsTheWalkAtItsLevel) {
    ProgramLogCapture log;
    RigCR32 rig;
    rig.cpu.registers[3] = 0x2110; // leaf14's return into midreg
    rig.stopAt(0x1110);
    ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_EQ(rig.selected(), (WalkFrame{0x2110, 0x8008, "midreg"}));
    EXPECT_FALSE(rig.unwinder.getStackFrame(2, true));
    EXPECT_TRUE(log.contains("return address of an outer frame is in a register")) << log.text();
}

TEST(KivStackFrameCR32, DeadEndsEndTheWalk) {
    RigCR32 rig;
    // A function without frame information: its own level is found, its caller is not.
    rig.stopAt(0x2410);
    EXPECT_TRUE(rig.unwinder.getStackFrame(0, false));
    EXPECT_FALSE(rig.unwinder.getStackFrame(1, false));
    // A frame size that brings the stack pointer to 0.
    rig.cpu.registers[3] = 0x2410;
    rig.stopAt(0x3110, 0xFFFFFFF0);
    EXPECT_TRUE(rig.unwinder.getStackFrame(0, false));
    EXPECT_FALSE(rig.unwinder.getStackFrame(1, false));
    // SP 0 at the stop: no frame at all.
    rig.stopAt(0x1010, 0);
    EXPECT_FALSE(rig.unwinder.getStackFrame(0, false));
    // A frame of size 0 that returns to itself.
    rig.put(0x8000, 0x3010, 4);
    rig.stopAt(0x3010);
    rig.source.reads = 0;
    EXPECT_FALSE(rig.unwinder.getStackFrame(100000, false));
    EXPECT_LE(rig.source.reads, 2);
}

TEST(KivStackFrameCR32, ALongFunctionNameIsCutToTheRecord) {
    RigCR32 rig;
    rig.stopAt(0x3210);
    ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
    expectNameCut(rig);
}

TEST(KivStackFrameCR16, ReturnAddressesAreSixteenBitWords) {
    RigCR<KivStackFrameCR16> rig;
    // leaf's return address at SP + 4, two bytes: 0x1234 words is the program counter 0x2468.
    rig.put(0x8004, 0xFFFF1234, 4);
    rig.stopAt(0x1010);
    ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_EQ(rig.selected(), (WalkFrame{0x2468, 0x8008, "top"}));
    // A return address in a register counts in words too.
    rig.cpu.registers[3] = 0x1008;
    rig.stopAt(0x1110);
    ASSERT_TRUE(rig.unwinder.getStackFrame(1, true));
    EXPECT_EQ(rig.selected(), (WalkFrame{0x2010, 0x8008, "mid"}));
    rig.stopAt(0x3210);
    ASSERT_TRUE(rig.unwinder.getStackFrame(0, true));
    expectNameCut(rig);
}

// ---- The family table ------------------------------------------------------------------------------

TEST(KivStackFrameMaker, EveryClassTheFamilyTableNamesIsMade) {
    // One CPU family text per row of the table.
    const char* families[] = {"2xlp", "C50",     "C5x",     "C54x", "C2x", "C28x", "C3x",   "CR32",
                              "CR16", "TOLK186", "Tricore", "C166", "ARM", "Z8",   "Cortex"};
    for (const char* text : families) {
        SCOPED_TRACE(text);
        const KivCpuFamily family = cpuFamilyOf(text);
        ASSERT_NE(family.unwinder, nullptr);
        KivStackFrameRequest request;
        request.name = std::string(text) + ".KivStack";
        request.stackSpec = family.stackPointer;
        request.variant = family.dspModel;
        request.moduleNumbering = family.segmented;
        std::unique_ptr<KivStackFrame> made = makeStackFrame(family.unwinder, request, {});
        ASSERT_NE(made, nullptr) << family.unwinder;
        EXPECT_EQ(made->name(), request.name);
        EXPECT_STREQ(made->getStackSpec(), family.stackPointer);
        if (auto* i186 = dynamic_cast<KivStackFrame186*>(made.get())) {
            EXPECT_TRUE(i186->moduleNumbering()) << "TOLK186 reads the module numbering";
        }
    }
    EXPECT_EQ(makeStackFrame("KivStackFrameNone", {}, {}), nullptr);
}

} // namespace
