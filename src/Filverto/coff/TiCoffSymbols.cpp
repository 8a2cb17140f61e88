// Symbol records of the TI COFF walk: functions, labels, typedefs, stack and register variables,
// statics and externals.

#include "Filverto/coff/TiCoffConverter.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// A '$' is accepted only as the first character, which lets "$CODE16" through to armSymbolKept but
// stops "$C$L1". An empty name passes. The cast to unsigned char matters because isalnum is
// undefined for negative values.
bool validName(const char* name) {
    for (const char* p = name; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '_' && !(p == name && c == '$'))
            return false;
    }
    return true;
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// These targets get addresses without a "code " or "data " prefix. C6x is among them through c3x.
bool TiCoffConverter::unifiedAddressSpace() const {
    const TiTargetFlags& f = header_.targetFlags();
    return f.c3x || f.arm || f.c28x;
}

std::string TiCoffConverter::bankPrefix(const TiCoffSymbol& symbol) const {
    const std::uint16_t bank = symbol.bankIndex();
    // 0xFFFF means no bank. Otherwise bit 15 is dropped, so 0x8002 gives "bank 0x0002 ", with the
    // space that parts it from the address.
    if (bank == 0xFFFF)
        return "";
    char text[24];
    std::snprintf(text, sizeof text, "bank 0x%04x ", unsigned(bank & 0x7FFF));
    return text;
}

bool TiCoffConverter::inCodeSection(const TiCoffSymbol& symbol) {
    const int section = symbol.sectionNumber();
    // Section numbers start at 1; zero and the negative special numbers, such as -1 for absolute,
    // are never code.
    return section > 0 && header_.isCodeSection(std::uint16_t(section - 1));
}

// What the steps of one Symbol record share: the entry's type, name and value, and its addresses in
// the code and data spaces once the record has begun.
struct TiCoffConverter::SymbolRecord {
    const std::string type;
    const std::string name;
    const std::uint32_t value;
    std::string codeAddress;
    std::string dataAddress;
};

// Gathers type, name and value, lets symbolWritten decide, then writes the record in order: name,
// place by kind, closing fields. symbolWritten also feeds the ARM code-attribute map, so it must
// run once for each entry even when no record follows.
void TiCoffConverter::writeSymbol(TiCoffSymbol& symbol, int kind) {
    SymbolRecord record{typeName(symbol, kind), symbol.name(header_), symbol.value(), {}, {}};
    if (!symbolWritten(symbol, kind, record))
        return;
    // Raised only after the entry is accepted, so skipped symbols leave no gap in the indices.
    recordStart("Symbol", ++state_.symbolCounter);
    // One leading character goes, so "_main" becomes "main" and "__x" never gets this far. With
    // the end-of-function flag set the name stays whole.
    const bool stripped = (record.name[0] == '_' || record.name[0] == '$') && !walk_.endOfFunction;
    field("name", OxfQuoted(stripped ? record.name.substr(1) : record.name));
    const std::string banked = bankPrefix(symbol) + oxfPadded(record.value);
    // Value 0x1000 in bank 2 gives "code bank 0x0002 0x00001000" on a C54x and "bank 0x0002
    // 0x00001000" on a C28x.
    record.codeAddress = (unifiedAddressSpace() ? "" : "code ") + banked;
    record.dataAddress = (unifiedAddressSpace() ? "" : "data ") + banked;
    writeSymbolPlace(symbol, kind, record);
    writeSymbolEnd(kind);
}

void TiCoffConverter::skipSymbol(const char* why, const SymbolRecord& record) {
    out_.line(std::string("// Skipped ") + why + OxfQuoted(record.name) + "=" + oxfPadded(record.value));
}

bool TiCoffConverter::symbolWritten(const TiCoffSymbol& symbol, int kind, const SymbolRecord& record) {
    const std::string& name = record.name;
    const std::uint32_t value = record.value;
    if (!validName(name.c_str()) || startsWith(name.c_str(), "__") || name[0] == '.') {
        skipSymbol("", record);
        return false;
    }
    const TiTargetFlags& target = header_.targetFlags();
    if (target.arm && !armSymbolKept(symbol, kind, record))
        return false;
    // A C54x register variable with value 0 is dropped without the comment line that skipSymbol
    // leaves.
    if (target.c54x && (kind == CoffKindRegister || kind == CoffKindRegisterArgument) && value == 0)
        return false;
    if (target.arm)
        return armCodeAttributesNoted(kind, record);
    return true;
}

// The order of tests counts: a label inside a block or an entry without a type is dropped before
// the $CODE names are looked at, and so adds nothing to the attribute map.
bool TiCoffConverter::armSymbolKept(const TiCoffSymbol& symbol, int kind, const SymbolRecord& record) {
    const std::string& name = record.name;
    const std::uint32_t value = record.value;
    if (kind == CoffKindLabel && walk_.currentBlock != -1) {
        skipSymbol("label (inside of block) ", record);
        return false;
    }
    if (record.type.empty()) {
        skipSymbol("object without type ", record);
        return false;
    }
    if (name == "$CODE16" || name == "$CODE32") {
        // In section 1 the two names mark where code of attribute 2 or 1 starts; in section 2 both
        // give 0x80. Either way the symbol serves only as a marker and gets no record.
        if (symbol.sectionNumber() == 1)
            codeAttributes_.add(value, name == "$CODE16" ? 2 : 1);
        else if (symbol.sectionNumber() == 2)
            codeAttributes_.add(value, 0x80);
        skipSymbol("", record);
        return false;
    }
    return true;
}

