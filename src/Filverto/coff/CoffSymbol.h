#pragma once
// One symbol-table entry with its first auxiliary entry, as read from the file, and what the writers
// make of it: its name, kind, types, auxiliary fields and value.

#include <cstdint>

class CoffHeaderBase;
class TiCoffHeader;

// Symbol kinds the writers dispatch on.
enum CoffSymbolKind : int {
    CoffKindNone = 0,
    CoffKindFile = 1,
    CoffKindSection = 2,
    CoffKindBeginFunction = 3,
    CoffKindEndFunction = 4,
    CoffKindBeginBlock = 5,
    CoffKindEndBlock = 6,
    CoffKindStructTag = 7,
    CoffKindUnionTag = 8,
    CoffKindEnumTag = 9,
    CoffKindEndOfStruct = 10,
    CoffKindBitField = 11,
    CoffKindStructMember = 12,
    CoffKindUnionMember = 13,
    CoffKindEnumMember = 14,
    CoffKindFunction = 15,
    CoffKindTypedef = 16,
    CoffKindArgument = 17,
    CoffKindAuto = 18,
    CoffKindRegister = 19,
    CoffKindRegisterArgument = 20,
    CoffKindStatic = 21,
    CoffKindExternal = 22,
    CoffKindLabel = 23,
    CoffKindUnknown = 24
};

constexpr int CoffSymbolSize = 18;

class CoffSymbol {
public:
    CoffSymbol() = default;
    explicit CoffSymbol(bool bigEndian) : bigEndian_(bigEndian) {}
    virtual ~CoffSymbol() = default;

    virtual const char* name(const CoffHeaderBase& header);
    virtual int auxCount() const { return entry_[17]; }
    virtual int kind() const;
    virtual int basicType() const { return type() & 15; }
    virtual int derivedType(int level) const { return (type() >> (4 + 2 * level)) & 3; }
    virtual std::uint32_t tagIndex() const { return aux32(0); }
    virtual std::uint16_t auxSize() const { return aux16(6); }
    // Dimensions past the auxiliary entry are 0.
    virtual std::uint16_t dimension(int i) const { return i >= 0 && i <= 4 ? aux16(8 + 2 * i) : 0; }
    virtual int pointerSize(int) const { return 4; }
    virtual const char* fileName(const CoffHeaderBase& header);
    virtual std::uint32_t value() const { return get32(entry_ + 8); }
    virtual std::uint16_t auxLine() const { return aux16(4); }
    virtual std::int32_t memberOffset() const;
    virtual std::uint32_t auxPointer() const { return aux32(8); }
    virtual std::uint32_t locationValue() const;
    virtual std::uint16_t bankIndex() const { return 0xFFFF; }
    virtual std::int32_t bitOffset() const { return std::int32_t(value()) % 8; }

    const std::uint8_t* entry() const { return entry_; }
    const std::uint8_t* aux() const { return aux_; }
    std::uint8_t* entryBytes() { return entry_; }
    std::uint8_t* auxBytes() { return aux_; }
    std::int16_t sectionNumber() const { return std::int16_t(get16(entry_ + 12)); }
    // The string-table offset of a name that is not inline.
    std::uint32_t stringOffset() const { return get32(entry_ + 4); }
    std::uint16_t type() const { return get16(entry_ + 14); }
    int storageClass() const { return entry_[16]; }
    // Added to the register number of register variables and parameters.
    void setRegisterBias(std::uint32_t bias) { registerBias_ = bias; }

protected:
    // The kind of a C_FILE entry and of a storage class no row names.
    virtual int fileKind() const;
    virtual int otherClassKind() const { return CoffKindUnknown; }
    // The inline name field equals the text with its NUL (compared over at most the 8 bytes).
    bool inlineNameIs(const char* text, int bytes) const;
    std::uint16_t get16(const std::uint8_t* p) const;
    std::uint32_t get32(const std::uint8_t* p) const;
    std::uint16_t aux16(int offset) const { return get16(aux_ + offset); }
    std::uint32_t aux32(int offset) const { return get32(aux_ + offset); }

    std::uint8_t entry_[CoffSymbolSize] = {};
    std::uint8_t aux_[CoffSymbolSize] = {};
    char scratch_[15] = {};
    bool bigEndian_ = false;
    std::uint32_t registerBias_ = 0;
};

// The TI converter's entry: any C_FILE name is a source file, an unknown class is a function, and the
// bank comes from the section's entry in the section bank table.
class TiCoffSymbol : public CoffSymbol {
public:
    TiCoffSymbol() : TiCoffSymbol(false, nullptr) {}
    TiCoffSymbol(bool bigEndian, const TiCoffHeader* header) : CoffSymbol(bigEndian), header_(header) {}
    std::uint16_t bankIndex() const override;
    // The size in bits of a tag or an array, or the width of a bit field.
    std::uint32_t auxSizeInBits() const { return aux32(4); }

protected:
    int fileKind() const override { return CoffKindFile; }
    int otherClassKind() const override { return CoffKindFunction; }

private:
    const TiCoffHeader* header_;
};

// One 6-byte line-number entry.
class CoffLineEntry {
public:
    explicit CoffLineEntry(const std::uint8_t* bytes, bool bigEndian = false);
    std::uint16_t lineNumber() const { return lineNumber_; }
    std::uint32_t address() const { return address_; }

private:
    std::uint32_t address_;
    std::uint16_t lineNumber_;
};
