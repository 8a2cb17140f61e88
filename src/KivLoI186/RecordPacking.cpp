/*
 * Turns a format string and a list of typed arguments into a byte record, and a reply back into
 * variables. Both public routines walk the format twice through letterOf: the first walk pairs
 * letters with arguments, checks their kinds and adds up the length, the second moves the bytes
 * without checking again. The two walks must therefore skip characters and consume arguments in
 * exactly the same way. Byte order is handled in putField and getField alone, so a new letter
 * needs only its width, array flag and order in letterOf.
 */
#include "KivLoI186/RecordPacking.h"

#include <cstddef>
#include <optional>

namespace {

// Bytes per element and whether the letter takes an array; nullopt for characters that are skipped.
struct Letter {
    std::size_t width;
    bool array;
    bool littleEndian;
};

// Case matters: the upper-case letter has the width and byte order of its lower-case partner and
// differs only in the array flag.
std::optional<Letter> letterOf(char c) {
    switch (c) {
    case 'b':
        return Letter{1, false, false};
    case 'w':
        return Letter{2, false, false};
    case 'm':
        return Letter{2, false, true};
    case 't':
        return Letter{3, false, false};
    case 'd':
    case 'l':
        return Letter{4, false, false};
    case 'B':
        return Letter{1, true, false};
    case 'W':
        return Letter{2, true, false};
    case 'M':
        return Letter{2, true, true};
    case 'T':
        return Letter{3, true, false};
    case 'D':
    case 'L':
        return Letter{4, true, false};
    default:
        return std::nullopt;
    }
}

// Writes exactly letter.width bytes, so the caller must have made sure of the room. 0x1234 becomes
// 12 34 for 'w' and 34 12 for 'm'.
void putField(std::uint8_t* out, std::uint32_t value, const Letter& letter) {
    for (std::size_t i = 0; i < letter.width; ++i) {
        // The shift counts bytes: big-endian starts with the highest one kept. For 't' the shifts
        // are 2, 1, 0, so 0x89ABCDEF is written as AB CD EF and its top byte is dropped.
        std::size_t shift = letter.littleEndian ? i : letter.width - 1 - i;
        out[i] = static_cast<std::uint8_t>(value >> (8 * shift));
    }
}

// The inverse of putField, without sign extension: AB CD EF read with 't' gives 0x00ABCDEF.
std::uint32_t getField(const std::uint8_t* in, const Letter& letter) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < letter.width; ++i) {
        std::size_t shift = letter.littleEndian ? i : letter.width - 1 - i;
        // Widened before the shift, because a promoted byte of 0x80 or more shifted by 24 would
        // reach the sign bit of an int.
        value |= static_cast<std::uint32_t>(in[i]) << (8 * shift);
    }
    return value;
}

// The largest scalar a letter of this width accepts; 't' takes a u32 and keeps its low 24 bits.
std::uint64_t scalarLimit(const Letter& letter) {
    return letter.width == 1 ? 0xFF : letter.width == 2 ? 0xFFFF : 0xFFFFFFFF;
}

// Widths 3 and 4 share the 32-bit kind: 'T' takes a span of u32 but puts three bytes of each into
// the record.
RecordValue::Kind arrayKindOf(const Letter& letter) {
    return letter.width == 1   ? RecordValue::Kind::Bytes
           : letter.width == 2 ? RecordValue::Kind::Words
                               : RecordValue::Kind::Dwords;
}

std::size_t arrayCount(const RecordValue& value) {
    switch (value.kind()) {
    case RecordValue::Kind::Bytes:
        return value.bytes().size();
    case RecordValue::Kind::Words:
        return value.words().size();
    case RecordValue::Kind::Dwords:
        return value.dwords().size();
    default:
        return 0;
    }
}

// The index is not checked here; it must stay below arrayCount, and the value must be one of the
// array kinds.
std::uint32_t arrayElement(const RecordValue& value, std::size_t index) {
    switch (value.kind()) {
    case RecordValue::Kind::Bytes:
        return value.bytes()[index];
    case RecordValue::Kind::Words:
        return value.words()[index];
    default:
        return value.dwords()[index];
    }
}

// Variables must match exactly, while packing accepts a scalar of any integer type that is in
// range: 'b' needs a u8 variable, and 't' a u32.
RecordTarget::Kind targetKindOf(const Letter& letter) {
    if (letter.array)
        return letter.width == 1   ? RecordTarget::Kind::Bytes
               : letter.width == 2 ? RecordTarget::Kind::Words
                                   : RecordTarget::Kind::Dwords;
    return letter.width == 1   ? RecordTarget::Kind::Byte
           : letter.width == 2 ? RecordTarget::Kind::Word
                               : RecordTarget::Kind::Dword;
}

