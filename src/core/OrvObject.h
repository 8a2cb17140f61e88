#pragma once
// The base of every module object: a default for each of the eighteen common methods, and the reading
// of parameter lines from a file ("@" + file name) or from a text ("@" alone) through ParamSet.

#include "core/OrvInterface.h"

class OrvObject : public IOrvObject, public OrvInterface {
public:
    OrvObject();

    const char* InterfaceName() override { return OrvInterface::InterfaceName(); }
    int InterfaceVersion() override { return OrvInterface::InterfaceVersion(); }
    const char* Name() override { return OrvInterface::Name(); }
    int Version() override { return OrvInterface::Version(); }
    IOrvInterface* AcquireInterface(const char* interfaceName) override {
        return OrvInterface::AcquireInterface(interfaceName);
    }
    void ReleaseInterface(IOrvInterface* object) override { OrvInterface::ReleaseInterface(object); }

    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    // "@" + file name reads the file's parameter lines, "@" alone the lines of `value`; each line goes
    // through the most derived ParamSet. 1 when read, 0 for a file that cannot be opened and for any
    // other name.
    int ParamSet(const char* name, const char* value) override;

    int LinkAttach(const char*, void*) override { return 1; }
    int LinkRelease(const char*) override { return 1; }
    int InterfaceGetCount() override { return 0; }
    const char* InterfaceGetName(int) override { return nullptr; }
    int LinkGetCount() override { return 0; }
    int LinkGetID(int) override { return 0; }
    const char* LinkGetName(int) override { return nullptr; }
    void* LinkGetInterface(int) override { return nullptr; }

    // The slot right after the eighteen: module records destroy objects through it.
    virtual ~OrvObject();
};

// A module class on interface `Interface` (IOrvCom, IOrvEmu, ...): each of the interface's eighteen
// common slots answers with OrvObject's behaviour unless the class overrides it. An override here also
// replaces OrvObject's own slot, so OrvObject's parameter readers reach the most derived ParamSet.
template <class Interface> class OrvObjectImpl : public Interface, public OrvObject {
public:
    const char* InterfaceName() override { return OrvObject::InterfaceName(); }
    int InterfaceVersion() override { return OrvObject::InterfaceVersion(); }
    const char* Name() override { return OrvObject::Name(); }
    int Version() override { return OrvObject::Version(); }
    IOrvInterface* AcquireInterface(const char* interfaceName) override {
        return OrvObject::AcquireInterface(interfaceName);
    }
    void ReleaseInterface(IOrvInterface* object) override { OrvObject::ReleaseInterface(object); }
    int ParamCount() override { return OrvObject::ParamCount(); }
    int ParamGetName(int index, char* buffer) override { return OrvObject::ParamGetName(index, buffer); }
    int ParamGetValue(const char* name, char* buffer) override {
        return OrvObject::ParamGetValue(name, buffer);
    }
    int ParamSet(const char* name, const char* value) override { return OrvObject::ParamSet(name, value); }
    int LinkAttach(const char* linkName, void* object) override {
        return OrvObject::LinkAttach(linkName, object);
    }
    int LinkRelease(const char* linkName) override { return OrvObject::LinkRelease(linkName); }
    int InterfaceGetCount() override { return OrvObject::InterfaceGetCount(); }
    const char* InterfaceGetName(int index) override { return OrvObject::InterfaceGetName(index); }
    int LinkGetCount() override { return OrvObject::LinkGetCount(); }
    int LinkGetID(int index) override { return OrvObject::LinkGetID(index); }
    const char* LinkGetName(int index) override { return OrvObject::LinkGetName(index); }
    void* LinkGetInterface(int index) override { return OrvObject::LinkGetInterface(index); }

    // The object as its interface, the form in which it crosses module boundaries.
    Interface* asInterface() { return this; }
};
