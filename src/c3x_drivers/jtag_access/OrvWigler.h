#pragma once
// The JTAG access module: given an emulator object, it builds the object that speaks the emulator's
// controller command stream and hands out the access objects built on it.

#include "interfaces/IOrvJtagAcc.h"
#include "interfaces/IOrvJtagLow.h"

#include <memory>
#include <ostream>

class QvtEmulator;
class WiglerPacketLow;
class WiglerRegisterLow;
class WiglerJtagAcc;
class WiglerJtagTri;

class OrvWigler {
public:
    OrvWigler();
    ~OrvWigler();
    OrvWigler(const OrvWigler&) = delete;
    OrvWigler& operator=(const OrvWigler&) = delete;

    const char* InterfaceName() { return "IOrvWigler"; }
    int InterfaceVersion() { return 100; }
    const char* Name() { return "OrvWigler"; }
    int Version() { return 100; }
    // "IOrvJtagLow", "IOrvJtagAcc", "IOrvJtagTri", without regard to case; null for anything else.
    void* AcquireInterface(const char* name);
    void ReleaseInterface(void* object);
    int ParamCount() { return 0; }
    int ParamGetName(int, char*) { return 0; }
    int ParamGetValue(const char*, char*) { return 0; }
    int ParamSet(const char*, const char*) { return 0; }
    int LinkAttach(const char* name, void* object);
    int LinkRelease(const char* name) { return LinkAttach(name, nullptr); }
    int InterfaceGetCount() { return 3; }
    const char* InterfaceGetName(int index);
    int LinkGetCount() { return 1; }
    const char* LinkGetID(int index) { return LinkGetName(index); }
    const char* LinkGetName(int index);
    void* LinkGetInterface(int index);
    std::ostream* SetTraceStream(std::ostream* stream);
    int Open(QvtEmulator* emulator, const char* access);

private:
    void destroyObjects();
    IOrvJtagLow* ownLow() const;

    IOrvJtagLow* current_ = nullptr;
    std::unique_ptr<WiglerRegisterLow> registerLow_;
    std::unique_ptr<WiglerPacketLow> packetLow_;
    std::unique_ptr<WiglerJtagAcc> acc_;
    std::unique_ptr<WiglerJtagTri> tri_;
    std::ostream* trace_ = nullptr;
};

OrvWigler* OrvWiglerCreate();
void OrvWiglerDestroy(OrvWigler* module);
