#pragma once
// The layout of a 32-bit ELF file: its file header, section and program headers and symbol entries,
// read and written field by field in either byte order. ElfFileView reads the headers and tables from the
// bytes a caller holds; the scanner also writes a big-endian image's headers back little-endian. Every
// caller has checked that the bytes of the entry lie in its buffer.

#include <cstdint>

struct ElfFileHeader {
    std::uint32_t type = 0, machine = 0, version = 0, entry = 0, phoff = 0, shoff = 0, flags = 0;
    std::uint32_t ehsize = 0, phentsize = 0, phnum = 0, shentsize = 0, shnum = 0, shstrndx = 0;
};

struct ElfSection {
    std::uint32_t name = 0, type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0,
                  addralign = 0, entsize = 0;
};

struct ElfSegment {
    std::uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0, align = 0;
};

struct ElfSymbol {
    std::uint32_t name = 0, value = 0, size = 0, info = 0, other = 0, shndx = 0;
};

constexpr std::uint32_t kElfHeaderSize = 52;
constexpr std::uint32_t kElfSectionSize = 40;
constexpr std::uint32_t kElfSegmentSize = 32;
constexpr std::uint32_t kElfSymbolSize = 16;

inline std::uint32_t elfGet16(const std::uint8_t* p, bool big) {
    return big ? std::uint32_t(p[0]) << 8 | p[1] : std::uint32_t(p[1]) << 8 | p[0];
}

inline std::uint32_t elfGet32(const std::uint8_t* p, bool big) {
    return big ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
               : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

inline void elfPut16(std::uint8_t* p, bool big, std::uint32_t value) {
    p[big ? 1 : 0] = std::uint8_t(value);
    p[big ? 0 : 1] = std::uint8_t(value >> 8);
}

inline void elfPut32(std::uint8_t* p, bool big, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[big ? 3 - i : i] = std::uint8_t(value >> (8 * i));
}

// The byte order e_type tells: ELF types are small, so only one of its two bytes is set. Unknown when
// neither or both are.
enum class ElfTypeOrder { Little, Big, Unknown };

inline ElfTypeOrder elfTypeOrder(const std::uint8_t* header) {
    const std::uint32_t low = header[16], high = header[17];
    if (low == 0 && high != 0)
        return ElfTypeOrder::Big;
    if (low == 0 || high != 0)
        return ElfTypeOrder::Unknown;
    return ElfTypeOrder::Little;
}

// Every field of an entry with its offset and width, in the layout's order: reading an entry and writing
// it are one walk over its fields.
template <class Entry, class Field> void elfFileHeaderFields(Entry& h, Field field) {
    field(16, 2, h.type);
    field(18, 2, h.machine);
    field(20, 4, h.version);
    field(24, 4, h.entry);
    field(28, 4, h.phoff);
    field(32, 4, h.shoff);
    field(36, 4, h.flags);
    field(40, 2, h.ehsize);
    field(42, 2, h.phentsize);
    field(44, 2, h.phnum);
    field(46, 2, h.shentsize);
    field(48, 2, h.shnum);
    field(50, 2, h.shstrndx);
}

template <class Entry, class Field> void elfSectionFields(Entry& s, Field field) {
    field(0, 4, s.name);
    field(4, 4, s.type);
    field(8, 4, s.flags);
    field(12, 4, s.addr);
    field(16, 4, s.offset);
    field(20, 4, s.size);
    field(24, 4, s.link);
    field(28, 4, s.info);
    field(32, 4, s.addralign);
    field(36, 4, s.entsize);
}

template <class Entry, class Field> void elfSegmentFields(Entry& s, Field field) {
    field(0, 4, s.type);
    field(4, 4, s.offset);
    field(8, 4, s.vaddr);
    field(12, 4, s.paddr);
    field(16, 4, s.filesz);
    field(20, 4, s.memsz);
    field(24, 4, s.flags);
    field(28, 4, s.align);
}

template <class Entry, class Field> void elfSymbolFields(Entry& s, Field field) {
    field(0, 4, s.name);
    field(4, 4, s.value);
    field(8, 4, s.size);
    field(12, 1, s.info);
    field(13, 1, s.other);
    field(14, 2, s.shndx);
}

namespace elfLayout {

// A field walk that reads each field from the entry's bytes, and one that writes each back.
struct Reader {
    const std::uint8_t* p;
    bool big;
    void operator()(int at, int width, std::uint32_t& field) const {
        field = width == 4 ? elfGet32(p + at, big) : width == 2 ? elfGet16(p + at, big) : p[at];
    }
};

struct Writer {
    std::uint8_t* p;
    bool big;
    void operator()(int at, int width, std::uint32_t field) const {
        if (width == 4)
            elfPut32(p + at, big, field);
        else if (width == 2)
            elfPut16(p + at, big, field);
        else
            p[at] = std::uint8_t(field);
    }
};

} // namespace elfLayout

inline ElfFileHeader readElfFileHeader(const std::uint8_t* p, bool big) {
    ElfFileHeader h;
    elfFileHeaderFields(h, elfLayout::Reader{p, big});
    return h;
}
inline void writeElfFileHeader(std::uint8_t* p, bool big, const ElfFileHeader& h) {
    elfFileHeaderFields(h, elfLayout::Writer{p, big});
}
inline ElfSection readElfSection(const std::uint8_t* p, bool big) {
    ElfSection s;
    elfSectionFields(s, elfLayout::Reader{p, big});
    return s;
}
inline void writeElfSection(std::uint8_t* p, bool big, const ElfSection& s) {
    elfSectionFields(s, elfLayout::Writer{p, big});
}
inline ElfSegment readElfSegment(const std::uint8_t* p, bool big) {
    ElfSegment s;
    elfSegmentFields(s, elfLayout::Reader{p, big});
    return s;
}
inline void writeElfSegment(std::uint8_t* p, bool big, const ElfSegment& s) {
    elfSegmentFields(s, elfLayout::Writer{p, big});
}
inline ElfSymbol readElfSymbol(const std::uint8_t* p, bool big) {
    ElfSymbol s;
    elfSymbolFields(s, elfLayout::Reader{p, big});
    return s;
}
inline void writeElfSymbol(std::uint8_t* p, bool big, const ElfSymbol& s) {
    elfSymbolFields(s, elfLayout::Writer{p, big});
}
