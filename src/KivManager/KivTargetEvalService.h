#pragma once
// The target's evaluator as the host services lent to engines (complex events, performance analysis)
// ask it for numbers.

#include "KivExpr/KivEval.h"
#include "orvemu/KivEvalService.h"

class KivTargetEvalService final : public KivEvalService {
public:
    explicit KivTargetEvalService(KivEval& eval) : eval_(eval) {}
    bool evaluate(const char* expression, std::uint32_t& value) override {
        return eval_.evaluate(expression, value) >= 0;
    }

private:
    KivEval& eval_;
};
