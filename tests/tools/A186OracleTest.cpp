// The 80186 target's assembler module against objdump (i8086, Intel syntax) as the oracle: every opcode
// form, behind no prefix and behind the prefixes and their pairs, and random bytes read as objdump reads
// them, in length and in text; what it does not decode is what objdump reads as an instruction of a
// later processor or as none. The kinds and targets the trace and the stepping ask for follow from
// objdump's reading, and the module loaded by its name from the program folder answers the same.

#include "A186.h"
#include "A186Decoder.h"
#include "ObjdumpI8086.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/OrvAsmDLL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// objdump's reading of the bytes at vma.
std::vector<I8086Listed> objdumpReading(const std::vector<std::uint8_t>& bytes, std::uint32_t vma,
                                        const TempFolder& temp) {
    bool ok = false;
    std::vector<I8086Listed> read = objdumpI8086(bytes, vma, temp.file("code.bin"), &ok);
    EXPECT_TRUE(ok) << "objdump failed";
    return read;
}

bool isPrefix(std::uint8_t byte) {
    switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0x9B:
    case 0xF0:
    case 0xF2:
    case 0xF3:
        return true;
    default:
        return false;
    }
}

// What objdump reads in bytes no 80186 runs: no instruction, or one of a later processor (a 0x0F
// opcode, a size or FS/GS prefix, VEX and XOP forms, the coprocessor forms after the 80387, RTM).
bool laterOrNone(const std::uint8_t* bytes, std::size_t available, const std::string& text) {
    std::size_t at = 0;
    for (; at < available && isPrefix(bytes[at]); ++at)
        if (bytes[at] >= 0x64 && bytes[at] <= 0x67)
            return true;
    if (at < available && bytes[at] == 0x0F)
        return true;
    static const std::regex later(
        R"(\(bad\)|\bfcmov|\bfu?comip?\b|\bfisttp\b|\bffreep\b|\bfrstpm\(|\bxabort\b|)"
        R"(\bxbegin\b|\bint1\b|\barpl\b|\?|\b[fg]s\b|\b[xy]mm|\be([a-d]x|[sd]i|[sb]p)\b)");
    return std::regex_search(text, later);
}

struct Expected {
    std::uint32_t kind = 1;
    bool targetKnown = false;
    std::uint32_t target = 0;
    bool successorUnknown = false;
};

// The kind, target and successor the trace and the stepping are to be told, from objdump's text.
Expected expectedFrom(const std::string& listed) {
    static const std::set<std::string> prefixWords = {
        "rep", "repz", "repnz", "lock", "bnd", "notrack", "xacquire", "xrelease", "cs", "ds", "es", "ss"};
    std::istringstream words(listed);
    std::string mnemonic;
    while (words >> mnemonic && prefixWords.contains(mnemonic)) {
    }
    std::string operand;
    std::getline(words >> std::ws, operand);
    // A target named in the instruction: an address, or a segment and an offset.
    unsigned first = 0, second = 0;
    char end = 0;
    const int read = std::sscanf(operand.c_str(), "0x%x%c0x%x%c", &first, &end, &second, &end);
    const bool named = operand.starts_with("0x") && operand.find_first_of(" [") == std::string::npos;
    Expected expected;
    if (mnemonic == "call" || mnemonic[0] == 'j' || mnemonic.starts_with("loop")) {
        expected.kind = mnemonic == "call" ? 3 : 2;
        expected.targetKnown = named;
        expected.successorUnknown = !named;
        if (named)
            expected.target = read >= 3 ? first * 16 + second : first;
    } else if (mnemonic == "ret" || mnemonic == "retf" || mnemonic == "iret") {
        expected.kind = 4;
        expected.successorUnknown = true;
    } else if (mnemonic == "int" || mnemonic == "int3" || mnemonic == "into") {
        expected.kind = 5;
        expected.successorUnknown = true;
    }
    return expected;
}

