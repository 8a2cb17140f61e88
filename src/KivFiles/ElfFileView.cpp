/*
 * Checks that the section and program header tables fit a file's length, from header fields alone,
 * and reads the header, the section entries and the name table's header through the view's bounds
 * checks.
 */
#include "KivFiles/ElfFileView.h"

namespace {

bool tableFits(std::uint32_t offset, std::uint32_t count, std::uint32_t stride, std::uint32_t entrySize,
               std::uint64_t length) {
    // An absent table fits whatever its stride.
    if (offset == 0 || count == 0)
        return true;
    // Ten entries of stride 40 at offset 100 need 500 bytes.
    return stride >= entrySize && elfFits(offset, std::uint64_t(count) * stride, length);
}

} // namespace

bool elfSectionTableFits(const ElfFileHeader& h, std::uint64_t length) {
    return tableFits(h.shoff, h.shnum, h.shentsize, kElfSectionSize, length);
}

bool elfSegmentTableFits(const ElfFileHeader& h, std::uint64_t length) {
    return tableFits(h.phoff, h.phnum, h.phentsize, kElfSegmentSize, length);
}

bool ElfFileView::header(ElfFileHeader& h) const {
    const std::uint8_t* p = at(0, kElfHeaderSize);
    h = p ? readElfFileHeader(p, big_) : ElfFileHeader{};
    return p != nullptr;
}

std::vector<ElfSection> ElfFileView::sections(const ElfFileHeader& h) const {
    std::vector<ElfSection> table(h.shnum);
    // A failed read leaves its entry empty in place, so table indexes still match the file's.
    for (std::uint32_t i = 0; i < h.shnum; ++i)
        section(h, i, table[i]);
    return table;
}

ElfNameTable ElfFileView::sectionNames(const ElfFileHeader& h, ElfSection& table) const {
    table = ElfSection{};
    if (h.shoff == 0 || h.shnum == 0 || h.shstrndx == 0)
        return ElfNameTable::None;
    if (h.shstrndx >= h.shnum || !section(h, h.shstrndx, table))
        return ElfNameTable::Missing;
    return ElfNameTable::Present;
}
