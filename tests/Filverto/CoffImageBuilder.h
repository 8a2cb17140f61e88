/*
 * Turns the sections, symbols and header values that a test puts into public fields into one
 * vector of bytes. build() first adds up the sizes to fix the offsets, then writes the parts in
 * the same order: headers, section table, section contents, symbols, string table. The add methods
 * return a reference for setting further fields, which holds only until the next add of that kind.
 * Layout and target must be set before a section is added, because its size is counted in the
 * target's units at that moment. Values are not checked for sense, so a test can plant wrong ones.
 */
#pragma once
// Builds small COFF images for the tests field by field from the layouts: TI COFF versions 0, 1 and 2
// in either byte order, and the little-endian COFF of the second converter. Offsets of the parts are
// kept so that a test can damage exactly one of them.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct CoffImageBuilder {
    enum class Layout { Ti, Plain };

    struct Section {
        std::string name;
        std::uint32_t address = 0; // virtual address; the physical one is the same
        // In the target's units: 8 bytes of data are 4 for target 0x98, 2 for 0x93 and 8 for 0x97.
        std::uint32_t sizeUnits = 0;
        std::uint32_t flags = 0x20;
        std::uint16_t page = 0;
        std::vector<std::uint8_t> data; // placed behind the section table when not empty
        std::uint32_t physicalAddress = 0;
    };

    struct Symbol {
        std::string name; // longer than 8 characters goes to the string table
        std::uint32_t value = 0;
        std::int16_t section = 0;
        std::uint16_t type = 0;
        std::uint8_t storageClass = 0;
        std::vector<std::array<std::uint8_t, 18>> aux;
        // Negative takes the size of aux; a test sets it to claim entries that are not there.
        int declaredAux = -1;           // the n_numaux written, when not the count of aux
        std::uint32_t stringOffset = 0; // with a name of "" and this set, the offset written as it stands
    };

    Layout layout = Layout::Ti;
    int version = 2;
    bool bigEndian = false;
    std::uint16_t targetId = 0x98;
    std::uint16_t fileFlags = 0;
    std::uint16_t fileMagic = 0; // Plain layout
    bool optionalHeader = true;
    std::uint16_t optionalSize = 28; // the size field; TI always writes 28 bytes when it is not 0
    std::uint16_t optionalMagic = 0x108;
    std::uint32_t entry = 0;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    std::vector<std::string> extraStrings;

    // Filled by build().
    std::uint32_t sectionTableOffset = 0;
    std::uint32_t symbolTableOffset = 0;
    std::uint32_t stringTableOffset = 0;
    // One for each section, with 0 for a section without contents.
    std::vector<std::uint32_t> dataOffsets;

    Section& addSection(std::string name, std::uint32_t address, std::vector<std::uint8_t> data,
                        std::uint32_t flags = 0x20, std::uint16_t page = 0) {
        Section s;
        s.name = std::move(name);
        s.address = s.physicalAddress = address;
        const std::uint32_t unit = unitSize();
        s.sizeUnits = std::uint32_t(data.size() / unit);
        s.data = std::move(data);
        s.flags = flags;
        s.page = page;
        sections.push_back(std::move(s));
        return sections.back();
    }

    // The section counts from 1 in the order of addSection(); 0 and negative numbers belong to no
    // section of the table.
    Symbol& addSymbol(std::string name, std::uint8_t storageClass, std::uint32_t value = 0,
                      std::int16_t section = 0, std::uint16_t type = 0) {
        Symbol s;
        s.name = std::move(name);
        s.storageClass = storageClass;
        s.value = value;
        s.section = section;
        s.type = type;
        symbols.push_back(std::move(s));
        return symbols.back();
    }

    // A .file entry with the file name in its auxiliary entry.
    Symbol& addFile(const std::string& fileName) {
        Symbol& s = addSymbol(".file", 103, 0, -2);
        std::array<std::uint8_t, 18> aux{};
        // At most 14 bytes: a longer name is cut, and one of exactly 14 has no NUL behind it.
        std::memcpy(aux.data(), fileName.data(), fileName.size() < 14 ? fileName.size() : 14);
        s.aux.push_back(aux);
        return s;
    }

    // Bytes a section holds per size unit of its header, as the targets count them.
    std::uint32_t unitSize() const {
        if (layout == Layout::Plain)
            return 1;
        switch (targetId) {
        case 0x93:
            return 4;
        case 0x92:
        case 0x98:
        case 0x9D:
            return 2;
        default:
            return 1;
        }
    }

    // Writes the low 16 bits and grows the vector with zeros when it is too short, so fields can
    // be set without making room first. 0x108 becomes 08 01, or 01 08 when bigEndian is set.
    void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) const {
        if (b.size() < at + 2)
            b.resize(at + 2);
        b[at + (bigEndian ? 1 : 0)] = std::uint8_t(v);
        b[at + (bigEndian ? 0 : 1)] = std::uint8_t(v >> 8);
    }

    void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) const {
        if (b.size() < at + 4)
            b.resize(at + 4);
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(bigEndian ? 3 - i : i)] = std::uint8_t(v >> (8 * i));
    }

    std::vector<std::uint8_t> build() {
        std::vector<std::uint8_t> b;
        const bool ti = layout == Layout::Ti;
        const bool wideSections = ti && version == 2;
        const std::size_t sectionSize = wideSections ? 48 : 40;
        std::size_t header = 20;
        // Versions 1 and 2 append the target identifier at byte 20; version 0 has it as the first
        // word instead.
        if (ti && version != 0)
            header = 22;
        // The room depends on the layout alone, whatever optionalSize says, so a test can write a
        // size of 12 and still get 28 bytes.
        const std::size_t optional = !optionalHeader ? 0 : ti ? 28 : 36;
        sectionTableOffset = std::uint32_t(header + optional);
        std::size_t at = sectionTableOffset + sectionSize * sections.size();
        dataOffsets.clear();
        for (const Section& s : sections) {
            dataOffsets.push_back(s.data.empty() ? 0 : std::uint32_t(at));
            at += s.data.size();
        }
        symbolTableOffset = std::uint32_t(at);
        // Counts the auxiliary entries really present; a false declaredAux does not move the
        // string table.
        std::size_t entries = 0;
        for (const Symbol& s : symbols)
            entries += 1 + s.aux.size();
        stringTableOffset = std::uint32_t(symbolTableOffset + 18 * entries);

        // File header.
        if (ti)
            put16(b, 0, version == 0 ? targetId : version == 1 ? 0xC1 : 0xC2);
        else
            put16(b, 0, fileMagic);
        put16(b, 2, std::uint32_t(sections.size()));
        put32(b, 4, 0x12345678);
        put32(b, 8, symbols.empty() ? 0 : symbolTableOffset);
        put32(b, 12, std::uint32_t(entries));
        put16(b, 16, optionalHeader ? optionalSize : 0);
        put16(b, 18, fileFlags);
        if (ti && version != 0)
            put16(b, 20, targetId);
        if (optionalHeader) {
            put16(b, header, optionalMagic);
            put16(b, header + 2, 1);
            if (ti)
                put32(b, header + 16, entry);
            else
                put32(b, header + 24, entry);
            b.resize(header + optional);
        }
        b.resize(sectionTableOffset);

        // Section headers and data.
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const Section& s = sections[i];
            const std::size_t h = sectionTableOffset + sectionSize * i;
            b.resize(h + sectionSize);
            // The name field has 8 bytes, so a longer name is cut and one of 8 has no NUL.
            std::memcpy(&b[h], s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
            put32(b, h + 8, s.physicalAddress);
            put32(b, h + 12, s.address);
            put32(b, h + 16, s.sizeUnits);
            put32(b, h + 20, dataOffsets[i]);
            // Version 2 has 32-bit flags at 40 and a 16-bit page at 46. The older TI entries keep
            // 16-bit flags at 36 and a one-byte page at 39, and the Plain layout has 32-bit flags
            // and no page.
            if (wideSections) {
                put32(b, h + 40, s.flags);
                put16(b, h + 46, s.page);
            } else if (ti) {
                put16(b, h + 36, s.flags);
                b[h + 39] = std::uint8_t(s.page);
            } else {
                put32(b, h + 36, s.flags);
            }
        }
        for (const Section& s : sections)
            b.insert(b.end(), s.data.begin(), s.data.end());

        // Symbols, then the string table.
        std::vector<char> strings(4, 0);
        for (const Symbol& s : symbols) {
            const std::size_t e = b.size();
            b.resize(e + 18);
            // The offset counts from the start of the table, size field included, so the first
            // long name gets 4.
            if (s.name.size() > 8) {
                put32(b, e + 4, std::uint32_t(strings.size()));
                strings.insert(strings.end(), s.name.begin(), s.name.end());
                strings.push_back('\0');
            } else if (s.name.empty()) {
                put32(b, e + 4, s.stringOffset);
            } else {
                std::memcpy(&b[e], s.name.data(), s.name.size());
            }
            put32(b, e + 8, s.value);
            put16(b, e + 12, std::uint16_t(s.section));
            put16(b, e + 14, s.type);
            b[e + 16] = s.storageClass;
            b[e + 17] = std::uint8_t(s.declaredAux >= 0 ? s.declaredAux : int(s.aux.size()));
            for (const auto& aux : s.aux)
                b.insert(b.end(), aux.begin(), aux.end());
        }
        for (const std::string& text : extraStrings) {
            strings.insert(strings.end(), text.begin(), text.end());
            strings.push_back('\0');
        }
        // Without symbols there is no string table, and extraStrings are left out too.
        if (!symbols.empty()) {
            const std::size_t t = b.size();
            b.insert(b.end(), strings.begin(), strings.end());
            // The size includes its own 4 bytes: a single name of 18 characters gives 4 + 18 + 1 =
            // 23.
            put32(b, t, std::uint32_t(strings.size()));
        }
        return b;
    }
};
