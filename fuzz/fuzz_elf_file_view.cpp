// The reader of ELF headers, tables, section names and sections over arbitrary bytes, in either byte
// order: as the scanner reads a whole image, and as the unwinder reads the section table and the name
// table each read alone at their file offsets. Every name and section it hands out is read to its end.

#include "KivFiles/ElfFileView.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

volatile std::uint32_t sink = 0;

// A range the reader hands out whole: its first and last byte are enough for the sanitizer to see one that
// is not, and reading every byte of tens of thousands of overlapping sections would only slow the search.
void use(const std::uint8_t* bytes, std::uint64_t size) {
    if (bytes && size != 0)
        sink = sink + bytes[0] + bytes[size - 1];
}

void readWhole(const std::uint8_t* data, std::size_t size, bool big) {
    const ElfFileView file(data, size, big);
    ElfFileHeader h;
    if (!file.header(h))
        return;
    for (std::uint32_t i = 0; elfSegmentTableFits(h, size) && i < h.phnum; ++i) {
        ElfSegment segment;
        if (file.segment(h, i, segment))
            use(file.at(segment.offset, segment.filesz), segment.filesz);
    }
    const std::vector<ElfSection> sections = file.sections(h);
    ElfSection names;
    const std::uint64_t namesAt = file.sectionNames(h, names) == ElfNameTable::Present ? names.offset : 0;
    for (const ElfSection& section : sections) {
        // A text the reader hands out unterminated is the caller's to bound: measure it inside the bytes.
        if (const char* text = file.text(namesAt + section.name))
            sink = sink + std::uint32_t(strnlen(text, size - (namesAt + section.name)));
        if (const char* name = file.name(namesAt + section.name))
            sink = sink + std::uint32_t(std::strlen(name));
        use(file.contents(section), section.size);
    }
}

// The section table and the name table each copied out and viewed alone, at their file offsets.
void readParts(const std::uint8_t* data, std::size_t size, bool big) {
    ElfFileHeader h;
    if (!ElfFileView(data, size, big).header(h) || h.shoff == 0 || h.shnum == 0 ||
        !elfSectionTableFits(h, size))
        return;
    const std::uint64_t tableSize = std::uint64_t(h.shnum) * h.shentsize;
    const std::vector<std::uint8_t> copy(data + h.shoff, data + h.shoff + tableSize);
    const ElfFileView table(copy.data(), copy.size(), big, h.shoff);
    const std::vector<ElfSection> sections = table.sections(h);
    ElfSection strings;
    if (table.sectionNames(h, strings) != ElfNameTable::Present ||
        !elfFits(strings.offset, strings.size, size))
        return;
    const std::vector<std::uint8_t> names(data + strings.offset, data + strings.offset + strings.size);
    const ElfFileView nameTable(names.data(), names.size(), big);
    const ElfFileView file(data, size, big);
    const ElfSection* found =
        ElfFileView::find(sections, nameTable, [&](const char* name, const ElfSection& s) {
            return file.contents(s) && std::strcmp(name, ".debug_frame") == 0;
        });
    if (found)
        use(file.contents(*found), found->size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copied, so that a read past the input's end is the sanitizer's to see.
    const std::vector<std::uint8_t> bytes(data, data + size);
    for (bool big : {false, true}) {
        readWhole(bytes.data(), bytes.size(), big);
        readParts(bytes.data(), bytes.size(), big);
    }
    return 0;
}
