// Line-start bitmaps cut from the line table of a hand-made symbol database.

#include <gtest/gtest.h>

#include <stdexcept>

#include "KivSym/KivSymBase.h"
#include "KivSymSourceServer/LineStartBitmap.h"
#include "SymDbBuilder.h"
#include "TempFolder.h"

namespace {

struct Chunk {
    std::uint32_t start;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Chunk&) const = default;
};

class LineStartBitmapTest : public testing::Test {
protected:
    // The chunks of a line table holding the addresses, in any order.
    std::vector<Chunk> chunks(const std::vector<std::uint32_t>& addresses, std::uint32_t size = 240) {
        SymDbBuilder db({"/src/main.c"});
        db.add(kivdb::MODU, {db.name("/src/main.c"), 2, 0, 1});
        std::uint32_t line = 1;
        for (std::uint32_t address : addresses)
            db.add(kivdb::LINE, {address, line++, 0, 0, address, 0});
        const std::string file = folder.file("lines" + std::to_string(++files) + ".kdb");
        EXPECT_TRUE(db.write(file));
        EXPECT_EQ(symbols.open(file), 0);
        LineStartBitmap bitmap(symbols, size);
        std::vector<Chunk> result;
        std::uint32_t start = 0, used = 0;
        while (bitmap.next(start, used) == 1) {
            result.push_back(
                {start, std::vector<std::uint8_t>(bitmap.getBitmap(), bitmap.getBitmap() + used)});
            if (result.size() > addresses.size())
                break;
        }
        EXPECT_EQ(bitmap.next(start, used), 0);
        return result;
    }

    TempFolder folder;
    KivSymBase symbols{"LineStartBitmapTest.KivSym"};
    int files = 0;
};

TEST_F(LineStartBitmapTest, ChunksByTable) {
    const struct {
        std::vector<std::uint32_t> addresses;
        std::uint32_t size;
        std::vector<Chunk> chunks;
    } cases[] = {
        // The first address is the start, its base the address with three low bits cleared.
        {{0x1003, 0x1005, 0x9000}, 240, {{0x1003, {0x28}}, {0x9000, {0x01}}}},
        {{0x9000, 0x1005, 0x1003}, 240, {{0x1003, {0x28}}, {0x9000, {0x01}}}},
        {{0x2000, 0x2000, 0x2011}, 240, {{0x2000, {0x01, 0x00, 0x02}}}},
        {{}, 240, {}},
        // A byte index at the chunk size begins the next chunk.
        {{0x100, 0x108, 0x110}, 2, {{0x100, {0x01, 0x01}}, {0x110, {0x01}}}},
        // A gap of 512 bytes or more past the used bytes begins the next chunk, a smaller one does not.
        {{0x0, 0x0 + 8 * 511},
         4096,
         {{0x0,
           [] {
               std::vector<std::uint8_t> bytes(512);
               bytes[0] = bytes[511] = 1;
               return bytes;
           }()}}},
        {{0x0, 0x0 + 8 * 513}, 4096, {{0x0, {0x01}}, {0x1008, {0x01}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chunks(c.addresses, c.size), c.chunks)
            << c.addresses.size() << " addresses, chunk " << c.size;
}

TEST_F(LineStartBitmapTest, ChunkOfNoBytesIsRefused) {
    EXPECT_THROW(LineStartBitmap(symbols, 0), std::invalid_argument);
}

} // namespace
