// The program image of a converted cross-compiled program, read and written into memory, checked against
// the flat binary that objcopy makes of the same program.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "KivSym/KivSymBase.h"
#include "KivSym/KivSymDataSrc.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Flat memory of bytes from address 0 on.
class FlatMemory : public KivDataSrc {
public:
    explicit FlatMemory(std::size_t size) : KivDataSrc("KivSymDataSrcOracle.target", 1, 0), bytes(size, 0) {}
    // Calling shutdown() here runs it while the overrides and the bytes still exist; the base
    // destructor runs after both are gone.
    ~FlatMemory() override { shutdown(); }
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        // The sum is formed in 64 bits so that it cannot wrap: 0xFFFFFFFF + 2 gives 0x100000001
        // and is refused, where 32 bits would give 1 and pass.
        if (std::uint64_t(address) + count > bytes.size())
            return -1;
        std::copy_n(bytes.begin() + address, count, static_cast<std::uint8_t*>(buffer));
        return 0;
    }
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        if (std::uint64_t(address) + count > bytes.size())
            return -1;
        std::copy_n(static_cast<const std::uint8_t*>(buffer), count, bytes.begin() + address);
        return 0;
    }
    Bytes bytes;
};

TEST(KivSymDataSrcOracle, ImageEqualsTheFlatBinaryOfObjcopy) {
    const std::string elf = std::string(KIV_DATASRC_FIXTURES) + "/le_O0.elf";
    const std::string converter = std::string(KIV_BIN_DIR) + "/Filverto";
    if (!fs::exists(elf) || !fs::exists(converter))
        KIV_TOOL_MISSING() << "the cross compiler or the converter is missing";
    TempFolder temp;
    bool ok = false;
    captureOutput({converter, elf, "-c" + temp.path().string()}, &ok);
    const std::string kdb = temp.file("le_O0.kdb");
    ASSERT_TRUE(fs::exists(kdb));
    std::uint32_t base = 0;
    const Bytes expected = objcopyFlatBinary(elf, temp.file("flat.bin"), base);
    ASSERT_FALSE(expected.empty());

    KivSymBase symbols{"KivSymDataSrcOracle.KivSym"};
    ASSERT_EQ(symbols.open(kdb), 0);
    KivSymDataSrc image{"KivSymDataSrcOracle", 1, 0};
    image.symbolGate().connect(&symbols);

    // The 0xEE filler makes a byte that readData() leaves untouched show up as a difference,
    // unless the program itself has 0xEE there. base serves as the image address of expected[0].
    Bytes read(expected.size(), 0xEE);
    ASSERT_EQ(image.readData(base, std::uint32_t(read.size()), read.data(), 0), 0);
    EXPECT_EQ(read, expected);

    // The target starts at address 0, so the image has to end at or below 0x10000; writeData()
    // refuses a piece that reaches past it.
    FlatMemory memory(0x10000);
    // Count 0 with start and destination 0 sends the whole image to its own addresses, and space
    // -1 does not limit it to one address space.
    ASSERT_EQ(
        image.pumpOut(0, &memory, 0, 0, nullptr, 0, KivSymDataSrc::Write | KivSymDataSrc::VerifyAll, -1), 0);
    EXPECT_EQ(Bytes(memory.bytes.begin() + base, memory.bytes.begin() + base + expected.size()), expected);
}

} // namespace
