/*
 * Adapts a KivEvalService to the CevEval interface; the service is held by plain pointer and is
 * not deleted here, while message_ belongs to the object itself.
 */
#pragma once
// Expression evaluation lent to the complex-events engine.

#include <string>

#include "interfaces/CevEval.h"
#include "orvemu/OrvServiceBase.h"

class KivEvalService;

class CevKivEval : public OrvServiceBase<CevEval> {
public:
    explicit CevKivEval(KivEvalService* eval);

    const char* EvalError(const char* expression, std::uint32_t* value) override;
    int Evaluate(const char* expression, std::uint32_t* value, char* message, int messageSize) override;

private:
    int evaluate(const char* expression, std::uint32_t* value);

    KivEvalService* eval_;
    std::string message_;
};
