#pragma once
// What the symbol server asks of its target besides the state server: the call-stack unwinder that must
// learn which program file was loaded. The server reaches it through its "-target" gate.

#include "core/KivServer.h"

#include <cstdint>
#include <string_view>

class KivSymUnwinder {
public:
    // No file forgets what the unwinder had. Null on success, else a reason.
    virtual const char* loadSymbols(const char* fileName, std::uint32_t offset, const char* options) = 0;

protected:
    ~KivSymUnwinder() = default;
};

class KivSymTarget : public KivServer {
public:
    using KivServer::KivServer;
    // The target's unwinder, made when create is set and there is none yet; null without one.
    virtual KivSymUnwinder* getCallStack(bool create) = 0;
};
