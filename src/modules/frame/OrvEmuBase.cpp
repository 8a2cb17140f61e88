/*
 * Gives an emulator object its default identity, error text and up/down state, and makes the
 * synchronising proxy on demand. A host asks AcquireInterface for the proxy, which then consults
 * IsEmulationUp, CallGuard and PostCallCheck around the calls it forwards here. The interface list
 * depends on proxy_ as well, so it grows by one entry once the proxy exists.
 */
#include "modules/frame/OrvEmuBase.h"

#include "core/OrvCom.h"
#include "modules/frame/OrvEmuSync.h"

#include <cstring>
#include <strings.h>

namespace {

// The methods that pass the proxy while emulation is down; compared exactly.
constexpr const char* CALLS_WHILE_DOWN[] = {
    "InterfaceName",    "InterfaceVersion", "Name",         "Version",
    "AcquireInterface", "ParamCount",       "ParamGetName", "ParamGetValue",
    "ParamSet",         "LinkAttach",       "LinkRelease",  "InterfaceGetCount",
    "InterfaceGetName", "LinkGetCount",     "LinkGetID",    "LinkGetName",
    "LinkGetInterface", "KivConnect",       "KivInit",      "KivTerm",
    "KivGetError",      "ExecuteCmd",       "GetVar"};

constexpr const char* EMULATION_DOWN_TEXT = "Emulation is down.";

} // namespace

OrvEmuBase::OrvEmuBase() {
    setInterface(IORV_EMU_NAME, IORV_EMU_VERSION);
    setName("");
    setVersion(0);
}

OrvEmuBase::~OrvEmuBase() = default;

IOrvEmuSync* OrvEmuBase::syncInterface() {
    if (!proxy_)
        proxy_.reset(new (std::nothrow) OrvEmuSync(*this));
    return proxy_.get();
}

IOrvInterface* OrvEmuBase::AcquireInterface(const char* interfaceName) {
    if (!interfaceName)
        return nullptr;
    if (::strcasecmp(interfaceName, IORV_EMU_SYNC_NAME) == 0)
        return syncInterface();
    if (::strcasecmp(interfaceName, IORV_EMU_NAME) == 0)
        return asInterface();
    return nullptr;
}

int OrvEmuBase::InterfaceGetCount() {
    return OrvObjectImpl<IOrvEmu>::InterfaceGetCount() + (proxy_ ? 2 : 1);
}

const char* OrvEmuBase::InterfaceGetName(int index) {
    if (index == 0)
        return IORV_EMU_NAME;
    if (index == 1 && proxy_)
        return IORV_EMU_SYNC_NAME;
    // The parent's names start after the ones given here, so the index is shifted down: with a
    // proxy index 2 becomes 0, without one index 1 does.
    return OrvObjectImpl<IOrvEmu>::InterfaceGetName(index - (proxy_ ? 2 : 1));
}

std::uint32_t OrvEmuBase::KivIsImplemented(const char* fun, std::uint8_t* flag) {
    if (flag)
        *flag = fun && ::strcasecmp(fun, "KivIsImplemented") == 0 ? 1 : 0;
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuBase::KivGetError(char* errStr) {
    // The stored error text is kept while emulation is down, so it can still be read once
    // emulation is up again.
    if (!emulationUp_) {
        if (errStr)
            copyBoundedText(errStr, ORV_EMU_ERROR_TEXT_SIZE, EMULATION_DOWN_TEXT);
        return ORV_EMU_OK;
    }
    if (errStr)
        copyBoundedText(errStr, ORV_EMU_ERROR_TEXT_SIZE, lastError_.c_str());
    // Emptied even when errStr is null, so such a call discards the text.
    lastError_.clear();
    return ORV_EMU_OK;
}

std::uint32_t OrvEmuBase::KivGetConfig(std::uint32_t* optionsAllowed, std::uint16_t* confLen, std::uint8_t*) {
    lastError_.clear();
    if (optionsAllowed)
        *optionsAllowed = 0xFFFFFFFF;
    if (confLen)
        *confLen = 0;
    return ORV_EMU_OK;
}

std::uint8_t OrvEmuBase::IsEmulationUp(const char*) {
    return emulationUp_;
}

std::uint8_t OrvEmuBase::PostCallCheck(const char*) {
    return 1;
}

std::uint8_t OrvEmuBase::CallGuard(const char* methodName, std::uint32_t* result) {
    // Case matters here: "KivInit" passes, "kivinit" is refused, and so is a null name.
    if (methodName) {
        for (const char* name : CALLS_WHILE_DOWN)
            if (std::strcmp(methodName, name) == 0)
                return 1;
    }
    if (result)
        *result = ORV_EMU_REFUSED;
    return 0;
}
