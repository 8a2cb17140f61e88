#pragma once
// One operand on the calculator's stack: a literal, a name not yet looked up, a symbol's storage (bound)
// or a computed value or address.

#include "KivSym/KivExprValue.h"

#include <cstdint>
#include <string>

// Operand kinds; the result texts are made from them.
enum ExprOperandKind : std::uint32_t {
    OPERAND_NONE = 0,
    OPERAND_IDENTIFIER = 1,
    OPERAND_STRING = 2,
    OPERAND_SIGNED = 3,
    OPERAND_UNSIGNED = 4,
    OPERAND_DOUBLE = 5,
    OPERAND_POINTER = 6,
    OPERAND_ARRAY = 7,
    OPERAND_STRUCT = 8,
    OPERAND_ENUM = 9,
    OPERAND_ADDRESS = 10,
    OPERAND_FUNCTION = 11,
    OPERAND_INT_FUNCTION = 12,
    OPERAND_LABEL = 13,
};

// Display formats.
enum ExprFormat : std::uint32_t { FORMAT_DEFAULT = 0, FORMAT_HEX = 1, FORMAT_DEC = 2, FORMAT_BIN = 3 };

struct ExprOperand {
    // Identifiers and strings hold at most this many characters.
    static constexpr std::size_t maxText = 259;

    std::uint32_t kind = OPERAND_NONE;
    std::uint32_t format = FORMAT_DEFAULT;
    std::int32_t width = 0;
    CpuAddress address{};
    std::uint8_t addressRead = 0;
    std::uint32_t uvalue = 0;
    std::int32_t svalue = 0;
    double dvalue = 0;
    std::string text;
    KivExprValue key;
    std::uint32_t bound = 0;
    // The whole value of an integer wider than 32 bits; the operators keep it current.
    std::uint64_t value64 = 0;
    // Set by "&": the key still names what the address points at, so "*" gives back that object with its
    // own type and width while the address has not moved and no cast has retyped it.
    std::uint8_t addressOfKey = 0;
};

// Pointers, arrays, addresses, functions and labels: what address arithmetic applies to.
inline bool isAddressLike(std::uint32_t kind) {
    return kind == OPERAND_POINTER || kind == OPERAND_ARRAY || kind == OPERAND_ADDRESS ||
           kind == OPERAND_FUNCTION || kind == OPERAND_INT_FUNCTION || kind == OPERAND_LABEL;
}

// A 32-bit result; the wide value follows it, sign-extended for a signed kind.
inline void setOperandNumber(ExprOperand& o, std::uint32_t kind, std::uint32_t value) {
    o.kind = kind;
    o.uvalue = value;
    o.svalue = std::int32_t(value);
    o.value64 = kind == OPERAND_SIGNED ? std::uint64_t(std::int64_t(o.svalue)) : value;
}
