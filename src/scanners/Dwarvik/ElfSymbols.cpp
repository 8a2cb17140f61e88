#include "ElfSymbols.h"

#include "CodeAttrMap.h"
#include "DwarvikState.h"
#include "OxfWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

bool mappingSeen = false;
uint32_t lowestLabel = 0xFFFFFFFF;
uint32_t highestLabelEnd = 0;

bool isSymtab(const ElfSection& s, uint32_t nameBase) {
    return s.type == 2 && s.offset != 0 && s.size != 0 && s.link != 0 &&
           std::strcmp(ElfText(nameBase, s.name), ".symtab") == 0;
}

// Rejected: '.' anywhere or "??"; special ('!', '$' or a single '?'): taken only from 4 characters on.
bool acceptLabelName(const char* name) {
    bool special = false;
    size_t length = std::strlen(name);
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '.')
            return false;
        if (c == '?') {
            if (name[i + 1] == '?')
                return false;
            special = true;
        } else if (c == '!' || c == '$') {
            special = true;
        }
    }
    return !special || length >= 4;
}

} // namespace

bool MappingSymbolsSeen() {
    return mappingSeen;
}
uint32_t LowestLabelAddress() {
    return lowestLabel;
}
uint32_t HighestLabelEnd() {
    return highestLabelEnd;
}
void SetGlobalSymbolsRange(uint32_t lowest, uint32_t highest) {
    lowestLabel = lowest;
    highestLabelEnd = highest;
}

std::string WriteElfLabels(const ElfFileHeader& header, const ElfSection& symtab, int testLevel) {
    uint32_t count = ElfSymbolCount(symtab);
    const bool outside = !InFile(symtab.offset, symtab.size);
    if (outside || symtab.entsize < kElfSymbolSize) {
        WriteOxfWarning("**** Symbol table with entry size %u or outside the file - not read",
                        symtab.entsize);
        return outside ? "lies outside the file"
                       : "has entries of " + std::to_string(symtab.entsize) + " bytes";
    }
    ElfSection strings;
    if (!ReadElfSection(header, symtab.link, strings) || !InFile(strings.offset, strings.size)) {
        WriteOxfWarning("**** Names of the symbol table (section %u) lie outside the file - not read",
                        symtab.link);
        return "has its names outside the file";
    }
    lowestLabel = 0xFFFFFFFF;
    highestLabelEnd = 0;
    const DwarvikState& s = dwarvik();
    // At most two entries a symbol: room that is never written costs no memory.
    if (count > 1)
        ReserveCodeAttrs(2 * (count - 1));
    for (uint32_t i = 1; i < count; ++i) {
        ElfSymbol sym = ReadElfSymbol(symtab, i);
        const char* name = sym.name < strings.size ? ElfText(strings.offset, sym.name) : "";
        if (testLevel != 0)
            WriteOxfComment("Symbol |%s|", name);
        uint32_t type = sym.info & 15;
        uint32_t binding = sym.info >> 4;
        bool data = false;
        if (type == 0 || type == 1) {
            if (sym.shndx == 0xFFF1)
                continue;
            data = type == 1;
        } else if (type != 2 && type != 13) {
            continue;
        }
        if (sym.value == 0 && s.listOffset == 0)
            continue;
        if (binding != 0 && binding != 1)
            continue;
        if (!acceptLabelName(name))
            continue;
        uint32_t value = sym.value;
        if (data) {
            AddCodeAttr(value, 0x80);
            AddCodeAttr(value + sym.size, 0);
        } else if (value & 3) {
            // Only the label and the map take the even address: no one reads the symbol table after
            // this, and writing it back would copy each of its pages.
            value &= ~1u;
            AddCodeAttr(value, 2);
        } else {
            AddCodeAttr(value, 1);
        }
        WriteOxfSymbol(name, nullptr, value, 1, "label", 0, binding == 0 ? "static" : "global", -1, -1, -1,
                       0);
        lowestLabel = std::min(lowestLabel, value);
        highestLabelEnd = std::max(highestLabelEnd, sym.value + sym.size);
    }
    return {};
}

