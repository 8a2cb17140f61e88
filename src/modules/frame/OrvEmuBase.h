/*
 * Lets an emulator module override just the operations it supports: the Cpu, memory, breakpoint,
 * trace, event, mapper and performance calls it leaves alone answer ORV_EMU_NOT_IMPLEMENTED and do
 * not touch their arguments. A derived class records failures with setLastError and switches its
 * state with setEmulationUp; KivGetError and IsEmulationUp turn that into answers for the host.
 * Calls through the proxy are checked and locked around the virtual methods here, while calls on
 * the object itself take no lock. The proxy points back to this object and must not be used after
 * the object is destroyed.
 */
#pragma once
// The base of every emulator module object: a default for each emulator method (1, not implemented),
// the module's last error text, one critical section per object and, on request, the synchronising
// interface "IOrvEmuSync" through which every call of the host is serialised on that section.

#include "core/OrvObject.h"
#include "interfaces/IOrvEmu.h"

#include <memory>
#include <mutex>
#include <string>

class OrvEmuSync;

// The mutex and the unique_ptr rule out copying, so an object keeps the address that its proxy
// holds.
class OrvEmuBase : public OrvObjectImpl<IOrvEmu> {
public:
    OrvEmuBase();
    // Defined in the source file because destroying proxy_ needs the complete OrvEmuSync type,
    // which is only declared here.
    ~OrvEmuBase() override;

    // "IOrvEmuSync" (any case): the proxy, made on the first request; "IOrvEmu": this object.
    IOrvInterface* AcquireInterface(const char* interfaceName) override;
    // Nothing to release: AcquireInterface counts no references, and the proxy stays owned by
    // proxy_ until this object dies.
    void ReleaseInterface(IOrvInterface*) override {}
    // The parent's count plus 1 for this interface, or plus 2 once the proxy exists: with 3
    // inherited names, 4 and then 5.
    int InterfaceGetCount() override;
    // Index 1 is the proxy's name once the proxy exists, but belongs to the parent before that. An
    // index must therefore not be kept across the first request for the proxy.
    const char* InterfaceGetName(int index) override;
    // Keeps no link: the object is ignored and 1 returned, so a module that uses links must
    // override this and LinkRelease.
    int LinkAttach(const char*, void*) override { return 1; }
    int LinkRelease(const char*) override { return 1; }

    // The default sets *flag to 1 just for the name "KivIsImplemented", in any case, and to 0 for
    // other names and for null. Overriding further methods does not change that answer; a module
    // that wants to announce them must override this too.
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override;
    // Hands out the last error text once: it is emptied by the call.
    std::uint32_t KivGetError(char* errStr) override;
    // Reports all option bits set and a configuration length of 0, and leaves the third argument
    // unwritten. It also empties the last error text, so KivGetError has to be called first if
    // that text matters.
    std::uint32_t KivGetConfig(std::uint32_t* optionsAllowed, std::uint16_t* confLen, std::uint8_t*) override;

