/*
 * Forwards the whole test interface to a loaded library through a table of function pointers.
 * LoadDLL fills the table after the library has given a valid instance handle, and UnloadDLL
 * empties it, so a client without a library answers through the same path as one with exports
 * missing. The overrides replace the behaviour of OrvTestBase rather than add to it: parameter
 * lists, error texts and counters are the library's own.
 */
#include "diag/test_interface/TestDllClient.h"

// The call is qualified because virtual dispatch does not reach a derived class during
// construction; an override further down would not run here. A failed load does not throw, it
// leaves exports_ empty.
TestDllClient::TestDllClient(const char* name, const char* folder) {
    TestDllClient::LoadDLL(name, folder);
}

TestDllClient::~TestDllClient() {
    TestDllClient::UnloadDLL();
}

// Unloading first clears the former library's pointers, so a load that fails leaves none of them
// behind. The result is 1 once the handle is valid, however many exports were found; boundExports
// tells how complete the library is.
int TestDllClient::LoadDLL(const char* name, const char* folder) {
    TestDllClient::UnloadDLL();
    if (!OrvDLL::LoadDLL(name, folder))
        return 0;
    if (instanceHandle() < 0) {
        // The base version is enough here: exports_ is still empty from the unload above, as
        // nothing is bound before the handle has been checked.
        OrvDLL::UnloadDLL();
        return 0;
    }
    bindCommonExports(exports_);
    bindExport(exports_.setParamList, "SetParamList");
    bindExport(exports_.getParamList, "GetParamList");
    bindExport(exports_.setOutput, "SetOutput");
    bindExport(exports_.init, "Init");
    bindExport(exports_.count, "Count");
    bindExport(exports_.descr, "Descr");
    bindExport(exports_.execute, "Execute");
    bindExport(exports_.lastError, "LastError");
    bindExport(exports_.statClear, "StatClear");
    bindExport(exports_.stat, "Stat");
    return 1;
}

// The table is cleared whatever the base returns, since a pointer kept past the unload could lead
// into code no longer mapped. mutex_ is not taken here, so no other thread may be in a forwarded
// call meanwhile.
int TestDllClient::UnloadDLL() {
    const int result = OrvDLL::UnloadDLL();
    exports_ = {};
    return result;
}

// Counts 18 common exports and 10 of the test interface. A library lacking only StatClear and Stat
// gives 26. A slot added to exports_ must be added to this list too, or it goes uncounted.
int TestDllClient::boundExports() const {
    const void* const pointers[] = {
        reinterpret_cast<const void*>(exports_.interfaceName),
        reinterpret_cast<const void*>(exports_.interfaceVersion),
        reinterpret_cast<const void*>(exports_.name),
        reinterpret_cast<const void*>(exports_.version),
        reinterpret_cast<const void*>(exports_.acquireInterface),
        reinterpret_cast<const void*>(exports_.releaseInterface),
        reinterpret_cast<const void*>(exports_.paramCount),
        reinterpret_cast<const void*>(exports_.paramGetName),
        reinterpret_cast<const void*>(exports_.paramGetValue),
        reinterpret_cast<const void*>(exports_.paramSet),
        reinterpret_cast<const void*>(exports_.linkAttach),
        reinterpret_cast<const void*>(exports_.linkRelease),
        reinterpret_cast<const void*>(exports_.interfaceGetCount),
        reinterpret_cast<const void*>(exports_.interfaceGetName),
        reinterpret_cast<const void*>(exports_.linkGetCount),
        reinterpret_cast<const void*>(exports_.linkGetID),
        reinterpret_cast<const void*>(exports_.linkGetName),
        reinterpret_cast<const void*>(exports_.linkGetInterface),
        reinterpret_cast<const void*>(exports_.setParamList),
        reinterpret_cast<const void*>(exports_.getParamList),
        reinterpret_cast<const void*>(exports_.setOutput),
        reinterpret_cast<const void*>(exports_.init),
        reinterpret_cast<const void*>(exports_.count),
        reinterpret_cast<const void*>(exports_.descr),
        reinterpret_cast<const void*>(exports_.execute),
        reinterpret_cast<const void*>(exports_.lastError),
        reinterpret_cast<const void*>(exports_.statClear),
        reinterpret_cast<const void*>(exports_.stat),
    };
    int bound = 0;
    for (const void* pointer : pointers)
        bound += pointer != nullptr;
    return bound;
}

