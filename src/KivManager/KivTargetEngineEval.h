#pragma once
// The active target's evaluator as the complex-events and performance engines ask it: made at each
// activation, gone at deactivation, and the engine never holds it longer.

#include <memory>

#include "KivManager/KivTargetEvalService.h"
#include "orvemu/CevKivEval.h"

class KivTargetEngineEval {
public:
    // With null the engine is left without an evaluator.
    template <class Engine> void bind(Engine& engine, KivEval* eval) {
        engine.setEvaluator(nullptr);
        engine.setEvaluator(make(eval));
    }

private:
    CevEval* make(KivEval* eval);

    std::unique_ptr<KivTargetEvalService> service_;
    std::unique_ptr<CevKivEval> cevEval_;
};
