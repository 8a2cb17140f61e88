// Programs whose symbols the readers used to refuse or lose, converted by Filverto and loaded by Krestovan
// as processes of their own: an identifier of thousands of characters, a bit variable of a 2500AD symbol
// file, a bank definition given from a folder that holds no description, and addresses kilobytes deep
// inside a large function, each compared with what gdb reads from the program the cross compiler built.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CachedDemoSession.h"
#include "CapturedRun.h"
#include "GdbValues.h"

namespace {

namespace fs = std::filesystem;

std::string upperHex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// An address as the debugger's listings write it.
std::string listedAddress(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return text;
}

class ProgramSymbolsE2E : public CachedDemoSession {
protected:
    void SetUp() override {
        CachedDemoSession::SetUp();
        fs::create_directories(work);
    }

    // The source built into a Cortex-M3 program in the work folder, the C file beside it.
    fs::path build(const std::string& name, const std::string& source) {
        const fs::path elf = work / (name + ".elf");
        CachedDemoSession::build(source, elf, {"-Wl,-Ttext=0x8000", "-Wl,-Tdata=0x20000000"},
                                 work / (name + ".c"));
        return elf;
    }

    CapturedRun filverto(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {(bin / "Filverto").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCaptured(argv, work.string());
    }

    const fs::path work = dir.file("work");
};

// gdb's name and offset of an address ("<bigfn+4590>"), as "bigfn+0x11EE", the debugger's form.
std::string gdbPlace(const std::string& elf, const std::string& lineOrAddress, std::uint32_t& address) {
    const std::string said =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "info line " + lineOrAddress, elf});
    std::smatch match;
    if (!std::regex_search(said, match, std::regex("address 0x([0-9a-f]+) <([^+>]+)\\+([0-9]+)>"))) {
        ADD_FAILURE() << said;
        return {};
    }
    address = std::uint32_t(std::stoul(match[1].str(), nullptr, 16));
    return match[2].str() + "+0x" + upperHex(std::uint32_t(std::stoul(match[3].str())));
}

