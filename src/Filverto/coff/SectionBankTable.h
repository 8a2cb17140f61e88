#pragma once
// The bank index and load address of each COFF section of a banked or overlaid target, built from the
// compiled bank definition, and its console listing.

#include <cstdint>
#include <string>
#include <vector>

class DefTree;

struct SectionBankEntry {
    char name[9] = {};
    std::int16_t page = 0;
    std::uint16_t bankIndex = 0xFFFF;       // 0xFFFF: no bank; bit 15: the overlay has a load address
    std::uint32_t loadAddress = 0xFFFFFFFF; // 0xFFFFFFFF: none
};

class SectionBankTable {
public:
    // Sections in file order, with their names and pages from the section headers.
    explicit SectionBankTable(std::vector<SectionBankEntry> sections) : entries_(std::move(sections)) {}

    // Applies the definition's bank areas and overlays; false (after its two lines) when an overlay
    // names a section the file named coffName does not have.
    bool apply(const DefTree& definition, const std::string& coffName);
    // The listing of every section, printed whatever the quiet level.
    void list() const;

    const std::vector<SectionBankEntry>& entries() const { return entries_; }

private:
    std::vector<SectionBankEntry> entries_;
};
