/*
 * Converts the records of an image between structs and fixed byte positions, with an encode and a
 * decode for each record type. The two must agree on offsets and widths, since nothing in the
 * bytes names a field. Symbols take their positions from a RecordLayout, so the same code serves
 * both layouts; the other records use constant offsets. No function checks a length, so the caller
 * must supply a buffer that holds the whole record.
 */
#include "FstRecords.h"

#include <cstring>

namespace fst {

// A pair is a field's byte offset and width, and the number opening the first row is the record
// size: its last pair, 28 and 4, ends at 32. Values are matched to members by position, so their
// order must not change.
const RecordLayout kFerrowLayout = {
    32, {0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 2}, {22, 2}, {24, 1}, {25, 1}, {26, 2}, {28, 4},
    20, {0, 2}, {2, 1}, {7, 1}, {4, 4},  {8, 4},  {12, 2}, {8, 4},  {4, 2},  {6, 1},  {16, 2},
};

// No pair in the first row covers bytes 30 and 31, because the last field starts at 32.
const RecordLayout kHalvscanLayout = {
    36, {0, 4}, {4, 4}, {8, 4},  {12, 4}, {16, 4}, {20, 4}, {24, 2}, {26, 1}, {27, 1}, {28, 2}, {32, 4},
    24, {0, 4}, {4, 1}, {13, 1}, {8, 4},  {12, 4}, {16, 4}, {12, 4}, {8, 4},  {12, 1}, {20, 4},
};

void FstModule::encode(uint8_t* p) const {
    putU32(p, name);
    putU32(p + 4, source);
    // A negative firstStatic such as -1 is stored as 0xFFFFFFFF, and the cast in decode brings it
    // back.
    putU32(p + 8, static_cast<uint32_t>(firstStatic));
    putU32(p + 12, staticCount);
    putU32(p + 16, firstLine);
    putU16(p + 20, lineCount);
    putU16(p + 22, static_cast<uint16_t>(language));
}

FstModule FstModule::decode(const uint8_t* p) {
    FstModule m;
    m.name = getU32(p);
    m.source = getU32(p + 4);
    m.firstStatic = static_cast<int32_t>(getU32(p + 8));
    m.staticCount = getU32(p + 12);
    m.firstLine = getU32(p + 16);
    m.lineCount = getU16(p + 20);
    m.language = static_cast<int16_t>(getU16(p + 22));
    return m;
}

void FstBlock::encode(uint8_t* p) const {
    putU32(p, start);
    putU32(p + 4, length);
    putU32(p + 8, static_cast<uint32_t>(enclosing));
    putU32(p + 12, module);
    putU32(p + 16, firstLocal);
    putU16(p + 20, localCount);
    putU16(p + 22, flags);
}

FstBlock FstBlock::decode(const uint8_t* p) {
    FstBlock b;
    b.start = getU32(p);
    b.length = getU32(p + 4);
    b.enclosing = static_cast<int32_t>(getU32(p + 8));
    b.module = getU32(p + 12);
    b.firstLocal = getU32(p + 16);
    b.localCount = getU16(p + 20);
    b.flags = getU16(p + 22);
    return b;
}

void FstSymbol::encode(uint8_t* p, const RecordLayout& l) const {
    // The size comes from the layout, and clearing keeps old buffer contents out of bytes that no
    // field covers.
    std::memset(p, 0, l.symbolSize);
    l.symName.set(p, name);
    l.symValue.set(p, value);
    l.symSize.set(p, size);
    l.symModule.set(p, static_cast<uint32_t>(module));
    l.symBlock.set(p, static_cast<uint32_t>(block));
    l.symType.set(p, type);
    l.symFlags.set(p, flags);
    l.symClass.set(p, storageClass);
    l.symSpace.set(p, space);
    l.symLocCount.set(p, locationCount);
    l.symLocations.set(p, locations);
}

// The layout must be the one the symbol was written with: at offset 24 one layout has a one-byte
// field, the other a two-byte field.
FstSymbol FstSymbol::decode(const uint8_t* p, const RecordLayout& l) {
    FstSymbol s;
    s.name = l.symName.get(p);
    s.value = l.symValue.get(p);
    s.size = l.symSize.get(p);
    s.module = static_cast<int32_t>(l.symModule.get(p));
    s.block = static_cast<int32_t>(l.symBlock.get(p));
    s.type = l.symType.get(p);
    s.flags = static_cast<uint16_t>(l.symFlags.get(p));
    s.storageClass = static_cast<uint8_t>(l.symClass.get(p));
    s.space = static_cast<uint8_t>(l.symSpace.get(p));
    s.locationCount = static_cast<uint16_t>(l.symLocCount.get(p));
    s.locations = l.symLocations.get(p);
    return s;
}

void FstLine::encode(uint8_t* p) const {
    putU32(p, address);
    putU32(p + 4, module);
    putU16(p + 8, number);
    // Filler that completes the 12 bytes; it is zeroed so that equal lines give equal bytes, and
    // decode ignores it.
    putU16(p + 10, 0);
}

FstLine FstLine::decode(const uint8_t* p) {
    FstLine l;
    l.address = getU32(p);
    l.module = getU32(p + 4);
    l.number = getU16(p + 8);
    return l;
}

// Bytes from 4 on are reused according to kind: a 32-bit size for kArray, two single bytes for
// kBitfield. For a kind not listed, just number and kind are stored.
void FstType::encode(uint8_t* p) const {
    std::memset(p, 0, kSize);
    putU16(p, number);
    p[2] = kind;
    switch (kind) {
    case kPointer:
        putU16(p + 4, target);
        p[6] = smallPointer;
        p[7] = pointerSize;
        putU16(p + 8, codePointer);
        break;
    case kArray:
        putU32(p + 4, size);
        putU32(p + 8, count);
        putU16(p + 12, elementType);
        break;
    case kStruct:
    case kUnion:
        putU32(p + 4, tagName);
        putU32(p + 8, size);
        putU32(p + 12, members);
        // Two bytes here, though count takes four for kArray and kEnumeration, so the count of a
        // struct or union must not exceed 65535.
        putU16(p + 16, count);
        break;
    case kBitfield:
        p[4] = bitPosition;
        p[5] = bitCount;
        putU16(p + 6, target);
        break;
    case kFunction:
        putU16(p + 4, elementType);
        p[7] = parameterCount;
        putU32(p + 8, members);
        break;
    case kAttribute:
        putU16(p + 4, target);
        p[6] = space;
        break;
    case kEnumeration:
        putU32(p + 4, tagName);
        putU32(p + 8, members);
        putU32(p + 12, count);
        putU16(p + 16, elementType);
        break;
    default:
        break;
    }
}

// The kind is read first because it selects how the rest is laid out. A case must mirror its
// counterpart in encode, and fields foreign to the kind are not taken from the record.
FstType FstType::decode(const uint8_t* p) {
    FstType t;
    t.number = getU16(p);
    t.kind = p[2];
    switch (t.kind) {
    case kPointer:
        t.target = getU16(p + 4);
        t.smallPointer = p[6];
        t.pointerSize = p[7];
        t.codePointer = getU16(p + 8);
        break;
    case kArray:
        t.size = getU32(p + 4);
        t.count = getU32(p + 8);
        t.elementType = getU16(p + 12);
        break;
    case kStruct:
    case kUnion:
        t.tagName = getU32(p + 4);
        t.size = getU32(p + 8);
        t.members = getU32(p + 12);
        t.count = getU16(p + 16);
        break;
    case kBitfield:
        t.bitPosition = p[4];
        t.bitCount = p[5];
        t.target = getU16(p + 6);
        break;
    case kFunction:
        t.elementType = getU16(p + 4);
        t.parameterCount = p[7];
        t.members = getU32(p + 8);
        break;
    case kAttribute:
        t.target = getU16(p + 4);
        t.space = p[6];
        break;
    case kEnumeration:
        t.tagName = getU32(p + 4);
        t.members = getU32(p + 8);
        t.count = getU32(p + 12);
        t.elementType = getU16(p + 16);
        break;
    default:
        break;
    }
    return t;
}

void FstChunk::encode(uint8_t* p) const {
    putU32(p, address);
    putU32(p + 4, size);
    putU32(p + 8, static_cast<uint32_t>(module));
    p[12] = kind;
    // Zeroed by hand, as this encoder does not clear the record first.
    p[13] = p[14] = p[15] = 0;
}

FstChunk FstChunk::decode(const uint8_t* p) {
    FstChunk c;
    c.address = getU32(p);
    c.size = getU32(p + 4);
    c.module = static_cast<int32_t>(getU32(p + 8));
    c.kind = p[12];
    return c;
}

void FstHeader::encode(uint8_t* p) const {
    std::memset(p, 0, kSize);
    std::memcpy(p, magic.data(), 4);
    // The place in this list fixes the place in the header: word i lands at 4 + 4 * i, so
    // moduleCount, word 16, is at 0x44, and rangeCount, word 25, at 0x68, ending where
    // longestModuleName begins. The 0 holds slot 14 open.
    const uint32_t words[] = {
        moduleTable, blockTable, symbolTable,     lineTable,    typeTable,     codeTable,    rangeTable,
        moduleIndex, blockIndex, symbolByAddress, symbolByName, lineByAddress, lineByNumber, typeIndex,
        0,           basicSizes, moduleCount,     blockCount,   symbolCount,   globalCount,  staticCount,
        localCount,  lineCount,  typeCount,       chunkCount,   rangeCount};
    for (size_t i = 0; i < std::size(words); ++i)
        putU32(p + 4 + 4 * i, words[i]);
    putU16(p + 0x6C, longestModuleName);
    putU16(p + 0x6E, longestSymbolName);
    putU16(p + 0x70, mostLocals);
    p[0x72] = format;
    p[0x73] = family;
    putU32(p + 0x74, startAddress);
    p[0x78] = startKnown;
    p[0x79] = plcVersion;
    p[0x7A] = memoryModel;
    putU32(p + 0x7C, lineByAddressAll);
}

FstHeader FstHeader::decode(const uint8_t* p) {
    FstHeader h;
    // The magic is copied, not compared, so judging it is left to the caller.
    std::memcpy(h.magic.data(), p, 4);
    // The order must match the list in encode. nullptr fills slot 14 so that basicSizes keeps
    // index 15, and the loop passes over whatever the image holds at 0x3C.
    uint32_t* words[] = {&h.moduleTable,  &h.blockTable,      &h.symbolTable,  &h.lineTable,
                         &h.typeTable,    &h.codeTable,       &h.rangeTable,   &h.moduleIndex,
                         &h.blockIndex,   &h.symbolByAddress, &h.symbolByName, &h.lineByAddress,
                         &h.lineByNumber, &h.typeIndex,       nullptr,         &h.basicSizes,
                         &h.moduleCount,  &h.blockCount,      &h.symbolCount,  &h.globalCount,
                         &h.staticCount,  &h.localCount,      &h.lineCount,    &h.typeCount,
                         &h.chunkCount,   &h.rangeCount};
    for (size_t i = 0; i < std::size(words); ++i)
        if (words[i])
            *words[i] = getU32(p + 4 + 4 * i);
    h.longestModuleName = getU16(p + 0x6C);
    h.longestSymbolName = getU16(p + 0x6E);
    h.mostLocals = getU16(p + 0x70);
    h.format = p[0x72];
    h.family = p[0x73];
    h.startAddress = getU32(p + 0x74);
    h.startKnown = p[0x78];
    h.plcVersion = p[0x79];
    h.memoryModel = p[0x7A];
    h.lineByAddressAll = getU32(p + 0x7C);
    return h;
}

} // namespace fst
