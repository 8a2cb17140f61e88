#pragma once
// The Z8 unwinder knows the innermost frame only.

#include "KivStack/KivStackFrameSingleLevel.h"

class KivStackFrameZ8 : public KivStackFrameSingleLevel {
public:
    KivStackFrameZ8(std::string_view name, const char* stackSpecText)
        : KivStackFrameSingleLevel(name, stackSpecText, std::nullopt) {}
    ~KivStackFrameZ8() { shutdown(); }
};
