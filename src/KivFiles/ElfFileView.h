#pragma once
// Reads a 32-bit ELF file's header, its section and program header tables, its section names and a
// section's bytes from the bytes of it a caller holds: the whole file, or one part of it read alone (the
// section table, the name table). It only checks that what it reads lies in those bytes. Which files a
// caller takes, and how far it trusts the offsets they give, stays the caller's: the scanner holds the
// whole image and tells damaged name tables apart, the unwinder reads the file's parts it was asked for
// and refuses a file whose tables do not fit it.

#include "KivFiles/ElfLayout.h"

#include <cstdint>
#include <cstring>
#include <vector>

// True when [offset, offset + size) lies in a file of `length` bytes.
inline bool elfFits(std::uint64_t offset, std::uint64_t size, std::uint64_t length) {
    return offset <= length && size <= length - offset;
}

// True when the header gives no section table, or one that lies in a file of `length` bytes with a
// stride that holds an entry.
bool elfSectionTableFits(const ElfFileHeader& header, std::uint64_t length);
bool elfSegmentTableFits(const ElfFileHeader& header, std::uint64_t length);

// Where the section names stand: none given (e_shstrndx 0, or no section table), a table whose header is
// not there (e_shstrndx not below e_shnum, or its entry not in the bytes), or a table's header.
enum class ElfNameTable { None, Missing, Present };

class ElfFileView {
public:
    // `size` bytes in the file's byte order, which stand at file offset `from` (a part read alone gives
    // where it was read from; a name table read alone may be viewed from 0, its names' offsets then being
    // its own).
    ElfFileView(const std::uint8_t* bytes, std::uint64_t size, bool big, std::uint64_t from = 0)
        : bytes_(bytes), size_(size), from_(from), big_(big) {}

    // True when [offset, offset + size) of the file lies in the bytes.
    bool holds(std::uint64_t offset, std::uint64_t size) const {
        return offset >= from_ && elfFits(offset - from_, size, size_);
    }
    // The bytes at file offset `offset`, or null when [offset, offset + size) does not lie in them.
    const std::uint8_t* at(std::uint64_t offset, std::uint64_t size) const {
        return holds(offset, size) ? bytes_ + (offset - from_) : nullptr;
    }

    // False, and an empty header, when its bytes are not held.
    bool header(ElfFileHeader& header) const;
    // Entry `index` of the section table; false, and an empty entry, when its bytes are not held.
    bool section(const ElfFileHeader& header, std::uint32_t index, ElfSection& section) const {
        const std::uint8_t* p = entry(header.shoff, index, header.shentsize, kElfSectionSize);
        section = p ? readElfSection(p, big_) : ElfSection{};
        return p != nullptr;
    }
    bool segment(const ElfFileHeader& header, std::uint32_t index, ElfSegment& segment) const {
        const std::uint8_t* p = entry(header.phoff, index, header.phentsize, kElfSegmentSize);
        segment = p ? readElfSegment(p, big_) : ElfSegment{};
        return p != nullptr;
    }
    // Every entry of the section table, those whose bytes are not held empty.
    std::vector<ElfSection> sections(const ElfFileHeader& header) const;
    // The section-name table's header, read when it is Present.
    ElfNameTable sectionNames(const ElfFileHeader& header, ElfSection& table) const;

    // The text at file offset `offset`, or null when it starts outside the bytes; its end is the
    // caller's to trust (a buffer followed by zero bytes) or to check with name().
    const char* text(std::uint64_t offset) const {
        return holds(offset, 1) ? reinterpret_cast<const char*>(bytes_ + (offset - from_)) : nullptr;
    }
    // The text at `offset` when it also ends inside the bytes, else null.
    const char* name(std::uint64_t offset) const {
        const char* start = text(offset);
        return start && std::memchr(start, 0, size_ - (offset - from_)) ? start : nullptr;
    }
    // A section's bytes, or null when they do not lie in the bytes held.
    const std::uint8_t* contents(const ElfSection& section) const { return at(section.offset, section.size); }

    // The first of `sections` whose name is held in `names` (a view of the name table) and that `wanted`
    // takes, given its name and header; null when none is.
    template <class Wanted>
    static const ElfSection* find(const std::vector<ElfSection>& sections, const ElfFileView& names,
                                  Wanted wanted) {
        for (const ElfSection& section : sections) {
            const char* sectionName = names.name(section.name);
            if (sectionName && wanted(sectionName, section))
                return &section;
        }
        return nullptr;
    }

private:
    // Entry `index` of the table at `tableOffset`, or null when its `needed` bytes are not held.
    const std::uint8_t* entry(std::uint32_t tableOffset, std::uint32_t index, std::uint32_t stride,
                              std::uint32_t needed) const {
        return at(tableOffset + std::uint64_t(index) * stride, needed);
    }

    const std::uint8_t* bytes_;
    std::uint64_t size_;
    std::uint64_t from_;
    bool big_;
};
