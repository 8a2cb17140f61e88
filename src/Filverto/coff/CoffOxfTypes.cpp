// Type texts and the Type and Member records of structures, unions and enumerations.
#include "Filverto/coff/CoffOxfWriter.h"

namespace {

constexpr int MaxDerivedLevels = 6;
// The auxiliary entry holds four dimensions.
constexpr int MaxArrayLevels = 4;
constexpr int DerivedPointer = 1;
constexpr int DerivedFunction = 2;
constexpr int DerivedArray = 3;

// Indexed by basic type. The entries 8 to 10 stay empty because baseTypeText answers those with a
// reference to the tag's record.
const char* const BasicNames[16] = {"void", "void", "char", "short",   "int",   "long",   "float", "double",
                                    "",     "",     "",     "ldouble", "uchar", "ushort", "uint",  "ulong"};

std::string typeReference(std::int32_t index) {
    return "@Type." + std::to_string(index);
}

} // namespace

std::string CoffOxfWriter::baseTypeText(const CoffSymbol& symbol) {
    const int basic = symbol.basicType();
    if (basic < 8 || basic > 10)
        return BasicNames[basic];
    const std::uint32_t tag = symbol.tagIndex();
    // A tag index outside the table names nothing this file defines.
    if (tag >= typeSlots_.size())
        return "void";
    // The first mention of a tag, here or in openTag, reserves its type number, and later ones
    // reuse it. A structure can so hold a pointer to itself before its own record is written.
    std::int32_t& slot = typeSlots_[tag];
    if (slot == -1)
        slot = ++typeCounter_; // the tag's own record comes later with this index
    return typeReference(slot);
}

// Returns the text that names the symbol's type, writing the Type records it needs on the way.
// Callers must therefore ask for it before they start a record of their own, or the records would
// be nested.
std::string CoffOxfWriter::typeText(CoffSymbol& symbol, int kind) {
    int levels = 0;
    int arrayLevels = 0;
    while (levels < MaxDerivedLevels && symbol.derivedType(levels) != 0)
        arrayLevels += symbol.derivedType(levels++) == DerivedArray;
    if (levels == 0 && symbol.basicType() == 0)
        return "";
    // Decided before anything is written, so a refused type leaves no partial records. The limit
    // also keeps the index given to dimension() at 3 or below.
    if (kind != CoffKindBitField && arrayLevels > MaxArrayLevels) {
        out_.line("// More than four array dimensions in the type of " + OxfQuoted(symbol.name(header_)) +
                  " - taken as void");
        return "void";
    }
    std::string text = baseTypeText(symbol);
    if (kind == CoffKindBitField) {
        const std::int32_t t = ++typeCounter_;
        recordStart("Type", t);
        field("kind", "bitfield");
        field("type", text);
        field("name", "\"\"");
        field("size", std::to_string(symbol.auxSize()));
        field("count", std::to_string(symbol.bitOffset()));
        field("info", "0");
        out_.line("}");
        return typeReference(t);
    }
    // The array level of each derived level, counted from the outermost.
    int arrayIndex[MaxDerivedLevels] = {};
    // For a pointer to an array of arrays the levels are pointer, array, array, and the two arrays
    // get dimensions 0 and 1.
    for (int level = 0, k = 0; level < levels; ++level)
        if (symbol.derivedType(level) == DerivedArray)
            arrayIndex[level] = k++;
    // Runs from the innermost level out, since each record names the one written before it. For a
    // pointer to an array of int, the array record refers to int, the pointer record to the array,
    // and the pointer's reference is returned.
    for (int level = levels - 1; level >= 0; --level) {
        const std::int32_t t = ++typeCounter_;
        recordStart("Type", t);
        field("name", "\"\"");
        switch (symbol.derivedType(level)) {
        case DerivedPointer:
            field("kind", "pointer");
            if (level + 1 < levels && symbol.derivedType(level + 1) == DerivedFunction) {
                field("attributes", "0x8000");
                out_.line("        // 0x8000 - mark pointer to a function");
            }
            field("size", std::to_string(symbol.pointerSize(0)));
            break;
        case DerivedFunction:
            field("kind", "function");
            break;
        default: {
            const int k = arrayIndex[level];
            // At most four dimensions below 2^15 each: 64 bits hold the product, which never wraps to 0.
            std::uint64_t product = 1;
            // An inner array's size is the whole size divided by the dimensions outside it. With a
            // size of 48 and dimensions 3 and 4, the inner record gets 48 / 3 = 16 and count 4,
            // the outer one 48 and count 3. Dimensions that are zero or negative as 16-bit values
            // are passed over, which keeps the divisor at 1 or more.
            for (int outer = 0; outer < k; ++outer)
                if (const std::int16_t d = std::int16_t(symbol.dimension(outer)); d > 0)
                    product *= std::uint64_t(d);
            field("kind", "array");
            field("size", std::to_string(symbol.auxSize() / product));
            field("count", std::to_string(symbol.dimension(k)));
            break;
        }
        }
        field("type", text);
        out_.line("}");
        text = typeReference(t);
    }
    return text;
}

