/*
 * Builds a COD image in memory as a list of 512-byte blocks, block 0 being the directory. Code and
 * tables are appended as new blocks in the order of the calls, and their block numbers, which are
 * their positions in the list, are put into the directory. bytes() then joins the blocks, so block
 * n starts at offset n * 512. A directory field set by hand must come after the call that would
 * write the same field.
 */
#pragma once
// COD files built byte by byte for the tests: a directory block and the blocks it names.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CodBuilder {
public:
    using Block = std::array<uint8_t, 512>;

    CodBuilder() : blocks_(1) { blocks_[0].fill(0); }

    // Code for addresses k * 512 .. k * 512 + 511, byte i being (k + i) & 0xFF.
    void code(uint32_t k) {
        Block& b = add();
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(k + i);
        // The new block is the last one, so its number is the size less one. From k = 213 on, this
        // word reaches the table fields at 0x1AA.
        put16(blocks_[0], k * 2, static_cast<uint16_t>(blocks_.size() - 1));
    }
    void names(const std::vector<std::string>& names) {
        table(0x1AE, names.size(), 8, [&](Block& b, size_t slot, size_t i) {
            b[slot * 64] = static_cast<uint8_t>(names[i].size());
            std::copy(names[i].begin(), names[i].end(), b.begin() + static_cast<long>(slot * 64 + 1));
        });
    }
    struct Line {
        uint8_t file, flags;
        uint16_t number, address;
    };
    void lines(const std::vector<Line>& lines) {
        // 85 lines of 6 bytes fill 510 bytes; the last two stay zero.
        table(0x1B2, lines.size(), 85, [&](Block& b, size_t slot, size_t i) {
            b[slot * 6] = lines[i].file;
            b[slot * 6 + 1] = lines[i].flags;
            put16(b, slot * 6 + 2, lines[i].number);
            put16(b, slot * 6 + 4, lines[i].address);
        });
    }
    struct Symbol {
        std::string name;
        uint16_t value;
        uint8_t lengthByte = 0; // 0: the name's length
    };
    void symbols(const std::vector<Symbol>& symbols) {
        table(0x1AA, symbols.size(), 32, [&](Block& b, size_t slot, size_t i) {
            const Symbol& s = symbols[i];
            // The length byte keeps the full length although the text is cut to 13 bytes: a name
            // of 20 characters stores 20.
            b[slot * 16] = s.lengthByte ? s.lengthByte : static_cast<uint8_t>(s.name.size());
            std::copy(s.name.begin(), s.name.begin() + static_cast<long>(std::min<size_t>(s.name.size(), 13)),
                      b.begin() + static_cast<long>(slot * 16 + 1));
            put16(b, slot * 16 + 14, s.value);
        });
    }
    void directoryField(size_t offset, uint16_t value) { put16(blocks_[0], offset, value); }

    std::string bytes() const {
        std::string out;
        for (const Block& b : blocks_)
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
        return out;
    }

private:
    static void put16(Block& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    Block& add() {
        blocks_.emplace_back();
        blocks_.back().fill(0);
        return blocks_.back();
    }
    template <class Fill> void table(size_t field, size_t count, size_t perBlock, Fill fill) {
        uint16_t first = static_cast<uint16_t>(blocks_.size());
        // An empty table still gets one zeroed block, so first and last name a real block. Nine
        // names at 8 per block give two blocks, the ninth in slot 0 of the second.
        for (size_t i = 0; i < count || i == 0; i += perBlock) {
            Block& b = add();
            for (size_t k = i; k < count && k < i + perBlock; ++k)
                fill(b, k - i, k);
        }
        put16(blocks_[0], field, first);
        put16(blocks_[0], field + 2, static_cast<uint16_t>(blocks_.size() - 1));
    }

    std::vector<Block> blocks_;
};