// Cases laid out for objdump: those the module decodes back to back, those it does not each followed by
// nops, so that objdump's reading of them falls back into step before the next. Addresses stay linear:
// below 1 MB.
struct Layout {
    struct Case {
        std::uint32_t address;
        std::vector<std::uint8_t> bytes;
    };
    static constexpr std::uint32_t vma = 0x20110;
    static constexpr std::size_t partLimit = 0xC0000;

    std::vector<std::vector<std::uint8_t>> parts{1};
    std::vector<std::vector<Case>> cases{1};

    void add(const std::vector<std::uint8_t>& bytes) {
        if (parts.back().size() > partLimit) {
            parts.emplace_back();
            cases.emplace_back();
        }
        std::vector<std::uint8_t>& part = parts.back();
        const std::uint32_t address = vma + static_cast<std::uint32_t>(part.size());
        const a186::Instruction186 decoded = a186::decode186(bytes.data(), bytes.size(), address);
        const std::size_t length = decoded.length;
        part.insert(part.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(length != 0 ? length : bytes.size()));
        // An fwait stands alone for what follows it, which the next case must not be.
        if (length == 0 || decoded.text.ends_with("fwait"))
            part.insert(part.end(), a186::maxInstruction186, 0x90);
        cases.back().push_back({address, bytes});
    }
};

// Each case as objdump reads it at the same address; the number of cases compared. Twenty differences
// are enough to go on with.
std::size_t compareWithObjdump(const Layout& layout) {
    TempFolder temp;
    std::size_t compared = 0;
    int failures = 0;
    for (std::size_t p = 0; p < layout.parts.size() && failures < 20; ++p) {
        const std::vector<I8086Listed> read = objdumpReading(layout.parts[p], Layout::vma, temp);
        std::size_t next = 0;
        for (const Layout::Case& each : layout.cases[p]) {
            while (next < read.size() && read[next].address < each.address)
                ++next;
            std::ostringstream shown;
            for (std::uint8_t byte : each.bytes)
                shown << std::hex << int(byte) << ' ';
            if (next == read.size() || read[next].address != each.address) {
                ADD_FAILURE() << "objdump fell out of step at " << shown.str();
                return compared;
            }
            const I8086Listed& listed = read[next];
            const a186::Instruction186 decoded =
                a186::decode186(each.bytes.data(), each.bytes.size(), each.address);
            ++compared;
            std::uint32_t info[6] = {};
            if (decoded.length == 0) {
                if (!laterOrNone(each.bytes.data(), each.bytes.size(), listed.text)) {
                    ADD_FAILURE() << shown.str() << "not decoded; objdump: " << listed.text;
                    ++failures;
                }
            } else if (decoded.length != listed.length || decoded.text != listed.text) {
                ADD_FAILURE() << shown.str() << ": " << decoded.text << " (" << decoded.length
                              << " bytes); objdump: " << listed.text << " (" << listed.length << ")";
                ++failures;
            } else if (a186::instructionInfo186(each.bytes.data(), each.bytes.size(), each.address, info)) {
                const Expected expected = expectedFrom(listed.text);
                const std::uint32_t after = each.address + static_cast<std::uint32_t>(decoded.length);
                const std::vector<std::uint32_t> wanted = {expected.kind,
                                                           static_cast<std::uint32_t>(decoded.length),
                                                           expected.successorUnknown ? 1u : 0u,
                                                           0,
                                                           after,
                                                           expected.targetKnown ? expected.target : after};
                const std::vector<std::uint32_t> given(info, info + 6);
                if (given != wanted) {
                    ADD_FAILURE() << listed.text << ": " << testing::PrintToString(given) << ", not "
                                  << testing::PrintToString(wanted);
                    ++failures;
                }
            } else {
                ADD_FAILURE() << listed.text << ": no instruction information";
                ++failures;
            }
            if (failures >= 20)
                return compared;
        }
    }
    return compared;
}

