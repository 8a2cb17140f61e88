/*
 * Turns raw debug bytes into numbers, type names and output records, and keeps track of the block
 * and compilation unit being read. The LEB128 decoders and the byte-order reads feed the attribute
 * sizing, which tells a reader how far to advance past a value it does not use. The block stack
 * and the current unit live in the context that CurrentUnit() returns, while the unit table and
 * the pointer size are shared by all contexts. SetCompUnitTable has to run before a unit is made
 * current, and a scope switched by SetCompUnitScope is undone by handing its result to
 * RestoreCompUnitScope.
 */
#include "DwarfHelpers.h"

#include "DwarvikState.h"
#include "OxfWriter.h"
#include "UnitContext.h"

#include <cstdio>
#include <cstring>

uint16_t Swap16(uint16_t value) {
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t Swap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

// The high word lies first in a big-endian file and second in a little-endian one, so only the
// order of the two reads changes; ReadU32 already swaps the bytes within each word.
void ReadU64Words(const uint8_t* p, uint32_t words[2]) {
    if (dwarvik().bigEndian) {
        words[0] = ReadU32(p);
        words[1] = ReadU32(p + 4);
    } else {
        words[1] = ReadU32(p);
        words[0] = ReadU32(p + 4);
    }
}

// Each byte gives seven bits, lowest group first, and bit 0x40 of the last byte is the sign. The
// bytes 0x80 0x7F give 0x3F80 after two rounds; the sign fill from bit 14 up makes that
// 0xFFFFFF80, which is -128.
int32_t DecodeSleb128(const uint8_t* p, uint32_t* count) {
    uint32_t value = 0;
    uint32_t i = 0;
    uint32_t byte = 0;
    do {
        // At the end of the image the decoding stops with the bits read so far. Clearing byte
        // keeps the last real byte from being taken for a sign, and the count covers only bytes
        // inside the image.
        if (!InImage(p + i, 1)) {
            byte = 0;
            break;
        }
        byte = p[i];
        // Bytes beyond the fifth add nothing, since a shift of 32 or more is undefined, but they
        // are still counted so that the caller steps over the whole value.
        if (7 * i < 32)
            value += (byte & 0x7F) << (7 * i);
        ++i;
    } while (byte & 0x80);
    // After five bytes the value already fills all 32 bits, so there is nothing left to extend.
    if ((byte & 0x40) && 7 * i < 32)
        value |= ~0u << (7 * i);
    if (count)
        *count = i;
    return static_cast<int32_t>(value);
}

// Without a closing zero, the rest of the image counts as the text; a position outside the image
// gives 0.
uint32_t TextLength(const uint8_t* p) {
    if (!InImage(p, 1))
        return 0;
    const void* zero = std::memchr(p, 0, static_cast<size_t>(ImageEnd() - p));
    return zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - p)
                : static_cast<uint32_t>(ImageEnd() - p);
}

// Form 2 is left out although ScanUnexpectedAttribute sizes it: that switch also serves DWARF 1,
// where 2 is a valid form.
bool IsKnownForm2(uint32_t form) {
    return form == 1 || (form >= 3 && form <= 22);
}

namespace {

uint32_t invalidForm(uint32_t form) {
    WriteOxfWarning("**** Invalid form name=%d in ScanUnexpectedAttribute", static_cast<int>(form));
    return 0;
}

uint32_t pointerSize = 4;

} // namespace

uint32_t ScanUnexpectedAttribute1(uint32_t form, const uint8_t* p) {
    return form >= 1 && form <= 8 ? ScanUnexpectedAttribute(form, p) : invalidForm(form);
}

void SetPointerSize(uint32_t size) {
    pointerSize = size;
}

uint32_t PointerSize() {
    return pointerSize;
}

