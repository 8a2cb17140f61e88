#pragma once
// The six common slots of the service objects a target lends to modules: fixed names and versions, no
// further interfaces to acquire.

#include "interfaces/IOrvInterface.h"

template <class Interface> class OrvServiceBase : public Interface {
public:
    OrvServiceBase(const char* interfaceName, int interfaceVersion, const char* name, int version)
        : interfaceName_(interfaceName), interfaceVersion_(interfaceVersion), name_(name), version_(version) {
    }
    virtual ~OrvServiceBase() = default;

    const char* InterfaceName() override { return interfaceName_; }
    int InterfaceVersion() override { return interfaceVersion_; }
    const char* Name() override { return name_; }
    int Version() override { return version_; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

private:
    const char* interfaceName_;
    int interfaceVersion_;
    const char* name_;
    int version_;
};
