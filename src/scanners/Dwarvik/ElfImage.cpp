#include "ElfImage.h"

#include "DwarvikState.h"

uint32_t Le16(const uint8_t* p) {
    return InImage(p, 2) ? elfGet16(p, false) : 0;
}

uint32_t Le32(const uint8_t* p) {
    return InImage(p, 4) ? elfGet32(p, false) : 0;
}

void PutLe16(uint8_t* p, uint32_t value) {
    if (!InImage(p, 2))
        return;
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* p, uint32_t value) {
    if (!InImage(p, 4))
        return;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool InFile(uint32_t offset, uint32_t size) {
    size_t length = dwarvik().imageSize;
    return offset <= length && size <= length - offset;
}

namespace {

// Entry `index` of a header table, or nullptr when its `needed` bytes do not lie inside the file.
const uint8_t* tableEntry(uint32_t tableOffset, uint32_t index, uint32_t entrySize, uint32_t needed) {
    uint64_t at = tableOffset + static_cast<uint64_t>(index) * entrySize;
    if (at > UINT32_MAX || !InFile(static_cast<uint32_t>(at), needed))
        return nullptr;
    return ImageStart() + at;
}

} // namespace

ElfFileHeader ReadElfHeader() {
    return InFile(0, kElfHeaderSize) ? readElfFileHeader(ImageStart(), false) : ElfFileHeader{};
}

bool ReadElfSection(const ElfFileHeader& header, uint32_t index, ElfSection& s) {
    const uint8_t* p = tableEntry(header.shoff, index, header.shentsize, kElfSectionSize);
    s = p ? readElfSection(p, false) : ElfSection{};
    return p != nullptr;
}

bool ReadElfSegment(const ElfFileHeader& header, uint32_t index, ElfSegment& s) {
    const uint8_t* p = tableEntry(header.phoff, index, header.phentsize, kElfSegmentSize);
    s = p ? readElfSegment(p, false) : ElfSegment{};
    return p != nullptr;
}

ElfSectionNames ElfSectionNameTable(const ElfFileHeader& header, uint32_t& base) {
    base = 0;
    if (header.shoff == 0 || header.shnum == 0 || header.shstrndx == 0)
        return ElfSectionNames::None;
    base = kAbsentSectionNames;
    ElfSection names;
    if (header.shstrndx >= header.shnum || !ReadElfSection(header, header.shstrndx, names))
        return ElfSectionNames::Missing;
    // A table that starts inside the file but claims more keeps the names that are inside.
    if (names.offset >= dwarvik().imageSize)
        return ElfSectionNames::Outside;
    base = names.offset;
    return ElfSectionNames::Present;
}

uint32_t ElfSectionNameBase(const ElfFileHeader& header) {
    uint32_t base = 0;
    ElfSectionNameTable(header, base);
    return base;
}

const char* ElfText(uint32_t base, uint32_t offset) {
    uint64_t at = static_cast<uint64_t>(base) + offset;
    if (at >= dwarvik().imageSize)
        return "";
    // The image is followed by zero bytes, so a text that starts inside it is terminated.
    return reinterpret_cast<const char*>(ImageStart() + at);
}

bool IsLoadableSection(const ElfSection& s) {
    return (s.flags & 0x2) != 0 && s.size != 0 &&
           (s.type == 1 || s.type == 14 || s.type == 15 || s.type == 16);
}

uint32_t ElfSymbolCount(const ElfSection& table) {
    // An entry size of 0 (or one too small for an entry) gives no entries rather than a division by zero.
    if (table.entsize < kElfSymbolSize || !InFile(table.offset, table.size))
        return 0;
    return table.size / table.entsize;
}

ElfSymbol ReadElfSymbol(const ElfSection& table, uint32_t index) {
    // Without a check: the table's bytes were found inside the image as a whole, and hundreds of
    // thousands of symbols are read, where a check for each would cost more than the reading.
    return readElfSymbol(ImageStart() + table.offset + static_cast<size_t>(index) * table.entsize, false);
}
