// The unwinding engine over hand-built ".debug_frame" records and a scripted snapshot: rule tables,
// offset scaling by compiler, the walk from level to level, Cortex-M exception frames, the code analyses
// that stand in for missing or wrong frame information, and records that must be refused.

#include "CallStackTestSupport.h"
#include "KivStack/dwarf/OrvCallStack.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Engine = DwarfFrameEngine;

constexpr std::uint32_t stackTop = 0x20000F00;

class DwarfFrameEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(emu.script, nullptr) << (emu.broker ? emu.broker->LastError() : "no broker");
        ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
    }
    // The usual GNU Thumb layout: CIE with code alignment 2, data alignment -4, return column 14.
    std::uint32_t gnuCie() { return section.cie(2, -4, 14, {0x0C, 13, 0}); }
    // A function at `start` that pushes {r4, lr} at its first instruction and then drops the stack by
    // `extra` bytes at its second.
    void pushingFunction(std::uint32_t cie, std::uint32_t start, std::uint8_t extra) {
        if (extra == 0)
            section.fde(cie, start, 0x40, {0x41, 0x0E, 8, 0x84, 2, 0x8E, 1});
        else
            section.fde(cie, start, 0x40,
                        {0x41, 0x0E, 8, 0x84, 2, 0x8E, 1, 0x41, 0x0E, std::uint8_t(8 + extra)});
    }
    void use(bool gnu = true) {
        stack.engine().setSection(section.bytes().data(), static_cast<std::uint32_t>(section.bytes().size()),
                                  false);
        stack.engine().setCompilerFlags(false, gnu);
    }
    std::string dumpAll() {
        stack.engine().setOutput(&out);
        stack.engine().dump(0, 0xFFFFFFFF);
        return out.take();
    }

    ScriptedEmu emu;
    OrvCallStack stack;
    FrameSection section;
    TextTerminal out;
};

TEST_F(DwarfFrameEngineTest, WalksSavedLinkRegistersFromFrameToFrame) {
    const std::uint32_t cie = gnuCie();
    pushingFunction(cie, 0x1000, 0);
    pushingFunction(cie, 0x2000, 8);
    use();
    const std::uint32_t sp = stackTop;
    emu.registers(sp, 0xDEAD, 0x1010);
    emu.word(sp, 0x44);            // r4 of the caller
    emu.word(sp + 4, 0x2021);      // return into the caller, Thumb
    emu.word(sp + 8 + 12, 0x3001); // the caller's own return, under its 16-byte frame

    EXPECT_EQ(stack.getFramePC(0), 0x1010u);
    EXPECT_EQ(stack.getFrameCFA(0), sp + 8);
    EXPECT_EQ(stack.getFramePC(1), 0x2021u);
    EXPECT_EQ(stack.getReturnAddress(0), 0x2021u);
    EXPECT_EQ(stack.getFrameCFA(1), sp + 8 + 16);
    std::uint32_t r4 = 0;
    ASSERT_TRUE(stack.unwind(1, 4, &r4));
    EXPECT_EQ(r4, 0x44u);
    // Registers 0 to 3 are not preserved across calls and have no value in a caller.
    EXPECT_FALSE(stack.unwind(1, 2, &r4));
    EXPECT_EQ(stack.getFramePC(2), 0x3001u);
    // No FDE covers 0x3001 above the innermost level.
    EXPECT_EQ(stack.getFramePC(3), 0u);
    EXPECT_EQ(stack.getFrameCFA(-1), 0u);

    const Engine::Frame* frame = stack.engine().frame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->current.entries[14].type, Engine::savedAtOffset);
    EXPECT_EQ(frame->current.entries[14].value, -4);
    EXPECT_EQ(frame->current.entries[4].value, -8);
    // Frames are kept until invalidated: a second question is served from the caches.
    const auto hits = stack.engine().statistics().regCacheHit;
    EXPECT_EQ(stack.getFramePC(1), 0x2021u);
    EXPECT_GT(stack.engine().statistics().regCacheHit, hits);
}