TEST(A186Oracle, EveryOpcodeFormReadsAsObjdumpReadsIt) {
    // Displacements and immediates that are small and positive, and ones with the sign bit set.
    const std::vector<std::vector<std::uint8_t>> tails = {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
                                                          {0xF0, 0xFF, 0x80, 0x00, 0xFE, 0x7F}};
    Layout layout;
    for (const std::vector<std::uint8_t>& tail : tails)
        for (int opcode = 0; opcode < 256; ++opcode)
            for (int modrm = 0; modrm < 256; ++modrm) {
                std::vector<std::uint8_t> bytes{std::uint8_t(opcode), std::uint8_t(modrm)};
                bytes.insert(bytes.end(), tail.begin(), tail.end());
                // An opcode without a ModRM byte has one form, whatever follows it.
                const std::vector<std::uint8_t> plain{std::uint8_t(opcode), 0};
                if (modrm > 0 && a186::decode186(plain.data(), plain.size(), Layout::vma).length == 1)
                    continue;
                layout.add(bytes);
            }
    // Behind the prefixes: every opcode with every reg field and the addressing modes that differ.
    const std::vector<std::vector<std::uint8_t>> prefixes = {
        {0x26},       {0x2E},       {0x36},       {0x3E},       {0xF0},       {0xF2},
        {0xF3},       {0x9B},       {0xF3, 0xF2}, {0xF2, 0xF3}, {0x2E, 0x3E}, {0x3E, 0x2E},
        {0xF0, 0xF3}, {0xF2, 0xF0}, {0x9B, 0x2E}, {0x2E, 0x9B}, {0xF3, 0xF3}, {0x9B, 0x26, 0x9B},
        {0xF0, 0x9B}};
    for (const std::vector<std::uint8_t>& before : prefixes)
        for (int opcode = 0; opcode < 256; ++opcode)
            for (int reg = 0; reg < 8; ++reg)
                for (int mode : {0x00, 0x06, 0x47, 0x82, 0xC1}) {
                    std::vector<std::uint8_t> bytes = before;
                    bytes.push_back(std::uint8_t(opcode));
                    bytes.push_back(std::uint8_t(mode | reg << 3));
                    bytes.insert(bytes.end(), tails[1].begin(), tails[1].end());
                    layout.add(bytes);
                }
    EXPECT_GT(compareWithObjdump(layout), 100000u);
}

