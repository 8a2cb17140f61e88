// The Cortex target's assembler module against arm-none-eabi-objdump: every instruction of the demo
// program, and of a corpus of Thumb-2 instructions that arm-none-eabi-as assembles at test time, has the
// address, bytes, mnemonic and operands objdump gives it (the operands without objdump's "<symbol>" and
// "@" comments). The module loaded by its name from the program folder answers the same.

#include "ACortex.h"
#include "ObjdumpInstructions.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ThumbDisassembler.h"
#include "ToolOutput.h"
#include "core/OrvAsmDLL.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The module's text split as objdump's: mnemonic, then the operands.
std::pair<std::string, std::string> split(const std::string& text) {
    // The first space ends the mnemonic, so later spaces stay in the operands: "push {r4, r7, lr}"
    // gives "push" and "{r4, r7, lr}". Text without a space, such as "nop", is all mnemonic and
    // has empty operands.
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        return {text, ""};
    // The substring still begins with the space it was cut at, and trimming takes that off;
    // otherwise no operand text would equal objdump's.
    return {text.substr(0, space), trimmedText(text.substr(space))};
}

// Shared by the two tests that need the ARM tools. The module test below stands outside it,
// because its expected values are written out and it runs neither tool.
class ACortexOracle : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/arm-none-eabi-objdump", "/usr/bin/arm-none-eabi-as"})
            if (!std::filesystem::exists(tool))
                KIV_TOOL_MISSING() << tool << " is missing (tools/setup.sh installs it)";
    }

    // Each listed instruction as the disassembler reads it from the listed bytes.
    void expectAsObjdump(const std::vector<ObjdumpInstruction>& listed) {
        // An empty list would pass without checking anything, so both callers first assert a
        // minimum number of instructions.
        for (const ObjdumpInstruction& instruction : listed) {
            char text[128];
            // The address goes in with the bytes because a branch encodes a distance, while the
            // text names the absolute target.
            const int length = acortex::disassembleThumb(instruction.bytes.data(), instruction.bytes.size(),
                                                         instruction.address, text, sizeof text);
            const auto [mnemonic, operands] = split(text);
            // The three checks below do not stop the loop, so this trace tells which instruction a
            // failure belongs to.
            SCOPED_TRACE(::testing::Message() << std::hex << instruction.address << ": "
                                              << instruction.mnemonic << " " << instruction.operands);
            // The whole listed length must be consumed: a 32-bit instruction read as a 16-bit one
            // gives 2 instead of 4 and fails here.
            EXPECT_EQ(length, static_cast<int>(instruction.bytes.size()));
            EXPECT_EQ(mnemonic, instruction.mnemonic);
            EXPECT_EQ(operands, instruction.operands);
        }
    }

    // GoogleTest builds a new fixture object for each test, so each test has its own folder.
    TempFolder temp;
};

TEST_F(ACortexOracle, TheDemoProgramsFunctionsReadAsObjdumpReadsThem) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    ASSERT_TRUE(std::filesystem::exists(elf))
        << "the demo program is built where arm-none-eabi-gcc is installed";
    const std::vector<ObjdumpInstruction> listed =
        objdumpInstructions(elf, {"main", "record", "average", "_start"});
    ASSERT_GT(listed.size(), 60u);
    expectAsObjdump(listed);
}

