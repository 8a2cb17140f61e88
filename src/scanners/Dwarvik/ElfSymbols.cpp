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

// The names of a symbol table: false when they do not lie in the file.
bool readSymbolNames(const ElfFileHeader& header, const ElfSection& symtab, ElfSection& strings) {
    return ReadElfSection(header, symtab.link, strings) && InFile(strings.offset, strings.size);
}

const char* entryName(const ElfSection& strings, const ElfSymbol& sym) {
    return sym.name < strings.size ? ElfText(strings.offset, sym.name) : "";
}

// Only functions, objects and untyped symbols of a placed address, local or global, with a name a label
// may have; an object marks data.
bool takesLabel(const ElfSymbol& sym, const char* name, bool& data) {
    const DwarvikState& s = dwarvik();
    uint32_t type = sym.info & 15;
    uint32_t binding = sym.info >> 4;
    data = false;
    if (type == 0 || type == 1) {
        if (sym.shndx == 0xFFF1)
            return false;
        data = type == 1;
    } else if (type != 2 && type != 13) {
        return false;
    }
    if (sym.value == 0 && s.listOffset == 0)
        return false;
    if (binding != 0 && binding != 1)
        return false;
    if (!acceptLabelName(name))
        return false;
    return true;
}

void writeLabel(const ElfSymbol& sym, const char* name, bool data) {
    uint32_t binding = sym.info >> 4;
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
    WriteOxfSymbol(name, nullptr, value, 1, "label", 0, binding == 0 ? "static" : "global", -1, -1, -1, 0);
    lowestLabel = std::min(lowestLabel, value);
    highestLabelEnd = std::max(highestLabelEnd, sym.value + sym.size);
}

// A code attribute an ARM symbol table gives, at the address it gives it.
struct Mark {
    uint32_t value;
    uint32_t attribute;
};

enum class MapKind { None, Marker, Function };

// What a symbol marks for the code map: its kind, attribute and address. False for a mapping symbol that
// marks nothing but says the table has them.
bool classifyMapSymbol(const char* name, const ElfSymbol& sym, MapKind& kind, uint32_t& attribute,
                       uint32_t& value) {
    uint32_t type = sym.info & 15;
    kind = MapKind::None;
    attribute = 1;
    value = sym.value;
    if (type == 13 || type == 14 || type == 15) {
        kind = MapKind::Function;
        attribute = 2;
    }
    size_t length = std::strlen(name);
    const char* pool = nullptr;
    if (std::strncmp(name, "x$litpool$", 10) == 0) {
        kind = MapKind::Marker;
        attribute = 0x80;
    } else if (std::strncmp(name, "x$litpool", 9) == 0) {
        kind = MapKind::Marker;
        value += 1;
        attribute = value % 4 != 0 ? 2 : 1;
    } else if (length == 2 && name[0] == '$' && (name[1] == 't' || name[1] == 'T')) {
        kind = MapKind::Marker;
        mappingSeen = true;
        attribute = 2;
    } else if (length == 2 && name[0] == '$' && (name[1] == 'a' || name[1] == 'A')) {
        kind = MapKind::Marker;
        mappingSeen = true;
        attribute = 1;
    } else if (name[0] == '$' && (name[1] == 'd' || name[1] == 'D') && (name[2] == 0 || name[2] == '.')) {
        kind = MapKind::Marker;
        mappingSeen = true;
        attribute = 0x80;
    } else if (std::strncmp(name, "$S", 2) == 0) {
        kind = MapKind::Marker;
        attribute = 0xC0;
    } else if (length == 2 && name[0] == '$') {
        mappingSeen = true;
        return false;
    } else if (name[0] == '$' || std::strncmp(name, "x$", 2) == 0) {
        kind = MapKind::Marker;
    } else if (type == 2 && !mappingSeen) {
        kind = MapKind::Function;
        attribute = 1;
    } else if (type == 1 && (pool = std::strstr(name, "::??r")) != nullptr &&
               (pool[5] == 'T' || pool[5] == 'A')) {
        kind = MapKind::Marker;
        attribute = pool[5] == 'T' ? 2 : 1;
    }
    return true;
}

// The marks of one symbol table whose names lie in the file.
void collectMarks(const ElfFileHeader& header, const ElfSection& symtab, const ElfSection& strings,
                  int testLevel, std::vector<Mark>& marks) {
    const DwarvikState& s = dwarvik();
    uint32_t count = ElfSymbolCount(symtab);
    for (uint32_t i = 0; i < count; ++i) {
        ElfSymbol sym = ReadElfSymbol(symtab, i);
        const char* name = entryName(strings, sym);
        uint32_t type = sym.info & 15;
        MapKind kind;
        uint32_t attribute, value;
        if (!classifyMapSymbol(name, sym, kind, attribute, value))
            continue;
        if (kind == MapKind::None || name[0] == 0 || name[0] == '!' || name[0] == '.')
            continue;
        if (kind == MapKind::Function && sym.shndx > header.shnum && s.hasLoadableSections)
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
    if (!readSymbolNames(header, symtab, strings)) {
        WriteOxfWarning("**** Names of the symbol table (section %u) lie outside the file - not read",
                        symtab.link);
        return "has its names outside the file";
    }
    lowestLabel = 0xFFFFFFFF;
    highestLabelEnd = 0;
    // At most two entries a symbol: room that is never written costs no memory.
    if (count > 1)
        ReserveCodeAttrs(2 * (count - 1));
    for (uint32_t i = 1; i < count; ++i) {
        ElfSymbol sym = ReadElfSymbol(symtab, i);
        const char* name = entryName(strings, sym);
        if (testLevel != 0)
            WriteOxfComment("Symbol |%s|", name);
        bool data = false;
        if (takesLabel(sym, name, data))
            writeLabel(sym, name, data);
    }
    return {};
}

void MapElfArmSymbols(const ElfFileHeader& header, int testLevel) {
    if (header.machine != 40)
        return;
    uint32_t nameBase = ElfSectionNameBase(header);
    // The symbol tables are read once; what they add is held until the map has room for all of it at
    // once, so that it never grows by copying.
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
        if (!readSymbolNames(header, symtab, strings))
            continue;
        collectMarks(header, symtab, strings, testLevel, marks);
    }
    ReserveCodeAttrs(static_cast<uint32_t>(marks.size()));
    for (const Mark& mark : marks)
        AddCodeAttr(mark.value, mark.attribute);
}
