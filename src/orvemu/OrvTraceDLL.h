/*
 * Lets a dynamically loaded library stand wherever an OrvTrace is expected. The OrvDLL base
 * supplies the loading, the binding and the instance handle; the class adds a table of typed
 * function pointers, which LoadDLL fills and UnloadDLL empties, and the forwarders that read it.
 * The signatures in OrvTraceDLLExports are the contract with the library: exports are looked up by
 * name at run time, so neither compiler nor loader notices when a module's function has another
 * shape.
 */
#pragma once
// A trace module bound by export names: each trace operation calls the module's export of the same name
// with the instance handle first. An export the module lacks answers 0, whatever the operation's
// default would be, except the searches, which then find nothing. Deleting the object unloads the
// library.

#include <cstdint>

#include "KivTrace/OrvTrace.h"
#include "core/OrvDLL.h"

// The exports, handle first.
struct OrvTraceDLLExports {
    using DefineAccess = OrvTraceAccess* (*)(int, OrvTraceAccess*);
    using Word = std::uint32_t (*)(int);
    using Half = std::uint16_t (*)(int);
    using SetFormat = std::uint32_t (*)(int, std::uint32_t);
    using Status = std::uint32_t (*)(int, std::uint32_t*);
    using GetSamples = std::uint16_t (*)(int, std::uint32_t, std::uint16_t, void*);
    using Define = std::uint32_t (*)(int, std::uint16_t, std::uint32_t);
    using SetQuery = std::uint16_t (*)(int, std::uint32_t, const std::uint8_t*);
    using Find = std::uint32_t (*)(int, std::uint32_t, std::uint32_t);
    using Notify = void (*)(int, std::uint32_t);
    using Lookup = std::uint32_t (*)(int, std::uint32_t, std::uint32_t);
    using TraceEscape = std::uint32_t (*)(int, std::uint32_t, std::uint16_t, void*);
};

class OrvTraceDLL final : public OrvTrace, public OrvDLL {
public:
    // Loads at once; the creator checks IsLoaded.
    OrvTraceDLL(const char* name, const char* folder);
    ~OrvTraceDLL() override;

    // 0 leaves the table empty; 1 says only that the library is there, not that it has every
    // export.
    int LoadDLL(const char* name, const char* folder) override;
    // The answer is 0 in every case and tells nothing about success.
    int UnloadDLL() override;

    OrvTraceAccess* DefineAccess(OrvTraceAccess* access) override;
    std::uint32_t Init() override;
    std::uint32_t MaxCount() override;
    std::uint16_t Size() override;
    std::uint16_t GetFormat() override;
    std::uint32_t SetFormat(std::uint32_t format) override;
    std::uint32_t Status(std::uint32_t* count) override;
    std::uint16_t GetSamples(std::uint32_t from, std::uint16_t count, void* buffer) override;
    std::uint32_t StartDefine(std::uint16_t a, std::uint32_t b) override;
    std::uint32_t StopDefine(std::uint16_t a, std::uint32_t b) override;
    std::uint32_t Start() override;
    std::uint32_t Stop() override;
    std::uint16_t SetQuery(std::uint32_t length, const std::uint8_t* query) override;
    std::uint32_t FindPrev(std::uint32_t from, std::uint32_t n) override;
    std::uint32_t FindNext(std::uint32_t from, std::uint32_t n) override;
    void StatusChangeNotify(std::uint32_t status) override;
    void CpuRunningNotify(std::uint32_t running) override;
    std::uint32_t GetCodeAddr(std::uint32_t a, std::uint32_t b) override;
    std::uint32_t GetDataAddr(std::uint32_t a, std::uint32_t b) override;
    std::uint32_t GetDisas(std::uint32_t a, std::uint32_t b) override;
    std::uint32_t TraceEscape(std::uint32_t code, std::uint16_t size, void* buffer) override;

private:
    // The result type comes from the pointer's own signature; the 0 in decltype only stands in the
    // handle's place and nothing is called there. Result{} is thus 0 for the integer exports and
    // null for DefineAccess.
    template <typename F, typename... Args> auto call(F function, Args... args) {
        using Result = decltype(function(0, args...));
        if (function == nullptr)
            return Result{};
        // The handle is fetched at each call, so it belongs to the library loaded at that moment.
        return function(instanceHandle(), args...);
    }

    // A null entry means that the export is missing or no library is loaded. A new operation needs
    // its entry here and its bind in LoadDLL; without the bind it compiles but keeps answering
    // zero.
    struct {
        OrvTraceDLLExports::DefineAccess defineAccess;
        // Entries of one shape share a type, so a bind to the wrong name compiles unnoticed: init,
        // maxCount, start and stop could be swapped freely.
        OrvTraceDLLExports::Word init;
        OrvTraceDLLExports::Word maxCount;
        OrvTraceDLLExports::Half size;
        OrvTraceDLLExports::Half getFormat;
        OrvTraceDLLExports::SetFormat setFormat;
        OrvTraceDLLExports::Status status;
        OrvTraceDLLExports::GetSamples getSamples;
        OrvTraceDLLExports::Define startDefine;
        OrvTraceDLLExports::Define stopDefine;
        OrvTraceDLLExports::Word start;
        OrvTraceDLLExports::Word stop;
        OrvTraceDLLExports::SetQuery setQuery;
        OrvTraceDLLExports::Find findPrev;
        OrvTraceDLLExports::Find findNext;
        OrvTraceDLLExports::Notify statusChangeNotify;
        OrvTraceDLLExports::Notify cpuRunningNotify;
        OrvTraceDLLExports::Lookup getCodeAddr;
        OrvTraceDLLExports::Lookup getDataAddr;
        OrvTraceDLLExports::Lookup getDisas;
        OrvTraceDLLExports::TraceEscape traceEscape;
    } exports_ = {};
};