TEST_F(ACortexOracle, ACorpusOfThumb2InstructionsReadsAsObjdumpReadsIt) {
    // What a compiler makes of ordinary code at any optimisation, in both widths, branches forward and back.
    const char* const corpus = R"(
        .syntax unified
        .thumb
        .cpu cortex-m3
back:   movs r0, r1
        lsls r2, r3, #31
        lsrs r2, r3, #32
        asrs r1, r1, #4
        adds r0, r1, r2
        subs r7, r6, #7
        movs r5, #255
        cmp r4, #0
        adds r3, #100
        subs r3, #1
        ands r0, r1
        eors r2, r3
        orrs r4, r5
        bics r6, r7
        mvns r0, r1
        muls r2, r3
        tst r1, r2
        cmp r1, r2
        cmn r3, r4
        negs r0, r1
        add r8, r1
        mov r0, r9
        mov sp, r7
        cmp r10, r11
        bx lr
        blx r3
        ldr r0, [r1, r2]
        strb r3, [r4, r5]
        ldrsh r6, [r7, r0]
        ldrsb r1, [r2, r3]
        str r0, [r1, #124]
        ldrb r2, [r3, #31]
        strh r4, [r5, #62]
        ldr r1, [sp, #1020]
        str r2, [sp, #0]
        add r3, sp, #16
        add sp, #508
        sub sp, #8
        sxth r0, r1
        uxtb r2, r3
        rev r4, r5
        push {r4, r5, r7, lr}
        pop {r4, r5, r7, pc}
        stmia r0!, {r1, r2}
        ldmia r3, {r3, r4}
        nop
        wfi
        cpsid i
        cpsie i
        bkpt 0x00ab
        svc 5
        beq.n back
        bne.n forward
        b.n back
        bl back
        b.w forward
        blt.w back
        and.w r4, r3, #7
        orr.w r0, r1, #0xff00ff00
        bic.w r2, r2, #0x80000000
        mov.w r0, #0x10000
        mvn.w r1, #0
        add.w r2, r3, #4096
        sub.w sp, sp, #256
        cmp.w r0, #1000
        tst.w r1, #0x40
        eor.w r3, r3, #0xaaaaaaaa
        rsb r0, r1, #0
        adds.w r0, r1, #0x1000000
        addw r0, r1, #4095
        subw r2, r3, #1
        movw r4, #0x1234
        movt r4, #0xabcd
        orr.w r0, r1, r2, lsl #2
        add.w r3, r4, r5, asr #31
        and.w r0, r0, r1, lsr #4
        lsl.w r0, r1, #3
        lsr.w r0, r1, r2
        mul r0, r1, r2
        mla r0, r1, r2, r3
        sdiv r0, r1, r2
        udiv r3, r4, r5
        push.w {r4, r5, r6, r7, r8, lr}
        pop.w {r4, r5, r6, r7, r8, pc}
        str.w r3, [r2, r4, lsl #2]
        ldr.w r0, [r1, r2]
        ldr.w r0, [r1, #4000]
        strb.w r2, [r3, #1]
        ldrh.w r4, [r5, #2046]
        ldrsb.w r0, [r1, #8]
        ldr r0, [r1, #-4]
        str r2, [sp, #-4]!
        ldr r3, [r4], #4
        cbz r2, forward
        cbnz r3, forward
forward:
        nop
)";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the assembler opens it.
    std::ofstream(temp.file("corpus.s")) << corpus;
    bool ok = false;
    // Only the success flag matters here; the captured output is dropped. The assertion ends the
    // test on failure, since there would be no object file to list.
    captureOutput({"arm-none-eabi-as", "-o", temp.file("corpus.o"), temp.file("corpus.s")}, &ok);
    ASSERT_TRUE(ok) << "arm-none-eabi-as did not assemble the corpus";
    // No function names are given here, unlike the demo program's list: the corpus has only the
    // labels back and forward.
    const std::vector<ObjdumpInstruction> listed = objdumpInstructions(temp.file("corpus.o"), {});
    ASSERT_GT(listed.size(), 90u);
    expectAsObjdump(listed);
}

TEST(ACortexModule, TheModuleFromTheProgramFolderDisassemblesByItsExports) {
    OrvAsmDLL module("ACortex", KIV_BIN_DIR);
    ASSERT_TRUE(module.IsLoaded());
    EXPECT_EQ(module.GetUnitSize(), 1);
    // The widest Thumb-2 instruction is two halfwords, which is why the byte arrays below hold
    // four bytes.
    EXPECT_EQ(module.GetMaxInstrLength(), 4);
    // push {r4, r7, lr}, then bl from 0xc4 to 0x40.
    const unsigned char push[4] = {0x90, 0xB5, 0, 0};
    char text[256] = {};
    // The bytes are little-endian, so 90 B5 is the halfword 0xB590. Its low byte 0x90 sets bits 4
    // and 7 for r4 and r7, and bit 8 adds lr. The two zero bytes after it must not count towards
    // the length.
    EXPECT_EQ(module.Disassemble(push, text, 0x82, nullptr), 2);
    EXPECT_EQ(split(text), std::make_pair(std::string("push"), std::string("{r4, r7, lr}")));
    const unsigned char call[4] = {0xFF, 0xF7, 0xBC, 0xFF};
    // The halfwords are 0xF7FF and 0xFFBC, a distance of -0x88. It counts from the instruction's
    // address plus 4: 0xC4 + 4 - 0x88 = 0x40.
    EXPECT_EQ(module.Disassemble(call, text, 0xC4, nullptr), 4);
    // The target is expected in hexadecimal without a 0x prefix, as objdump writes it.
    EXPECT_EQ(split(text), std::make_pair(std::string("bl"), std::string("40")));
    // An undefined halfword is no instruction: the host shows it as data.
    const unsigned char undefined[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(module.Disassemble(undefined, text, 0x90, nullptr), 0);
    // The opcode is passed as a number, the first halfword of the call above. Its top five bits,
    // 11110, mark a 32-bit instruction; those of 0xB590 below are 10110, which leaves it at 16
    // bits.
    EXPECT_EQ(module.DisasLength(0xF7FF, 0xC4), 4);
    EXPECT_EQ(module.DisasLength(0xB590, 0x82), 2);
    EXPECT_EQ(module.Assemble("nop", nullptr, 0, nullptr), 0);
}

} // namespace