TEST_F(DwarfFrameEngineTest, OffsetScalingFollowsTheCompilerFlags) {
    struct Case {
        const char* options;
        std::int8_t dataAlignment;
        std::int32_t cfaOffset;   // after def_cfa_offset 8
        std::int32_t savedOffset; // after offset r14, 1
    } const cases[] = {
        {"", -4, 32, -4}, {"COMPILER=GNU", -4, 8, -4}, {"COMPILER=IAR", -4, 8, -4},
        {"", 4, 32, -4},  {"COMPILER=GNU", 4, 32, -1}, {"COMPILER=IAR", 4, 8, -4},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        FrameSection bytes;
        const std::uint32_t cie = bytes.cie(2, c.dataAlignment, 14, {0x0C, 13, 0});
        const std::uint32_t fde = bytes.fde(cie, 0x1000, 0x20, {0x41, 0x0E, 8, 0x8E, 1});
        const std::string file = folder.file("frames.bin");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.bytes().data()),
                   static_cast<std::streamsize>(bytes.bytes().size()));
        ASSERT_EQ(stack.loadSymbols(file.c_str(), 0, (std::string(c.options) + " bin").c_str()), nullptr);
        Engine::Frame frame;
        ASSERT_TRUE(stack.engine().processFde(fde, 0x1010, frame, false)) << c.options;
        EXPECT_EQ(frame.current.cfa.value, c.cfaOffset) << c.options << " " << int(c.dataAlignment);
        EXPECT_EQ(frame.current.entries[14].value, c.savedOffset) << c.options << " " << int(c.dataAlignment);
    }
}

TEST_F(DwarfFrameEngineTest, RememberedStatesNestTenDeepAndAnEmptyRestoreChangesNothing) {
    const std::uint32_t cie = gnuCie();
    const std::uint32_t restoreFirst = section.fde(cie, 0x1000, 0x10, {0x0B, 0x0E, 8, 0x0B});
    const std::uint32_t tenDeep = section.fde(
        cie, 0x2000, 0x10, {0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0E, 8, 0x0B});
    const std::uint32_t elevenDeep =
        section.fde(cie, 0x3000, 0x10, {0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A});
    use();
    Engine::Frame frame;
    ASSERT_TRUE(stack.engine().processFde(restoreFirst, 0x1000, frame, false));
    EXPECT_EQ(frame.current.cfa.value, 8);
    ASSERT_TRUE(stack.engine().processFde(tenDeep, 0x2000, frame, false));
    EXPECT_EQ(frame.current.cfa.value, 0);
    EXPECT_FALSE(stack.engine().processFde(elevenDeep, 0x3000, frame, false));
}

TEST_F(DwarfFrameEngineTest, TheCfaOfLevelZeroUnwindsFrameZero) {
    pushingFunction(gnuCie(), 0x1000, 0);
    use();
    emu.registers(stackTop, 0, 0x1004);
    EXPECT_EQ(stack.getFramePC(0), 0x1004u);
    EXPECT_EQ(stack.engine().frame(0), nullptr);
    EXPECT_EQ(stack.getFrameCFA(0), stackTop + 8);
    ASSERT_NE(stack.engine().frame(0), nullptr);
    EXPECT_EQ(stack.engine().frame(0)->pc, 0x1004u);
}

TEST_F(DwarfFrameEngineTest, AReturnToTheSameProgramCounterEndsTheWalkUnlessTheStackUnwound) {
    const std::uint32_t cie = gnuCie();
    section.fde(cie, 0x1000, 0x10, {}); // a leaf that keeps its return address in the link register
    pushingFunction(cie, 0x2000, 0);
    use();
    emu.registers(stackTop, 0x1004, 0x1004);
    EXPECT_EQ(stack.getFramePC(1), 0u);
    emu.registers(stackTop, 0x2001, 0x1004);
    stack.OnEvent(0, nullptr);
    EXPECT_EQ(stack.getFramePC(1), 0x2001u);
    // A recursion returns to where it stands, each time one frame further up the stack.
    emu.registers(stackTop, 0, 0x2005);
    for (int level = 0; level < 3; ++level)
        emu.word(stackTop + 8 * level + 4, 0x2005);
    stack.OnEvent(0, nullptr);
    EXPECT_EQ(stack.getFramePC(3), 0x2005u);
    EXPECT_EQ(stack.getFrameCFA(2), stackTop + 24);
    EXPECT_EQ(stack.getFramePC(4), 0u);
}

