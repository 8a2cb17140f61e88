#pragma once
// What the command language needs of a target's expression evaluator, reached through a set's
// ".kivEval" gate: how far an expression reaches in a line, and its value.

#include <cstdint>
#include <string>
#include <string_view>

#include "KivDataSrc/CpuAddress.h"
#include "core/KivServer.h"

class KivCommandEval : public KivServer {
public:
    explicit KivCommandEval(std::string_view name) : KivServer(name) {}

    // Characters that the expression at the start of text occupies (syntax only); 0 when none.
    virtual std::int32_t exprLength(const char* text) = 0;
    // What evaluate and evaluateAddr answer for a value that does not fit the 32 bits they give back:
    // its low bits would be another number.
    static constexpr std::int32_t tooWide = -3;

    // 0 with the number; -1 when the text yields no number, tooWide when it does not fit 32 bits,
    // another negative value on a syntax error. value is 0 on failure. scope 0 and radix 0 take the
    // evaluator's defaults.
    virtual std::int32_t evaluate(const char* text, std::uint32_t* value, std::uint32_t scope = 0,
                                  std::uint32_t radix = 0) = 0;
    // 0 with the value as the evaluator writes it (a negative number with its sign, a real number, a
    // string's characters); negative with the evaluator's reason in message. An evaluator that knows
    // numbers only writes them in decimal.
    virtual std::int32_t evaluateText(const char* text, std::string& value, std::string& message,
                                      std::uint32_t radix = 0) {
        std::uint32_t number = 0;
        const std::int32_t result = evaluate(text, &number, 0, radix);
        if (result < 0) {
            message = "Expression has no value";
            return result;
        }
        value = std::to_string(number);
        return 0;
    }
    // 0 with the address (value, kind and space); negative otherwise, the address left as it was. An
    // evaluator that knows numbers only gives linear addresses of the caller's default space.
    virtual std::int32_t evaluateAddr(const char* text, CpuAddress* address, std::uint32_t scope = 0,
                                      std::uint32_t radix = 0) {
        std::uint32_t value = 0;
        const std::int32_t result = evaluate(text, &value, scope, radix);
        if (result == 0 && address != nullptr)
            *address = CpuAddress{value, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
        return result;
    }
};
