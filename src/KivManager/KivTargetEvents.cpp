/*
 * Lends the engine its evaluator and takes it back before destruction.
 */
#include "KivManager/KivTargetEvents.h"

KivTargetEvents::KivTargetEvents() = default;

KivTargetEvents::~KivTargetEvents() {
    engine_.setEvaluator(nullptr);
}

void KivTargetEvents::bind(KivEval* eval) {
    evaluator_.bind(engine_, eval);
}