TEST(A186Oracle, RandomBytesReadAsObjdumpReadsThem) {
    // Three stretches, one of them at the bottom of memory, where a short branch back reaches below 0.
    for (const std::uint32_t vma : {0x20110u, 0x0u, 0xA7FF0u}) {
        std::mt19937 random(vma + 186);
        std::vector<std::uint8_t> bytes(0x20000);
        for (std::uint8_t& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        // The end is not cut into the middle of an instruction.
        bytes.insert(bytes.end(), a186::maxInstruction186, 0x90);
        TempFolder temp;
        std::size_t decoded = 0, refused = 0;
        int failures = 0;
        for (const I8086Listed& listed : objdumpReading(bytes, vma, temp)) {
            const std::size_t offset = listed.address - vma;
            if (offset + a186::maxInstruction186 > bytes.size())
                break;
            const a186::Instruction186 read =
                a186::decode186(bytes.data() + offset, bytes.size() - offset, listed.address);
            if (read.length == 0) {
                ++refused;
                if (!laterOrNone(bytes.data() + offset, bytes.size() - offset, listed.text)) {
                    ADD_FAILURE() << std::hex << listed.address << " not decoded; objdump: " << listed.text;
                    ++failures;
                }
            } else {
                ++decoded;
                if (read.length != listed.length || read.text != listed.text) {
                    ADD_FAILURE() << std::hex << listed.address << ": " << read.text << " (" << std::dec
                                  << read.length << "); objdump: " << listed.text << " (" << listed.length
                                  << ")";
                    ++failures;
                }
            }
            if (failures >= 20)
                break;
        }
        EXPECT_GT(decoded, 50000u);
        EXPECT_GT(refused, 1000u) << "later processors' instructions are among random bytes";
    }
}

TEST(A186Oracle, ASegmentedAddressBranchesWithinItsSegment) {
    char text[a186::A186::TEXT_SIZE];
    // 2001:FFFE jmp +0x10 wraps to offset 0x0010 of the segment.
    const std::uint8_t jump[] = {0xEB, 0x10};
    ASSERT_EQ(a186::disassemble186(jump, sizeof jump, 0x2001FFFE, text, sizeof text), 2);
    EXPECT_STREQ(text, "jmp 0x20020");
    std::uint32_t info[6] = {};
    ASSERT_TRUE(a186::instructionInfo186(jump, sizeof jump, 0x2001FFFE, info));
    EXPECT_EQ(info[4], 0x20010u) << "the next instruction is at offset 0 of the segment";
    EXPECT_EQ(info[5], 0x20020u);
    const std::uint8_t call[] = {0xE8, 0x00, 0x80};
    ASSERT_EQ(a186::disassemble186(call, sizeof call, 0x20010100, text, sizeof text), 3);
    EXPECT_STREQ(text, "call 0x28113");
    const std::uint8_t cut[] = {0x81, 0x87, 0x34, 0x12, 0x78};
    EXPECT_EQ(a186::disassemble186(cut, sizeof cut, 0x100, text, sizeof text), 0)
        << "an instruction cut short";
    EXPECT_STREQ(text, "");
}

constexpr std::uint8_t undecodedByte[16] = {0x0F};

TEST(A186Oracle, TheModuleFromTheProgramFolderAnswersTheSame) {
    OrvAsmDLL module("WEX186\\A186", KIV_BIN_DIR);
    ASSERT_TRUE(module.IsLoaded());
    EXPECT_EQ(module.GetUnitSize(), 1);
    EXPECT_EQ(module.GetMaxInstrLength(), 8);
    const std::uint8_t code[16] = {0x01, 0xC3};
    char text[a186::A186::TEXT_SIZE] = {};
    EXPECT_EQ(module.Disassemble(code, text, 0x20000012, nullptr), 2);
    EXPECT_STREQ(text, "add bx,ax");
    EXPECT_EQ(module.DisasLength(0xB8, 0), 3);
    EXPECT_EQ(module.DisasLength(0x87C7, 0), 6) << "mov WORD PTR [bx+disp16],imm16";
    EXPECT_EQ(module.DisasLength(0x0F, 0), 1) << "an undecoded byte is passed over alone";
    const std::uint8_t prefixed[16] = {0x26, 0xF0, 0x81, 0x87, 0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(module.Disassemble(prefixed, text, 0x20000012, nullptr), 8);
    EXPECT_STREQ(text, "lock add WORD PTR es:[bx+0x1234],0x5678");
    std::uint32_t info[6] = {};
    const std::uint8_t call[16] = {0xE8, 0x10, 0x00};
    ASSERT_EQ(module.GetInfo(call, 0x20100, info, nullptr), 1);
    EXPECT_EQ(std::vector<std::uint32_t>(info, info + 6),
              (std::vector<std::uint32_t>{3, 3, 0, 0, 0x20103, 0x20113}));
    const std::uint8_t indirect[16] = {0xFF, 0x17};
    ASSERT_EQ(module.GetInfo(indirect, 0x20100, info, nullptr), 1);
    EXPECT_EQ(std::vector<std::uint32_t>(info, info + 6),
              (std::vector<std::uint32_t>{3, 2, 1, 0, 0x20102, 0x20102}))
        << "a call through memory goes where only the running CPU knows";
    EXPECT_EQ(module.GetInfo(undecodedByte, 0x20100, info, nullptr), 0);
}

} // namespace
