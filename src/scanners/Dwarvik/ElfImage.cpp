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

ElfFileView ElfImageView() {
    return ElfFileView(ImageStart(), dwarvik().imageSize, false);
}

bool InFile(uint32_t offset, uint32_t size) {
    return elfFits(offset, size, dwarvik().imageSize);
}

ElfFileHeader ReadElfHeader() {
    ElfFileHeader h;
    ElfImageView().header(h);
    return h;
}

bool ReadElfSection(const ElfFileHeader& header, uint32_t index, ElfSection& s) {
    return ElfImageView().section(header, index, s);
}

bool ReadElfSegment(const ElfFileHeader& header, uint32_t index, ElfSegment& s) {
    return ElfImageView().segment(header, index, s);
}

ElfSectionNames ElfSectionNameTable(const ElfFileHeader& header, uint32_t& base) {
    base = 0;
    ElfSection names;
    const ElfNameTable table = ElfImageView().sectionNames(header, names);
    if (table == ElfNameTable::None)
        return ElfSectionNames::None;
    base = kAbsentSectionNames;
    if (table == ElfNameTable::Missing)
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
    // The image is followed by zero bytes, so a text that starts inside it is terminated.
    const char* text = ElfImageView().text(static_cast<uint64_t>(base) + offset);
    return text ? text : "";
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