TEST_F(DwarfFrameEngineTest, CortexMExceptionReturnsReadTheStackedFrame) {
    const std::uint32_t cie = gnuCie();
    pushingFunction(cie, 0x1000, 0);
    section.fde(cie, 0x3000, 0x20, {}); // the handler, a leaf
    use();
    const std::uint32_t sp = stackTop;
    const std::uint32_t stacked[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xAC, 0x1111, 0x1010, 0x01000000};
    for (int i = 0; i < 8; ++i)
        emu.word(sp + 4 * i, stacked[i]);
    emu.word(sp + 32 + 4, 0x2041); // the interrupted function's own return address

    // Without the Cortex-M flag the exception-return value is an ordinary address.
    emu.registers(sp, 0xFFFFFFF9, 0x3004);
    EXPECT_EQ(stack.getFramePC(1), 0xFFFFFFF9u);

    emu.script->SetParam("Processor", "cortex-m3");
    stack.engine().load(emu.emu, nullptr, nullptr);
    use();
    EXPECT_TRUE(stack.engine().cortexM());
    EXPECT_EQ(stack.getFramePC(1), 0x1010u);
    EXPECT_EQ(stack.getFrameCFA(0), sp);
    EXPECT_EQ(stack.getFrameCFA(1), sp + 32 + 8);
    EXPECT_EQ(stack.getFramePC(2), 0x2041u);
    std::uint32_t value = 0;
    ASSERT_TRUE(stack.unwind(1, 12, &value));
    EXPECT_EQ(value, 0xACu);
    ASSERT_TRUE(stack.unwind(1, 0, &value));
    EXPECT_EQ(value, 0xA0u);

    // Stacked with a word of padding to keep the stack eight-byte aligned: the interrupted function's
    // frame lies a word further up.
    emu.word(sp + 28, 0x01000200);
    emu.word(sp + 32 + 4 + 4, 0x2045);
    stack.OnEvent(0, nullptr);
    EXPECT_EQ(stack.getFramePC(1), 0x1010u);
    EXPECT_EQ(stack.getFrameCFA(1), sp + 36 + 8);
    EXPECT_EQ(stack.getFramePC(2), 0x2045u);
    emu.word(sp + 28, stacked[7]);

    // Return values with bit 4 clear stacked the floating-point state too: 26 words, 0x68 bytes, with
    // and without the padding word; the interrupted function's frame lies above all of it.
    struct Extended {
        std::uint32_t excReturn;
        std::uint32_t status;
        std::uint32_t above; // where the interrupted function's frame starts
    } const extended[] = {
        {0xFFFFFFE9, 0x01000000, sp + 0x68},
        {0xFFFFFFE1, 0x01000000, sp + 0x68},
        {0xFFFFFFE9, 0x01000200, sp + 0x6C},
        {0xFFFFFFF9, 0x01000000, sp + 0x20},
    };
    for (const Extended& c : extended) {
        emu.word(sp + 28, c.status);
        for (std::uint32_t at = sp + 32; at < sp + 0x80; at += 4)
            emu.word(at, 0xF0F0F0F0); // floating-point registers: no return address among them
        emu.word(c.above + 4, 0x2049);
        emu.registers(sp, c.excReturn, 0x3004);
        stack.OnEvent(0, nullptr);
        EXPECT_EQ(stack.getFramePC(1), 0x1010u) << std::hex << c.excReturn;
        EXPECT_EQ(stack.getFrameCFA(1), c.above + 8) << std::hex << c.excReturn << " " << c.status;
        EXPECT_EQ(stack.getFramePC(2), 0x2049u) << std::hex << c.excReturn << " " << c.status;
    }
    emu.word(sp + 28, stacked[7]);

    // A return to thread mode on the process stack: the interrupted code's frame is there, out of the
    // target's reach, while the main stack holds a frame that would pass for one. The walk ends at the
    // handler and says why.
    stack.engine().setOutput(&out);
    for (std::uint32_t excReturn : {0xFFFFFFFDu, 0xFFFFFFEDu}) {
        emu.registers(sp, excReturn, 0x3004);
        stack.OnEvent(0, nullptr);
        EXPECT_EQ(stack.getFramePC(0), 0x3004u) << std::hex << excReturn;
        EXPECT_EQ(stack.getFrameCFA(0), sp) << std::hex << excReturn;
        EXPECT_EQ(stack.getFramePC(1), 0u) << std::hex << excReturn;
        EXPECT_EQ(stack.engine().walkEnd(),
                  "The interrupted code's frame lies on the process stack, which the target cannot read");
        const std::string trace = out.take();
        const std::string line =
            "\nThe interrupted code's frame lies on the process stack, which the target cannot read\n";
        EXPECT_NE(("\n" + trace).find(line), std::string::npos) << trace;
    }
    stack.engine().setOutput(nullptr);
    // Not an exception return at all.
    emu.registers(sp, 0xFFFFFFFE, 0x3004);
    stack.OnEvent(0, nullptr);
    EXPECT_EQ(stack.getFramePC(1), 0u);
    EXPECT_EQ(stack.engine().walkEnd(), "");
    // The stacked frame must be word-aligned.
    emu.registers(sp + 2, 0xFFFFFFF9, 0x3004);
    stack.OnEvent(0, nullptr);
    EXPECT_EQ(stack.getFramePC(1), 0u);
}

