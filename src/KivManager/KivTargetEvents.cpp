#include "KivManager/KivTargetEvents.h"

#include "KivManager/KivTargetEvalService.h"
#include "orvemu/CevKivEval.h"

KivTargetEvents::KivTargetEvents() = default;

KivTargetEvents::~KivTargetEvents() {
    engine_.setEvaluator(nullptr);
}

void KivTargetEvents::bind(KivEval* eval) {
    engine_.setEvaluator(nullptr);
    cevEval_.reset();
    evalService_.reset();
    if (eval == nullptr)
        return;
    evalService_ = std::make_unique<KivTargetEvalService>(*eval);
    cevEval_ = std::make_unique<CevKivEval>(evalService_.get());
    engine_.setEvaluator(cevEval_.get());
}
