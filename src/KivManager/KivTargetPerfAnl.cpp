/*
 * Answers the performance-analysis engine's questions about a module target: run, power and reset
 * state come from the bound CPU layer, properties from the target itself. Until bind supplies a
 * CPU layer, and again after it is bound to null, the state queries answer false.
 */
#include "KivManager/KivTargetPerfAnl.h"

#include "KivLo/KivLoCpu.h"
#include "KivManager/KivTarget.h"

KivTargetPerfAnl::KivTargetPerfAnl(KivTarget& target) : target_(target) {
    engine_.setTarget(this);
}

KivTargetPerfAnl::~KivTargetPerfAnl() {
    // Takes the evaluator off the engine while both members still exist.
    engine_.setEvaluator(nullptr);
}

void KivTargetPerfAnl::bind(KivEval* eval, KivLoCpu* cpu) {
    cpu_ = cpu;
    evaluator_.bind(engine_, eval);
}

// The CPU layer's queries by kind: 10 the state is established, 9 the processor has power, 7 it is in
// reset.
bool KivTargetPerfAnl::isStateEstablished() {
    return cpu_ != nullptr && cpu_->control(KivLoCpu::STATUS_AVAILABLE, 0, 0, 0, 0) != 0;
}

bool KivTargetPerfAnl::hasPower() {
    return cpu_ != nullptr && cpu_->control(KivLoCpu::CPU_POWER, 0, 0, 0, 0) != 0;
}

bool KivTargetPerfAnl::isInReset() {
    return cpu_ != nullptr && cpu_->control(KivLoCpu::RESET_INDICATION, 0, 0, 0, 0) != 0;
}

bool KivTargetPerfAnl::isRunning() {
    return cpu_ != nullptr && cpu_->isRunning();
}

bool KivTargetPerfAnl::getPropertyUInt(std::string_view name, std::uint32_t* value) {
    return target_.getPropertyUInt(name, value);
}