void MapElfArmSymbols(const ElfFileHeader& header, int testLevel) {
    if (header.machine != 40)
        return;
    uint32_t nameBase = ElfSectionNameBase(header);
    const DwarvikState& s = dwarvik();
    // The symbol tables are read once; what they add is held until the map has room for all of it at
    // once, so that it never grows by copying.
    struct Mark {
        uint32_t value;
        uint32_t attribute;
    };
    std::vector<Mark> marks;
    // Whether each section is loaded, as a symbol's own section is asked for each symbol.
    std::vector<char> loaded(header.shnum, 0);
    for (uint32_t sec = 0; sec < header.shnum; ++sec) {
        ElfSection owner;
        loaded[sec] = ReadElfSection(header, sec, owner) && (owner.flags & 0x2) != 0;
    }
    mappingSeen = false;
    for (uint32_t sec = 0; sec < header.shnum; ++sec) {
        ElfSection symtab;
        if (!ReadElfSection(header, sec, symtab) || !isSymtab(symtab, nameBase))
            continue;
        ElfSection strings;
        if (!ReadElfSection(header, symtab.link, strings) || !InFile(strings.offset, strings.size))
            continue;
        uint32_t count = ElfSymbolCount(symtab);
        for (uint32_t i = 0; i < count; ++i) {
            ElfSymbol sym = ReadElfSymbol(symtab, i);
            const char* name = sym.name < strings.size ? ElfText(strings.offset, sym.name) : "";
            uint32_t type = sym.info & 15;
            enum { None, Marker, Function } kind = None;
            uint32_t attribute = 1;
            uint32_t value = sym.value;
            if (type == 13 || type == 14 || type == 15) {
                kind = Function;
                attribute = 2;
            }
            size_t length = std::strlen(name);
            const char* pool = nullptr;
            if (std::strncmp(name, "x$litpool$", 10) == 0) {
                kind = Marker;
                attribute = 0x80;
            } else if (std::strncmp(name, "x$litpool", 9) == 0) {
                kind = Marker;
                value += 1;
                attribute = value % 4 != 0 ? 2 : 1;
            } else if (length == 2 && name[0] == '$' && (name[1] == 't' || name[1] == 'T')) {
                kind = Marker;
                mappingSeen = true;
                attribute = 2;
            } else if (length == 2 && name[0] == '$' && (name[1] == 'a' || name[1] == 'A')) {
                kind = Marker;
                mappingSeen = true;
                attribute = 1;
            } else if (name[0] == '$' && (name[1] == 'd' || name[1] == 'D') &&
                       (name[2] == 0 || name[2] == '.')) {
                kind = Marker;
                mappingSeen = true;
                attribute = 0x80;
            } else if (std::strncmp(name, "$S", 2) == 0) {
                kind = Marker;
                attribute = 0xC0;
            } else if (length == 2 && name[0] == '$') {
                mappingSeen = true;
                continue;
            } else if (name[0] == '$' || std::strncmp(name, "x$", 2) == 0) {
                kind = Marker;
            } else if (type == 2 && !mappingSeen) {
                kind = Function;
                attribute = 1;
            } else if (type == 1 && (pool = std::strstr(name, "::??r")) != nullptr &&
                       (pool[5] == 'T' || pool[5] == 'A')) {
                kind = Marker;
                attribute = pool[5] == 'T' ? 2 : 1;
            }
            if (kind == None || name[0] == 0 || name[0] == '!' || name[0] == '.')
                continue;
            if (kind == Function && sym.shndx > header.shnum && s.hasLoadableSections)
                continue;
            if (sym.shndx < header.shnum) {
                ElfSection owner;
                if (!ReadElfSection(header, sym.shndx, owner) || (owner.flags & 0x2) == 0)
                    continue;
            }
            marks.push_back({value, attribute});
            if (testLevel != 0)
                WriteOxfComment("Map Symbol |%s|, type=%2d, bind=%2d, addr=0x%0x, attr=0x%0x", name,
                                static_cast<int>(type), static_cast<int>(sym.info >> 4),
                                value + static_cast<uint32_t>(GetOxfAddressBase()), attribute);
        }
    }
    ReserveCodeAttrs(static_cast<uint32_t>(marks.size()));
    for (const Mark& mark : marks)
        AddCodeAttr(mark.value, mark.attribute);
}
