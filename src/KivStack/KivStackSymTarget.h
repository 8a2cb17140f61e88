#pragma once
// What the symbol server asks of its target, answered by the target's unwinder: the DWARF call-stack
// object that must learn which program file was loaded.

#include "KivStack/KivStackFrame.h"
#include "KivSym/KivSymTargetLinks.h"
#include "core/KivGate.h"

class KivStackSymTarget final : public KivSymTarget {
public:
    explicit KivStackSymTarget(std::string_view name);
    ~KivStackSymTarget();

    KivSymUnwinder* getCallStack(bool create) override;
    KivGate<KivStackFrame>& stackGate() { return stack_; }

private:
    KivGate<KivStackFrame> stack_;
};
