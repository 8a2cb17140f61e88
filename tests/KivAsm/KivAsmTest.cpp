// The assembler server of a CPU without an assembler module: bytes list as data directives, and "db"
// statements of one or two hexadecimal digits assemble.

#include <gtest/gtest.h>

#include "KivAsm/KivAsm.h"

namespace {

// Drives KivAsm by itself in both directions. Disassembling lists one byte as "DB" and returns the
// bytes covered, with or without a text buffer; assembling returns the bytes made, or 0 and a
// reason when the statement is refused.
TEST(KivAsmTest, BytesAreDataAndDbStatementsAssemble) {
    KivAsm assembler("KivAsmTest.asm");
    EXPECT_EQ(assembler.getUnitSize(), 1u);
    EXPECT_EQ(assembler.getMaxInstrLength(), 7u);
    const std::uint8_t code[] = {0x7E, 0x01};
    char text[KivAsm::textSize] = {};
    EXPECT_EQ(assembler.disassemble(code, text, CpuAddress{}, 0), 1);
    EXPECT_STREQ(text, "DB 0x7E");
    EXPECT_EQ(assembler.disassemble(code, nullptr, CpuAddress{}, 0), 1);

    // Case, blanks, the 0x prefix and a comment after ";" make no difference. Three digits, a
    // second value, a missing value or no blank after DB refuse the statement.
    const struct {
        const char* text;
        std::int32_t length;
        std::uint8_t value;
    } cases[] = {
        {"DB 0x7e ; the end", 1, 0x7E},
        {"db 7E", 1, 0x7E},
        {"  Db\t0X5  ", 1, 0x05},
        {"DB 0x123", 0, 0},
        {"DW 1", 0, 0},
        {"DB", 0, 0},
        {"DB 0x", 0, 0},
        {"DB 12 13", 0, 0},
        {"DB12", 0, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the refused rows also show that no other value was left in the
        // first byte.
        std::uint8_t out[KivAsm::codeSize] = {};
        EXPECT_EQ(assembler.assemble(c.text, out, CpuAddress{}), c.length) << c.text;
        EXPECT_EQ(out[0], c.value) << c.text;
    }
    EXPECT_EQ(assembler.assemble("db 1", nullptr, CpuAddress{}), 1);
    std::string why;
    EXPECT_EQ(assembler.assemble("DW 1", nullptr, CpuAddress{}, &why), 0);
    EXPECT_EQ(why, "without an assembler for the CPU only \"DB\" and one byte (DB 0x7E) assemble");
}

} // namespace
