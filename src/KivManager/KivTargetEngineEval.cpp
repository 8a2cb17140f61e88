/*
 * Rebuilds the adapters an engine evaluates through, dropping the old pair with the dependent one
 * first.
 */
#include "KivManager/KivTargetEngineEval.h"

CevEval* KivTargetEngineEval::make(KivEval* eval) {
    cevEval_.reset();
    service_.reset();
    if (eval == nullptr)
        return nullptr;
    service_ = std::make_unique<KivTargetEvalService>(*eval);
    cevEval_ = std::make_unique<CevKivEval>(service_.get());
    return cevEval_.get();
}