// Identifiers of 2,200 characters, as C++ programs have them, convert: the program loads, its other symbols
// read gdb's values, and an address of the long-named function is named by its whole name.
TEST_F(ProgramSymbolsE2E, IdentifiersOfThousandsOfCharactersConvert) {
    const std::string variable = "v" + std::string(2199, 'x'), function = "f" + std::string(2199, 'y');
    const std::string source = "int " + variable + " = 77;\nint plain = 5;\n" + "int " + function +
                               "(int a) { return a + " + variable + "; }\n" +
                               "void _start(void) { for (;;) plain = " + function + "(plain); }\n";
    const fs::path elf = build("long", source);
    ASSERT_FALSE(HasFailure());
    const CapturedRun ran = filverto({elf.string(), "-c" + cache.string()});
    EXPECT_EQ(ran.exitCode, 0) << ran.out.substr(0, 2000);
    EXPECT_EQ(ran.out.find("ERROR"), std::string::npos) << ran.out.substr(0, 2000);

    // gdb's name of an address 4 bytes into the function: "<name> + 4 in section .text".
    const std::uint32_t address = nmSymbolAddress(elf.string(), function) + 4;
    const std::string said = captureOutput(
        {"gdb-multiarch", "-batch", "-nx", "-ex", "info symbol 0x" + upperHex(address), elf.string()});
    ASSERT_EQ(said, function + " + 4 in section .text\n");
    const std::string place = function + "+0x4";
    const std::vector<std::string> out =
        session({"LOAD " + elf.string(), "? plain", "BREAK SET 0x" + upperHex(address), "BREAK LIST"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0].substr(0, 2000);
    EXPECT_EQ(out[1], gdb(elf.string(), {"plain"}).at(0) + "\n");
    EXPECT_NE(out[3].find(" 0: " + listedAddress(address) + " = " + place + " = {\"" +
                          (work / "long.c").string() + "\"}@3\n"),
              std::string::npos)
        << out[3].substr(0, 3000);
}

// A 2500AD symbol file with a bit variable converts: the bit space keeps the variable's address, and every
// other symbol of the file is there. The file is the assembler's long-name form: a byte 0xE0, records of a
// 32-byte name, a big-endian 16-bit value, a zero byte and the type byte (6 with a value below 0x80 is a
// bit), then 0xFF; its code is the HEX file beside it.
TEST_F(ProgramSymbolsE2E, BitVariableOfA2500ADFileConverts) {
    auto record = [](const std::string& name, std::uint16_t value, std::uint8_t type) {
        std::string bytes = name;
        bytes.resize(32, '\0');
        bytes += char(value >> 8);
        bytes += char(value & 0xFF);
        bytes += '\0';
        bytes += char(type);
        return bytes;
    };
    std::ofstream(work / "t1.sym", std::ios::binary)
        << '\xE0' + record("main", 0x1234, 0) + record("bitv", 0x20, 6) + '\xFF';
    std::ofstream(work / "t1.hex") << ":00000001FF\n";
    const CapturedRun ran = filverto({"-c", "-f", "2500AD", "t1.sym"});
    EXPECT_EQ(ran.exitCode, 0) << ran.out;
    EXPECT_NE(ran.out.find("Saving t1.kdb...\n"), std::string::npos) << ran.out;
    EXPECT_NE(readWholeFile(work / "t1.oxf").find("address=bit 0x20;"), std::string::npos);

    const std::vector<std::string> out =
        session({"LOAD " + (work / "t1.sym").string() + " 2500AD", "SYM INFO bitv", "SYM INFO main"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], "type = bit\nsize = 1 bits \naddr = 0x00000020\n");
    EXPECT_EQ(out[2], "type = label\nsize = 0 bits \naddr = 0x00001234\n");
}

// A bank definition given from a folder that holds no description is checked against the one that ships
// beside the programs, by hand and through LOAD; a field that description lacks is refused by it.
TEST_F(ProgramSymbolsE2E, BankDefinitionFromAnotherFolder) {
    const fs::path elf = build("banked", "int g4 = 44;\nvoid _start(void) { for (;;) g4++; }\n");
    ASSERT_FALSE(HasFailure());
    std::ofstream(work / "banks.def")
        << "Ident = \"DefBank\";\nSyncFlag = on;\nBrkExitName = \"bank_exit\";\n"
           "BankArea { Name = \"low\"; Index = 1; StartAddr = 0x8000; "
           "EndAddr = 0xBFFF; BrkCount = 4; }\n";
    std::ofstream(work / "typo.def") << "Ident = \"DefBank\";\nBankArea { Nmae = \"low\"; }\n";
    ASSERT_FALSE(fs::exists(work / "DefBank.def"));
    ASSERT_FALSE(fs::exists(work / "DefSelf.def"));
    CapturedRun ran = filverto({"banked.elf", "-c", "-b", "banks.def"});
    EXPECT_EQ(ran.exitCode, 0) << ran.out;
    EXPECT_NE(ran.out.find("Reading bank definition file banks.def ...\nConverting banked.elf to OXF format"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("Saving banked.kdb...\n"), std::string::npos) << ran.out;
    ran = filverto({"banked.elf", "-c", "-btypo.def"});
    EXPECT_EQ(ran.exitCode, 1) << ran.out;
    EXPECT_NE(ran.out.find("Reading bank definition file typo.def ...\nLine 2: Unknown field Nmae defined\n"),
              std::string::npos)
        << ran.out;

    const std::vector<std::string> out =
        session({"LOAD " + elf.string() + " ELF -b" + (work / "banks.def").string(), "? g4"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], gdb(elf.string(), {"g4"}).at(0) + "\n");
}

// Breakpoints and a stop 5 and 7 KB into a function of 600 lines are named by the function and their
// offset, as gdb names them.
TEST_F(ProgramSymbolsE2E, AddressesDeepInsideALargeFunctionAreNamedByIt) {
    std::string source = "volatile int sink;\nint bigfn(int a)\n{\n";
    for (int i = 0; i < 600; ++i)
        source += "    sink = a * " + std::to_string(i + 3) + " + sink;\n";
    source += "    return sink;\n}\nvoid _start(void) { for (;;) bigfn(3); }\n";
    const fs::path elf = build("big", source);
    ASSERT_FALSE(HasFailure());
    std::uint32_t at300 = 0, at400 = 0;
    const std::string place300 = gdbPlace(elf.string(), "big.c:300", at300);
    const std::string place400 = gdbPlace(elf.string(), "big.c:400", at400);
    ASSERT_GE(at300 - nmSymbolAddress(elf.string(), "bigfn"), 4096u) << place300;
    const std::string file = "{\"" + (work / "big.c").string() + "\"}";

    const std::vector<std::string> out =
        session({"LOAD " + elf.string(), "BREAK SET {big}@300", "BREAK SET {big}@400", "BREAK LIST",
                 "PC = 0x" + upperHex(at400), "WHERE"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[3], " #  Where\n 0: " + listedAddress(at300) + " = " + place300 + " = " + file +
                          "@300\n 1: " + listedAddress(at400) + " = " + place400 + " = " + file + "@400\n");
    EXPECT_EQ(out[5].substr(0, out[5].find('\n') + 1),
              listedAddress(at400) + " = " + place400 + " = " + file + "@400\n");
}

} // namespace
