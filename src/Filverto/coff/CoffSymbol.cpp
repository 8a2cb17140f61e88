/*
 * Decodes raw COFF symbol and line entries, reading numbers in the file's byte order. Names come
 * from the entry itself or from the header's string table, and storage class, type and special
 * names are folded into one kind that callers switch on and that the offset and location methods
 * use. Inline names are returned in a buffer inside the symbol, so the next name or fileName call
 * that uses it overwrites them.
 */
#include "Filverto/coff/CoffSymbol.h"

#include "Filverto/coff/CoffHeaderBase.h"
#include "Filverto/coff/TiCoffHeader.h"
#include "KivFiles/CoffBytes.h"

#include <cstring>

namespace {

int classKind(int storageClass, int other) {
    switch (storageClass) {
    case 10:
        return CoffKindStructTag;
    case 12:
        return CoffKindUnionTag;
    case 15:
        return CoffKindEnumTag;
    case 8:
        return CoffKindStructMember;
    case 18:
        return CoffKindBitField;
    case 11:
        return CoffKindUnionMember;
    case 16:
        return CoffKindEnumMember;
    case 6:
    case 7:
        return CoffKindLabel;
    case 13:
        return CoffKindTypedef;
    case 1:
        return CoffKindAuto;
    case 9:
        return CoffKindArgument;
    case 4:
        return CoffKindRegister;
    case 17:
        return CoffKindRegisterArgument;
    case 3:
    case 14:
        return CoffKindStatic;
    case 2:
        return CoffKindExternal;
    default:
        return other;
    }
}

} // namespace

std::uint16_t CoffSymbol::get16(const std::uint8_t* p) const {
    return coffGet16(p, bigEndian_);
}

std::uint32_t CoffSymbol::get32(const std::uint8_t* p) const {
    return coffGet32(p, bigEndian_);
}

// Counts that include the terminator demand an exact name: ".bb" over 4 bytes does not match
// ".bbx".
bool CoffSymbol::inlineNameIs(const char* text, int bytes) const {
    return std::memcmp(entry_, text, std::size_t(bytes)) == 0;
}

const char* CoffSymbol::name(const CoffHeaderBase& header) {
    // Four zero bytes mean that the next four hold a string table offset. Otherwise the name is
    // inline and may use all 8 bytes, hence the added terminator.
    if (entry_[0] | entry_[1] | entry_[2] | entry_[3]) {
        std::memcpy(scratch_, entry_, 8);
        scratch_[8] = '\0';
        return scratch_;
    }
    return header.stringAt(get32(entry_ + 4));
}

const char* CoffSymbol::fileName(const CoffHeaderBase& header) {
    if (aux_[0] != 0) {
        std::memcpy(scratch_, aux_, 14);
        scratch_[14] = '\0';
        return scratch_;
    }
    return header.stringAt(get32(aux_ + 14));
}

int CoffSymbol::fileKind() const {
    return inlineNameIs(".file", 6) ? CoffKindFile : CoffKindNone;
}

// The order decides: the end-of-structure class comes first, then any nonzero type, and only
// untyped entries are tested for special names.
int CoffSymbol::kind() const {
    const int sclass = storageClass();
    if (sclass == 102)
        return inlineNameIs(".eos", 5) ? CoffKindEndOfStruct : CoffKindNone;
    const int typeBits = type() & 0x3F;
    // In type 0x24 the low four bits are the base type and the next two are 2, which makes it a
    // function whatever its storage class.
    if (typeBits != 0)
        return derivedType(0) == 2 ? CoffKindFunction : classKind(sclass, otherClassKind());
    switch (sclass) {
    case 103:
        return fileKind();
    case 3:
        if (entry_[0] == '.')
            return CoffKindSection;
        break;
    case 100:
        if (inlineNameIs(".bb", 4))
            return CoffKindBeginBlock;
        return inlineNameIs(".eb", 4) ? CoffKindEndBlock : CoffKindNone;
    case 101:
        if (inlineNameIs(".bf", 4))
            return CoffKindBeginFunction;
        return inlineNameIs(".ef", 4) ? CoffKindEndFunction : CoffKindNone;
    default:
        break;
    }
    return classKind(sclass, otherClassKind());
}

std::int32_t CoffSymbol::memberOffset() const {
    const std::int32_t v = std::int32_t(value());
    // Bit fields store a bit position: 19 becomes byte offset 2.
    return kind() == CoffKindBitField ? v / 8 : v;
}

std::uint32_t CoffSymbol::locationValue() const {
    const int k = kind();
    // Only register numbers are shifted: register 3 with a bias of 16 gives 19.
    return k == CoffKindRegister || k == CoffKindRegisterArgument ? value() + registerBias_ : value();
}

std::uint16_t TiCoffSymbol::bankIndex() const {
    const int section = sectionNumber();
    // Sections count from 1, so 0 and the negative special numbers have no bank and give 0xFFFF,
    // as does a symbol without a header.
    if (!header_ || section < 1)
        return 0xFFFF;
    return header_->bankOfSection(section - 1);
}

CoffLineEntry::CoffLineEntry(const std::uint8_t* bytes, bool bigEndian)
    : address_(coffGet32(bytes, bigEndian)), lineNumber_(coffGet16(bytes + 4, bigEndian)) {}