// A single variable counts as one element, which lets unpackRecordTargets fill scalars and arrays
// with the same loop.
std::size_t targetCount(const RecordTarget& target) {
    switch (target.kind()) {
    case RecordTarget::Kind::Bytes:
        return target.bytes().size();
    case RecordTarget::Kind::Words:
        return target.words().size();
    case RecordTarget::Kind::Dwords:
        return target.dwords().size();
    default:
        return 1;
    }
}

// The index has no effect for single variables. The casts lose nothing, since targetKindOf has
// already tied the variable's size to the letter's width.
void storeTarget(const RecordTarget& target, std::size_t index, std::uint32_t value) {
    switch (target.kind()) {
    case RecordTarget::Kind::Byte:
        *target.byte() = static_cast<std::uint8_t>(value);
        break;
    case RecordTarget::Kind::Word:
        *target.word() = static_cast<std::uint16_t>(value);
        break;
    case RecordTarget::Kind::Dword:
        *target.dword() = value;
        break;
    case RecordTarget::Kind::Bytes:
        target.bytes()[index] = static_cast<std::uint8_t>(value);
        break;
    case RecordTarget::Kind::Words:
        target.words()[index] = static_cast<std::uint16_t>(value);
        break;
    case RecordTarget::Kind::Dwords:
        target.dwords()[index] = value;
        break;
    }
}

} // namespace

std::uint32_t packRecordValues(std::span<std::uint8_t> buffer, std::uint8_t code, std::string_view format,
                               std::initializer_list<RecordValue> values) {
    // The whole record is checked before a byte is written, so a refused call leaves the buffer alone.
    std::size_t length = 1;
    const RecordValue* next = values.begin();
    for (char c : format) {
        auto letter = letterOf(c);
        if (!letter)
            continue;
        if (next == values.end())
            return 0;
        const RecordValue& value = *next++;
        if (letter->array) {
            if (value.kind() != arrayKindOf(*letter))
                return 0;
            length += arrayCount(value) * letter->width;
        } else {
            // The comparison is made in 64 bits, so 256 for 'b' is refused instead of being cut to
            // 0.
            if (value.kind() != RecordValue::Kind::Scalar || value.negative() ||
                value.scalar() > scalarLimit(*letter))
                return 0;
            length += letter->width;
        }
    }
    // Surplus values are refused as well. The length starts at 1 for the code, so an empty buffer
    // fails even with an empty format; "bW" with three words needs 1 + 1 + 6 = 8 bytes.
    if (next != values.end() || length > buffer.size())
        return 0;

    std::uint8_t* out = buffer.data();
    *out++ = code;
    next = values.begin();
    for (char c : format) {
        auto letter = letterOf(c);
        if (!letter)
            continue;
        const RecordValue& value = *next++;
        if (!letter->array) {
            putField(out, static_cast<std::uint32_t>(value.scalar()), *letter);
            out += letter->width;
            continue;
        }
        for (std::size_t i = 0; i < arrayCount(value); ++i, out += letter->width)
            putField(out, arrayElement(value, i), *letter);
    }
    return static_cast<std::uint32_t>(length);
}

bool unpackRecordTargets(std::span<const std::uint8_t> reply, std::string_view format,
                         std::initializer_list<RecordTarget> targets) {
    // Starts at 0, unlike packing: no code byte is expected, and the first letter reads the first
    // byte of the reply.
    std::size_t length = 0;
    const RecordTarget* next = targets.begin();
    for (char c : format) {
        auto letter = letterOf(c);
        if (!letter)
            continue;
        if (next == targets.end())
            return false;
        const RecordTarget& target = *next++;
        if (target.kind() != targetKindOf(*letter))
            return false;
        length += targetCount(target) * letter->width;
    }
    // A reply longer than the format passes, and its remaining bytes are ignored.
    if (next != targets.end() || length > reply.size())
        return false;

    const std::uint8_t* in = reply.data();
    next = targets.begin();
    for (char c : format) {
        auto letter = letterOf(c);
        if (!letter)
            continue;
        const RecordTarget& target = *next++;
        for (std::size_t i = 0; i < targetCount(target); ++i, in += letter->width)
            storeTarget(target, i, getField(in, *letter));
    }
    return true;
}
