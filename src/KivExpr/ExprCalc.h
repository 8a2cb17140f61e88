#pragma once
// What the expression parser calls for every operand and operator it reads. This base does nothing, so
// a parse driven by it checks the syntax only and tells where an expression ends in a line. The
// calculator on symbols and target memory derives from it.
//
// The first failure keeps its text; a caller asks hasError() and errorText() once the parse returns.

#include <cstddef>
#include <cstdint>

class ExprCalc {
public:
    static constexpr std::size_t errorSize = 100;

    virtual ~ExprCalc() = default;

    // The operations in the order the parser's callers rely on. C's keywords cannot name the three
    // number operations, hence their longer names.
    virtual void identifier(const char*) {}
    virtual void string(const char*) {}
    // Integer literals come whole, as wide as the target's widest values.
    virtual void signedNumber(std::uint64_t) {}
    virtual void unsignedNumber(std::uint64_t) {}
    virtual void doubleNumber(double) {}
    // An integer literal (its text as written) whose value does not fit 64 bits. For the syntax it is a
    // number like any other.
    virtual void tooLargeNumber(const char*) {}
    virtual void unary(std::int32_t) {}
    virtual void binary(std::int32_t) {}
    virtual void postfix(std::int32_t) {}
    virtual void index(std::int32_t) {}
    virtual void call(std::int32_t) {}
    // The length of the cast text at the start of text: words of letters, digits and "_" separated by
    // blanks, then any "*" and blanks; 0 when text does not start with a word.
    virtual std::int32_t castLength(const char* text);
    virtual void cast(const char*) {}

    // The operands on the stack, and dropping back to an earlier count: a cast that turns out to be a
    // grouping must leave nothing behind.
    virtual std::size_t depth() const { return 0; }
    virtual void restoreDepth(std::size_t) {}

    bool hasError() const { return error_[0] != 0; }
    const char* errorText() const { return error_; }
    // Texts longer than the field are cut.
    void setError(const char* text);
    void clearError() { error_[0] = 0; }

private:
    char error_[errorSize] = {};
};
