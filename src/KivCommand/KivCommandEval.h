#pragma once
// What the command language needs of a target's expression evaluator, reached through a set's
// ".kivEval" gate: how far an expression reaches in a line, and its value.

#include <cstdint>
#include <string_view>

#include "core/KivServer.h"

class KivCommandEval : public KivServer {
public:
    explicit KivCommandEval(std::string_view name) : KivServer(name) {}

    // Characters that the expression at the start of text occupies (syntax only); 0 when none.
    virtual std::int32_t exprLength(const char* text) = 0;
    // 0 with the number; -1 when the text yields no number, another negative value on a syntax error.
    // value is 0 on failure. scope 0 and radix 0 take the evaluator's defaults.
    virtual std::int32_t evaluate(const char* text, std::uint32_t* value, std::uint32_t scope = 0,
                                  std::uint32_t radix = 0) = 0;
};