// Reduces the expression in one pass, with latest holding the operand OP_ADD will store.
// OP_BASEREG 1, OP_CONST 8, OP_ADD sets kind 3 and reg 1, then kind 4, then value 8: register 1
// plus 8. An unknown atom or a cut-off operand ends the pass and leaves what the earlier atoms
// set.
void DecodeLocation(const uint8_t* block, uint32_t length, Dwarf1Location& location) {
    enum : uint32_t { OP_REG = 1, OP_BASEREG = 2, OP_ADDR = 3, OP_CONST = 4, OP_ADD = 7 };
    location = Dwarf1Location{};
    // The operand that OP_ADD takes: none yet is an offset of 0.
    uint32_t latest = 0;
    for (uint32_t at = 0; at < length;) {
        uint32_t atom = ReadU8(block + at++);
        bool hasOperand = atom == OP_REG || atom == OP_BASEREG || atom == OP_ADDR || atom == OP_CONST;
        if (!hasOperand && atom != OP_ADD) {
            WriteOxfWarning("**** Do not know how to handle location OP_xxx=%x", atom);
            return;
        }
        uint32_t operand = 0;
        if (hasOperand) {
            // at never exceeds length here, so the unsigned difference cannot wrap.
            if (length - at < 4)
                return;
            operand = ReadU32(block + at);
            at += 4;
        }
        switch (atom) {
        case OP_REG:
        case OP_BASEREG:
            location.reg = operand;
            location.kind = 3;
            latest = operand;
            break;
        case OP_ADDR:
            location.value = operand;
            location.kind = 1;
            break;
        case OP_CONST:
            location.kind = location.kind == 3 ? 4 : 2;
            latest = operand;
            break;
        default: // OP_ADD
            location.value = latest;
            break;
        }
    }
}

// The size includes a value's own length field or closing zero: a form 10 block whose first byte
// is 3 takes 4 bytes. Addresses and offsets count as 4 bytes.
uint32_t ScanUnexpectedAttribute(uint32_t form, const uint8_t* p) {
    uint32_t n = 0;
    switch (form) {
    case 1:
    case 2:
    case 6:
    case 14:
    case 16:
    case 19:
        return 4;
    case 3:
        return 2 + ReadU16(p);
    case 4:
        return 4 + ReadU32(p);
    case 5:
    case 18:
        return 2;
    case 7:
    case 20:
        return 8;
    case 8:
        return TextLength(p) + 1;
    case 9: {
        uint32_t length = DecodeUleb128(p, &n);
        return n + length;
    }
    case 10:
        return 1 + ReadU8(p);
    case 11:
    case 12:
    case 17:
        return 1;
    case 13:
        DecodeSleb128(p, &n);
        return n;
    case 15:
    case 21:
        DecodeUleb128(p, &n);
        return n;
    case 22: {
        uint32_t actual = DecodeUleb128(p, &n);
        if (actual == 22) // an indirect form naming itself would never end
            return 0;
        // The real form's code is part of the entry data, so its n bytes are added: code 11 in one
        // byte plus its one-byte value gives 2. A real form of unknown size yields 0 instead of n,
        // so the caller still sees the failure.
        uint32_t size = ScanUnexpectedAttribute(actual, p + n);
        return size == 0 && actual != 0 ? 0 : n + size;
    }
    default:
        return invalidForm(form);
    }
}

const char* LanguageFromDwarf(uint32_t code) {
    switch (code) {
    case 1:
    case 2:
    // GCC names the C and C++ standards of later DWARF versions unless told to keep strictly to the
    // version it writes; they are the same languages to the OXF list.
    case 0x0c: // C99
    case 0x1d: // C11
    case 0x2c: // C17
        return "c";
    case 4:
    case 0x19: // C++03
    case 0x1a: // C++11
    case 0x21: // C++14
    case 0x2a: // C++17
    case 0x2b: // C++20
        return "cpp";
    case 0x8001:
        return "asm";
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
        // These languages have no name in the OXF language list; a name the reader does not know would
        // fail the whole conversion, so the unit keeps its symbols under the list's own "unknown".
        WriteOxfComment("Language identifier=%#lx has no OXF name (using unknown)",
                        static_cast<unsigned long>(code));
        return "unknown";
    case 0:
        WriteOxfComment("~~~~ Unknown language identifier=%#lx encountered (assuming ASM)", 0ul);
        return "asm";
    default:
        WriteOxfWarning("**** Unknown language identifier=%#lx encountered (assuming ASM)",
                        static_cast<unsigned long>(code));
        return "asm";
    }
}

const char* FundamentalTypeToOxf(uint32_t code) {
    switch (code) {
    case 0x01:
    case 0x02:
        return "char";
    case 0x03:
        return "uchar";
    case 0x04:
    case 0x05:
        return "short";
    case 0x06:
        return "ushort";
    case 0x07:
    case 0x08:
        return "int";
    case 0x09:
        return "uint";
    case 0x0A:
    case 0x0B:
        return "long";
    case 0x0C:
        return "ulong";
    case 0x0E:
        return "float";
    case 0x0F:
        return "double";
    case 0x10:
        return "ldouble";
    case 0x14:
        return "void";
    case 0xF000:
        return "int64";
    case 0xF001:
        return "uint64";
    default:
        WriteOxfWarning("**** Cannot convert fundamental type=0x%lx", static_cast<unsigned long>(code));
        return "char";
    }
}

