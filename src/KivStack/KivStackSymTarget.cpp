/*
 * Gives the symbol server the call-stack object of the unwinder behind stack_, or null when that
 * gate cannot be reached or the object is not an OrvCallStack.
 */
#include "KivStack/KivStackSymTarget.h"

#include "KivStack/dwarf/OrvCallStack.h"

#include <string>

KivStackSymTarget::KivStackSymTarget(std::string_view name)
    : KivSymTarget(name), stack_(std::string(name) + ".kivStack") {}

KivStackSymTarget::~KivStackSymTarget() {
    shutdown();
}

KivSymUnwinder* KivStackSymTarget::getCallStack(bool create) {
    KivKey<KivStackFrame> stack(stack_);
    if (!stack)
        return nullptr;
    // Only the DWARF call-stack object reads program files.
    return dynamic_cast<OrvCallStack*>(stack->getCallStack(create));
}
