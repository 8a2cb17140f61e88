// The step validator through "cs validate": a function entered, a call through a veneer and back, the
// return from where validation began, and the reports of a wrong expectation.

#include "CallStackTestSupport.h"
#include "KivStack/dwarf/OrvCallStack.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t entrySp = 0x20000F00;

class UnwindValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(emu.script, nullptr) << (emu.broker ? emu.broker->LastError() : "no broker");
        // The function under test at 0x1000 pushes {r4, lr} at its first instruction.
        const std::uint32_t cie = section.cie(2, -4, 14, {0x0C, 13, 0});
        section.fde(cie, 0x1000, 0x40, {0x41, 0x0E, 8, 0x84, 2, 0x8E, 1});
        stack.engine().setSection(section.bytes().data(), static_cast<std::uint32_t>(section.bytes().size()),
                                  false);
        stack.engine().setCompilerFlags(false, true);
        ASSERT_TRUE(stack.AttachInterface("IOrvEmu", emu.emu));
        ASSERT_TRUE(stack.AttachInterface("IOrvSym", &functions));
        functions.functions[0x1000] = {"function", 0x40};
        emu.script->SetParam("Processor", "Cortex-M3");
        // bx r12 at the veneer, which the symbols do not know.
        emu.halfwords(0x6000, {0x4760});
    }
    const char* step(std::uint32_t sp, std::uint32_t lr, std::uint32_t pc, const char* command = "validate") {
        emu.registers(sp, lr, pc);
        const char* error = stack.Execute(command, &out);
        printed = out.take();
        return error;
    }

    ScriptedEmu emu;
    FunctionTable functions;
    OrvCallStack stack;
    FrameSection section;
    TextTerminal out;
    std::string printed;
};

TEST_F(UnwindValidatorTest, FollowsCallsAndReturnsUntilTheFunctionReturns) {
    // Entered from 0x2010 (Thumb); the saved return address lacks the Thumb bit, which must not matter.
    ASSERT_EQ(step(entrySp, 0x2011, 0x1000, "validate init"), nullptr);
    EXPECT_EQ(printed, "");
    emu.word(entrySp - 4, 0x2010);
    emu.word(entrySp - 8, 0x44);

    struct Step {
        std::uint32_t sp, lr, pc;
        const char* output;
    } const steps[] = {
        {entrySp, 0x2011, 0x1000, "OK - 1 levels at PC=0x00001000\n"},         // the same place again
        {entrySp - 8, 0x2011, 0x1002, "OK - 1 levels at PC=0x00001002\n"},     // the push
        {entrySp - 8, 0x2011, 0x1006, "OK - 1 levels at PC=0x00001006\n"},     // a 4-byte instruction
        {entrySp - 8, 0x100B, 0x6000, "OK - 2 levels at PC=0x00006000\n"},     // bl to the veneer
        {entrySp - 8, 0x100B, 0x100A, "OK - 1 levels at PC=0x0000100a\n"},     // back from it
        {entrySp, 0x2011, 0x2010, "DONE - Returned from original function\n"}, // the function returns
    };
    for (const Step& s : steps) {
        EXPECT_EQ(step(s.sp, s.lr, s.pc), nullptr) << std::hex << s.pc;
        EXPECT_EQ(printed, s.output) << std::hex << s.pc;
    }
    EXPECT_STREQ(step(entrySp, 0x2011, 0x2012), "Validator::Validate - already finished");
    EXPECT_EQ(step(entrySp, 0x2011, 0x2012, "validate stat"), nullptr);
    EXPECT_EQ(printed, "All good\n");
}

TEST_F(UnwindValidatorTest, AWrongFrameIsReportedWithBothMessagesAndListedOnce) {
    ASSERT_EQ(step(entrySp, 0x2011, 0x1000, "validate init"), nullptr);
    // The stack pointer moved by 12 where the frame information says 8, and the word taken for the
    // return address is not the caller's.
    emu.word(entrySp - 8, 0x9999);
    const char* const expected = "LEVEL=0 - Incorrect return (LR): expected: 0x00002011, actual: 0x00009999"
                                 "Incorrect stack (CFA): expected: 0x20000f00, actual: 0x20000efc";
    EXPECT_STREQ(step(entrySp - 12, 0x2011, 0x1002), expected);
    EXPECT_STREQ(step(entrySp - 12, 0x2011, 0x1002), expected);
    EXPECT_EQ(step(entrySp - 12, 0x2011, 0x1002, "validate ignore"), nullptr);
    EXPECT_EQ(printed, std::string("ERROR: ") + expected + "\n");
    EXPECT_EQ(step(entrySp - 12, 0x2011, 0x1002, "validate stat"), nullptr);
    EXPECT_EQ(printed, "1 bad:\nbad: 0x00001002\n");
    // The record survived: with the frame right again the same expectation passes.
    emu.word(entrySp - 4, 0x2011);
    EXPECT_EQ(step(entrySp - 8, 0x2011, 0x1004, "validate quiet"), nullptr);
    EXPECT_EQ(printed, "");
    ASSERT_EQ(step(entrySp - 8, 0x2011, 0x1004, "validate none"), nullptr);
    EXPECT_STREQ(step(entrySp - 8, 0x2011, 0x1004), "Not initialized - use validate init");
}

TEST_F(UnwindValidatorTest, RetTracesTheUnwindingOfEachReturnAddress) {
    ASSERT_EQ(step(entrySp, 0x2011, 0x1000, "validate init"), nullptr);
    emu.word(entrySp - 4, 0x2011);
    EXPECT_EQ(step(entrySp - 8, 0x2011, 0x1002, "validate ret"), nullptr);
    EXPECT_NE(printed.find("FDE at offset=0x10 (16)"), std::string::npos) << printed;
    EXPECT_NE(printed.find("OK - 1 levels at PC=0x00001002\n"), std::string::npos) << printed;
    EXPECT_EQ(stack.engine().output(), nullptr);
}

TEST_F(UnwindValidatorTest, InitNeedsRegisters) {
    emu.script->FailRegister(14);
    EXPECT_STREQ(step(entrySp, 0x2011, 0x1000, "validate init"), "Cannot initialize validator");
    EXPECT_STREQ(step(entrySp, 0x2011, 0x1000), "Not initialized - use validate init");
    emu.script->FailRegister(99);
    ASSERT_EQ(step(entrySp, 0x2011, 0x1000, "validate init"), nullptr);
    emu.script->FailRegister(15);
    EXPECT_STREQ(step(entrySp, 0x2011, 0x1000), "Cannot read registers");
}

} // namespace
