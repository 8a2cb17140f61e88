// The symbol service over a database that the converter made from a program the cross compiler built;
// addresses come from the cross tools' own symbol listing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KivManager/KivTargetOrvEmu.h"
#include "KivSym/KivSymBase.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "orvemu/KresOrvSym.h"

namespace {

const KivTargetKind orvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};
const std::string elf = std::string(KIV_ORVEMU_FIXTURES) + "/le_O0.elf";
const std::string converter = std::string(KIV_BIN_DIR) + "/Filverto";

// Each test gets a database freshly made from the ELF file. SetUp runs the converter into a
// temporary folder, opens the result in the symbol server and connects it to the target, which is
// where the service finds it. The expected addresses come from nm, independent of the code under
// test.
class KresOrvSymOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(elf) || !std::filesystem::exists(converter))
            GTEST_SKIP() << "the cross compiler or the converter is missing";
        // The converter's output is ignored. If it fails, no usable database is written and the
        // open on the next line reports it.
        captureOutput({converter, elf, "-c" + folder.path().string()});
        ASSERT_EQ(server.open(folder.file("le_O0.kdb")), 0);
        target.symGate().connect(&server);
        std::istringstream lines(captureOutput({"arm-none-eabi-nm", elf}));
        std::string address, kind, name;
        // Reads three words at a time, so it relies on nm giving an address on every line. A line
        // without one would shift all the words after it.
        while (lines >> address >> kind >> name)
            symbols[name] = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    }
    // GoogleTest calls this after a skipped or failed SetUp too, so the gate may be disconnected
    // without ever having been connected.
    void TearDown() override { target.symGate().disconnect(); }

    // The folder comes first so that it is removed last, after the server has let go of the
    // database in it. The service points to the target and therefore follows it.
    TempFolder folder;
    KivSymBase server{"KresOrvSymOracle.sym"};
    KivTargetOrvEmu target{"Sym", orvEmuKind};
    KresOrvSym service{&target};
    std::map<std::string, std::uint32_t> symbols;
};

TEST_F(KresOrvSymOracle, FunctionsByAddress) {
    const std::uint32_t twice = symbols.at("twice");
    char name[ORV_SYM_NAME_SIZE] = {};
    std::uint32_t start = 0;
    // In these requests 0x100 asks for a function, and adding 0x1000 accepts only its exact start
    // address. A hit returns the requested bits, a miss returns 0.
    EXPECT_EQ(service.FindSymbolName(twice, 0x1100, &start, 0, name), 0x1100u);
    EXPECT_STREQ(name, "twice");
    EXPECT_EQ(start, twice);
    // Inside the function: the exact-start request fails, a plain one moves to the start.
    EXPECT_EQ(service.FindSymbolName(twice + 4, 0x1100, &start, 0, name), 0u);
    // Cleared because the first call already left the right address here, which would hide a call
    // that writes nothing.
    start = 0;
    EXPECT_EQ(service.FindSymbolName(twice + 4, 0x100, &start, 0, name), 0x100u);
    EXPECT_EQ(start, twice);
    EXPECT_STREQ(name, "twice");
    EXPECT_EQ(service.FindSymbolName(symbols.at("_start") + 2, 0x100, &start, 0, name), 0x100u);
    EXPECT_STREQ(name, "_start");
}

TEST_F(KresOrvSymOracle, DataByAddress) {
    char name[ORV_SYM_NAME_SIZE] = {};
    std::uint32_t start = 0;
    const std::uint32_t table = symbols.at("table");
    EXPECT_EQ(service.FindSymbolName(table, 0x200, &start, 0, name), 0x1000u);
    EXPECT_STREQ(name, "table[0]");
    EXPECT_EQ(service.FindSymbolName(table + 8, 0x200, &start, 0, name), 0x1000u);
    EXPECT_STREQ(name, "table[8]"); // the byte offset, not the element index
    // For data the start is the address of the element asked for, not of the whole table. For a
    // function it is the function's beginning.
    EXPECT_EQ(start, table + 8);
    EXPECT_EQ(service.FindSymbolName(symbols.at("couple") + 4, 0x200, &start, 0, name), 0x1000u);
    EXPECT_STREQ(name, "couple.second");
    EXPECT_EQ(service.FindSymbolName(symbols.at("couple") + 8, 0x200, &start, 0, name), 0u); // past its end
}

