// The instruction information of Cortex-M cores against objdump: for every instruction of Thumb-2 code
// the cross compiler made, the length objdump gives, the kind its mnemonic and operands say, and the
// target it names for a direct branch or call.

#include <gtest/gtest.h>

#include "Regex.h"
#include <string>

#include "../KivCode/CodeFixtures.h"
#include "KivAsm/KivAsmInfoThumb.h"

namespace {

struct Expected {
    std::uint32_t kind = KivInstrInfo::Linear;
    bool inRegister = false;
    // The target objdump names, 0 when none.
    std::uint32_t target = 0;
};

Expected expectedOf(const std::string& text) {
    static const Regex split(R"(^\t(\S+)\t?(.*)$)");
    static const Regex conditionalBranch(
        R"(^b(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?(\.[nw])?$)");
    static const Regex call(R"(^bl(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?$)");
    static const Regex address(R"((?:^|, )([0-9a-f]+) <)");
    RegexMatch parts;
    Expected expected;
    if (!regexMatch(text, parts, split))
        return expected;
    const std::string mnemonic = parts[1];
    const std::string operands = parts[2];
    RegexMatch target;
    if (regexSearch(operands, target, address))
        expected.target = static_cast<std::uint32_t>(std::stoul(target[1], nullptr, 16));
    const bool writesPc = operands.rfind("pc", 0) == 0;
    const bool popsPc = operands.find("pc}") != std::string::npos;
    if (mnemonic.rfind("blx", 0) == 0) {
        expected = {KivInstrInfo::Call, true, 0};
    } else if (regexMatch(mnemonic, conditionalBranch) || mnemonic.rfind("cb", 0) == 0) {
        expected.kind = KivInstrInfo::Jump;
    } else if (regexMatch(mnemonic, call)) {
        expected.kind = KivInstrInfo::Call;
    } else if (mnemonic.rfind("bx", 0) == 0) {
        expected = {operands == "lr" ? KivInstrInfo::Ret : KivInstrInfo::Jump, true, 0};
    } else if ((mnemonic.rfind("pop", 0) == 0 || mnemonic.rfind("ldm", 0) == 0) && popsPc) {
        expected = {operands.rfind("sp", 0) == 0 || mnemonic.rfind("pop", 0) == 0 ? KivInstrInfo::Ret
                                                                                  : KivInstrInfo::Jump,
                    true, 0};
    } else if (mnemonic.rfind("ldr", 0) == 0 && writesPc) {
        expected = {operands.find("[sp]") != std::string::npos ? KivInstrInfo::Ret : KivInstrInfo::Jump, true,
                    0};
    } else if ((mnemonic.rfind("mov", 0) == 0 || mnemonic.rfind("add", 0) == 0) && writesPc) {
        expected = {operands == "pc, lr" ? KivInstrInfo::Ret : KivInstrInfo::Jump, true, 0};
    } else if (mnemonic.rfind("tb", 0) == 0) {
        expected = {KivInstrInfo::Jump, true, 0};
    } else if (mnemonic == "bkpt" || mnemonic == "svc" || mnemonic.rfind("udf", 0) == 0) {
        expected.kind = KivInstrInfo::Special;
    }
    return expected;
}

TEST(KivAsmInfoThumbOracle, EveryInstructionOfCompiledCodeIsKnownAsObjdumpListsIt) {
    const Objdump objdump(std::string(KIV_ELF_FIXTURES) + "/listing_thumb.elf");
    ASSERT_GT(objdump.boundaries.size(), 160u);
    int branches = 0, calls = 0, returns = 0;
    for (std::size_t i = 0; i + 1 < objdump.boundaries.size(); ++i) {
        const std::uint32_t address = objdump.boundaries[i];
        const std::uint32_t length = objdump.boundaries[i + 1] - address;
        std::uint8_t code[4] = {};
        for (std::uint32_t b = 0; b < length && b < 4; ++b)
            code[b] = objdump.bytes[address - objdump.start + b];
        KivInstrInfo info;
        thumbInstrInfo(code, address, info);
        const Expected expected = expectedOf(objdump.texts[i]);
        SCOPED_TRACE(std::to_string(address) + ":" + objdump.texts[i]);
        EXPECT_EQ(info.length, length);
        EXPECT_EQ(info.kind, expected.kind);
        EXPECT_EQ(info.flags != 0, expected.inRegister);
        EXPECT_EQ(info.addr1, address + length);
        if (expected.target != 0 && !expected.inRegister) {
            EXPECT_EQ(info.addr2, expected.target);
        }
        branches += info.kind == KivInstrInfo::Jump;
        calls += info.kind == KivInstrInfo::Call;
        returns += info.kind == KivInstrInfo::Ret;
    }
    // The program has loops, calls and returns, so each kind was compared.
    EXPECT_GT(branches, 0);
    EXPECT_GT(calls, 0);
    EXPECT_GT(returns, 0);
}

// Encodings the compiler did not use in that program, with the targets they name.
TEST(KivAsmInfoThumb, EncodingsAsATable) {
    struct Case {
        std::uint8_t code[4];
        std::uint32_t kind, length, flags, addr2;
    } cases[] = {
        {{0x70, 0x47}, KivInstrInfo::Ret, 2, 1, 0x1002},                // bx lr
        {{0x18, 0x47}, KivInstrInfo::Jump, 2, 1, 0x1002},               // bx r3
        {{0x98, 0x47}, KivInstrInfo::Call, 2, 1, 0x1002},               // blx r3
        {{0xF7, 0x46}, KivInstrInfo::Ret, 2, 1, 0x1002},                // mov pc, lr
        {{0x10, 0xBD}, KivInstrInfo::Ret, 2, 1, 0x1002},                // pop {r4, pc}
        {{0xFE, 0xE7}, KivInstrInfo::Jump, 2, 0, 0x1000},               // b.n to itself
        {{0x13, 0xB1}, KivInstrInfo::Jump, 2, 0, 0x1008},               // cbz r3, +8
        {{0x00, 0xBE}, KivInstrInfo::Special, 2, 0, 0x1002},            // bkpt 0
        {{0x00, 0xDF}, KivInstrInfo::Special, 2, 0, 0x1002},            // svc 0
        {{0x00, 0xDE}, KivInstrInfo::Special, 2, 0, 0x1002},            // udf 0
        {{0x5D, 0xF8, 0x04, 0xFB}, KivInstrInfo::Ret, 4, 1, 0x1004},    // ldr.w pc, [sp], #4
        {{0xBD, 0xE8, 0xF0, 0x81}, KivInstrInfo::Ret, 4, 1, 0x1004},    // pop.w {r4-r8, pc}
        {{0xD3, 0xE8, 0x00, 0xF0}, KivInstrInfo::Jump, 4, 1, 0x1004},   // tbb [r3, r0]
        {{0xFF, 0xF7, 0xFE, 0xBF}, KivInstrInfo::Jump, 4, 0, 0x1000},   // b.w to itself
        {{0x40, 0xF0, 0x00, 0x80}, KivInstrInfo::Jump, 4, 0, 0x1004},   // bne.w +0
        {{0x00, 0xF0, 0x00, 0xF8}, KivInstrInfo::Call, 4, 0, 0x1004},   // bl +0
        {{0x4F, 0xF0, 0x01, 0x03}, KivInstrInfo::Linear, 4, 0, 0x1004}, // mov.w r3, #1
    };
    for (const Case& c : cases) {
        KivInstrInfo info;
        thumbInstrInfo(c.code, 0x1000, info);
        SCOPED_TRACE(std::to_string(c.code[1]) + " " + std::to_string(c.code[0]));
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.length, c.length);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.addr1, 0x1000 + c.length);
        EXPECT_EQ(info.addr2, c.addr2);
    }
}

// Target memory may hold anything: every first halfword, with second halfwords of every top bit
// pattern, gives a whole record whose successor follows the instruction.
TEST(KivAsmInfoThumb, AnyBytesGiveAWholeRecord) {
    for (std::uint32_t first = 0; first <= 0xFFFF; ++first)
        for (std::uint32_t second = 0; second <= 0xFFFF; second += 0x1111) {
            const std::uint8_t code[4] = {std::uint8_t(first), std::uint8_t(first >> 8), std::uint8_t(second),
                                          std::uint8_t(second >> 8)};
            KivInstrInfo info;
            thumbInstrInfo(code, 0xFFFFFFFC, info);
            ASSERT_TRUE(info.length == 2 || info.length == 4) << first;
            ASSERT_GE(info.kind, std::uint32_t{KivInstrInfo::Linear}) << first;
            ASSERT_LE(info.kind, std::uint32_t{KivInstrInfo::Special}) << first;
            ASSERT_EQ(info.addr1, 0xFFFFFFFC + info.length) << first;
        }
}

} // namespace
