// Type expressions, Type records and structure, union and enumeration members of the TI COFF walk.

#include "Filverto/coff/TiCoffConverter.h"

namespace {

// Indexed by basicType(), which must be 0 to 15. A null entry sends typeName to the symbol's tag
// for the type.
const char* const BasicTypeNames[16] = {"void",  "void",   "char",  "short", "int",   "long",
                                        "float", "double", nullptr, nullptr, nullptr, "ldouble",
                                        "uchar", "ushort", "uint",  "ulong"};

std::string typeReference(std::int32_t index) {
    return "@Type." + std::to_string(index);
}

// A name without the one "_" or "$" that compilers put before it.
std::string strippedName(const char* name) {
    // Only one character goes, so "__x" becomes "_x". An empty name comes back empty, because its
    // terminator matches neither character.
    return name[0] == '_' || name[0] == '$' ? name + 1 : name;
}

} // namespace

int TiCoffConverter::pointerSize() const {
    const TiTargetFlags& f = header_.targetFlags();
    return f.c3x || f.arm || f.c28x ? 4 : 2;
}

// A tag gets its number at the first request, whether a reference or the tag itself comes first,
// so a member can refer to a structure whose record is still to be written. A slot of -1 means no
// number yet. entryIndex must lie inside typeSlots, which typeName tests before it calls.
std::int32_t TiCoffConverter::tagTypeIndex(std::uint32_t entryIndex) {
    std::int32_t& slot = state_.typeSlots[entryIndex];
    if (slot == -1)
        slot = ++state_.typeCounter;
    return slot;
}

// Returns a basic type name, a reference, or an empty string for no type at all. Derived types and
// bit fields write their own Type records on the way, so call this before opening the record that
// will hold the result.
std::string TiCoffConverter::typeName(const TiCoffSymbol& symbol, int kind) {
    int levels = 0;
    // Level 0 is the outermost derivation. Counting stops at the first empty level or after six.
    while (levels < 6 && symbol.derivedType(levels) != 0)
        ++levels;
    const int basic = symbol.basicType();
    if (levels == 0 && basic == 0)
        return "";
    std::string type;
    if (BasicTypeNames[basic]) {
        type = BasicTypeNames[basic];
    } else if (symbol.tagIndex() < state_.typeSlots.size()) {
        type = typeReference(tagTypeIndex(symbol.tagIndex()));
    } else {
        // The tag lies outside the symbol table, so there is no type to refer to.
        out_.line("// Tag index " + std::to_string(symbol.tagIndex()) +
                  " outside the symbol table - void used");
        type = "void";
    }

    if (kind == CoffKindBitField) {
        const std::int32_t value = std::int32_t(symbol.value());
        const std::uint32_t width = symbol.auxSizeInBits();
        const TiTargetFlags& f = header_.targetFlags();
        // The c54x position counts from the other end of the 16-bit word. With value 19 and width
        // 3, c3x gives 19, arm and the default give 3, and c54x gives 16 - 3 - 3 = 10.
        std::int32_t position = value % 16;
        if (f.c3x)
            position = value % 32;
        else if (f.arm)
            position = value % 8;
        else if (f.c54x)
            position = std::int32_t(16 - value % 16 - std::int32_t(width));
        const std::int32_t index = ++state_.typeCounter;
        recordStart("Type", index);
        field("kind", "bitfield");
        field("type", type);
        field("name", "\"\"");
        field("size", std::to_string(width));
        field("count", std::to_string(position));
        field("info", "0");
        out_.line("}");
        return typeReference(index);
    }

    const std::uint32_t totalBytes = symbol.auxSizeInBits() >> 3;
    // Goes from the innermost level outwards, because each record names the one written before it.
    // A pointer to a function returning int writes the function record with type int, then the
    // pointer record referring to that function.
    for (int level = levels - 1; level >= 0; --level) {
        const std::int32_t index = ++state_.typeCounter;
        recordStart("Type", index);
        field("name", "\"\"");
        switch (symbol.derivedType(level)) {
        case 1:
            field("kind", "pointer");
            if (level < levels - 1 && symbol.derivedType(level + 1) == 2) {
                field("attributes", "0x8000");
                out_.line("        // 0x8000 - mark pointer to a function");
            }
            field("size", std::to_string(pointerSize()));
            break;
        case 2:
            field("kind", "function");
            break;
        default: {
            // The array's own dimension is the one after those of the array levels above it.
            int above = 0;
            std::uint32_t product = 1;
            // For a 3 by 4 array of 2-byte elements the total is 24 bytes. Level 1 divides by the
            // outer 3 and gets size 8, count 4; level 0 has nothing above it and gets size 24,
            // count 3.
            for (int outer = 0; outer < level; ++outer)
                if (symbol.derivedType(outer) == 3) {
                    const std::uint16_t dimension = symbol.dimension(above++);
                    if (dimension > 0)
                        product *= dimension;
                }
            field("kind", "array");
            // Zero dimensions are left out of the product, but large ones can still wrap it to 0
            // in 32 bits, hence the test before dividing.
            field("size", std::to_string(product ? totalBytes / product : 0));
            field("count", std::to_string(symbol.dimension(above)));
            break;
        }
        }
        field("type", type);
        out_.line("}");
        type = typeReference(index);
    }
    return type;
}

