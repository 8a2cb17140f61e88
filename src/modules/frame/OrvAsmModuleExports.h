/*
 * Gives an assembler class a set of C functions that work on small integer handles, next to the
 * module record that creates the same class by row index. DLLInit puts a new object into the
 * lowest free slot of a table and returns the slot number; the other handle exports look the
 * object up there and pass the call on, until DLLTerm empties the slot and deletes the object.
 * Objects made through the record never enter this table, so each object must be destroyed by the
 * way it was made.
 */
#pragma once
// The two ways a host binds an assembler module: the module record with its one class, and the by-name
// protocol, in which DLLInit hands out a handle to one of a few objects of the module's class and every
// other export takes that handle first. The host serialises its calls, so the handle table is not locked.
// A module writes ORV_ASM_MODULE(its class, "its name") once in one source file.

#include "core/OrvAsm.h"
#include "core/OrvObject.h"
#include "modules/frame/OrvAPIBase.h"

#include <cstdint>
#include <new>

// Slots are numbered from 0, so handles run from 0 to 9, and an eleventh DLLInit with ten objects
// still alive returns -1. The array size, the loop in DLLInit and the range check in
// orvAsmModuleFind take their bound from here, so they stay in step when this number changes. The
// limit counts objects made by DLLInit and not yet given to DLLTerm; those the host makes through
// the module record do not count. A freed number is given out again: with 0, 1 and 2 in use,
// DLLTerm(1) followed by DLLInit returns 1, not 3.
constexpr int ORV_ASM_MODULE_HANDLES = 10;

// There is one array per Class, shared by the source files of the library that name it, because an
// inline variable template has a single definition. The empty braces make the slots null before
// any code runs, so DLLInit needs no set-up call and null can mark a free slot. A filled slot owns
// its object through a raw pointer, and the object lives until DLLTerm deletes it. Overwriting a
// filled slot would lose the object, so DLLInit passes over those. DLLTerm takes the pointer out
// and clears the slot before the delete, so a lookup made during destruction already finds
// nothing.
template <class Class> inline Class* orvAsmModuleHandles[ORV_ASM_MODULE_HANDLES] = {};

// The exports that take a handle begin with this lookup, and null is their signal to answer
// without an object: 0 where they return a number, null where they return a pointer, nothing where
// they return void. After a failed DLLInit, for example, Name(-1) gives null, ParamCount(-1) gives
// 0 and DLLTerm(-1) does nothing. A caller cannot tell such a 0 from one the object itself
// returned, so the place to notice a failure is the result of DLLInit. The pointer is borrowed
// from the table and ends with DLLTerm, so fetch it afresh in each call instead of keeping it.
template <class Class> Class* orvAsmModuleFind(int handle) {
    // Both bounds are tested before the index is used, and && stops at the first test that fails:
    // -1 fails the first and 10 the second, so neither reads outside the array. A number in range
    // still gives null when its slot is free, for example 3 after DLLTerm(3), so "out of range"
    // and "not in use" look alike to the exports. The number alone picks the object: once a later
    // DLLInit has filled slot 3 again, 3 means the new object, and a host must therefore drop a
    // handle when it calls DLLTerm.
    return handle >= 0 && handle < ORV_ASM_MODULE_HANDLES ? orvAsmModuleHandles<Class>[handle] : nullptr;
}

// C linkage keeps the function names unmangled, so a host can look up "DLLInit" or "Disassemble"
// by its plain name, and default visibility keeps them in the library's dynamic symbol table even
// when the rest is built with hidden visibility. It also rules out overloads, so a variant of an
// export needs a name of its own, and one library can hold these exports for one class only.
// Parameter types are not part of a C name: after a change of signature the lookup by name still
// succeeds, so the host's function types have to change together with the ones here.
#define ORV_ASM_EXPORT extern "C" __attribute__((visibility("default")))

// Class needs a default constructor, since DLLInit and the record both make it without arguments.
// It must derive from IOrvAsm and from OrvObject, the latter with a virtual destructor because
// DLLTerm deletes through that base, and it must provide asInterface(). Name, version, parameter
// and assembler calls go through asInterface(), link and interface-list calls through OrvObject,
// so a new export has to use the side that declares its method. moduleName becomes the class name
// in row 0; a string literal lives long enough. The macro defines registerModuleClasses in the
// unnamed namespace, so the source file must not define its own there.
#define ORV_ASM_MODULE(Class, moduleName)                                                                    \
    namespace {                                                                                              \
    void registerModuleClasses(OrvAPIBase& record) {                                                         \
        registerClass<Class, IOrvAsm>(record, IORV_ASM_NAME, moduleName);                                    \
    }                                                                                                        \
    }                                                                                                        \
    ORV_MODULE_RECORD(registerModuleClasses)                                                                 \
    ORV_ASM_MODULE_EXPORTS(Class)

