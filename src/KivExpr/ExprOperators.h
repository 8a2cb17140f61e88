#pragma once
// The operators of the expression language with their codes, precedences and positions. The codes are
// what the calculator receives.
//
// The table is the language's own and differs from C on purpose: `<` and `>` bind like `+` and `-`, `&`
// binds below `==`, assignments group to the left, and `[`, `@` and `!` may start an operand.

#include <cstdint>
#include <span>

enum ExprOperatorFlag : std::uint32_t {
    EXPR_PREFIX = 1,
    EXPR_INFIX = 2,
    EXPR_POSTFIX = 4,
};

enum ExprOperatorCode : std::int32_t {
    OP_NONE = 0,
    OP_OPEN = 1,
    OP_CLOSE = 2,
    OP_OPEN_INDEX = 3,
    OP_CLOSE_INDEX = 4,
    OP_COMMA = 5,
    OP_OPEN_MODULE = 6,
    OP_CLOSE_MODULE = 7,
    OP_SCOPE = 8,
    OP_ARROW = 9,
    OP_SHL = 10,
    OP_SHR = 11,
    OP_EQ = 12,
    OP_NE = 13,
    OP_LE = 14,
    OP_GE = 15,
    OP_AND_AND = 16,
    OP_OR_OR = 17,
    OP_DOT = 18,
    OP_SEGMENT = 19,
    OP_NOT = 20,
    OP_COMPLEMENT = 21,
    OP_MUL = 22,
    OP_DIV = 23,
    OP_MOD = 24,
    OP_ADD = 25,
    OP_SUB = 26,
    OP_LT = 27,
    OP_GT = 28,
    OP_AND = 29,
    OP_XOR = 30,
    OP_OR = 31,
    OP_ASSIGN = 32,
    OP_XOR_ASSIGN = 33,
    OP_OR_ASSIGN = 34,
    OP_AND_ASSIGN = 35,
    OP_AT = 37,
};

struct OperatorEntry {
    const char* text;
    std::int32_t code;
    std::int32_t precedence;
    std::uint32_t flags;
};

// The rows in table order; of two operators that both match a text, the longer wins, then the earlier.
std::span<const OperatorEntry> exprOperators();
// The text of an operator code; "???" when no row has it.
const char* operatorText(std::int32_t code);
