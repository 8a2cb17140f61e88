#pragma once
// The expression parser. It knows nothing of values: it reads tokens from the line tokenizer and calls
// the calculator once for every operand and operator, so that the calls in their order are the parse
// tree. Operators of equal precedence group to the left, assignments included.
//
//     TxtScan scan(text);
//     scan.flags = TxtRawStrings;
//     scan.GetToken();
//     ExprAnal parser;
//     if (parser.parse(scan, calc, 0) == 0)
//         report(calc.errorText());

#include "KivExpr/ExprCalc.h"
#include "KivExpr/ExprOperators.h"
#include "core/TxtScan.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

class ExprAnal {
public:
    virtual ~ExprAnal() = default;

    // 1 when an expression was read, the scanner then on the first token not used; 0 on failure with
    // the text in the calculator.
    virtual int parse(TxtScan& scan, ExprCalc& calc, std::int32_t minimumPrecedence);
    // 1 with the row when the current token starts an operator, the longest that matches; else 0 and
    // the entry's code 0.
    virtual int peekOperator(TxtScan& scan, OperatorEntry& entry);
    // Moves past all characters of the operator and reads the next token.
    virtual void takeOperator(TxtScan& scan, const OperatorEntry& entry);

private:
    int operand(TxtScan& scan, ExprCalc& calc, std::int32_t minimumPrecedence);
    int parenthesis(TxtScan& scan, ExprCalc& calc, std::int32_t minimumPrecedence);
    int moduleReference(TxtScan& scan, ExprCalc& calc);
    // Takes the closing bracket of that code, or fails with the text.
    bool takeClosing(TxtScan& scan, ExprCalc& calc, std::int32_t code, const char* error);
    // Hands the qualified name at the current identifier to the calculator and moves past it.
    void qualifiedName(TxtScan& scan, ExprCalc& calc);

    // Casts that failed to read, by where their operand starts and the calculator's depth there: a
    // parenthesis that is not a cast is read again as grouping, and without this each nested one would
    // double the work of the text around it ("(int)-(a||(int)-(b||...").
    std::set<std::pair<const char*, std::size_t>> failedCasts;
    std::int32_t nesting = 0;
};

// The qualified name at the start of text ("A::B::~C", "T<unsigned int,3>::f", "operator new") and the
// number of characters it spans; blanks the language ignores are dropped from the name. 0 when the text
// does not hold one beyond a plain identifier.
std::size_t readQualifiedName(const char* text, const char* end, std::string& name);