TEST_F(DwarfFrameEngineTest, ValueOffsetIsReportedAndLeavesTheRules) {
    const std::uint32_t fde = section.fde(gnuCie(), 0x1000, 0x10, {0x0E, 8, 0x14, 14, 1, 0x8E, 1});
    use();
    const std::string dump = dumpAll();
    EXPECT_NE(dump.find("Unhandled opcode 20\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("FDE at offset=0x10 (16)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("return_address_register=0xE (14)"), std::string::npos) << dump;
    EXPECT_EQ(stack.engine().output(), nullptr);
    Engine::Frame frame;
    ASSERT_TRUE(stack.engine().processFde(fde, 0x1000, frame, false));
    EXPECT_EQ(frame.current.cfa.value, 8);
    EXPECT_EQ(frame.current.entries[14].type, Engine::savedAtOffset);
    EXPECT_EQ(frame.current.entries[14].value, -4);
}

TEST_F(DwarfFrameEngineTest, PrimaryOpcodesReachRegistersBeyondTheDirectOnes) {
    // offset r48, 2 and restore r48: the short forms carry register numbers up to 63.
    const std::uint32_t fde = section.fde(gnuCie(), 0x1000, 0x10, {0xB0, 2, 0x0E, 8, 0xF0, 0xBF, 1});
    use();
    Engine::Frame frame;
    ASSERT_TRUE(stack.engine().processFde(fde, 0x1000, frame, false));
    EXPECT_EQ(frame.current.used, 18);
    EXPECT_EQ(frame.current.entries[16].reg, 48);
    EXPECT_EQ(frame.current.entries[16].type, Engine::undefinedRule);
    EXPECT_EQ(frame.current.entries[17].reg, 63);
    EXPECT_EQ(frame.current.entries[17].value, -4);
}

TEST_F(DwarfFrameEngineTest, ExpressionBlocksAreSteppedOverByTheirLength) {
    // Inside the blocks lie bytes that, run as opcodes, would set the CFA offset to 0x40.
    const std::uint32_t fde =
        section.fde(gnuCie(), 0x1000, 0x10,
                    {0x10, 14, 2, 0x0E, 0x40, 0x0F, 2, 0x0E, 0x40, 0x16, 4, 2, 0x0E, 0x40, 0x0E, 8});
    use();
    Engine::Frame frame;
    ASSERT_TRUE(stack.engine().processFde(fde, 0x1000, frame, false));
    EXPECT_EQ(frame.current.cfa.value, 8);
}

TEST_F(DwarfFrameEngineTest, DamagedRecordsAreRefusedNotMisread) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> fdeInstructions;
    } const cases[] = {
        {"register number from 2^31", {0x05, 0x80, 0x80, 0x80, 0x80, 0x08, 1}},
        {"seventeen extra registers",
         {0x07, 16, 0x07, 17, 0x07, 18, 0x07, 19, 0x07, 20, 0x07, 21, 0x07, 22, 0x07, 23, 0x07, 24,
          0x07, 25, 0x07, 26, 0x07, 27, 0x07, 28, 0x07, 29, 0x07, 30, 0x07, 31, 0x07, 32}},
        {"LEB128 running past the record", {0x00, 0x00, 0x0E, 0x80}},
        {"expression block longer than the record", {0x0F, 0x7F}},
        {"CFA register from 2^31", {0x0D, 0x80, 0x80, 0x80, 0x80, 0x08}},
        {"signed offset whose sign reaches the top of nine bytes",
         {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40}},
    };
    for (const Case& c : cases) {
        FrameSection bytes;
        const std::uint32_t cie = bytes.cie(2, -4, 14, {0x0C, 13, 0});
        bytes.fde(cie, 0x1000, 0x10, {});
        // The instructions go in unpadded at the end, so that what runs past them runs past the record.
        std::vector<std::uint8_t>& raw = bytes.bytes();
        const auto fde = static_cast<std::uint32_t>(raw.size());
        const std::uint32_t length = 12 + static_cast<std::uint32_t>(c.fdeInstructions.size());
        for (const std::uint32_t word : {length, cie, 0x2000u, 0x10u})
            for (int i = 0; i < 4; ++i)
                raw.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        raw.insert(raw.end(), c.fdeInstructions.begin(), c.fdeInstructions.end());
        stack.engine().setSection(raw.data(), static_cast<std::uint32_t>(raw.size()), false);
        std::uint32_t found = 0;
        ASSERT_TRUE(stack.engine().findFde(0x2004, found)) << c.what;
        EXPECT_EQ(found, fde);
        Engine::Frame frame;
        EXPECT_FALSE(stack.engine().processFde(found, 0x2004, frame, false)) << c.what;
        emu.registers(stackTop, 0x1234, 0x2004);
        stack.OnEvent(0, nullptr);
        EXPECT_EQ(stack.getFramePC(1), 0u) << c.what;
    }
}