// Sizes are in bytes until the final scaling; void returns before it, and an unknown code counts
// as one byte after a warning.
uint32_t FundamentalTypeSize(uint32_t code) {
    uint32_t size = 0;
    switch (code) {
    case 0x01:
    case 0x02:
    case 0x03:
        size = 1;
        break;
    case 0x04:
    case 0x05:
    case 0x06:
        size = 2;
        break;
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
        size = 4;
        break;
    case 0x0F:
    case 0x10:
    case 0xF000:
    case 0xF001:
        size = 8;
        break;
    case 0x14:
        return 0;
    default:
        WriteOxfWarning("**** Cannot get size of fundamental type=0x%lx", static_cast<unsigned long>(code));
        size = 1;
    }
    // resetFileState leaves the factor at 0, which means no scaling; multiplying by it would make
    // every size 0. With a factor of 2, a 4-byte int gives 8.
    int factor = dwarvik().addressUnitFactor;
    return factor != 0 ? size * static_cast<uint32_t>(factor) : size;
}

// Void and fundamental types are passed by name, other types by their index in member.type. The
// result is the index of the record just written, or -1 for an unknown kind, where no record is
// written.
int32_t GenerateMemberRecord(const MemberInfo& member) {
    const char* name = member.name ? member.name : "";
    switch (member.kind) {
    case 0:
        WriteOxfMember(name, member.value, 1, "void", 0);
        break;
    case 1:
        WriteOxfMember(name, member.value, 1, FundamentalTypeToOxf(member.type), 0);
        break;
    case 2:
        WriteOxfWarning("**** Invalid type kind=BITFIELD in GenerateMemberRecord");
        WriteOxfMember(name, member.value, 0, nullptr, static_cast<int>(member.type));
        break;
    case 3:
        WriteOxfMember(name, member.value, 0, nullptr, static_cast<int>(member.type));
        break;
    default:
        WriteOxfWarning("**** Invalid type kind=%d in GenerateMemberRecord", static_cast<int>(member.kind));
        return -1;
    }
    return LastOxfMemberIndex();
}

namespace {

// Only the pointer is kept, so the caller's table must stay alive and in place while units are
// looked up.
const CompUnitHeader* unitTable = nullptr;
int unitCount = 0;

} // namespace

// Entry 0 is a floor that PopBlock never removes, so CurrentBlock gives -1 outside every block.
void ResetBlockStack() {
    CurrentUnit().blocks.entries[0] = -1;
    CurrentUnit().blocks.index = 0;
}

// index points at the top entry, not behind it. A full stack stays as it is and the new block is
// dropped with a warning.
void PushBlock(int32_t block) {
    BlockStack& b = CurrentUnit().blocks;
    if (b.index < kBlockStackSize - 1)
        b.entries[++b.index] = block;
    else
        WriteOxfWarning("**** Block Stack Overflow");
}

void PopBlock() {
    BlockStack& b = CurrentUnit().blocks;
    if (b.index > 0)
        --b.index;
    else
        WriteOxfWarning("**** Block Stack Underflow");
}

int32_t CurrentBlock() {
    const BlockStack& b = CurrentUnit().blocks;
    if (b.index < 0 || b.index >= kBlockStackSize) {
        WriteOxfWarning("**** Invalid Block Stack Pointer=%d", b.index);
        return -1;
    }
    return b.entries[b.index];
}

int BlockStackLevel() {
    return CurrentUnit().blocks.index;
}

namespace {

void traceBlock(const char* what) {
    if (!TestMode())
        return;
    char text[64];
    std::snprintf(text, sizeof text, "// *B-%s  %d, level = %2d\n", what, CurrentBlock(), BlockStackLevel());
    WriteOxfCommentLine(text);
}

} // namespace

void PushBlockTraced(int32_t block) {
    PushBlock(block);
    traceBlock("PUSH");
}

// Traced before the pop, while the block being closed is still on top; a push is traced afterwards
// for the same reason.
void PopBlockTraced() {
    traceBlock("POP");
    PopBlock();
}

