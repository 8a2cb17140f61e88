#pragma once
// The diagnostics program's surroundings for its tests: a broker that hands out a connection module, and
// a connection module that "finds" the link it was given (the Strovik firmware stand-in or any link).

#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvConnect.h"

#include <functional>
#include <string>
#include <vector>

namespace sondreltest {

// The link, window and stream pointers are only stored, never deleted here; whoever sets them
// keeps them alive.
class FoundConnect final : public IOrvConnect {
public:
    const char* InterfaceName() override { return "IOrvConnect"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvConnect"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // Null arguments are replaced before the strings are joined, so Connect(nullptr, nullptr) is
    // recorded as "Connect (null) ". Leaving found null plays a failed connection, and open is
    // then null too.
    IOrvInterface* Connect(const char* line, const char* choicesText) override {
        calls.push_back(std::string("Connect ") + (line ? line : "(null)") + " " +
                        (choicesText ? choicesText : ""));
        open = found;
        return found;
    }
    // The null test comes first because open is null while nothing is connected, and a null object
    // would otherwise match it.
    const char* GetConnectSpec(IOrvInterface* object) override {
        return object && object == open ? connectText.c_str() : "";
    }
    // The call is recorded for whatever object is passed, but only the connected one clears open.
    void Disconnect(IOrvInterface* object) override {
        calls.push_back("Disconnect");
        if (object == open)
            open = nullptr;
    }
    const char* GetConnectText(IOrvInterface*) override { return ""; }
    int GetFirmwareVersion(int which) override { return which ? firmware : -1; }
    int GetSerialNumber(int which) override { return which ? serial : -1; }
    const char* GetEmulatorName(void* which) override { return which ? emulator.c_str() : ""; }
    const char* GetInfoText() override { return ""; }
    void SetParentWindow(void* window) override { parent = window; }
    void SetLogStream(void* stream) override { logStream = stream; }
    int SetReserved(int first, int) override { return first; }

    IOrvInterface* found = nullptr; // what the next Connect hands back
    IOrvInterface* open = nullptr;
    std::string emulator = "Strovik";
    std::string connectText = "Emu=Strovik;Port=USB Strovik:5001";
    int firmware = 14;
    int serial = 5001;
    void* parent = nullptr;
    void* logStream = nullptr;
    std::vector<std::string> calls;
};

// Hands out the connection module and whatever `extra` makes for other interfaces; counts what is live.
class SondrelBroker final : public IOrvAPI {
public:
    using Maker =
        std::function<IOrvInterface*(const std::string& interfaceName, const std::string& className)>;

    const char* InterfaceName() override { return "IOrvAPI"; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "SondrelBroker"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // With offerConnect off, a request for IOrvConnect falls through to extra, if set. A request
    // that yields null is still listed in created but does not raise live. Both names must be
    // non-null, as strings are built from them.
    IOrvInterface* ObjectCreate(const char* interfaceName, const char* className, const char*) override {
        created.push_back(std::string(interfaceName) + "/" + className);
        IOrvInterface* object = nullptr;
        if (std::string(interfaceName) == "IOrvConnect" && offerConnect)
            object = &connect;
        else if (extra)
            object = extra(interfaceName, className);
        if (object)
            ++live;
        return object;
    }
    // The interface name is read before the release hook runs, since the hook may destroy the
    // object. The connect member never goes to the hook because it belongs to the broker.
    void ObjectRelease(IOrvInterface* object) override {
        --live;
        released.push_back(object == &connect ? "IOrvConnect" : object ? object->InterfaceName() : "(null)");
        if (object != &connect && release)
            release(object);
    }
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}

    FoundConnect connect;
    bool offerConnect = true;
    Maker extra;
    // Cleans up what extra made; when it is empty, those objects remain the test's to free.
    std::function<void(IOrvInterface*)> release;
    std::vector<std::string> created, released;
    int live = 0;
};

} // namespace sondreltest
