#pragma once
// The CR16 unwinder: the CR32 walk with 16-bit return addresses on the stack, which count in words.

#include "KivStack/KivStackFrameCR32.h"

class KivStackFrameCR16 : public KivStackFrameCR32 {
public:
    KivStackFrameCR16(std::string_view name, const char* stackSpec);
    ~KivStackFrameCR16() override;
};