// Keeps the tag until writeEndOfStruct, because its record needs the member count. Setting
// memberCount_ to 0 opens it for writeMember; a negative count means that no tag is open.
void CoffOxfWriter::openTag(const CoffSymbol& symbol, std::uint32_t entryIndex) {
    std::int32_t index;
    if (entryIndex < typeSlots_.size()) {
        std::int32_t& slot = typeSlots_[entryIndex];
        if (slot == -1)
            slot = ++typeCounter_;
        index = slot;
    } else {
        index = ++typeCounter_;
    }
    tagType_ = index;
    tagSize_ = symbol.auxSize();
    memberCount_ = 0;
    tag_ = symbol;
}

void CoffOxfWriter::writeMember(CoffSymbol& symbol, int kind) {
    if (memberCount_ < 0) {
        comment(kind == CoffKindEnumMember ? "Enum element (C_MOE) incorrectly placed"
                                           : "Field record incorrectly placed");
        return;
    }
    ++memberCount_;
    const std::int32_t m = ++memberCounter_;
    const std::string name = coffOxfUnmarked(symbol.name(header_));
    if (kind == CoffKindEnumMember) {
        recordStart("Member", m);
        field("name", OxfQuoted(name));
        // Enumeration values are written signed, so 0xFFFFFFFF comes out as -1.
        field("value", std::to_string(std::int32_t(symbol.value())));
        out_.line("}");
        return;
    }
    const std::string type = typeText(symbol, kind);
    recordStart("Member", m);
    field("name", OxfQuoted(name));
    field("type", type);
    field("value", std::to_string(symbol.memberOffset()));
    out_.line("}");
}

void CoffOxfWriter::writeEndOfStruct() {
    // An end of structure without a tag describes nothing.
    if (memberCount_ < 0) {
        comment("End of structure (.eos) without a tag - skipped");
        return;
    }
    const int tagKind = tag_.kind();
    const std::string name = tag_.name(header_);
    recordStart("Type", tagType_);
    field("kind", tagKind == CoffKindEnumTag ? "enum" : tagKind == CoffKindUnionTag ? "union" : "struct");
    field("name", OxfQuoted(name[0] == '.' ? "" : coffOxfUnmarked(name)));
    field("size", std::to_string(tagSize_));
    field("count", std::to_string(memberCount_));
    // Members are numbered in one run across all tags, so the first of this one is found by
    // counting back: with the counter at 12 and three members it is 12 - 3 + 1 = 10.
    field("info", "@Member." + std::to_string(memberCounter_ - memberCount_ + 1));
    out_.line("}");
    // Closes the tag, so that a member or end of structure arriving before the next openTag is
    // reported and not counted to this one.
    memberCount_ = tagSize_ = -1;
}