bool TiCoffConverter::armCodeAttributesNoted(int kind, const SymbolRecord& record) {
    const std::string& name = record.name;
    const std::uint32_t value = record.value;
    // The name's first character picks the attribute, 2 for '$' and 1 for '_', the same values
    // $CODE16 and $CODE32 give. A block from 0x100 to 0x11F adds the attribute at 0x100 and ends
    // it with 0 at 0x120. This relies on closeBlock having just stored the function's range.
    if (kind == CoffKindFunction && (name[0] == '$' || name[0] == '_')) {
        codeAttributes_.add(walk_.lastBlockBegin, name[0] == '$' ? 2 : 1);
        codeAttributes_.add(walk_.lastBlockEnd + 1, 0);
    } else if (kind == CoffKindLabel && startsWith(name.c_str(), "CON")) {
        // A CON label at 0x200 marks the four bytes up to 0x203 and ends the mark at 0x204; it
        // gets no record.
        codeAttributes_.add(value, 0x80);
        codeAttributes_.add(value + 4, 0);
        return false;
    }
    return true;
}

void TiCoffConverter::typeIfAny(const SymbolRecord& record) {
    if (!record.type.empty())
        field("type", record.type);
}

void TiCoffConverter::writeSymbolPlace(const TiCoffSymbol& symbol, int kind, const SymbolRecord& record) {
    switch (kind) {
    case CoffKindFunction:
    case CoffKindLabel:
        writeCodeOrDataSymbol(symbol, kind, record);
        break;
    case CoffKindTypedef:
        typeIfAny(record);
        field("storageClass", "typedef");
        break;
    case CoffKindArgument:
    case CoffKindAuto:
        writeStackSymbol(record);
        break;
    case CoffKindRegister:
    case CoffKindRegisterArgument:
        typeIfAny(record);
        // For the register kinds the value is a register number, so no space or bank prefix is
        // used.
        field("address", "reg " + std::to_string(record.value));
        field("storageClass", "auto");
        break;
    case CoffKindStatic:
        writeStaticSymbol(symbol, record);
        break;
    default: // an external
        writeExternalSymbol(symbol, record);
        break;
    }
}

void TiCoffConverter::writeCodeOrDataSymbol(const TiCoffSymbol& symbol, int kind,
                                            const SymbolRecord& record) {
    // The section decides, not the kind: a function or label outside a code section is described
    // as data.
    if (!inCodeSection(symbol)) {
        typeIfAny(record);
        field("address", record.dataAddress);
        field("storageClass", "data");
    } else {
        // A label is always typed "label", whatever type its entry holds; a function falls back to
        // "function" when it has none.
        field("type", kind == CoffKindLabel ? "label" : record.type.empty() ? "function" : record.type);
        field("address", record.codeAddress);
    }
}

void TiCoffConverter::writeStackSymbol(const SymbolRecord& record) {
    const TiTargetFlags& target = header_.targetFlags();
    // Wide enough that the step below cannot overflow on the most negative offset a file may hold.
    std::int64_t offset = std::int32_t(record.value);
    // Older compilers for these targets count stack offsets from one further on.
    if (target.c3x &&
        (compilerVersion_ == 0 || compilerVersion_ == 510 || (compilerVersion_ < 510 && offset < 0)))
        --offset;
    typeIfAny(record);
    field("address", "stack " + std::to_string(offset));
    field("storageClass", "auto");
}

void TiCoffConverter::writeStaticSymbol(const TiCoffSymbol& symbol, const SymbolRecord& record) {
    // An absolute static is a constant, so its value is written without space or bank prefix and
    // without a type.
    if (symbol.sectionNumber() == -1) {
        field("address", oxfPadded(record.value));
        field("storageClass", "const");
    } else if (inCodeSection(symbol)) {
        field("type", "label");
        field("address", record.codeAddress);
        field("storageClass", "static");
    } else {
        typeIfAny(record);
        field("address", record.dataAddress);
        field("storageClass", "static");
    }
}

void TiCoffConverter::writeExternalSymbol(const TiCoffSymbol& symbol, const SymbolRecord& record) {
    if (inCodeSection(symbol)) {
        field("type", "label");
        field("address", record.codeAddress);
    } else {
        typeIfAny(record);
        field("address", record.dataAddress);
        field("storageClass", "data");
    }
    // Cleared before writeSymbolEnd runs, so an external names no module, and neither do later
    // records until the override is set again.
    state_.moduleOverride = -1;
}

// The ARM function attributes, the module a non-function belongs to and the open block close the record.
void TiCoffConverter::writeSymbolEnd(int kind) {
    const TiTargetFlags& target = header_.targetFlags();
    // The end-of-function flag forces the field out even when the attributes are 0, giving
    // 0x40000014. Clearing them afterwards keeps the next function from inheriting them.
    if (target.arm && ((kind == CoffKindFunction && walk_.functionAttributes != 0) || walk_.endOfFunction)) {
        field("Attributes", oxfHex(walk_.functionAttributes | (walk_.endOfFunction ? 0x40000014u : 0)));
        out_.line("    // stack_size");
        walk_.functionAttributes = 0;
    }
    if (kind != CoffKindFunction && state_.moduleOverride != -1)
        field("module", "@Module." + std::to_string(state_.moduleOverride));
    if (walk_.currentBlock != -1)
        field("block", "@Block." + std::to_string(walk_.currentBlock));
    out_.line("}");
}
