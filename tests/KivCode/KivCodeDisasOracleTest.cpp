// The line cache over code the cross compiler made, through the ARM and Thumb-2 assembler module, with
// the program's labels and line records as the converter wrote them: every move lands on the
// instruction boundaries that objdump gives.

#include <gtest/gtest.h>

#include "Regex.h"
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodeFixtures.h"
#include "ImageDataSrc.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivCode/KivCodeDisas.h"

namespace {

class KivCodeDisasOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(KivCodeDisasOracle, MovesLandOnTheBoundariesObjdumpGives) {
    const std::string set = GetParam();
    const std::string elf = std::string(KIV_ELF_FIXTURES) + "/listing_" + set + ".elf";
    const Objdump objdump(elf);
    ASSERT_GT(objdump.boundaries.size(), 160u) << elf;
    ConvertedSymbols symbols(elf);
    ASSERT_EQ(symbols.opened, 0);
    ImageDataSrc memory("Oracle.memory");
    memory.load(objdump.start, objdump.bytes);
    KivAsmOrvEmu assembler("testmod_armasm.dll", 0, KIV_TESTLIB_DIR);
    ASSERT_TRUE(assembler.module);
    assembler.module->ParamSet("Mode", set == "thumb" ? "THUMB" : "ARM");
    KivCodeGates gates("Oracle");
    gates.symServer.connect(&symbols.server);
    gates.dataSrc.connect(&memory);
    gates.asmServer.connect(&assembler);
    KivCodeDisas cache(gates);
    const std::vector<std::uint32_t>& expected = objdump.boundaries;

    for (std::size_t i = 0; i < expected.size(); ++i) {
        cache.gotoAddress({expected[i], CPU_ADDR_LINEAR, CPU_SPACE_CODE});
        ASSERT_EQ(cache.getAddress().value, expected[i]);
        // Up line by line, then down again past the start.
        const std::size_t up = std::min<std::size_t>(i, 12);
        for (std::size_t k = 1; k <= up; ++k) {
            ASSERT_EQ(cache.move(-1), -1) << set << " from " << std::hex << expected[i];
            ASSERT_EQ(cache.getAddress().value, expected[i - k])
                << set << " from " << std::hex << expected[i];
        }
        for (std::size_t k = i - up + 1; k < std::min(expected.size(), i + 12); ++k) {
            ASSERT_EQ(cache.move(1), 1);
            ASSERT_EQ(cache.getAddress().value, expected[k]) << set << " from " << std::hex << expected[i];
            ASSERT_NE(cache.getText()[0], '?') << std::hex << expected[k];
        }
    }

    // A jump of 150 lines back goes in steps of a hundred and still lands on a boundary.
    cache.gotoAddress({expected.back(), CPU_ADDR_LINEAR, CPU_SPACE_CODE});
    EXPECT_EQ(cache.move(-150), -150);
    EXPECT_EQ(cache.getAddress().value, expected[expected.size() - 1 - 150]);
    gates.symServer.disconnect();
}

INSTANTIATE_TEST_SUITE_P(Sets, KivCodeDisasOracle, ::testing::Values("thumb", "arm"));

} // namespace
