#pragma once
// The DWARF call-stack object of ARM and Cortex-M targets, which a target's stack unwinder creates on
// demand. It begins with the plug-in operations; the command language drives it through Execute alone
// ("validate init", "validate", "term" and the rest of its command words).

#include "interfaces/IOrvPlugIn.h"

class IOrvCallStack : public IOrvPlugIn {
protected:
    ~IOrvCallStack() = default;
};
