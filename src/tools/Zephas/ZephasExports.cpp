// The two ways a host binds the assembler: the module record with its one class, and the by-name
// protocol, in which DLLInit hands out a handle to one of ten objects and every other export takes that
// handle first. The host serialises its calls, so the handle table is not locked.

#include "modules/frame/OrvAPIBase.h"
#include "tools/Zephas/Zephas.h"

#include <new>

using zephas::Zephas;

namespace {

constexpr int HANDLE_COUNT = 10;
Zephas* handles[HANDLE_COUNT] = {};

Zephas* find(int handle) {
    return handle >= 0 && handle < HANDLE_COUNT ? handles[handle] : nullptr;
}

// The parameter-file part's table (the IOrvObject layout), where the link methods and the destructor live.
IOrvObject* objectTable(Zephas* object) {
    return static_cast<OrvObject*>(object);
}

void registerModuleClasses(OrvAPIBase& record) {
    registerClass<Zephas, IOrvAsm>(record, IORV_ASM_NAME, "Zephas");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)

#define ZEPHAS_EXPORT extern "C" __attribute__((visibility("default")))

// A slot whose object cannot be made stays empty and the caller gets -1, as when all slots are in use.
ZEPHAS_EXPORT int DLLInit() {
    for (int handle = 0; handle < HANDLE_COUNT; ++handle) {
        if (handles[handle])
            continue;
        try {
            handles[handle] = new (std::nothrow) Zephas;
        } catch (...) {
            handles[handle] = nullptr;
        }
        return handles[handle] ? handle : -1;
    }
    return -1;
}

ZEPHAS_EXPORT void DLLTerm(int handle) {
    if (Zephas* object = find(handle)) {
        handles[handle] = nullptr;
        delete static_cast<OrvObject*>(object);
    }
}

ZEPHAS_EXPORT const char* InterfaceName(int handle) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->InterfaceName() : nullptr;
}
ZEPHAS_EXPORT int InterfaceVersion(int handle) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->InterfaceVersion() : 0;
}
ZEPHAS_EXPORT const char* Name(int handle) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->Name() : nullptr;
}
ZEPHAS_EXPORT int Version(int handle) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->Version() : 0;
}
ZEPHAS_EXPORT IOrvInterface* AcquireInterface(int handle, const char* name) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->AcquireInterface(name) : nullptr;
}
ZEPHAS_EXPORT void ReleaseInterface(int handle, IOrvInterface* released) {
    if (Zephas* object = find(handle))
        object->asInterface()->ReleaseInterface(released);
}
ZEPHAS_EXPORT int ParamCount(int handle) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->ParamCount() : 0;
}
ZEPHAS_EXPORT int ParamGetName(int handle, int index, char* buffer) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->ParamGetName(index, buffer) : 0;
}
ZEPHAS_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->ParamGetValue(name, buffer) : 0;
}
ZEPHAS_EXPORT int ParamSet(int handle, const char* name, const char* value) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->ParamSet(name, value) : 0;
}

ZEPHAS_EXPORT int LinkAttach(int handle, const char* name, void* linked) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->LinkAttach(name, linked) : 0;
}
ZEPHAS_EXPORT int LinkRelease(int handle, const char* name) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->LinkRelease(name) : 0;
}
ZEPHAS_EXPORT int InterfaceGetCount(int handle) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->InterfaceGetCount() : 0;
}
ZEPHAS_EXPORT const char* InterfaceGetName(int handle, int index) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->InterfaceGetName(index) : nullptr;
}
ZEPHAS_EXPORT int LinkGetCount(int handle) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->LinkGetCount() : 0;
}
ZEPHAS_EXPORT int LinkGetID(int handle, int index) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->LinkGetID(index) : 0;
}
ZEPHAS_EXPORT const char* LinkGetName(int handle, int index) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->LinkGetName(index) : nullptr;
}
ZEPHAS_EXPORT void* LinkGetInterface(int handle, int index) {
    Zephas* object = find(handle);
    return object ? objectTable(object)->LinkGetInterface(index) : nullptr;
}

ZEPHAS_EXPORT int GetMaxInstrLength(int handle) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->GetMaxInstrLength() : 0;
}
ZEPHAS_EXPORT int GetUnitSize(int handle) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->GetUnitSize() : 0;
}
ZEPHAS_EXPORT int Disassemble(int handle, const unsigned char* code, char* text, std::uint32_t address,
                              OrvAsmIF* host) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->Disassemble(code, text, address, host) : 0;
}
ZEPHAS_EXPORT int DisasLength(int handle, std::uint32_t word, std::uint32_t address) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->DisasLength(word, address) : 0;
}
ZEPHAS_EXPORT int Assemble(int handle, const char* text, unsigned char* code, std::uint32_t address,
                           OrvAsmIF* host) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->Assemble(text, code, address, host) : 0;
}
ZEPHAS_EXPORT int GetInfo(int handle, const unsigned char* code, std::uint32_t address, std::uint32_t* info,
                          OrvAsmIF* host) {
    Zephas* object = find(handle);
    return object ? object->asInterface()->GetInfo(code, address, info, host) : 0;
}
