/*
 * Forwards the assembler interface to a library through function pointers resolved at load time.
 * LoadDLL fills the table and UnloadDLL empties it, both under the mutex that call holds while an
 * export runs. A null pointer in the table is what makes a method give its zero answer, so the
 * table must not outlive the library it points into.
 */
#include "core/OrvAsmDLL.h"

#include <type_traits>

// The load result is dropped here, and a failed load leaves an object whose methods give zero
// answers.
OrvAsmDLL::OrvAsmDLL(const char* name, const char* folder) {
    OrvAsmDLL::LoadDLL(name, folder);
}

OrvAsmDLL::~OrvAsmDLL() {
    OrvAsmDLL::UnloadDLL();
}

// The table is emptied first, so a failed load leaves no pointers from an earlier library.
int OrvAsmDLL::LoadDLL(const char* name, const char* folder) {
    std::lock_guard lock(mutex_);
    exports_ = {};
    if (!OrvDLL::LoadDLL(name, folder))
        return 0;
    bindCommonExports(exports_);
    // This field and getUnitSize have the same function type, so swapping their names would still
    // compile.
    bindExport(exports_.getMaxInstrLength, "GetMaxInstrLength");
    bindExport(exports_.getUnitSize, "GetUnitSize");
    bindExport(exports_.disassemble, "Disassemble");
    bindExport(exports_.disasLength, "DisasLength");
    bindExport(exports_.assemble, "Assemble");
    bindExport(exports_.getInfo, "GetInfo");
    // A handle of -1 is not passed to the two size exports; the inherited fields then keep their
    // values, 1 in a new object.
    if (instanceHandle() != -1) {
        if (exports_.getMaxInstrLength)
            maxInstrLength_ = exports_.getMaxInstrLength(instanceHandle());
        if (exports_.getUnitSize)
            unitSize_ = exports_.getUnitSize(instanceHandle());
    }
    return 1;
}

// The lock is held through both steps, so no export started through call is still running on
// another thread while the library is unloaded.
int OrvAsmDLL::UnloadDLL() {
    std::lock_guard lock(mutex_);
    int result = OrvDLL::UnloadDLL();
    exports_ = {};
    return result;
}

const char* OrvAsmDLL::InterfaceName() {
    return call(exports_.interfaceName);
}
int OrvAsmDLL::InterfaceVersion() {
    return call(exports_.interfaceVersion);
}
const char* OrvAsmDLL::Name() {
    return call(exports_.name);
}
int OrvAsmDLL::Version() {
    return call(exports_.version);
}
IOrvInterface* OrvAsmDLL::AcquireInterface(const char* interfaceName) {
    return call(exports_.acquireInterface, interfaceName);
}
// There is no result to hand back, so the null test and the lock are written out here instead of
// using call.
void OrvAsmDLL::ReleaseInterface(IOrvInterface* object) {
    if (exports_.releaseInterface) {
        std::lock_guard lock(mutex_);
        exports_.releaseInterface(instanceHandle(), object);
    }
}
int OrvAsmDLL::ParamCount() {
    return call(exports_.paramCount);
}
int OrvAsmDLL::ParamGetName(int index, char* buffer) {
    return call(exports_.paramGetName, index, buffer);
}
int OrvAsmDLL::ParamGetValue(const char* name, char* buffer) {
    return call(exports_.paramGetValue, name, buffer);
}
int OrvAsmDLL::ParamSet(const char* name, const char* value) {
    return call(exports_.paramSet, name, value);
}
int OrvAsmDLL::LinkAttach(const char* linkName, void* object) {
    return call(exports_.linkAttach, linkName, object);
}
int OrvAsmDLL::LinkRelease(const char* linkName) {
    return call(exports_.linkRelease, linkName);
}
int OrvAsmDLL::InterfaceGetCount() {
    return call(exports_.interfaceGetCount);
}
const char* OrvAsmDLL::InterfaceGetName(int index) {
    return call(exports_.interfaceGetName, index);
}
int OrvAsmDLL::LinkGetCount() {
    return call(exports_.linkGetCount);
}
int OrvAsmDLL::LinkGetID(int index) {
    return call(exports_.linkGetID, index);
}
const char* OrvAsmDLL::LinkGetName(int index) {
    return call(exports_.linkGetName, index);
}
void* OrvAsmDLL::LinkGetInterface(int index) {
    return call(exports_.linkGetInterface, index);
}
int OrvAsmDLL::GetMaxInstrLength() {
    return call(exports_.getMaxInstrLength);
}
int OrvAsmDLL::GetUnitSize() {
    return call(exports_.getUnitSize);
}
int OrvAsmDLL::Disassemble(const unsigned char* code, char* text, std::uint32_t value, OrvAsmIF* host) {
    return call(exports_.disassemble, code, text, value, host);
}
int OrvAsmDLL::DisasLength(std::uint32_t a, std::uint32_t b) {
    return call(exports_.disasLength, a, b);
}
int OrvAsmDLL::Assemble(const char* text, unsigned char* code, std::uint32_t value, OrvAsmIF* host) {
    return call(exports_.assemble, text, code, value, host);
}
int OrvAsmDLL::GetInfo(const unsigned char* code, std::uint32_t value, std::uint32_t* info, OrvAsmIF* host) {
    return call(exports_.getInfo, code, value, info, host);
}