    // Let through by CallGuard while emulation is down, so an override must be ready to run in
    // that state. The default leaves the error buffer unwritten.
    std::uint32_t KivConnect(void*, std::uint8_t, void*, char*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t KivInit(void*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t KivTerm() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t KivVersion(std::uint16_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t KivLogo(char*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t KivInfo(std::uint8_t, char*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t KivStatus(std::uint32_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t KivSetConfig(std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t,
                               const std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    // The output size is not set to 0 here, so a caller must look at the return code before using
    // the size or the results.
    std::uint32_t KivEscape(std::uint16_t, const std::uint8_t*, std::uint16_t*, std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t KivSetCallback(std::uint32_t, void*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuStatus(std::uint8_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuReset() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuGo() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuStop() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuStep() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuRegListGet(std::uint8_t, const std::uint32_t*, std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t CpuRegListSet(std::uint8_t, const std::uint32_t*, const std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t CpuGoTill(std::uint8_t, const std::uint32_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuPowerGet(std::uint8_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuPowerSet(std::uint8_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuClockGet(std::uint8_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuClockSet(std::uint8_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuPCTraceGet(std::uint8_t, std::uint8_t*, std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    // The buffer stays as the caller left it; the return code alone tells that nothing was read.
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t MemWrite(std::uint16_t, std::uint8_t, std::uint32_t, std::uint32_t,
                           const std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t MemFill(std::uint16_t, std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t,
                          const std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t BreakSet(std::uint8_t, std::uint16_t, const std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t BreakSetAttr(std::uint8_t, std::uint16_t, const std::uint32_t*,
                               const std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t BreakClr(std::uint8_t, std::uint16_t, const std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t BreakGetAttr(std::uint8_t, std::uint16_t, const std::uint32_t*, std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t BreakClear(std::uint8_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t RegListSet(std::uint8_t, std::uint8_t, std::uint8_t, const std::uint32_t*,
                             const std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t RegListGet(std::uint8_t, std::uint8_t, std::uint8_t, const std::uint32_t*,
                             std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t TraceInit() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceSetFormat(std::uint16_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceGetFormat(std::uint16_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceMaxCount(std::uint32_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceSize(std::uint16_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceStartDefine(std::uint16_t, const std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t TraceStopDefine(std::uint16_t, const std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t TraceStart() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceStop() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceStatus(std::uint32_t*, std::uint32_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t TraceGetSamples(std::uint32_t, std::uint16_t*, std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t TraceSetQuery(std::uint16_t, const std::uint8_t*, std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t TraceFind(std::uint32_t, std::uint16_t, std::uint8_t, std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t EventsClear() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t EventsEnable() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t EventsDisable() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t EventsMatchSet(std::uint16_t, std::uint16_t, std::uint16_t, const std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t EventsMatchBitsSet(std::uint16_t, std::uint32_t, std::uint16_t,
                                     const std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t EventsMatchClear(std::uint16_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t EventsConnect(std::uint16_t, std::uint16_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t EventsSetValue(std::uint16_t, std::uint32_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t EventsDisconnect(std::uint16_t, std::uint16_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t MapperCount(std::uint16_t, std::uint16_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t MapperSet(std::uint16_t, std::uint16_t, const std::uint32_t*, const std::uint32_t*,
                            const std::uint16_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t MapperGet(std::uint16_t, std::uint16_t, std::uint16_t, std::uint32_t*, std::uint32_t*,
                            std::uint16_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t PerfEnable() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t PerfDisable() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t PerfSetRanges(std::uint32_t, const std::uint32_t*, const std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    // None of the six outputs is written, so their old contents must not be taken for
    // measurements.
    std::uint32_t PerfGetResults(std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*,
                                 std::uint32_t*, std::uint32_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t MultiGo() override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t MultiBreakSet(std::uint16_t, std::uint8_t) override { return ORV_EMU_NOT_IMPLEMENTED; }
    // Reachable through the proxy while emulation is down, so the default then answers
    // ORV_EMU_NOT_IMPLEMENTED and not ORV_EMU_REFUSED. GetVar behaves the same way.
    std::uint32_t ExecuteCmd(const char*, const char*, char*, std::uint16_t, const std::uint8_t*) override {
        return ORV_EMU_NOT_IMPLEMENTED;
    }
    std::uint32_t GetVar(const char*, char*) override { return ORV_EMU_NOT_IMPLEMENTED; }
    std::uint32_t CpuExtStatus(std::uint32_t, std::uint32_t*) override { return ORV_EMU_NOT_IMPLEMENTED; }

    // The proxy's say before and after each call (by method name): calls pass only while emulation is
    // up, a finished call stands only when PostCallCheck agrees, and CallGuard names the methods that
    // pass while emulation is down (it stores ORV_EMU_REFUSED through `result` for any other).
    virtual std::uint8_t IsEmulationUp(const char* methodName);
    // Runs with the critical section held, after the emulator's method has returned. An answer of
    // 0 makes the proxy ask CallGuard whether the result may stand, so an override can react to
    // emulation lost during the call.
    virtual std::uint8_t PostCallCheck(const char* methodName);
    // Answers 1 to let the method through and 0 to refuse it. `result` may be null and is written
    // on refusal only, so a value the proxy passes in survives for a listed method.
    virtual std::uint8_t CallGuard(const char* methodName, std::uint32_t* result);

    // The synchronising proxy, made on first use; null when it cannot be made.
    IOrvEmuSync* syncInterface();
    // Recursive, so a thread already inside a proxy call can lock it again or call through the
    // proxy without blocking on itself. Hold it around several calls that must not be split by
    // another thread's proxy call.
    std::recursive_mutex& criticalSection() { return criticalSection_; }

protected:
    // Reads the text without emptying it, unlike KivGetError; the reference follows later changes
    // to the text.
    const std::string& lastError() const { return lastError_; }
    // Replaces any earlier text, so the host sees just the latest error.
    void setLastError(std::string text) { lastError_ = std::move(text); }
    // Turning emulation off makes the proxy refuse the methods missing from CallGuard's list and
    // changes what KivGetError reports; the stored error text is not touched.
    void setEmulationUp(bool up) { emulationUp_ = up ? 1 : 0; }

private:
    // Declared before proxy_ so that it is destroyed after it: the proxy holds a pointer to this
    // mutex.
    std::recursive_mutex criticalSection_;
    // Null until syncInterface first succeeds; its presence also decides the interface count and
    // indices.
    std::unique_ptr<OrvEmuSync> proxy_;
    // Filled by setLastError; emptied by KivGetError while emulation is up, and by KivGetConfig.
    std::string lastError_;
    // Starts at 1, so calls are let through until a derived class reports emulation down.
    std::uint8_t emulationUp_ = 1;
};
