/*
 * Holds the operator table and searches it by code from top to bottom. The parser picks a row by
 * its text, weighs the precedence and passes the code to the calculator, so changing a row alters
 * both how expressions group and what operatorText returns.
 */
#include "KivExpr/ExprOperators.h"

namespace {

// A higher precedence binds tighter: "a & b == c" groups as a & (b == c) because 40 exceeds 32.
// Assignments must stay at 20 and "||" above it, since KivEval::exprLength parses with 20 to stop
// in front of an assignment.
constexpr OperatorEntry table[] = {
    {"(", OP_OPEN, 91, EXPR_PREFIX},
    {")", OP_CLOSE, 0, 0},
    {"[", OP_OPEN_INDEX, 91, EXPR_PREFIX},
    {"]", OP_CLOSE_INDEX, 0, 0},
    {",", OP_COMMA, 1, 0},
    {"{", OP_OPEN_MODULE, 90, EXPR_PREFIX},
    {"}", OP_CLOSE_MODULE, 0, 0},
    {"@", OP_AT, 89, EXPR_PREFIX | EXPR_INFIX},
    {"::", OP_SCOPE, 92, EXPR_INFIX},
    {"->", OP_ARROW, 91, EXPR_INFIX},
    {"<<", OP_SHL, 50, EXPR_INFIX},
    {">>", OP_SHR, 50, EXPR_INFIX},
    {"==", OP_EQ, 40, EXPR_INFIX},
    {"!=", OP_NE, 40, EXPR_INFIX},
    {"<=", OP_LE, 40, EXPR_INFIX},
    {">=", OP_GE, 40, EXPR_INFIX},
    {"&&", OP_AND_AND, 22, EXPR_INFIX},
    {"||", OP_OR_OR, 21, EXPR_INFIX},
    {".", OP_DOT, 91, EXPR_INFIX},
    {":", OP_SEGMENT, 90, EXPR_INFIX},
    {"!", OP_NOT, 80, EXPR_PREFIX},
    {"~", OP_COMPLEMENT, 80, EXPR_PREFIX},
    {"*", OP_MUL, 70, EXPR_PREFIX | EXPR_INFIX},
    {"/", OP_DIV, 70, EXPR_INFIX},
    {"%", OP_MOD, 70, EXPR_INFIX},
    {"+", OP_ADD, 60, EXPR_PREFIX | EXPR_INFIX},
    {"-", OP_SUB, 60, EXPR_PREFIX | EXPR_INFIX},
    // Comparisons without "=" bind like addition, not like the other comparisons.
    {"<", OP_LT, 60, EXPR_INFIX},
    {">", OP_GT, 60, EXPR_INFIX},
    {"&=", OP_AND_ASSIGN, 20, EXPR_INFIX},
    {"^=", OP_XOR_ASSIGN, 20, EXPR_INFIX},
    {"|=", OP_OR_ASSIGN, 20, EXPR_INFIX},
    {"&", OP_AND, 32, EXPR_PREFIX | EXPR_INFIX},
    {"^", OP_XOR, 31, EXPR_INFIX},
    {"|", OP_OR, 30, EXPR_INFIX},
    {"=", OP_ASSIGN, 20, EXPR_INFIX},
};

} // namespace

std::span<const OperatorEntry> exprOperators() {
    return table;
}

const char* operatorText(std::int32_t code) {
    // Codes without a row, such as OP_NONE, end in the question marks.
    for (const OperatorEntry& row : table)
        if (row.code == code)
            return row.text;
    return "???";
}