TEST_F(DwarfFrameEngineTest, RecordsThatDoNotFitTheSectionEndTheSearch) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } const cases[] = {
        {"64-bit record", {0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"length past the end", {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x10, 0, 0, 0}},
        {"length below the id", {0x02, 0, 0, 0, 0, 0, 0, 0}},
        {"header cut short", {0x10, 0, 0}},
    };
    for (const Case& c : cases) {
        stack.engine().setSection(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), false);
        std::uint32_t found = 0;
        EXPECT_FALSE(stack.engine().findFde(0x1004, found)) << c.what;
    }
    // An FDE whose CIE pointer leads outside the section.
    FrameSection bytes;
    const std::uint32_t fde = bytes.fde(0x400, 0x1000, 0x10, {});
    stack.engine().setSection(bytes.bytes().data(), static_cast<std::uint32_t>(bytes.bytes().size()), false);
    Engine::Frame frame;
    EXPECT_FALSE(stack.engine().processFde(fde, 0x1004, frame, false));
}

TEST_F(DwarfFrameEngineTest, CieVersionsOtherThanOneAndThreeAreRefused) {
    for (const std::uint8_t version : {1, 3, 4, 2}) {
        FrameSection bytes;
        const std::uint32_t cie = bytes.cie(2, -4, 14, {0x0C, 13, 0}, version);
        const std::uint32_t fde = bytes.fde(cie, 0x1000, 0x10, {0x0E, 8});
        stack.engine().setSection(bytes.bytes().data(), static_cast<std::uint32_t>(bytes.bytes().size()),
                                  false);
        Engine::Frame frame;
        const bool read = stack.engine().processFde(fde, 0x1004, frame, false);
        EXPECT_EQ(read, version == 1 || version == 3) << int(version);
        if (!read) {
            EXPECT_EQ(stack.engine().lastRefusal(), "Unsupported CIE version " + std::to_string(version));
        }
    }
}

TEST_F(DwarfFrameEngineTest, BigEndianSectionsAreReadInTheirByteOrder) {
    FrameSection bytes(true);
    const std::uint32_t cie = bytes.cie(2, -4, 14, {0x0C, 13, 0});
    const std::uint32_t fde = bytes.fde(cie, 0x1000, 0x10, {0x03, 0x00, 0x02, 0x0E, 12});
    stack.engine().setSection(bytes.bytes().data(), static_cast<std::uint32_t>(bytes.bytes().size()), true);
    std::uint32_t found = 1;
    ASSERT_TRUE(stack.engine().findFde(0x100C, found));
    EXPECT_EQ(found, fde);
    Engine::Frame frame;
    ASSERT_TRUE(stack.engine().processFde(fde, 0x1003, frame, false));
    EXPECT_EQ(frame.current.cfa.value, 0); // advance_loc2 by 2 x 2 lies beyond 0x1003
    ASSERT_TRUE(stack.engine().processFde(fde, 0x1004, frame, false));
    EXPECT_EQ(frame.current.cfa.value, 48);
}

