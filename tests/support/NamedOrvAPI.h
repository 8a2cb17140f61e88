#pragma once
// A stand-in for an object a host hands over as its broker: it answers only who it is, with the
// interface name it is given, and offers no interfaces or objects.

#include "interfaces/IOrvAPI.h"

class NamedOrvAPI final : public IOrvAPI {
public:
    explicit NamedOrvAPI(const char* interfaceName) : interfaceName_(interfaceName) {}
    const char* InterfaceName() override { return interfaceName_; }
    int InterfaceVersion() override { return 101; }
    const char* Name() override { return "Host"; }
    int Version() override { return 0; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    IOrvInterface* ObjectCreate(const char*, const char*, const char*) override { return nullptr; }
    void ObjectRelease(IOrvInterface*) override {}
    void SetDllFolder(const char*) override {}
    void SetBaseFolder(const char*) override {}

private:
    const char* interfaceName_;
};
