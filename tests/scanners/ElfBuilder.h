#pragma once
// Small 32-bit ELF images made byte by byte in a test, for cases a compiler never writes.

#include <cstdint>
#include <string>
#include <vector>

struct ElfBuilder {
    struct Section {
        std::string name;
        uint32_t type = 1;
        uint32_t flags = 0;
        uint32_t addr = 0;
        std::vector<uint8_t> data;
        uint32_t link = 0;
        uint32_t entsize = 0;
        uint32_t align = 1;
        uint32_t offset = 0; // filled by build()
    };
    struct Segment {
        int section; // the segment covers exactly this section's bytes
        uint32_t vaddr, paddr, flags;
    };

    uint32_t machine = 40;
    uint32_t entry = 0x8000;
    // Headers in big-endian order; section contents stay as given.
    bool bigEndian = false;
    std::vector<Section> sections; // index 0 (the null section) and .shstrtab are added by build()
    std::vector<Segment> segments;

    int add(Section section) {
        sections.push_back(std::move(section));
        return static_cast<int>(sections.size()); // its index in the file, after the null section
    }
    std::vector<uint8_t> build();
};

void putLe16(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void putLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void appendLe16(std::vector<uint8_t>& bytes, uint32_t value);
void appendLe32(std::vector<uint8_t>& bytes, uint32_t value);
void appendText(std::vector<uint8_t>& bytes, const std::string& text); // with its terminating zero
void appendUleb(std::vector<uint8_t>& bytes, uint32_t value);
// The header of a DWARF 2 compilation unit whose abbreviations start the table, with 4-byte addresses;
// its length is 0 until the unit is complete.
void appendUnitHeader(std::vector<uint8_t>& bytes);
std::string writeTempFile(const std::string& folder, const std::string& name,
                          const std::vector<uint8_t>& bytes);
