#pragma once
// The extended trace module as the coverage monitor attaches the coverage server to it: a module object
// whose link operation is the module's own Link. Nothing else of a module object is asked of it.

#include "interfaces/IOrvInterface.h"
#include "interfaces/IOrvXTrace.h"

class CvrXTraceObject : public IOrvObject {
public:
    explicit CvrXTraceObject(IOrvXTrace& module) : module_(module) {}
    virtual ~CvrXTraceObject() = default;

    const char* InterfaceName() override { return module_.InterfaceName(); }
    int InterfaceVersion() override { return module_.InterfaceVersion(); }
    const char* Name() override { return module_.Name(); }
    int Version() override { return module_.Version(); }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    int ParamSet(const char*, const char*) override { return 0; }
    int LinkAttach(const char* linkName, void* object) override { return module_.Link(linkName, object); }
    int LinkRelease(const char* linkName) override { return module_.Link(linkName, nullptr); }
    int InterfaceGetCount() override { return 0; }
    const char* InterfaceGetName(int) override { return nullptr; }
    int LinkGetCount() override { return 0; }
    int LinkGetID(int) override { return 0; }
    const char* LinkGetName(int) override { return nullptr; }
    void* LinkGetInterface(int) override { return nullptr; }

private:
    IOrvXTrace& module_;
};
