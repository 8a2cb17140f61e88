#pragma once
// What the unwinder base asks of the target it unwinds: the call-stack object it makes reads the program
// through the target's symbol service and emulator, which the target hands it. The target lives in a
// room above the unwinders, so it implements this and the base reaches it through its "target" gate.

class IOrvCallStack;

class KivStackTarget {
public:
    // Attaches the symbol service (when the target has one) and the emulator to a new call-stack object.
    virtual void attachCallStack(IOrvCallStack& callStack) = 0;

protected:
    ~KivStackTarget() = default;
};
