// The bits of all line-start chunks of a cross-compiled program equal the addresses where objdump's
// decoded line table begins a new line (a row that repeats the line before it starts nothing new).

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <set>
#include <sstream>

#include "KivSym/KivSymBase.h"
#include "KivSymSourceServer/LineStartBitmap.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

const std::string BitmapFixtures = KIV_SYM_FIXTURES;
const std::string BitmapConverter = std::string(KIV_BIN_DIR) + "/Filverto";

class LineStartBitmapOracle : public testing::TestWithParam<const char*> {};

// Collects the line starts from objdump and from the bitmap chunks into two sets and demands that
// they are equal.
TEST_P(LineStartBitmapOracle, BitsAreTheDecodedLineAddresses) {
    const std::string elf = BitmapFixtures + "/" + GetParam() + ".elf";
    TempFolder folder;
    if (!fs::exists(elf) || !fs::exists(BitmapConverter))
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    captureOutput({BitmapConverter, elf, "-c" + folder.path().string()});
    const std::string kdb = folder.file(std::string(GetParam()) + ".kdb");
    // The converter's result is not examined, so a missing database ends the test here.
    ASSERT_TRUE(fs::exists(kdb));

    std::set<std::uint32_t> expected;
    bool ok = false;
    std::istringstream rows(captureOutput({"objdump", "--dwarf=decodedline", elf}, &ok));
    ASSERT_TRUE(ok);
    static const Regex row(R"(^(\S+)\s+(\d+)\s+(0x[0-9a-f]+))");
    std::string text;
    RegexMatch m;
    std::string previous;
    while (std::getline(rows, text)) {
        // Clearing at a unit's heading lets its first row count even if it repeats the last row of
        // the previous unit.
        if (text.starts_with("CU:"))
            previous.clear();
        if (!regexSearch(text, m, row))
            continue;
        const std::string line = m[1].str() + ":" + m[2].str();
        // With rows a.c 7 at 0x20, a.c 7 at 0x24 and a.c 8 at 0x28, only 0x20 and 0x28 are
        // expected.
        if (line != previous)
            expected.insert(std::uint32_t(std::stoul(m[3], nullptr, 16)));
        previous = line;
    }
    ASSERT_FALSE(expected.empty());

    KivSymBase symbols{std::string("LineStartBitmapOracle.") + GetParam()};
    ASSERT_EQ(symbols.open(kdb), 0);
    LineStartBitmap bitmap(symbols, 240);
    std::set<std::uint32_t> found;
    std::uint32_t start = 0, used = 0;
    // Each call that returns 1 delivers one chunk, with its first line start and the number of
    // bytes in use; any other result ends the loop.
    while (bitmap.next(start, used) == 1) {
        // Bit 0 of a chunk stands for an address divisible by 8. A start of 0x1006 gives base
        // 0x1000, and the start itself is bit 6 of byte 0, which must be set.
        const std::uint32_t base = start & ~7u;
        EXPECT_TRUE(bitmap.getBitmap()[(start - base) / 8] & (1u << ((start - base) % 8)));
        for (std::uint32_t byte = 0; byte < used; ++byte)
            for (std::uint32_t bit = 0; bit < 8; ++bit)
                if (bitmap.getBitmap()[byte] & (1u << bit))
                    found.insert(base + 8 * byte + bit);
    }
    // Comparing whole sets catches both a missing start and a surplus bit, also at the seams
    // between chunks.
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LineStartBitmapOracle, testing::Values("le_O0", "le_O2", "be_O2"));

} // namespace