// A slot whose object cannot be made stays empty and the caller gets -1, as when all slots are in use.
#define ORV_ASM_MODULE_EXPORTS(Class)                                                                        \
    ORV_ASM_EXPORT int DLLInit() {                                                                           \
        for (int handle = 0; handle < ORV_ASM_MODULE_HANDLES; ++handle) {                                    \
            if (orvAsmModuleHandles<Class>[handle])                                                          \
                continue;                                                                                    \
            try {                                                                                            \
                orvAsmModuleHandles<Class>[handle] = new (std::nothrow) Class;                               \
            } catch (...) {                                                                                  \
                orvAsmModuleHandles<Class>[handle] = nullptr;                                                \
            }                                                                                                \
            return orvAsmModuleHandles<Class>[handle] ? handle : -1;                                         \
        }                                                                                                    \
        return -1;                                                                                           \
    }                                                                                                        \
    ORV_ASM_EXPORT void DLLTerm(int handle) {                                                                \
        if (Class* object = orvAsmModuleFind<Class>(handle)) {                                               \
            orvAsmModuleHandles<Class>[handle] = nullptr;                                                    \
            delete static_cast<OrvObject*>(object);                                                          \
        }                                                                                                    \
    }                                                                                                        \
    ORV_ASM_EXPORT const char* InterfaceName(int handle) {                                                   \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->InterfaceName() : nullptr;                                    \
    }                                                                                                        \
    ORV_ASM_EXPORT int InterfaceVersion(int handle) {                                                        \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->InterfaceVersion() : 0;                                       \
    }                                                                                                        \
    ORV_ASM_EXPORT const char* Name(int handle) {                                                            \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->Name() : nullptr;                                             \
    }                                                                                                        \
    ORV_ASM_EXPORT int Version(int handle) {                                                                 \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->Version() : 0;                                                \
    }                                                                                                        \
    ORV_ASM_EXPORT IOrvInterface* AcquireInterface(int handle, const char* name) {                           \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->AcquireInterface(name) : nullptr;                             \
    }                                                                                                        \
    ORV_ASM_EXPORT void ReleaseInterface(int handle, IOrvInterface* released) {                              \
        if (Class* object = orvAsmModuleFind<Class>(handle))                                                 \
            object->asInterface()->ReleaseInterface(released);                                               \
    }                                                                                                        \
    ORV_ASM_EXPORT int ParamCount(int handle) {                                                              \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->ParamCount() : 0;                                             \
    }                                                                                                        \
    ORV_ASM_EXPORT int ParamGetName(int handle, int index, char* buffer) {                                   \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->ParamGetName(index, buffer) : 0;                              \
    }                                                                                                        \
    ORV_ASM_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {                           \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->ParamGetValue(name, buffer) : 0;                              \
    }                                                                                                        \
    ORV_ASM_EXPORT int ParamSet(int handle, const char* name, const char* value) {                           \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->ParamSet(name, value) : 0;                                    \
    }                                                                                                        \
    ORV_ASM_EXPORT int LinkAttach(int handle, const char* name, void* linked) {                              \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->LinkAttach(name, linked) : 0;                       \
    }                                                                                                        \
    ORV_ASM_EXPORT int LinkRelease(int handle, const char* name) {                                           \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->LinkRelease(name) : 0;                              \
    }                                                                                                        \
    ORV_ASM_EXPORT int InterfaceGetCount(int handle) {                                                       \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->InterfaceGetCount() : 0;                            \
    }                                                                                                        \
    ORV_ASM_EXPORT const char* InterfaceGetName(int handle, int index) {                                     \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->InterfaceGetName(index) : nullptr;                  \
    }                                                                                                        \
    ORV_ASM_EXPORT int LinkGetCount(int handle) {                                                            \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->LinkGetCount() : 0;                                 \
    }                                                                                                        \
    ORV_ASM_EXPORT int LinkGetID(int handle, int index) {                                                    \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->LinkGetID(index) : 0;                               \
    }                                                                                                        \
    ORV_ASM_EXPORT const char* LinkGetName(int handle, int index) {                                          \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->LinkGetName(index) : nullptr;                       \
    }                                                                                                        \
    ORV_ASM_EXPORT void* LinkGetInterface(int handle, int index) {                                           \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? static_cast<OrvObject*>(object)->LinkGetInterface(index) : nullptr;                  \
    }                                                                                                        \
    ORV_ASM_EXPORT int GetMaxInstrLength(int handle) {                                                       \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->GetMaxInstrLength() : 0;                                      \
    }                                                                                                        \
    ORV_ASM_EXPORT int GetUnitSize(int handle) {                                                             \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->GetUnitSize() : 0;                                            \
    }                                                                                                        \
    ORV_ASM_EXPORT int Disassemble(int handle, const unsigned char* code, char* text, std::uint32_t address, \
                                   OrvAsmIF* host) {                                                         \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->Disassemble(code, text, address, host) : 0;                   \
    }                                                                                                        \
    ORV_ASM_EXPORT int DisasLength(int handle, std::uint32_t word, std::uint32_t address) {                  \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->DisasLength(word, address) : 0;                               \
    }                                                                                                        \
    ORV_ASM_EXPORT int Assemble(int handle, const char* text, unsigned char* code, std::uint32_t address,    \
                                OrvAsmIF* host) {                                                            \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->Assemble(text, code, address, host) : 0;                      \
    }                                                                                                        \
    ORV_ASM_EXPORT int GetInfo(int handle, const unsigned char* code, std::uint32_t address,                 \
                               std::uint32_t* info, OrvAsmIF* host) {                                        \
        Class* object = orvAsmModuleFind<Class>(handle);                                                     \
        return object ? object->asInterface()->GetInfo(code, address, info, host) : 0;                       \
    }
