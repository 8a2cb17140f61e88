// A communication library of the interface protocol: up to ten instances, each a loop-back link.
// It lacks the export "rxNoWait"; the build without "DLLTerm" is the faulty one.

#include "TestExport.h"
#include "TestInstanceTable.h"

#include "core/OrvComDLL.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The state behind one handle. A new one is closed, has no bytes waiting and no log function.
struct Instance {
    bool opened = false;
    std::string speed = "9600";
    std::vector<unsigned char> pending;
    OrvLogFun log = nullptr;
    void* logContext = nullptr;
};

TestInstanceTable<Instance> instances;

// Null for a handle that is out of range or on a free slot; the exports turn that into 0, null or
// no action.
Instance* find(int handle) {
    return instances.find(handle);
}

} // namespace

// The handle is the slot number, so 0 is a valid one and -1 says that the table is full.
TEST_EXPORT int DLLInit() {
    return instances.create();
}

#ifndef TEST_WITHOUT_TERM
// Frees the slot, and a later DLLInit may give out the same number again with fresh state.
TEST_EXPORT void DLLTerm(int handle) {
    instances.destroy(handle);
}
#endif

TEST_EXPORT const char* InterfaceName(int handle) {
    return find(handle) ? "IOrvCom" : nullptr;
}
TEST_EXPORT int InterfaceVersion(int handle) {
    return find(handle) ? 100 : 0;
}
TEST_EXPORT const char* Name(int handle) {
    return find(handle) ? "TestCom" : nullptr;
}
// Without an instance the helper gets a null value and answers 0, the same as for an unknown name.
TEST_EXPORT int ParamGetValue(int handle, const char* name, char* buffer) {
    Instance* instance = find(handle);
    return getTextParam(instance ? &instance->speed : nullptr, "Speed", name, buffer);
}
TEST_EXPORT int ParamSet(int handle, const char* name, const char* value) {
    Instance* instance = find(handle);
    return setTextParam(instance ? &instance->speed : nullptr, "Speed", name, value);
}
TEST_EXPORT int Open(int handle) {
    Instance* instance = find(handle);
    if (!instance)
        return 0;
    instance->opened = true;
    // Logging is optional: the function stays null until SetLogFun sets it, and a null given there
    // turns it off again.
    if (instance->log)
        instance->log(instance->logContext, 3, "opened");
    return 1;
}
TEST_EXPORT int Close(int handle) {
    Instance* instance = find(handle);
    if (!instance)
        return 0;
    instance->opened = false;
    return 1;
}
TEST_EXPORT int IsOpened(int handle) {
    Instance* instance = find(handle);
    return instance && instance->opened ? 1 : 0;
}
TEST_EXPORT int tx(int handle, int count, const unsigned char* bytes) {
    Instance* instance = find(handle);
    if (!instance || !instance->opened)
        return 0;
    // Replaces what was waiting: after a tx of 3 bytes and one of 2, rx finds only the last 2.
    instance->pending.assign(bytes, bytes + count);
    return count;
}
TEST_EXPORT int rx(int handle, int size, unsigned char* buffer) {
    Instance* instance = find(handle);
    if (!instance)
        return 0;
    // With 5 bytes waiting and room for 3, the caller gets 3 and the clear below drops the other
    // 2.
    int count = std::min<int>(size, static_cast<int>(instance->pending.size()));
    std::memcpy(buffer, instance->pending.data(), static_cast<std::size_t>(count));
    instance->pending.clear();
    return count;
}
TEST_EXPORT int txrx(int handle, int txCount, const unsigned char* txBytes, int rxSize,
                     unsigned char* rxBuffer) {
    // A closed link sends 0 bytes, so any other count ends here with -1 and the receive buffer is
    // left untouched.
    if (tx(handle, txCount, txBytes) != txCount)
        return -1;
    return rx(handle, rxSize, rxBuffer);
}
// Longer than any caller's buffer: the client must cut it.
TEST_EXPORT void LastError(int handle, char* buffer) {
    if (!find(handle))
        return;
    std::string text(2000, 'e');
    std::strcpy(buffer, text.c_str());
}
TEST_EXPORT void SetLogFun(int handle, OrvLogFun function, void* context) {
    if (Instance* instance = find(handle)) {
        instance->log = function;
        instance->logContext = context;
    }
}

// Exports with C names carry no types, so a signature that differs from what the client expects
// would show only when called. These checks stop the build instead.
static_assert(std::is_same_v<decltype(&Open), OrvComDLLExports::Open>);
static_assert(std::is_same_v<decltype(&txrx), OrvComDLLExports::txrx>);
static_assert(std::is_same_v<decltype(&ParamGetValue), OrvComDLLExports::ParamGetValue>);
static_assert(std::is_same_v<decltype(&LastError), OrvComDLLExports::LastError>);
static_assert(std::is_same_v<decltype(&SetLogFun), OrvComDLLExports::SetLogFun>);
