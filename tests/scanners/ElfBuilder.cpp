/*
 * Turns the sections and segments a test has set up into the bytes of a 32-bit ELF file: header,
 * segment table, section contents, section table. Offsets become known only along the way, so room
 * for the first two is set aside at the start and filled at the end. The fields are written
 * little-endian through the put and append helpers; for a big-endian image they are then reversed
 * in place. Tests also use the append helpers to compose section contents such as DWARF units.
 */
#include "ElfBuilder.h"

#include <algorithm>
#include <fstream>

// Overwrites bytes that must already exist: the vector is not grown and the position is not
// checked.
void putLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void appendLe16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void appendLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void appendText(std::vector<uint8_t>& b, const std::string& text) {
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

// Seven bits a byte, lowest first, the top bit set while more follow: 300 gives 0xAC 0x02. The
// test at the loop's end makes 0 still write one byte.
void appendUleb(std::vector<uint8_t>& b, uint32_t v) {
    do {
        uint8_t byte = v & 0x7F;
        v >>= 7;
        b.push_back(v ? byte | 0x80 : byte);
    } while (v);
}

void appendUnitHeader(std::vector<uint8_t>& bytes) {
    appendLe32(bytes, 0);
    appendLe16(bytes, 2);
    appendLe32(bytes, 0);
    bytes.push_back(4);
}

std::vector<uint8_t> ElfBuilder::build() {
    // A copy, so that a second build() does not find .shstrtab already among the sections.
    std::vector<Section> all = sections;
    Section names;
    names.name = ".shstrtab";
    names.type = 3;
    // The leading zero is the empty name of the null section, so the first real name is at offset
    // 1; after ".text" the next is at 7.
    names.data.push_back(0);
    std::vector<uint32_t> nameOffsets;
    for (Section& s : all) {
        nameOffsets.push_back(static_cast<uint32_t>(names.data.size()));
        appendText(names.data, s.name);
    }
    nameOffsets.push_back(static_cast<uint32_t>(names.data.size()));
    appendText(names.data, names.name);
    all.push_back(names);

    std::vector<uint8_t> b(52, 0);
    uint32_t phoff = segments.empty() ? 0 : 52;
    b.resize(52 + 32 * segments.size(), 0);
    for (Section& s : all) {
        while (b.size() % 4)
            b.push_back(0);
        s.offset = static_cast<uint32_t>(b.size());
        b.insert(b.end(), s.data.begin(), s.data.end());
    }
    while (b.size() % 4)
        b.push_back(0);
    uint32_t shoff = static_cast<uint32_t>(b.size());
    b.resize(b.size() + 40, 0); // the null section
    for (size_t i = 0; i < all.size(); ++i) {
        const Section& s = all[i];
        appendLe32(b, nameOffsets[i]);
        appendLe32(b, s.type);
        appendLe32(b, s.flags);
        appendLe32(b, s.addr);
        appendLe32(b, s.offset);
        appendLe32(b, static_cast<uint32_t>(s.data.size()));
        appendLe32(b, s.link);
        appendLe32(b, 0);
        appendLe32(b, s.align);
        appendLe32(b, s.entsize);
    }
    for (size_t i = 0; i < segments.size(); ++i) {
        // Segment::section is the number add() returned, which counts the null section; all does
        // not hold that one, hence the minus 1.
        const Section& s = all[static_cast<size_t>(segments[i].section - 1)];
        size_t at = 52 + 32 * i;
        putLe32(b, at, 1);
        putLe32(b, at + 4, s.offset);
        putLe32(b, at + 8, segments[i].vaddr);
        putLe32(b, at + 12, segments[i].paddr);
        putLe32(b, at + 16, static_cast<uint32_t>(s.data.size()));
        putLe32(b, at + 20, static_cast<uint32_t>(s.data.size()));
        putLe32(b, at + 24, segments[i].flags);
        putLe32(b, at + 28, 4);
    }
    b[0] = 0x7F;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[4] = 1; // 32-bit
    b[5] = 1; // little-endian
    b[6] = 1;
    putLe16(b, 16, 2);
    putLe16(b, 18, machine);
    putLe32(b, 20, 1);
    putLe32(b, 24, entry);
    putLe32(b, 28, phoff);
    putLe32(b, 32, shoff);
    putLe16(b, 40, 52);
    putLe16(b, 42, 32);
    putLe16(b, 44, static_cast<uint32_t>(segments.size()));
    putLe16(b, 46, 40);
    putLe16(b, 48, static_cast<uint32_t>(all.size() + 1));
    // .shstrtab was added last, so its index is all.size() once the null section is counted: with
    // two sections of the test's own, 3 in a table of 4.
    putLe16(b, 50, static_cast<uint32_t>(all.size()));
    if (bigEndian) {
        b[5] = 2;
        auto swap = [&](size_t at, int size) {
            std::reverse(b.begin() + long(at), b.begin() + long(at) + size);
        };
        for (size_t at : {16, 18, 40, 42, 44, 46, 48, 50})
            swap(at, 2);
        for (size_t at : {20, 24, 28, 32, 36})
            swap(at, 4);
        // The bounds come from the local shoff and the vectors, since the header's own fields are
        // already reversed here.
        for (size_t at = shoff; at < shoff + 40 * (all.size() + 1); at += 4)
            swap(at, 4);
        for (size_t at = 52; at < 52 + 32 * segments.size(); at += 4)
            swap(at, 4);
    }
    return b;
}

std::string writeTempFile(const std::string& folder, const std::string& name,
                          const std::vector<uint8_t>& bytes) {
    std::string path = folder + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}
