#pragma once
// What the symbol server asks of its target's other servers: the symbol age kept by the state server,
// and the call-stack unwinder that must learn which program file was loaded. The target's own classes
// provide them; the server reaches them through its "-state" and "-target" gates.

#include "core/KivServer.h"

#include <cstdint>
#include <string_view>

// The change category of symbol loads.
inline constexpr std::uint32_t KIV_CHANGE_SYMBOLS = 0x200;

class KivSymStateSource : public KivServer {
public:
    using KivServer::KivServer;
    // The highest age among the selected change categories.
    virtual std::uint32_t getAge(std::uint32_t mask) = 0;
};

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
