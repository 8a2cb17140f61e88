#include "ElfImage.h"

#include "DwarvikState.h"

namespace {

// Without a check: the fields of an entry whose bytes were found inside the image as a whole, as
// hundreds of thousands of symbols are read, and a check and a call for each field cost more than the
// reading.
inline uint32_t load16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
inline uint32_t load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

uint32_t Le16(const uint8_t* p) {
    return InImage(p, 2) ? load16(p) : 0;
}

uint32_t Le32(const uint8_t* p) {
    return InImage(p, 4) ? load32(p) : 0;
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
    const uint8_t* p = ImageStart();
    ElfFileHeader h;
    h.type = Le16(p + 16);
    h.machine = Le16(p + 18);
    h.version = Le32(p + 20);
    h.entry = Le32(p + 24);
    h.phoff = Le32(p + 28);
    h.shoff = Le32(p + 32);
    h.flags = Le32(p + 36);
    h.ehsize = Le16(p + 40);
    h.phentsize = Le16(p + 42);
    h.phnum = Le16(p + 44);
    h.shentsize = Le16(p + 46);
    h.shnum = Le16(p + 48);
    h.shstrndx = Le16(p + 50);
    return h;
}

bool ReadElfSection(const ElfFileHeader& header, uint32_t index, ElfSection& s) {
    const uint8_t* p = tableEntry(header.shoff, index, header.shentsize, kElfSectionSize);
    if (!p) {
        s = ElfSection{};
        return false;
    }
    s.name = load32(p);
    s.type = load32(p + 4);
    s.flags = load32(p + 8);
    s.addr = load32(p + 12);
    s.offset = load32(p + 16);
    s.size = load32(p + 20);
    s.link = load32(p + 24);
    s.info = load32(p + 28);
    s.addralign = load32(p + 32);
    s.entsize = load32(p + 36);
    return true;
}

bool ReadElfSegment(const ElfFileHeader& header, uint32_t index, ElfSegment& s) {
    const uint8_t* p = tableEntry(header.phoff, index, header.phentsize, kElfSegmentSize);
    if (!p) {
        s = ElfSegment{};
        return false;
    }
    s.type = load32(p);
    s.offset = load32(p + 4);
    s.vaddr = load32(p + 8);
    s.paddr = load32(p + 12);
    s.filesz = load32(p + 16);
    s.memsz = load32(p + 20);
    s.flags = load32(p + 24);
    s.align = load32(p + 28);
    return true;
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
    const uint8_t* p = ImageStart() + table.offset + static_cast<size_t>(index) * table.entsize;
    ElfSymbol s;
    s.name = load32(p);
    s.value = load32(p + 4);
    s.size = load32(p + 8);
    s.info = p[12];
    s.other = p[13];
    s.shndx = load16(p + 14);
    return s;
}
