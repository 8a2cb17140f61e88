/*
 * Gives checked read access to a finished FST image. open decodes the header and verifies that the
 * tables, indexes and code chunks lie within the image, and it must succeed before the other
 * lookups, which rely on the decoded header. Record lookups go through fixed and record, while
 * sorted access first reads a position from an index and then the record there. Lookups report a
 * bad position by an empty result, false or -1.
 */
#include "FstImage.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace fst {

namespace {
constexpr uint32_t kBasicSizeCount = 13;
}

// Nothing but the header may lie below FstHeader::kSize, so an offset of 0 fails as well. The sum
// is 64-bit and cannot wrap.
bool FstImage::inside(uint32_t offset, uint64_t length) const {
    return offset >= FstHeader::kSize && uint64_t{offset} + length <= static_cast<uint64_t>(image_.size());
}

bool FstImage::open() {
    uint8_t bytes[FstHeader::kSize];
    if (!image_.read_at(0, bytes, sizeof bytes))
        return false;
    header_ = FstHeader::decode(bytes);
    if (!header_.hasMagic())
        return false;
    const FstHeader& h = header_;
    struct Table {
        uint32_t offset, count, size;
    };
    const Table tables[] = {
        {h.moduleTable, h.moduleCount, FstModule::kSize},
        {h.blockTable, h.blockCount, FstBlock::kSize},
        {h.symbolTable, h.symbolCount, layout_.symbolSize},
        {h.lineTable, h.lineCount, FstLine::kSize},
        {h.typeTable, h.typeCount, layout_.typeSize},
        {h.rangeTable, h.rangeCount, FstModuleRange::kSize},
        {h.moduleIndex, h.moduleCount, 4},
        {h.blockIndex, h.blockCount, 4},
        {h.symbolByAddress, h.symbolCount, 4},
        {h.symbolByName, h.symbolCount, 4},
        {h.lineByAddress, h.lineCount, 4},
        {h.lineByNumber, h.lineCount, 4},
        {h.lineByAddressAll, h.lineCount, 4},
        {h.typeIndex, h.typeCount, 4},
    };
    // The offset of an empty table is not checked, as it may never have been set.
    for (const Table& t : tables)
        if (t.count != 0 && !inside(t.offset, uint64_t{t.count} * t.size))
            return false;
    if (h.basicSizes != 0 && !inside(h.basicSizes, kBasicSizeCount))
        return false;
    uint32_t offset = h.codeTable;
    // Each chunk gives the offset of the next, so the walk stops at the first one that runs past
    // the image.
    for (uint32_t i = 0; i < h.chunkCount; ++i)
        if (!fst_chunk(offset, &offset))
            return false;
    return true;
}

bool FstImage::record(uint32_t table, uint32_t count, uint32_t i, uint32_t size, uint8_t* out) const {
    if (i >= count || table == 0)
        return false;
    // Computed in 64 bits and compared before narrowing, so a huge i cannot wrap round to a valid
    // offset.
    uint64_t at = uint64_t{table} + uint64_t{i} * size;
    return at <= UINT32_MAX && inside(static_cast<uint32_t>(at), size) &&
           image_.read_at(static_cast<int32_t>(at), out, size);
}

template <class Record>
std::optional<Record> FstImage::fixed(uint32_t table, uint32_t count, uint32_t i, uint32_t size) const {
    // Must be at least as large as the biggest record of any layout; record fills it without
    // knowing its size.
    uint8_t b[64];
    if (!record(table, count, i, size, b))
        return std::nullopt;
    if constexpr (std::is_same_v<Record, FstSymbol>)
        return FstSymbol::decode(b, layout_);
    else
        return Record::decode(b);
}

std::optional<FstModule> FstImage::fst_module(uint32_t i) const {
    return fixed<FstModule>(header_.moduleTable, header_.moduleCount, i, FstModule::kSize);
}

std::optional<FstBlock> FstImage::fst_block(uint32_t i) const {
    return fixed<FstBlock>(header_.blockTable, header_.blockCount, i, FstBlock::kSize);
}

std::optional<FstSymbol> FstImage::fst_symbol(uint32_t i) const {
    return fixed<FstSymbol>(header_.symbolTable, header_.symbolCount, i, layout_.symbolSize);
}