TEST_F(DwarfFrameEngineTest, AnInnermostFunctionWithoutFrameInformationIsReadFromItsPushes) {
    FunctionTable functions;
    functions.functions[0x4000] = {"nofde", 0x40};
    ASSERT_TRUE(stack.AttachInterface("iorvsym", &functions));
    use();
    emu.script->SetParam("Processor", "Cortex-M4");
    stack.engine().load(emu.emu, nullptr, nullptr);
    use();
    // push {r4, r7, lr}; sub sp, #8; mov r7, sp; ...; bx lr
    emu.halfwords(0x4000, {0xB590, 0xB082, 0x466F, 0xBF00, 0x4770});
    emu.word(stackTop + 8, 0x2045);
    struct Case {
        std::uint32_t pc;
        std::uint32_t cfa;
        std::uint32_t returnAddress;
    } const cases[] = {
        {0x4000, stackTop, 0x1235},      // nothing pushed yet
        {0x4002, stackTop + 12, 0x2045}, // after the push
        {0x4006, stackTop + 12, 0x2045}, // the scan stops one instruction after the push
        {0x4008, stackTop, 0x1235},      // on the return through the link register
    };
    for (const Case& c : cases) {
        emu.registers(stackTop, 0x1235, c.pc);
        stack.OnEvent(0, nullptr);
        EXPECT_EQ(stack.getFrameCFA(0), c.cfa) << std::hex << c.pc;
        EXPECT_EQ(stack.getFramePC(1), c.returnAddress) << std::hex << c.pc;
    }
    // Outside every known function the live stack pointer and link register are the whole answer.
    emu.registers(stackTop, 0x1235, 0x9000);
    stack.OnEvent(0, nullptr);
    EXPECT_EQ(stack.getFrameCFA(0), stackTop);
    EXPECT_EQ(stack.getFramePC(1), 0x1235u);
}

TEST_F(DwarfFrameEngineTest, GnuReturnSequencesOverrideTheFrameInformation) {
    // ARM code: push {r4, lr}; mov r0, r0; pop {r4, lr}; bx lr. The frame information describes the body
    // only, so between the pop and the return it still says the link register lies on the stack.
    section.fde(section.cie(4, -4, 14, {0x0C, 13, 0}), 0x5000, 0x10, {0x41, 0x0E, 8, 0x84, 2, 0x8E, 1});
    use();
    const std::uint32_t code[] = {0xE92D4010, 0xE1A00000, 0xE8BD4010, 0xE12FFF1E};
    for (int i = 0; i < 4; ++i)
        emu.word(0x5000 + 4 * i, code[i]);
    emu.word(stackTop + 4, 0x3005);
    struct Case {
        std::uint32_t pc, sp, lr;
        std::uint32_t cfa, returnAddress, fixes;
    } const cases[] = {
        {0x500C, stackTop, 0x2001, stackTop, 0x2001, 1},     // on bx lr: everything is back
        {0x5008, stackTop, 0x2001, stackTop + 8, 0x3005, 1}, // on the pop: the link register at CFA - 4
        {0x500C, stackTop, 0x5010, stackTop + 8, 0x3005, 0}, // a call was just made from here
    };
    for (const Case& c : cases) {
        stack.engine().resetStatistics();
        emu.registers(c.sp, c.lr, c.pc);
        stack.OnEvent(0, nullptr);
        EXPECT_EQ(stack.getFrameCFA(0), c.cfa) << std::hex << c.pc;
        EXPECT_EQ(stack.getFramePC(1), c.returnAddress) << std::hex << c.pc;
        EXPECT_EQ(stack.engine().statistics().fixGnuCfaOnBx, c.fixes) << std::hex << c.pc;
    }
}

TEST_F(DwarfFrameEngineTest, ABranchOutOfTheFunctionIsATailCall) {
    // Thumb on Cortex-M: pop {r4}; b <elsewhere>, with the frame information still describing the push.
    section.fde(gnuCie(), 0x6000, 0x10, {0x41, 0x0E, 8, 0x84, 2, 0x8E, 1});
    emu.script->SetParam("Processor", "Cortex-M3");
    stack.engine().load(emu.emu, nullptr, nullptr);
    use();
    emu.halfwords(0x6000, {0xB510, 0xBF00, 0xBC10, 0xE3FD}); // the branch goes to 0x6804
    emu.registers(stackTop, 0x2001, 0x6006);
    EXPECT_EQ(stack.getFrameCFA(0), stackTop);
    EXPECT_EQ(stack.getFramePC(1), 0x2001u);
    EXPECT_EQ(stack.engine().statistics().fixGnuCfaOnBx, 1u);
}

} // namespace
