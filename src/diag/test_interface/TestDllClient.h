#pragma once
// A test library's object as an IOrvTest in the host: each slot calls the library's export of the same
// name with the instance handle first, one call of this client at a time. A missing export leaves its
// slot inert (0, or nothing done).

#include "core/OrvDLL.h"
#include "diag/test_interface/OrvTestBase.h"

#include <mutex>

struct TestDllExports {
    using SetParamList = int (*)(int, const char*);
    using GetParamList = void (*)(int, char*);
    using SetOutput = int (*)(int, std::ostream*, std::int32_t);
    using Init = int (*)(int);
    using Count = int (*)(int);
    using Descr = int (*)(int, int, char*, char*);
    using Execute = int (*)(int, const char*);
    using LastError = int (*)(int, char*);
    using StatClear = void (*)(int);
    using Stat = void (*)(int, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*);
};

class TestDllClient : public OrvTestBase, public OrvDLL {
public:
    // Loads at once (`folder` null: the loader's own search); the creator asks IsLoaded.
    TestDllClient(const char* name, const char* folder);
    ~TestDllClient() override;

    // A library whose DLLInit hands out no object (-1: every entry in use) counts as not loaded: it is
    // freed again, so no forwarded call reaches it with an invalid handle.
    int LoadDLL(const char* name, const char* folder) override;
    int UnloadDLL() override;
    // How many of the 28 slot exports are bound.
    int boundExports() const;

    const char* InterfaceName() override;
    int InterfaceVersion() override;
    const char* Name() override;
    int Version() override;
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    void ReleaseInterface(IOrvInterface* object) override;
    int ParamCount() override;
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* linkName, void* object) override;
    int LinkRelease(const char* linkName) override;
    int InterfaceGetCount() override;
    const char* InterfaceGetName(int index) override;
    int LinkGetCount() override;
    int LinkGetID(int index) override;
    const char* LinkGetName(int index) override;
    void* LinkGetInterface(int index) override;
    int SetParamList(const char* list) override;
    void GetParamList(char* buffer) override;
    int SetOutput(std::ostream* stream, std::int32_t level) override;
    int Init() override;
    int Count() override;
    int Descr(int index, char* name, char* description) override;
    int Execute(const char* command) override;
    int LastError(char* buffer) override;
    void StatClear() override;
    void Stat(std::uint32_t* a, std::uint32_t* b, std::uint32_t* c, std::uint32_t* d) override;

private:
    template <typename F, typename... Args> auto call(F function, Args... args) {
        using Result = decltype(function(0, args...));
        if (!function)
            return Result();
        std::lock_guard lock(mutex_);
        return function(instanceHandle(), args...);
    }

    // A test may ask the host something that calls back into the same client on this thread.
    std::recursive_mutex mutex_;
    struct : OrvDLLCommonFunctions {
        TestDllExports::SetParamList setParamList;
        TestDllExports::GetParamList getParamList;
        TestDllExports::SetOutput setOutput;
        TestDllExports::Init init;
        TestDllExports::Count count;
        TestDllExports::Descr descr;
        TestDllExports::Execute execute;
        TestDllExports::LastError lastError;
        TestDllExports::StatClear statClear;
        TestDllExports::Stat stat;
    } exports_ = {};
};