// Setting memberCount to 0 opens the tag for writeMember and writeEndOfStruct; -1 means that none
// is open. The symbol is kept because its class and name are needed only at the end.
void TiCoffConverter::openTag(const TiCoffSymbol& symbol, std::uint32_t entryIndex) {
    walk_.tagType = tagTypeIndex(entryIndex);
    walk_.tag = symbol;
    walk_.tagSize = std::int32_t(symbol.auxSizeInBits() >> 3);
    walk_.memberCount = 0;
}

void TiCoffConverter::writeMember(TiCoffSymbol& symbol, int kind) {
    if (walk_.memberCount == -1) {
        out_.line(kind == CoffKindEnumMember ? "// Enum element (C_MOE) incorrectly placed"
                                             : "// Field record incorrectly placed");
        return;
    }
    ++walk_.memberCount;
    const std::int32_t index = ++state_.memberCounter;
    if (kind == CoffKindEnumMember) {
        recordStart("Member", index);
        field("name", OxfQuoted(strippedName(symbol.name(header_))));
        field("value", std::to_string(std::int32_t(symbol.value())));
        out_.line("}");
        return;
    }
    // Resolved before recordStart, since typeName may write whole records that would otherwise
    // land inside this one.
    const std::string type = typeName(symbol, kind);
    recordStart("Member", index);
    field("name", OxfQuoted(strippedName(symbol.name(header_))));
    field("type", type);
    // The value counts bits and the record wants whole bytes: 24 gives 3. A bit field at 19 gives
    // 2, and its position is in the bitfield record.
    field("value", std::to_string(std::int32_t(symbol.value()) / 8));
    out_.line("}");
}

void TiCoffConverter::writeEndOfStruct() {
    if (walk_.memberCount == -1) {
        // Without its tag the record would describe no type.
        out_.line("// End of structure (.eos) without a tag - skipped");
        return;
    }
    const int tagClass = walk_.tag.storageClass();
    const char* name = walk_.tag.name(header_);
    recordStart("Type", walk_.tagType);
    field("kind", tagClass == 15 ? "enum" : tagClass == 12 ? "union" : "struct");
    field("name", OxfQuoted(name[0] == '.' ? "" : strippedName(name)));
    field("size", std::to_string(walk_.tagSize));
    field("count", std::to_string(walk_.memberCount));
    // Members of one tag are numbered consecutively, so the first follows from the counter: 12
    // with a count of 3 gives 10.
    field("info", "@Member." + std::to_string(state_.memberCounter - walk_.memberCount + 1));
    out_.line("}");
    walk_.memberCount = -1;
    walk_.tagSize = -1;
}
