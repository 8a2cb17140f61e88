/*
 * Lets a host use C++ test objects through plain C functions and an integer handle. DLLInit goes
 * to create, which stores a new object and returns its index. Each slot export wraps one virtual
 * call in a lambda and passes it to with, which checks the handle, takes the lock and runs the
 * lambda on the stored object. DLLTerm goes to destroy, which empties the entry for reuse. The
 * only state is two static arrays, objects and mutexes, matched by index. A host must therefore
 * call DLLInit first and pass the handle it got to the other exports until DLLTerm.
 */
#pragma once
// The export side of a test library: ten entries, each holding one test object or nothing, each with
// its own lock, so calls on one handle run one after the other while calls on two handles may overlap.
// ORV_TEST_LIBRARY_EXPORTS(Class) defines DLLInit, DLLTerm and the 28 slot exports for the object class.

#include "interfaces/IOrvTest.h"

#include <mutex>
#include <new>

// Object needs a default constructor and must convert to IOrvTest*, since that is how it is made
// and stored. All members are static, so the class is used without an instance, and each Object
// type gets its own pair of tables. The mutexes are not recursive: code running under an entry's
// lock, including Object's constructor and destructor, must not call an export with the same
// handle on the same thread.
template <class Object> class TestExportTable {
public:
    // Sizes both arrays and bounds each handle check, so valid handles run from 0 to ENTRIES - 1,
    // here 0 to 9. Raising it to 12 would admit 10 and 11 with no other change in this class.
    static constexpr int ENTRIES = 10;

    // The handle of a new object, -1 when every entry is in use or the object cannot be made.
    static int create() {
        // The search starts at 0 each time, so the lowest free handle is reused first: with 0, 1
        // and 2 in use, destroy(1) makes the next create return 1. A handle kept after its destroy
        // may thus come to name a different object.
        for (int handle = 0; handle < ENTRIES; ++handle) {
            // Scoped to one pass of the loop, so an entry's lock is released before the next is
            // taken and two are not held together. Looking at an entry waits for any call still
            // running on it, even if that entry turns out to be in use.
            std::lock_guard lock(locks()[handle]);
            if (entries()[handle])
                continue;
            // The nothrow form gives null instead of throwing when memory runs out, and storing
            // that null leaves the entry free. Test and store happen under the same lock, so two
            // threads cannot both claim this entry.
            entries()[handle] = new (std::nothrow) Object;
            // A failed allocation ends the search here with -1; later entries are not tried.
            return entries()[handle] ? handle : -1;
        }
        // Reached only when the loop found each entry occupied, as on an eleventh create with no
        // destroy between.
        return -1;
    }
    // Ends a handle's life. Out-of-range handles are ignored, including the -1 of a failed create,
    // and so is a second call for an entry that is already empty.
    static void destroy(int handle) {
        if (handle < 0 || handle >= ENTRIES)
            return;
        // Waits until a call in progress on this handle has returned, so the object is not deleted
        // under it.
        std::lock_guard lock(locks()[handle]);
        // Deleting a null pointer does nothing, so an empty entry needs no test. The delete goes
        // through the interface pointer, which for a derived Object requires a virtual destructor
        // in IOrvTest.
        delete entries()[handle];
        // Marks the entry free for create and makes later calls on this handle take the empty
        // path; without it they would reach a deleted object.
        entries()[handle] = nullptr;
    }
    // Runs `call` on the entry's object under its lock; `empty` for a handle without one.
    template <typename Result, typename Call> static Result with(int handle, Result empty, Call call) {
        // Must come before the lock, because the handle indexes the mutex array too.
        if (handle < 0 || handle >= ENTRIES)
            return empty;
        // Held until the call has returned its result, but no longer: what a returned pointer
        // refers to is not covered by this lock.
        std::lock_guard lock(locks()[handle]);
        // Read only after locking, so a destroy on another thread has either finished, leaving
        // null here, or waits until this call ends.
        IOrvTest* object = entries()[handle];
        // Result is deduced from `empty` alone, and the call's result is converted to it. That is
        // why callers write (const char*)nullptr: a bare nullptr would deduce std::nullptr_t,
        // which cannot carry the text pointer.
        return object ? call(object) : empty;
    }
    // The form for calls that return nothing, chosen by its two arguments. It is separate because
    // a void call has no value to pair with an `empty` one; a missing object just means nothing
    // happens.
    template <typename Call> static void with(int handle, Call call) {
        if (handle < 0 || handle >= ENTRIES)
            return;
        std::lock_guard lock(locks()[handle]);
        if (IOrvTest* object = entries()[handle])
            call(object);
    }

private:
    // In-process pointers: each entry is pointer-sized.
    static IOrvTest** entries() {
        // Starts with all entries null, which is what create takes as free. The pointers are raw,
        // so nothing but destroy deletes an object: one whose handle is never given back stays
        // allocated.
        static IOrvTest* table[ENTRIES] = {};
        return table;
    }
    static std::mutex* locks() {
        // Mutex i guards entry i and nothing else, so access to entries()[i] belongs under
        // locks()[i]. A mutex can be neither copied nor moved, hence a fixed array handed out by
        // pointer.
        static std::mutex table[ENTRIES];
        return table;
    }
};

