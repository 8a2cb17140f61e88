/*
 * Sets up the CR32 walk so that a stacked 0x1234 becomes program counter 0x2468.
 */
#include "KivStack/KivStackFrameCR16.h"

KivStackFrameCR16::KivStackFrameCR16(std::string_view name, const char* stackSpecText)
    : KivStackFrameCR32(name, stackSpecText, 2, 1) {}

KivStackFrameCR16::~KivStackFrameCR16() {
    shutdown();
}
