#pragma once
// The calculator behind every expression the user types: a stack of operands whose values come from
// literals, from symbols through the symbol accessor and from target memory through the address
// universe. It lives for one evaluation. The first failure keeps its text and every later operation
// does nothing.

#include "KivExpr/ExprCalc.h"
#include "KivExpr/ExprOperand.h"
#include "KivSym/KivSymAcc.h"

#include <cstdint>
#include <vector>

class KivSymBase;
class KivDbTable;

class KivExprCalc : public ExprCalc {
public:
    // The universe gate may be null (no memory reads); the server may be null.
    KivExprCalc(KivGate<CpuAddressUniverse>* universe, KivSymAcc& accessor, KivSymBase* server);

    void identifier(const char* text) override;
    void string(const char* text) override;
    void signedNumber(std::uint64_t value) override;
    void unsignedNumber(std::uint64_t value) override;
    void doubleNumber(double value) override;
    void tooLargeNumber(const char* literal) override;
    void unary(std::int32_t code) override;
    void binary(std::int32_t code) override;
    void postfix(std::int32_t code) override;
    void index(std::int32_t count) override;
    void call(std::int32_t count) override;
    // An address-space name, cast words, database type names and stars; 0 without an address universe.
    std::int32_t castLength(const char* text) override;
    void cast(const char* text) override;
    std::size_t depth() const override { return operands_.size(); }
    void restoreDepth(std::size_t count) override;

    // The one operand left, resolved and fetched; false with the error text set otherwise.
    bool getResult(ExprOperand& result);
    std::size_t capacity() const { return capacity_; }

protected:
    // Makes room for count operands; false when memory runs out.
    virtual bool reserveOperands(std::size_t count);

private:
    bool push(ExprOperand operand);
    bool resolve(ExprOperand& operand);
    bool classify(ExprOperand& operand);
    // classify() after the key moved to an element, a member or a pointer's target.
    bool classifyMoved(ExprOperand& operand);
    bool fetch(ExprOperand& operand);
    // fetch() for an operator: a failure on a kind no operator takes says so.
    bool fetchOperand(ExprOperand& operand);
    bool toUnsigned(ExprOperand& operand);
    bool toSigned(ExprOperand& operand);
    bool toDouble(ExprOperand& operand);
    bool usualConversion(ExprOperand& left, ExprOperand& right);
    void arithmetic(std::int32_t code, ExprOperand& left, ExprOperand& right);
    // Fails, and says why, where either operand is a double.
    bool integersOnly(const ExprOperand& left, const ExprOperand& right);
    void shift(std::int32_t code, ExprOperand& left, ExprOperand& right);
    void bitwise(std::int32_t code, ExprOperand& left, ExprOperand& right);
    void doubleArithmetic(std::int32_t code, ExprOperand& left, const ExprOperand& right);
    void integerArithmetic(std::int32_t code, ExprOperand& left, const ExprOperand& right);
    // Fails on a division by 0 and on the one quotient that does not fit its width.
    bool quotientDefined(std::int32_t code, const ExprOperand& left, const ExprOperand& right, bool isSigned);
    void comparison(std::int32_t code, ExprOperand& left, ExprOperand& right);
    void addressArithmetic(std::int32_t code, ExprOperand& left, ExprOperand& right);
    void segmentOffset(ExprOperand& left, ExprOperand& right);
    void dereference(ExprOperand& operand);
    void readAddress(ExprOperand& operand);
    std::uint32_t linear(const CpuAddress& address) const;
    bool fail(const char* text);
    // The cast words and stars at the start of text (blanks before them are not counted); 0 when none.
    std::int32_t findCast(const char* text, std::uint32_t& bits, std::int32_t& stars);
    // The length of the longest address-space name that starts text, with its index; -1 without a universe.
    std::int32_t spacePrefix(const char* text, std::int32_t& space);
    void valueCast(ExprOperand& operand, std::uint32_t bits, std::int32_t space, bool radix);
    void pointerCast(ExprOperand& operand, std::uint32_t bits, std::int32_t space, bool radix);
    bool bindCastType(ExprOperand& operand, bool pointer);
    // Assignments, members, "::" and module references; the right operand is on top.
    void storageOperator(std::int32_t code);
    void selectMember(std::int32_t code, ExprOperand& left, const ExprOperand& right);
    void assign(std::int32_t code, ExprOperand& left, ExprOperand& right);
    // The right side made a value of the left side's type: an enumerator's name, or the operand fetched.
    bool assignedValue(ExprOperand& left, ExprOperand& right);
    // The value in the left side's storage form; false after a reported failure.
    bool storageBytes(std::int32_t code, ExprOperand& left, ExprOperand& right, std::uint8_t* buffer);
    bool doubleBytes(std::int32_t code, const ExprOperand& left, ExprOperand& right, std::uint8_t* buffer);
    bool pointerBytes(std::int32_t code, ExprOperand& right, std::uint8_t* buffer);
    bool integerBytes(std::int32_t code, ExprOperand& left, ExprOperand& right, std::uint8_t* buffer);
    // Whether the value of right fits a storage of width bits (-2^(width-1) to 2^width - 1); false with
    // the error text set.
    bool fitsIn(const ExprOperand& right, std::int32_t width);
    void moduleReference();
    // Turns the module operand into the code address of a line; a function name is not served yet.
    void moduleLookup(ExprOperand& module, std::uint32_t lineNumber, const std::string* function);
    bool firstLineAtOrAfter(KivDbTable* lines, std::uint32_t source, std::uint32_t lineNumber,
                            std::uint32_t& address);

    KivGate<CpuAddressUniverse>* universe_;
    KivSymAcc& accessor_;
    KivSymBase* server_;
    std::vector<ExprOperand> operands_;
    std::size_t capacity_ = 0;

public:
    // The type found by the last cast-text analysis; -1 when none.
    std::int32_t castType = -1;
};