// C linkage keeps the plain function name, so a host can look up "DLLInit" as written; it also
// rules out overloads among the exports. The visibility attribute, a GCC and Clang extension,
// keeps the symbol exported even when the library is built with hidden visibility as the default.
#define ORV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Use it once per library, at namespace scope in one source file, because the functions are not
// inline and their names are fixed. A class name containing a comma, such as a template with two
// arguments, needs an alias first, or the preprocessor sees two arguments. Lambdas may capture by
// reference since with runs them before returning. For a handle without an object the exports give
// 0 or null, so a 0 from Count can also mean a dead handle. Inside the body, a double-slash
// comment would swallow the lines joined after it.
#define ORV_TEST_LIBRARY_EXPORTS(Class)                                                                      \
    using OrvTestTable = TestExportTable<Class>;                                                             \
    ORV_TEST_EXPORT int DLLInit() {                                                                          \
        return OrvTestTable::create();                                                                       \
    }                                                                                                        \
    ORV_TEST_EXPORT void DLLTerm(int h) {                                                                    \
        OrvTestTable::destroy(h);                                                                            \
    }                                                                                                        \
    ORV_TEST_EXPORT const char* InterfaceName(int h) {                                                       \
        return OrvTestTable::with(h, (const char*)nullptr, [](IOrvTest* o) { return o->InterfaceName(); });  \
    }                                                                                                        \
    ORV_TEST_EXPORT int InterfaceVersion(int h) {                                                            \
        return OrvTestTable::with(h, 0, [](IOrvTest* o) { return o->InterfaceVersion(); });                  \
    }                                                                                                        \
    ORV_TEST_EXPORT const char* Name(int h) {                                                                \
        return OrvTestTable::with(h, (const char*)nullptr, [](IOrvTest* o) { return o->Name(); });           \
    }                                                                                                        \
    ORV_TEST_EXPORT int Version(int h) {                                                                     \
        return OrvTestTable::with(h, 0, [](IOrvTest* o) { return o->Version(); });                           \
    }                                                                                                        \
    ORV_TEST_EXPORT IOrvInterface* AcquireInterface(int h, const char* n) {                                  \
        return OrvTestTable::with(h, (IOrvInterface*)nullptr,                                                \
                                  [&](IOrvTest* o) { return o->AcquireInterface(n); });                      \
    }                                                                                                        \
    ORV_TEST_EXPORT void ReleaseInterface(int h, IOrvInterface* i) {                                         \
        OrvTestTable::with(h, [&](IOrvTest* o) { o->ReleaseInterface(i); });                                 \
    }                                                                                                        \
    ORV_TEST_EXPORT int ParamCount(int h) {                                                                  \
        return OrvTestTable::with(h, 0, [](IOrvTest* o) { return o->ParamCount(); });                        \
    }                                                                                                        \
    ORV_TEST_EXPORT int ParamGetName(int h, int i, char* b) {                                                \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->ParamGetName(i, b); });                 \
    }                                                                                                        \
    ORV_TEST_EXPORT int ParamGetValue(int h, const char* n, char* b) {                                       \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->ParamGetValue(n, b); });                \
    }                                                                                                        \
    ORV_TEST_EXPORT int ParamSet(int h, const char* n, const char* v) {                                      \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->ParamSet(n, v); });                     \
    }                                                                                                        \
    ORV_TEST_EXPORT int LinkAttach(int h, const char* n, void* i) {                                          \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->LinkAttach(n, i); });                   \
    }                                                                                                        \
    ORV_TEST_EXPORT int LinkRelease(int h, const char* n) {                                                  \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->LinkRelease(n); });                     \
    }                                                                                                        \
    ORV_TEST_EXPORT int InterfaceGetCount(int h) {                                                           \
        return OrvTestTable::with(h, 0, [](IOrvTest* o) { return o->InterfaceGetCount(); });                 \
    }                                                                                                        \
    ORV_TEST_EXPORT const char* InterfaceGetName(int h, int i) {                                             \
        return OrvTestTable::with(h, (const char*)nullptr,                                                   \
                                  [&](IOrvTest* o) { return o->InterfaceGetName(i); });                      \
    }                                                                                                        \
    ORV_TEST_EXPORT int LinkGetCount(int h) {                                                                \
        return OrvTestTable::with(h, 0, [](IOrvTest* o) { return o->LinkGetCount(); });                      \
    }                                                                                                        \
    ORV_TEST_EXPORT int LinkGetID(int h, int i) {                                                            \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->LinkGetID(i); });                       \
    }                                                                                                        \
    ORV_TEST_EXPORT const char* LinkGetName(int h, int i) {                                                  \
        return OrvTestTable::with(h, (const char*)nullptr, [&](IOrvTest* o) { return o->LinkGetName(i); });  \
    }                                                                                                        \
    ORV_TEST_EXPORT void* LinkGetInterface(int h, int i) {                                                   \
        return OrvTestTable::with(h, (void*)nullptr, [&](IOrvTest* o) { return o->LinkGetInterface(i); });   \
    }                                                                                                        \
    ORV_TEST_EXPORT int SetParamList(int h, const char* l) {                                                 \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->SetParamList(l); });                    \
    }                                                                                                        \
    ORV_TEST_EXPORT void GetParamList(int h, char* b) {                                                      \
        OrvTestTable::with(h, [&](IOrvTest* o) { o->GetParamList(b); });                                     \
    }                                                                                                        \
    ORV_TEST_EXPORT int SetOutput(int h, std::ostream* s, std::int32_t l) {                                  \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->SetOutput(s, l); });                    \
    }                                                                                                        \
    ORV_TEST_EXPORT int Init(int h) {                                                                        \
        return OrvTestTable::with(h, 0, [](IOrvTest* o) { return o->Init(); });                              \
    }                                                                                                        \
    ORV_TEST_EXPORT int Count(int h) {                                                                       \
        return OrvTestTable::with(h, 0, [](IOrvTest* o) { return o->Count(); });                             \
    }                                                                                                        \
    ORV_TEST_EXPORT int Descr(int h, int i, char* n, char* d) {                                              \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->Descr(i, n, d); });                     \
    }                                                                                                        \
    ORV_TEST_EXPORT int Execute(int h, const char* c) {                                                      \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->Execute(c); });                         \
    }                                                                                                        \
    ORV_TEST_EXPORT int LastError(int h, char* b) {                                                          \
        return OrvTestTable::with(h, 0, [&](IOrvTest* o) { return o->LastError(b); });                       \
    }                                                                                                        \
    ORV_TEST_EXPORT void StatClear(int h) {                                                                  \
        OrvTestTable::with(h, [](IOrvTest* o) { o->StatClear(); });                                          \
    }                                                                                                        \
    ORV_TEST_EXPORT void Stat(int h, std::uint32_t* a, std::uint32_t* b, std::uint32_t* c,                   \
                              std::uint32_t* d) {                                                            \
        OrvTestTable::with(h, [&](IOrvTest* o) { o->Stat(a, b, c, d); });                                    \
    }
