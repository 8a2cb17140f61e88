// The expression parser over arbitrary user text: with the syntax-only calculator, with one that takes
// a few words as casts so that the cast attempts and their retreat are reached, and with the calculator.

#include "KivExpr/ExprAnal.h"
#include "KivExpr/KivExprCalc.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

class CastingCalc : public ExprCalc {
public:
    void identifier(const char*) override { ++stack; }
    void string(const char*) override { ++stack; }
    void signedNumber(std::uint64_t) override { ++stack; }
    void unsignedNumber(std::uint64_t) override { ++stack; }
    void doubleNumber(double) override { ++stack; }
    void tooLargeNumber(const char*) override { ++stack; }
    void binary(std::int32_t) override { --stack; }
    void index(std::int32_t) override { --stack; }
    std::int32_t castLength(const char* text) override {
        return std::strncmp(text, "int", 3) == 0 || std::strncmp(text, "char", 4) == 0
                   ? ExprCalc::castLength(text)
                   : 0;
    }
    std::size_t depth() const override { return stack; }
    void restoreDepth(std::size_t count) override { stack = count; }
    std::size_t stack = 0;
};

void parse(const std::string& text, ExprCalc& calc) {
    TxtScan scan(text.c_str(), static_cast<std::int32_t>(text.size()));
    scan.flags = TxtRawStrings;
    scan.GetToken();
    ExprAnal().parse(scan, calc, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ExprCalc plain;
    parse(text, plain);
    CastingCalc casting;
    parse(text, casting);
    // The calculator over literals only: every operator and conversion on any operands.
    static KivSymAcc accessor("fuzz.expr.acc", 1, 1);
    KivExprCalc calc(nullptr, accessor, nullptr);
    parse(text, calc);
    ExprOperand result;
    calc.getResult(result);
    return 0;
}
