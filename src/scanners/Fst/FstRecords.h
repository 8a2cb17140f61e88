#pragma once
// Records of the FST symbol tables and the image header, as they stand in the image: every field is
// read and written at its own offset and width, little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

namespace fst {

inline uint16_t getU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void putU16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A field of a record whose layout differs between the two scanners.
struct Field {
    uint8_t offset;
    uint8_t width; // 1, 2 or 4
    uint32_t get(const uint8_t* record) const {
        return width == 4 ? getU32(record + offset) : width == 2 ? getU16(record + offset) : record[offset];
    }
    void set(uint8_t* record, uint32_t value) const {
        if (width == 4)
            putU32(record + offset, value);
        else if (width == 2)
            putU16(record + offset, value);
        else
            record[offset] = static_cast<uint8_t>(value);
    }
};

// Where finishing finds the fields of symbol and type records. Ferrow and Halvscan share every step of
// finishing but store symbols and types in layouts of their own.
struct RecordLayout {
    uint8_t symbolSize;
    Field symName, symValue, symSize, symModule, symBlock, symType, symFlags, symClass, symSpace, symLocCount,
        symLocations;
    uint8_t typeSize;
    Field typeNumber, typeKind;
    Field pointerSize, arraySize, arrayCount, arrayElement, structSize, attributeType, attributeSpace;
    Field enumerationType;
};

extern const RecordLayout kFerrowLayout;
extern const RecordLayout kHalvscanLayout;

// Type kinds.
enum : uint8_t {
    kPointer = 35,
    kArray = 36,
    kStruct = 37,
    kUnion = 38,
    kBitfield = 39,
    kFunction = 40,
    kAttribute = 41,
    kStringLiteral = 42,
    kEnumeration = 43,
};
constexpr uint32_t kFirstUserType = 100;
constexpr uint32_t kUntypedAddress = 34;
constexpr uint8_t kUntypedChunk = 6;

struct FstModule {
    static constexpr size_t kSize = 24;
    uint32_t name = 0;
    uint32_t source = 0;
    int32_t firstStatic = 0;
    uint32_t staticCount = 0;
    uint32_t firstLine = 0;
    uint16_t lineCount = 0;
    int16_t language = 0;
    void encode(uint8_t* p) const;
    static FstModule decode(const uint8_t* p);
};

struct FstBlock {
    static constexpr size_t kSize = 24;
    uint32_t start = 0;
    uint32_t length = 0;
    int32_t enclosing = -1;
    uint32_t module = 0;
    uint32_t firstLocal = 0;
    uint16_t localCount = 0;
    uint16_t flags = 0;
    void encode(uint8_t* p) const;
    static FstBlock decode(const uint8_t* p);
};

struct FstSymbol {
    uint32_t name = 0;
    uint32_t value = 0;
    uint32_t size = 0;
    int32_t module = -1;
    int32_t block = -1;
    uint32_t type = 0;
    uint16_t flags = 0;
    uint8_t storageClass = 0;
    uint8_t space = 0;
    uint16_t locationCount = 0;
    uint32_t locations = 0;
    void encode(uint8_t* p, const RecordLayout& layout = kFerrowLayout) const;
    static FstSymbol decode(const uint8_t* p, const RecordLayout& layout = kFerrowLayout);
};

struct FstLine {
    static constexpr size_t kSize = 12;
    uint32_t address = 0;
    uint32_t module = 0;
    uint16_t number = 0;
    void encode(uint8_t* p) const;
    static FstLine decode(const uint8_t* p);
};

// A type record of Ferrow's layout; the fields that a kind does not use stay 0.
struct FstType {
    static constexpr size_t kSize = 20;
    uint16_t number = 0;
    uint8_t kind = 0;
    uint16_t target = 0;        // pointer: type pointed to; attribute: qualified type; bitfield: unit type
    uint8_t smallPointer = 0;   // pointer
    uint8_t pointerSize = 0;    // pointer
    uint16_t codePointer = 0;   // pointer
    uint32_t size = 0;          // array: whole size; struct, union: size
    uint32_t count = 0;         // array: elements; struct, union, enumeration: members
    uint16_t elementType = 0;   // array: element type; enumeration: base type; function: result type
    uint32_t tagName = 0;       // struct, union, enumeration
    uint32_t members = 0;       // struct, union, enumeration: member list; function: parameter list
    uint8_t bitPosition = 0;    // bitfield
    uint8_t bitCount = 0;       // bitfield
    uint8_t space = 0;          // attribute: memory space in the high nibble
    uint8_t parameterCount = 0; // function
    void encode(uint8_t* p) const;
    static FstType decode(const uint8_t* p);
};

struct FstChunk {
    static constexpr size_t kSize = 16;
    uint32_t address = 0;
    uint32_t size = 0;
    int32_t module = -1;
    uint8_t kind = 0;
    void encode(uint8_t* p) const;
    static FstChunk decode(const uint8_t* p);
};

struct FstModuleRange {
    static constexpr size_t kSize = 12;
    uint32_t module = 0;
    uint32_t first = 0;
    uint32_t length = 0;
    void encode(uint8_t* p) const {
        putU32(p, module);
        putU32(p + 4, first);
        putU32(p + 8, length);
    }
    static FstModuleRange decode(const uint8_t* p) { return {getU32(p), getU32(p + 4), getU32(p + 8)}; }
};

struct FstHeader {
    static constexpr size_t kSize = 136;
    std::array<char, 4> magic{};
    uint32_t moduleTable = 0, blockTable = 0, symbolTable = 0, lineTable = 0, typeTable = 0, codeTable = 0,
             rangeTable = 0;
    uint32_t moduleIndex = 0, blockIndex = 0, symbolByAddress = 0, symbolByName = 0, lineByAddress = 0,
             lineByNumber = 0, typeIndex = 0;
    uint32_t basicSizes = 0;
    uint32_t moduleCount = 0, blockCount = 0, symbolCount = 0, globalCount = 0, staticCount = 0,
             localCount = 0, lineCount = 0, typeCount = 0, chunkCount = 0, rangeCount = 0;
    uint16_t longestModuleName = 0, longestSymbolName = 0, mostLocals = 0;
    uint8_t format = 0;
    uint8_t family = 0;
    uint32_t startAddress = 0;
    uint8_t startKnown = 0;
    uint8_t plcVersion = 0;
    uint8_t memoryModel = 0;
    uint32_t lineByAddressAll = 0;

    bool hasMagic() const { return magic == std::array<char, 4>{'F', 'S', 'T', 'A'}; }
    void encode(uint8_t* p) const;
    static FstHeader decode(const uint8_t* p);
};

// Input format codes that change how finishing treats addresses and ranges.
constexpr uint8_t kSegmentedFormat = 4;
constexpr uint8_t kFormat2500AD = 9;
constexpr uint8_t kFormatCod = 15;

// Code 4 addresses hold a segment in the high half; they compare as segment * 16 + offset.
inline uint32_t linearAddress(uint32_t address, uint8_t format) {
    return format == kSegmentedFormat ? (address >> 16) * 16 + (address & 0xFFFF) : address;
}

} // namespace fst