TEST_F(KresOrvSymOracle, CodeBlocks) {
    std::uint32_t count = 0;
    ASSERT_EQ(service.GetCodeBlockCount(&count), 0);
    ASSERT_GE(count, 1u);
    // Set to 9 so that the check for 0 below proves the call wrote it.
    std::uint32_t zero = 9, start = 0, length = 0, one = 0;
    const std::uint8_t* bytes = service.GetCodeBlock(0, 0, &zero, &start, &length, &one);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(one, 1u);
    ASSERT_GE(length, 20u);
    std::uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    std::uint32_t blockLength = 0;
    // Starting 10 bytes before the end, a request for 16 copies 10 and leaves the other six bytes
    // at 0xEE. It still succeeds.
    EXPECT_EQ(service.ReadCodeBlock(0, length - 10, 16, buffer, &zero, &start, &blockLength, &one), 0);
    EXPECT_EQ(blockLength, length);
    EXPECT_TRUE(std::equal(buffer, buffer + 10, bytes + length - 10));
    EXPECT_EQ(buffer[10], 0xEE); // nothing beyond the block
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    // An offset equal to the length is valid and copies nothing, and unwanted outputs may be null.
    // A block index equal to the count is an error: ReadCodeBlock returns 2 and GetCodeBlock
    // returns null.
    EXPECT_EQ(service.ReadCodeBlock(0, length, 16, buffer, nullptr, nullptr, &blockLength, nullptr), 0);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(service.ReadCodeBlock(count, 0, 16, buffer, nullptr, nullptr, &blockLength, nullptr), 2);
    EXPECT_EQ(service.GetCodeBlock(count, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(KresOrvSymOracle, StartPcIsTheEntryPoint) {
    std::istringstream header(captureOutput({"arm-none-eabi-readelf", "-h", elf}));
    std::string line;
    std::uint32_t entry = 0;
    while (std::getline(header, line))
        if (line.find("Entry point address:") != std::string::npos)
            entry = static_cast<std::uint32_t>(std::stoul(line.substr(line.find("0x")), nullptr, 16));
    std::uint32_t pc = 0;
    ASSERT_EQ(service.GetStartPc(&pc), 0);
    EXPECT_EQ(pc, entry & ~1u); // the converter drops the Thumb bit
    EXPECT_EQ(service.GetStartPc(nullptr), 4);
}

// Without a server each method has its own way to fail. FindSymbolName returns 0 and leaves the
// name alone, GetStartPc returns 4, ReadCodeBlock 2 and LoadProgram 1, while GetCodeBlockCount
// succeeds and reports no blocks.
TEST(KresOrvSymTest, WithoutSymbolServerEverythingFails) {
    KivTargetOrvEmu target("NoSym", orvEmuKind);
    KresOrvSym service(&target);
    EXPECT_STREQ(service.InterfaceName(), "IOrvSym");
    EXPECT_EQ(service.InterfaceVersion(), 112);
    EXPECT_STREQ(service.Name(), "OrvSym");
    EXPECT_EQ(service.Version(), 100);
    char name[ORV_SYM_NAME_SIZE] = "kept";
    std::uint32_t value = 7;
    EXPECT_EQ(service.FindSymbolName(0x100, 0x300, &value, 0, name), 0u);
    EXPECT_STREQ(name, "kept");
    EXPECT_EQ(service.GetStartPc(&value), 4);
    EXPECT_EQ(service.GetCodeBlockCount(&value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(service.ReadCodeBlock(0, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(service.LoadProgram("x", 0, nullptr), 1);
}

} // namespace
