#pragma once
// An assembler module bound by export names: each method calls the module's export of the same name with
// the instance handle first, one call at a time, so views on several threads can share one client. A
// missing export makes its method answer 0 (null for texts and pointers).

#include "core/OrvAsm.h"
#include "core/OrvComDLL.h"
#include "core/OrvDLL.h"

#include <mutex>

// The exports beyond the eighteen common ones (whose shapes OrvComDLLExports gives), handle first.
struct OrvAsmDLLExports {
    using GetMaxInstrLength = int (*)(int);
    using GetUnitSize = int (*)(int);
    using Disassemble = int (*)(int, const unsigned char*, char*, std::uint32_t, OrvAsmIF*);
    using DisasLength = int (*)(int, std::uint32_t, std::uint32_t);
    // Texts, code and records cross as pointers, so these take pointer-sized arguments.
    using Assemble = int (*)(int, const char*, unsigned char*, std::uint32_t, OrvAsmIF*);
    using GetInfo = int (*)(int, const unsigned char*, std::uint32_t, std::uint32_t*, OrvAsmIF*);
};

class OrvAsmDLL : public OrvAsm, public OrvDLL {
public:
    // Loads at once; the creator checks IsLoaded.
    OrvAsmDLL(const char* name, const char* folder);
    ~OrvAsmDLL() override;

    // Loads, resolves the twenty-four exports and takes the module's code unit and longest instruction.
    int LoadDLL(const char* name, const char* folder) override;
    int UnloadDLL() override;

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
    int GetMaxInstrLength() override;
    int GetUnitSize() override;
    int Disassemble(const unsigned char* code, char* text, std::uint32_t value, OrvAsmIF* host) override;
    int DisasLength(std::uint32_t a, std::uint32_t b) override;
    int Assemble(const char* text, unsigned char* code, std::uint32_t value, OrvAsmIF* host) override;
    int GetInfo(const unsigned char* code, std::uint32_t value, std::uint32_t* info, OrvAsmIF* host) override;

private:
    template <typename F, typename... Args> auto call(F function, Args... args) {
        using Result = decltype(function(0, args...));
        if (!function)
            return Result{};
        std::lock_guard lock(mutex_);
        return function(instanceHandle(), args...);
    }

    // A module may call back into the host, and the host into the module again, on the same thread.
    std::recursive_mutex mutex_;
    struct : OrvDLLCommonFunctions {
        OrvAsmDLLExports::GetMaxInstrLength getMaxInstrLength;
        OrvAsmDLLExports::GetUnitSize getUnitSize;
        OrvAsmDLLExports::Disassemble disassemble;
        OrvAsmDLLExports::DisasLength disasLength;
        OrvAsmDLLExports::Assemble assemble;
        OrvAsmDLLExports::GetInfo getInfo;
    } exports_ = {};
};
