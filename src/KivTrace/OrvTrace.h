#pragma once
// The interface through which every source of trace samples is seen (the emulator's own trace, a trace
// module, samples in memory or from a file), with the default answer of each operation.

#include <cstdint>

class OrvTrace;

// What a trace source may ask of its host; every default answers 0 (or null).
class OrvTraceAccess {
public:
    virtual void* GetAsmModule() { return nullptr; }
    virtual OrvTrace* GetEmuTrace() { return nullptr; }
    virtual std::uint32_t ReadMemory(std::uint32_t, std::uint32_t, void*) { return 0; }
    virtual std::uint32_t GetPC(std::uint32_t*) { return 0; }
    virtual std::uint32_t QueryEmu(std::uint8_t, std::uint32_t*) { return 0; }

protected:
    ~OrvTraceAccess() = default;
};

class OrvTrace {
public:
    // Bits of the status word.
    static constexpr std::uint32_t MACTIVE = 0x01; // collecting samples
    static constexpr std::uint32_t MFULL = 0x02;   // the sample buffer is full
    static constexpr std::uint32_t MERR = 0x80;    // error, or no trace behind the interface
    // FindPrev and FindNext: no sample found.
    static constexpr std::uint32_t NOT_FOUND = 0xFFFFFFFF;

    // Keeps the host's access object (pointer-sized) and returns it.
    virtual OrvTraceAccess* DefineAccess(OrvTraceAccess* access);
    virtual std::uint32_t Init() { return 1; }
    virtual std::uint32_t MaxCount() { return 0; }
    virtual std::uint16_t Size() { return 0; }
    virtual std::uint16_t GetFormat() { return 0; }
    virtual std::uint32_t SetFormat(std::uint32_t) { return 0; }
    // The status word; `count` receives the number of samples held.
    virtual std::uint32_t Status(std::uint32_t* count);
    // Samples copied into `buffer` (count x Size() bytes at most).
    virtual std::uint16_t GetSamples(std::uint32_t, std::uint16_t, void*) { return 0; }
    virtual std::uint32_t StartDefine(std::uint16_t a, std::uint32_t) { return a == 0 ? 1 : 0; }
    virtual std::uint32_t StopDefine(std::uint16_t a, std::uint32_t) { return a == 0 ? 1 : 0; }
    virtual std::uint32_t Start() { return 0; }
    virtual std::uint32_t Stop() { return 1; }
    virtual std::uint16_t SetQuery(std::uint32_t, const std::uint8_t*) { return 0; }
    virtual std::uint32_t FindPrev(std::uint32_t, std::uint32_t) { return NOT_FOUND; }
    virtual std::uint32_t FindNext(std::uint32_t, std::uint32_t) { return NOT_FOUND; }
    virtual void StatusChangeNotify(std::uint32_t) {}
    virtual void CpuRunningNotify(std::uint32_t) {}
    virtual std::uint32_t GetCodeAddr(std::uint32_t, std::uint32_t) { return 0; }
    virtual std::uint32_t GetDataAddr(std::uint32_t, std::uint32_t) { return 0; }
    virtual std::uint32_t GetDisas(std::uint32_t, std::uint32_t) { return 0; }
    virtual std::uint32_t TraceEscape(std::uint32_t, std::uint16_t, void*) { return 0; }

    OrvTraceAccess* access() const { return access_; }

protected:
    // Trace objects are destroyed through their own type.
    ~OrvTrace() = default;

private:
    OrvTraceAccess* access_ = nullptr;
};