std::optional<FstLine> FstImage::fst_line(uint32_t i) const {
    return fixed<FstLine>(header_.lineTable, header_.lineCount, i, FstLine::kSize);
}

std::optional<FstType> FstImage::fst_type(uint32_t i) const {
    return fixed<FstType>(header_.typeTable, header_.typeCount, i, layout_.typeSize);
}

std::optional<FstModuleRange> FstImage::fst_range(uint32_t i) const {
    return fixed<FstModuleRange>(header_.rangeTable, header_.rangeCount, i, FstModuleRange::kSize);
}

// Does not know the length of the index, so callers compare i with the count themselves. Offset 0
// means that there is no such index.
std::optional<uint32_t> FstImage::fst_index_entry(uint32_t indexOffset, uint32_t i) const {
    uint8_t b[4];
    uint64_t at = uint64_t{indexOffset} + uint64_t{i} * 4;
    if (indexOffset == 0 || at > UINT32_MAX || !inside(static_cast<uint32_t>(at), 4) ||
        !image_.read_at(static_cast<int32_t>(at), b, 4))
        return std::nullopt;
    return getU32(b);
}

// Finishing writes this index module by module, so i follows ascending addresses within one
// module's run, not across the table.
std::optional<FstLine> FstImage::fst_line_by_address(uint32_t i) const {
    if (i >= header_.lineCount)
        return std::nullopt;
    std::optional<uint32_t> position = fst_index_entry(header_.lineByAddress, i);
    return position ? fst_line(*position) : std::nullopt;
}

std::optional<FstType> FstImage::fst_type_by_index(uint32_t i) const {
    if (i >= header_.typeCount)
        return std::nullopt;
    std::optional<uint32_t> position = fst_index_entry(header_.typeIndex, i);
    return position ? fst_type(*position) : std::nullopt;
}

bool FstImage::fst_read(uint32_t offset, void* out, uint32_t length) const {
    return out && offset <= INT32_MAX && image_.read_at(static_cast<int32_t>(offset), out, length);
}

// Binary search by type number, which relies on typeIndex being in ascending order. Returns the
// position in the type table, not the rank in the index, or -1 when the number is missing or a
// record cannot be read.
int32_t FstImage::fst_find_type(uint32_t number, FstType* out) const {
    uint32_t low = 0, high = header_.typeCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        std::optional<uint32_t> position = fst_index_entry(header_.typeIndex, middle);
        uint8_t b[64];
        if (!position || !record(header_.typeTable, header_.typeCount, *position, layout_.typeSize, b))
            return -1;
        uint32_t found = layout_.typeNumber.get(b);
        if (found == number) {
            if (out)
                *out = FstType::decode(b);
            return static_cast<int32_t>(*position);
        }
        if (found < number)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

// Collects characters up to a NUL, the limit or the end of the image, whichever comes first.
// Offset 0 stands for no text.
std::string FstImage::read_text(uint32_t offset, size_t limit) const {
    std::string text;
    if (offset == 0 || offset > INT32_MAX)
        return text;
    char buffer[64];
    int32_t at = static_cast<int32_t>(offset);
    while (text.size() < limit && at < image_.size()) {
        // Near the end the piece shrinks to what is left: 10 bytes before the end it reads 10, not
        // 64.
        uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(sizeof buffer, image_.size() - at));
        image_.read_at(at, buffer, piece);
        for (uint32_t k = 0; k < piece && text.size() < limit; ++k) {
            if (buffer[k] == '\0')
                return text;
            text.push_back(buffer[k]);
        }
        at += static_cast<int32_t>(piece);
    }
    return text;
}

std::optional<FstChunk> FstImage::fst_chunk(uint32_t offset, uint32_t* next) const {
    uint8_t b[FstChunk::kSize];
    if (!inside(offset, sizeof b) || !image_.read_at(static_cast<int32_t>(offset), b, sizeof b))
        return std::nullopt;
    FstChunk chunk = FstChunk::decode(b);
    // The code bytes follow the chunk header directly. A chunk may end exactly at the end of the
    // image, and next then equals its size.
    uint64_t end = uint64_t{offset} + FstChunk::kSize + chunk.size;
    if (end > static_cast<uint64_t>(image_.size()))
        return std::nullopt;
    if (next)
        *next = static_cast<uint32_t>(end);
    return chunk;
}

} // namespace fst