// Resets the position of the calling context only.
void SetCompUnitTable(const CompUnitHeader* table, int count) {
    unitTable = table;
    unitCount = count;
    CurrentUnit().rememberedUnit = 0;
    CurrentUnit().currentUnit = CompUnitHeader{};
}

const CompUnitHeader& CurrentCompUnit() {
    return CurrentUnit().currentUnit;
}

// The index is not checked, so it must lie within the table that SetCompUnitTable received.
void MakeCompUnitCurrent(int index) {
    CurrentUnit().currentUnit = unitTable[index];
    CurrentUnit().rememberedUnit = index;
}

// Binary search over units sorted by start, each reaching up to the next one's start. With starts
// 0, 100, 250 and the end entry 400, offset 120 finds unit 1 and offset 400 finds none. The read
// at mid + 1 is why the table needs its extra end entry.
int32_t FindCompUnitScope(uint32_t offset, int first, int count) {
    int low = first;
    int high = first + count - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        if (offset < unitTable[mid].start)
            high = mid - 1;
        else if (offset >= unitTable[mid + 1].start)
            low = mid + 1;
        else
            return mid;
    }
    return -1;
}

// Makes the unit holding offset current and returns the index of the unit left, for
// RestoreCompUnitScope. On -1 the current unit is unchanged.
int32_t SetCompUnitScope(uint32_t offset) {
    if (!unitTable || unitCount == 0)
        return -1;
    UnitContext& unit = CurrentUnit();
    if (unit.rememberedUnit >= unitCount)
        unit.rememberedUnit = unitCount - 1;
    // An earlier switch or restore changes currentUnit without moving rememberedUnit, so the index
    // is brought up to date here. Otherwise a nested switch would return the wrong unit to go back
    // to.
    if (unitTable[unit.rememberedUnit].start != unit.currentUnit.start) {
        int found = FindCompUnitScope(unit.currentUnit.start, 0, unitCount);
        if (found < 0) {
            WriteOxfWarning("**** Cannot find current CompUnitScope for %#lx",
                            static_cast<unsigned long>(unit.currentUnit.start));
            return -1;
        }
        unit.rememberedUnit = found;
    }
    const DwarvikState& s = dwarvik();
    // The table's starts are relative to the section, so in this case infoOffset is taken off
    // before the search.
    if (s.iarFix && s.compilerKind == 4 && !s.hasLoadableSections)
        offset -= s.sections.infoOffset;
    // Only the side of the table that can hold the offset is searched: with 10 units and unit 4
    // remembered, that is units 4 to 9 or units 0 to 3.
    int found = offset >= unit.currentUnit.start
                    ? FindCompUnitScope(offset, unit.rememberedUnit, unitCount - unit.rememberedUnit)
                    : FindCompUnitScope(offset, 0, unit.rememberedUnit);
    if (found < 0) {
        WriteOxfWarning("**** Cannot set new CompUnitScope for %#lx", static_cast<unsigned long>(offset));
        return -1;
    }
    unit.currentUnit = unitTable[found];
    return unit.rememberedUnit;
}

// Returns 1 when the unit was restored, and 0 with a warning for an index outside the table, such
// as the -1 of a failed switch.
int32_t RestoreCompUnitScope(int32_t index) {
    if (index < 0 || index >= unitCount) {
        WriteOxfWarning("**** Cannot set CompUnitScope for idx=%d", index);
        return 0;
    }
    CurrentUnit().currentUnit = unitTable[index];
    return 1;
}

// Packs the register into the top byte and the offset into the low 24 bits as two's complement.
// Register 13 with offset 8 gives 0xCD000008, register 11 with offset -4 gives 0xCBFFFFFC, and a
// negative register -2 with offset 8 gives 0xD2000008. The address to is exclusive, so the range
// written ends at to - 1.
void WriteFrameRange(uint32_t from, uint32_t to, int32_t reg, int32_t offset) {
    uint32_t word = static_cast<uint32_t>(offset) & 0xFFFFFF;
    if (reg >= 0) {
        word |= (0xC0u | (static_cast<uint32_t>(reg) & 0x0F)) << 24;
    } else {
        // INT32_MIN has no positive counterpart in 32 bits, so it is not negated but gets the
        // fixed number 13, which makes the top byte 0xDD.
        uint32_t negated = reg == INT32_MIN ? 13u : static_cast<uint32_t>(-reg);
        word |= (0xD0u | (negated & 0x0F)) << 24;
    }
    WriteOxfRange(from, to - 1, "auto", 0, static_cast<int32_t>(word));
}
