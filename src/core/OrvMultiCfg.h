/*
 * Two of the view's methods reach the registry, GetValue and SetValue; GetValueToo and SetValueToo
 * are second entries to them. The scope argument has no effect on the outcome. The other slots
 * answer constants or an argument, so a caller can use the view like any other configuration
 * object and finds no parameters, links or interfaces in it.
 */
#pragma once
// The configuration view of the instance registry: shared named values for emulator modules, kept in the
// registry block of the process's OrvMultiApp. Without a registry it answers the defaults.

#include "interfaces/IOrvCfg.h"

// A forward declaration is enough for the pointer below, and OrvMultiApp.h declares this class the
// same way, so neither header includes the other.
class OrvMultiApp;

class OrvMultiCfg : public IOrvCfg {
public:
    // Null is accepted and gives a view without a registry.
    explicit OrvMultiCfg(OrvMultiApp* app) : app_(app) {}
    virtual ~OrvMultiCfg() = default;

    const char* InterfaceName() override { return IORV_CFG_NAME; }
    int InterfaceVersion() override { return IORV_CFG_VERSION; }
    const char* Name() override { return "OrvMultiCfg"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    // Nothing to give back, as AcquireInterface hands nothing out.
    void ReleaseInterface(IOrvInterface*) override {}
    int ParamCount() override { return 0; }
    int ParamGetName(int, char*) override { return 0; }
    int ParamGetValue(const char*, char*) override { return 0; }
    int ParamSet(const char*, const char*) override { return 0; }
    // Links are refused with -1, here and in LinkRelease, where OrvObject would answer 1.
    int LinkAttach(const char*, void*) override { return -1; }
    int LinkRelease(const char*) override { return -1; }
    int InterfaceGetCount() override { return 0; }
    const char* InterfaceGetName(int) override { return nullptr; }
    int LinkGetCount() override { return 0; }
    int LinkGetID(int) override { return 0; }
    const char* LinkGetName(int) override { return nullptr; }
    void* LinkGetInterface(int) override { return nullptr; }

    const char* Reserved19(std::intptr_t, std::intptr_t) override { return "Not allowed"; }
    const char* Reserved20(std::intptr_t, std::intptr_t) override { return "Not allowed"; }
    int Reserved21() override { return 1; }
    int Reserved22(std::intptr_t) override { return 0; }
    int Reserved23(std::intptr_t, std::intptr_t) override { return 0; }
    int Reserved24(std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }
    bool Reserved25(std::intptr_t, std::intptr_t) override { return false; }
    std::int32_t GetValue(int scope, const char* pattern, std::int32_t defaultValue, int index) override;
    // Calls the virtual GetValue, so a class that overrides it changes both entries.
    std::int32_t GetValueToo(int scope, const char* pattern, std::int32_t defaultValue, int index) override {
        return GetValue(scope, pattern, defaultValue, index);
    }
    // Hands the third argument back, the same result GetValue gives when there is no registry.
    std::intptr_t Reserved28(std::intptr_t, std::intptr_t, std::intptr_t defaultValue,
                             std::intptr_t) override {
        return defaultValue;
    }
    bool SetValue(int scope, const char* name, std::int32_t value, int index) override;
    bool SetValueToo(int scope, const char* name, std::int32_t value, int index) override {
        return SetValue(scope, name, value, index);
    }
    bool Reserved31(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override { return false; }
    int Reserved32(std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }
    bool Reserved33(std::intptr_t, std::intptr_t, std::intptr_t) override { return false; }
    bool Reserved34(std::intptr_t) override { return false; }
    int Reserved35() override { return 0; }
    int Reserved36(std::intptr_t, std::intptr_t) override { return 0; }
    int Reserved37(std::intptr_t, std::intptr_t) override { return -1; }

private:
    // Borrowed and not deleted here; the registry holds its view in a unique_ptr, so the registry
    // is the owner. May be null, which GetValue and SetValue test on every call.
    OrvMultiApp* app_;
};