// Null when the export is missing, as for the other slots that return a pointer, so check before
// using it as text.
const char* TestDllClient::InterfaceName() {
    return call(exports_.interfaceName);
}
int TestDllClient::InterfaceVersion() {
    return call(exports_.interfaceVersion);
}
const char* TestDllClient::Name() {
    return call(exports_.name);
}
int TestDllClient::Version() {
    return call(exports_.version);
}
IOrvInterface* TestDllClient::AcquireInterface(const char* interfaceName) {
    return call(exports_.acquireInterface, interfaceName);
}
void TestDllClient::ReleaseInterface(IOrvInterface* object) {
    call(exports_.releaseInterface, object);
}
int TestDllClient::ParamCount() {
    return call(exports_.paramCount);
}
int TestDllClient::ParamGetName(int index, char* buffer) {
    return call(exports_.paramGetName, index, buffer);
}
int TestDllClient::ParamGetValue(const char* name, char* buffer) {
    return call(exports_.paramGetValue, name, buffer);
}
int TestDllClient::ParamSet(const char* name, const char* value) {
    return call(exports_.paramSet, name, value);
}
int TestDllClient::LinkAttach(const char* linkName, void* object) {
    return call(exports_.linkAttach, linkName, object);
}
int TestDllClient::LinkRelease(const char* linkName) {
    return call(exports_.linkRelease, linkName);
}
int TestDllClient::InterfaceGetCount() {
    return call(exports_.interfaceGetCount);
}
const char* TestDllClient::InterfaceGetName(int index) {
    return call(exports_.interfaceGetName, index);
}
int TestDllClient::LinkGetCount() {
    return call(exports_.linkGetCount);
}
int TestDllClient::LinkGetID(int index) {
    return call(exports_.linkGetID, index);
}
const char* TestDllClient::LinkGetName(int index) {
    return call(exports_.linkGetName, index);
}
void* TestDllClient::LinkGetInterface(int index) {
    return call(exports_.linkGetInterface, index);
}
// The list goes over whole; the parser in OrvTestBase and its length limits are not used.
int TestDllClient::SetParamList(const char* list) {
    return call(exports_.setParamList, list);
}
// Without the export the buffer is left as it was, not even terminated.
void TestDllClient::GetParamList(char* buffer) {
    call(exports_.getParamList, buffer);
}
// The base's stream and level are not set, so output() and outputLevel() keep their defaults on a
// client.
int TestDllClient::SetOutput(std::ostream* stream, std::int32_t level) {
    return call(exports_.setOutput, stream, level);
}
// A missing export gives 0 here, whereas OrvTestBase::Init gives 1.
int TestDllClient::Init() {
    return call(exports_.init);
}
int TestDllClient::Count() {
    return call(exports_.count);
}
int TestDllClient::Descr(int index, char* name, char* description) {
    return call(exports_.descr, index, name, description);
}
// mutex_ is held until the command returns, so a call from another thread, LastError for instance,
// waits that long.
int TestDllClient::Execute(const char* command) {
    return call(exports_.execute, command);
}
int TestDllClient::LastError(char* buffer) {
    return call(exports_.lastError, buffer);
}
void TestDllClient::StatClear() {
    call(exports_.statClear);
}
// Without the export the four counters stay untouched; OrvTestBase::Stat would have zeroed them.
void TestDllClient::Stat(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d) {
    call(exports_.stat, a, b, c, d);
}
