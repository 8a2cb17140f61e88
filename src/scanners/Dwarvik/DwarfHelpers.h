#pragma once
// Small services every debug-information reader shares: reads in the input's byte order, LEB128,
// attribute skipping, languages, fundamental types, the block stack and compilation-unit scopes.

#include "DwarvikState.h"

#include <cstdint>

uint16_t Swap16(uint16_t value);
uint32_t Swap32(uint32_t value);

// Fields of the input file in its byte order. A field that does not lie inside the file reads as 0.
// Inline: the walk reads every byte of the debugging information through them.
inline uint32_t ReadU8(const uint8_t* p) {
    return InImage(p, 1) ? *p : 0;
}

inline uint32_t ReadU16(const uint8_t* p) {
    if (!InImage(p, 2))
        return 0;
    return dwarvik().bigEndian ? static_cast<uint32_t>(p[0] << 8 | p[1])
                               : static_cast<uint32_t>(p[1] << 8 | p[0]);
}

inline uint32_t ReadU32(const uint8_t* p) {
    if (!InImage(p, 4))
        return 0;
    if (dwarvik().bigEndian)
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// words[0] = high 32 bits, words[1] = low 32 bits.
void ReadU64Words(const uint8_t* p, uint32_t words[2]);

inline uint32_t DecodeUleb128(const uint8_t* p, uint32_t* count = nullptr) {
    uint32_t value = 0;
    uint32_t i = 0;
    for (;;) {
        uint32_t byte = ReadU8(p + i);
        if (i == 4) {
            value += byte << 28;
            ++i;
            break;
        }
        value += (byte & 0x7F) << (7 * i);
        ++i;
        if ((byte & 0x80) == 0)
            break;
    }
    if (count)
        *count = i;
    return value;
}

int32_t DecodeSleb128(const uint8_t* p, uint32_t* count = nullptr);

// Length of a zero-terminated text at p that stays inside the file (the image ends in zero bytes).
uint32_t TextLength(const uint8_t* p);

// Bytes that an attribute value of the form occupies at p; 0 for a form it does not know.
uint32_t ScanUnexpectedAttribute(uint32_t form, const uint8_t* p);
// True for the DWARF 2 form codes 1 and 3 to 22, the only ones whose size the walk can tell.
bool IsKnownForm2(uint32_t form);
// The same for a DWARF 1 attribute, whose forms are only 1 to 8.
uint32_t ScanUnexpectedAttribute1(uint32_t form, const uint8_t* p);

// A DWARF 1 location expression reduced to one place.
struct Dwarf1Location {
    uint32_t kind = 0; // 0 none, 1 address, 2 offset, 3 register, 4 register plus offset
    uint32_t value = 0;
    uint32_t reg = 0;
};
void DecodeLocation(const uint8_t* block, uint32_t length, Dwarf1Location& location);

// The size pointer types get.
void SetPointerSize(uint32_t size);
uint32_t PointerSize();

const char* LanguageFromDwarf(uint32_t code);
const char* FundamentalTypeToOxf(uint32_t code);
uint32_t FundamentalTypeSize(uint32_t code);

struct MemberInfo {
    uint32_t entryOffset = 0;
    uint32_t containingType = 0;
    int32_t value = 0;
    uint32_t kind = 0; // 0 no type, 1 fundamental, 2 bit field, 3 Type index
    uint32_t type = 0;
    uint32_t bitSize = 0;
    uint32_t bitOffset = 0;
    const char* name = "";
};
int32_t GenerateMemberRecord(const MemberInfo& member);

void ResetBlockStack();
void PushBlock(int32_t block);
void PopBlock();
int32_t CurrentBlock();
int BlockStackLevel();
// The same, with the push and pop traces of the test mode.
void PushBlockTraced(int32_t block);
void PopBlockTraced();

// One compilation unit of .debug_info: its start inside the section and its header as read.
struct CompUnitHeader {
    uint32_t start = 0;
    uint32_t unitLength = 0;
    uint16_t version = 0;
    uint32_t abbrevOffset = 0;
    uint8_t addressSize = 0;
};
// The table of units (count + 1 entries, the last holding only the end offset) and the current unit.
void SetCompUnitTable(const CompUnitHeader* table, int count);
const CompUnitHeader& CurrentCompUnit();
void MakeCompUnitCurrent(int index);
int32_t FindCompUnitScope(uint32_t offset, int first, int count);
int32_t SetCompUnitScope(uint32_t offset);
int32_t RestoreCompUnitScope(int32_t index);

void WriteFrameRange(uint32_t from, uint32_t to, int32_t reg, int32_t offset);
