/*
 * Forwards the calls of the emulator interface to one OrvEmuBase object, one at a time, under that
 * object's critical section. Apart from ReleaseInterface, each method wraps its forwarding call in
 * a lambda and hands it to guarded together with its own name. The emulator's virtual checks use
 * that name to decide whether the call may run and whether its result may stand. The name must be
 * spelled exactly as in CallGuard's list, or a method meant to work while emulation is down is
 * refused. The section covers single calls; a sequence of calls can be interleaved with those of
 * other threads.
 */
#include "modules/frame/OrvEmuSync.h"

#include "modules/frame/OrvEmuBase.h"

// Keeps plain pointers and owns neither target. The emulator owns this proxy through proxy_, so
// both the emulator and its section are still there for as long as the proxy lives.
OrvEmuSync::OrvEmuSync(OrvEmuBase& emulator) : emu_(&emulator), section_(&emulator.criticalSection()) {}

// Runs `call` between two checks and returns its result as type R. With emulation up, the call is
// made under the lock and its result returned if PostCallCheck agrees. With emulation down,
// CallGuard decides first: KivInit is on its list and runs, while MemRead is not and comes back as
// ORV_EMU_REFUSED without reaching the emulator's MemRead. R is a pointer, an int or a 32-bit
// code; void does not fit, because the result is stored in a variable.
template <class R, class Call> R OrvEmuSync::guarded(const char* name, Call&& call) {
    std::uint32_t code = ORV_EMU_OK;
    // CallGuard is asked only when emulation is not up, and it fills code when it answers 0. A
    // refused call returns before the section is taken.
    if (!emu_->IsEmulationUp(name) && !emu_->CallGuard(name, &code)) {
        // A pointer cannot carry an error code, so pointer methods report refusal as null. The
        // choice must be made at compile time, since static_cast from an integer to a pointer does
        // not compile.
        if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else
            return static_cast<R>(code);
    }
    // Held until the function returns, so PostCallCheck sees the state left by this call before
    // another proxy call can change it. It is also released if the call throws.
    std::lock_guard<std::recursive_mutex> lock(*section_);
    R result = call();
    // The call has already taken effect at this point: a failed check replaces the return value,
    // but does not undo what the emulator did or wrote to the caller's buffers.
    if (!emu_->PostCallCheck(name)) {
        if constexpr (std::is_pointer_v<R>) {
            // There is no code to store for a pointer, so just the yes or no answer is used.
            if (!emu_->CallGuard(name, nullptr))
                result = nullptr;
        } else {
            // Loaded with the real result first, because CallGuard leaves code alone for a listed
            // method. An ORV_EMU_OK from KivInit therefore stands, while an ORV_EMU_OK from
            // MemRead is overwritten with ORV_EMU_REFUSED.
            code = static_cast<std::uint32_t>(result);
            emu_->CallGuard(name, &code);
            // For int methods the value makes a round trip through 32 unsigned bits: -1 becomes
            // 4294967295 and comes back as -1.
            result = static_cast<R>(code);
        }
    }
    return result;
}

// The answer is the emulator's own, so the proxy reports no separate identity; Name and the two
// version calls work the same way.
const char* OrvEmuSync::InterfaceName() {
    return guarded<const char*>("InterfaceName", [&] { return emu_->InterfaceName(); });
}
int OrvEmuSync::InterfaceVersion() {
    return guarded<int>("InterfaceVersion", [&] { return emu_->InterfaceVersion(); });
}
// The lock covers the call alone; the caller reads the returned text after the section has been
// released.
const char* OrvEmuSync::Name() {
    return guarded<const char*>("Name", [&] { return emu_->Name(); });
}
int OrvEmuSync::Version() {
    return guarded<int>("Version", [&] { return emu_->Version(); });
}
// Asking the proxy for "IOrvEmuSync" gives back this same proxy when the base's AcquireInterface
// runs, because proxy_ is already set. Asking for "IOrvEmu" gives the emulator object, whose
// methods are then called without this guard.
IOrvInterface* OrvEmuSync::AcquireInterface(const char* interfaceName) {
    return guarded<IOrvInterface*>("AcquireInterface", [&] { return emu_->AcquireInterface(interfaceName); });
}
// Written out by hand because guarded cannot hold a void result. CallGuard is not asked: while
// emulation is down the request is simply dropped.
void OrvEmuSync::ReleaseInterface(IOrvInterface* object) {
    if (!emu_->IsEmulationUp("ReleaseInterface"))
        return;
    std::lock_guard<std::recursive_mutex> lock(*section_);
    emu_->ReleaseInterface(object);
    // There is no result to withdraw, so the answer is ignored; the call still lets an override of
    // PostCallCheck run its check.
    emu_->PostCallCheck("ReleaseInterface");
}
int OrvEmuSync::ParamCount() {
    return guarded<int>("ParamCount", [&] { return emu_->ParamCount(); });
}
int OrvEmuSync::ParamGetName(int index, char* buffer) {
    return guarded<int>("ParamGetName", [&] { return emu_->ParamGetName(index, buffer); });
}
int OrvEmuSync::ParamGetValue(const char* name, char* buffer) {
    return guarded<int>("ParamGetValue", [&] { return emu_->ParamGetValue(name, buffer); });
}
// On CallGuard's list with the other parameter calls, so parameters can be set before emulation is
// brought up.
int OrvEmuSync::ParamSet(const char* name, const char* value) {
    return guarded<int>("ParamSet", [&] { return emu_->ParamSet(name, value); });
}
int OrvEmuSync::LinkAttach(const char* linkName, void* object) {
    return guarded<int>("LinkAttach", [&] { return emu_->LinkAttach(linkName, object); });
}
int OrvEmuSync::LinkRelease(const char* linkName) {
    return guarded<int>("LinkRelease", [&] { return emu_->LinkRelease(linkName); });
}
// Since the proxy exists whenever this runs, the base's count includes both of its own names.
int OrvEmuSync::InterfaceGetCount() {
    return guarded<int>("InterfaceGetCount", [&] { return emu_->InterfaceGetCount(); });
}
// For the same reason index 1 is the proxy's name here and index 2 reaches the parent as index 0.
const char* OrvEmuSync::InterfaceGetName(int index) {
    return guarded<const char*>("InterfaceGetName", [&] { return emu_->InterfaceGetName(index); });
}
int OrvEmuSync::LinkGetCount() {
    return guarded<int>("LinkGetCount", [&] { return emu_->LinkGetCount(); });
}
int OrvEmuSync::LinkGetID(int index) {
    return guarded<int>("LinkGetID", [&] { return emu_->LinkGetID(index); });
}
const char* OrvEmuSync::LinkGetName(int index) {
    return guarded<const char*>("LinkGetName", [&] { return emu_->LinkGetName(index); });
}
// R is void*, so a refusal reads as null and looks the same as a null returned by the emulator.
void* OrvEmuSync::LinkGetInterface(int index) {
    return guarded<void*>("LinkGetInterface", [&] { return emu_->LinkGetInterface(index); });
}
// Passes while emulation is down, so a host can try to connect again. The section is held for the
// whole attempt, and other threads' proxy calls wait for it to end.
std::uint32_t OrvEmuSync::KivConnect(void* comLink, std::uint8_t restore, void* win, char* errStr) {
    return guarded<std::uint32_t>("KivConnect",
                                  [&] { return emu_->KivConnect(comLink, restore, win, errStr); });
}
std::uint32_t OrvEmuSync::KivInit(void* comLink) {
    return guarded<std::uint32_t>("KivInit", [&] { return emu_->KivInit(comLink); });
}
// Also passes while emulation is down, so a host can still shut the module down after emulation is
// lost.
std::uint32_t OrvEmuSync::KivTerm() {
    return guarded<std::uint32_t>("KivTerm", [&] { return emu_->KivTerm(); });
}
// Not on CallGuard's list: while emulation is down the caller gets ORV_EMU_REFUSED and *flag keeps
// its old value, which must not be read as an answer.
std::uint32_t OrvEmuSync::KivIsImplemented(const char* fun, std::uint8_t* flag) {
    return guarded<std::uint32_t>("KivIsImplemented", [&] { return emu_->KivIsImplemented(fun, flag); });
}
std::uint32_t OrvEmuSync::KivVersion(std::uint16_t* version) {
    return guarded<std::uint32_t>("KivVersion", [&] { return emu_->KivVersion(version); });
}
std::uint32_t OrvEmuSync::KivLogo(char* logo) {
    return guarded<std::uint32_t>("KivLogo", [&] { return emu_->KivLogo(logo); });
}
std::uint32_t OrvEmuSync::KivInfo(std::uint8_t index, char* info) {
    return guarded<std::uint32_t>("KivInfo", [&] { return emu_->KivInfo(index, info); });
}
std::uint32_t OrvEmuSync::KivStatus(std::uint32_t* status) {
    return guarded<std::uint32_t>("KivStatus", [&] { return emu_->KivStatus(status); });
}
// Reading and emptying the text happen under one lock, so two threads calling through the proxy do
// not both receive the same error. It passes while emulation is down, which lets the host fetch
// the text that says so.
std::uint32_t OrvEmuSync::KivGetError(char* errStr) {
    return guarded<std::uint32_t>("KivGetError", [&] { return emu_->KivGetError(errStr); });
}
// The base's version empties the last error text, but a call refused here does not reach it and
// leaves the text in place.
std::uint32_t OrvEmuSync::KivGetConfig(std::uint32_t* optionsAllowed, std::uint16_t* confLen,
                                       std::uint8_t* confBuf) {
    return guarded<std::uint32_t>("KivGetConfig",
                                  [&] { return emu_->KivGetConfig(optionsAllowed, confLen, confBuf); });
}
std::uint32_t OrvEmuSync::KivSetConfig(std::uint8_t confIndex, std::uint32_t optionsSet,
                                       std::uint32_t serialNumber, std::uint16_t confLen,
                                       const std::uint8_t* confBuf) {
    return guarded<std::uint32_t>("KivSetConfig", [&] {
        return emu_->KivSetConfig(confIndex, optionsSet, serialNumber, confLen, confBuf);
    });
}
// outSize and results may already be filled when PostCallCheck fails, so a refusal code does not
// prove that the buffers are unchanged.
std::uint32_t OrvEmuSync::KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                    std::uint8_t* results) {
    return guarded<std::uint32_t>("KivEscape",
                                  [&] { return emu_->KivEscape(inSize, cmd, outSize, results); });
}
// The section is held while pInterface is handed over, not during later use of it by the emulator.
std::uint32_t OrvEmuSync::KivSetCallback(std::uint32_t callback, void* pInterface) {
    return guarded<std::uint32_t>("KivSetCallback",
                                  [&] { return emu_->KivSetCallback(callback, pInterface); });
}
std::uint32_t OrvEmuSync::CpuStatus(std::uint8_t* status) {
    return guarded<std::uint32_t>("CpuStatus", [&] { return emu_->CpuStatus(status); });
}
std::uint32_t OrvEmuSync::CpuReset() {
    return guarded<std::uint32_t>("CpuReset", [&] { return emu_->CpuReset(); });
}
// The lock ends when the emulator's CpuGo returns. An override that waited there for the processor
// to halt would keep CpuStop from another thread waiting as well, so it should start the run and
// return.
std::uint32_t OrvEmuSync::CpuGo() {
    return guarded<std::uint32_t>("CpuGo", [&] { return emu_->CpuGo(); });
}
std::uint32_t OrvEmuSync::CpuStop() {
    return guarded<std::uint32_t>("CpuStop", [&] { return emu_->CpuStop(); });
}
std::uint32_t OrvEmuSync::CpuStep() {
    return guarded<std::uint32_t>("CpuStep", [&] { return emu_->CpuStep(); });
}
// The whole list is handled in one locked call, so no other proxy call falls between its
// registers. The 8-bit count limits a call to 255 entries.
std::uint32_t OrvEmuSync::CpuRegListGet(std::uint8_t count, const std::uint32_t* indexlist,
                                        std::uint32_t* buf) {
    return guarded<std::uint32_t>("CpuRegListGet",
                                  [&] { return emu_->CpuRegListGet(count, indexlist, buf); });
}
std::uint32_t OrvEmuSync::CpuRegListSet(std::uint8_t count, const std::uint32_t* indexlist,
                                        const std::uint32_t* buf) {
    return guarded<std::uint32_t>("CpuRegListSet",
                                  [&] { return emu_->CpuRegListSet(count, indexlist, buf); });
}
std::uint32_t OrvEmuSync::CpuGoTill(std::uint8_t count, const std::uint32_t* addrbuf) {
    return guarded<std::uint32_t>("CpuGoTill", [&] { return emu_->CpuGoTill(count, addrbuf); });
}
std::uint32_t OrvEmuSync::CpuPowerGet(std::uint8_t* source) {
    return guarded<std::uint32_t>("CpuPowerGet", [&] { return emu_->CpuPowerGet(source); });
}
std::uint32_t OrvEmuSync::CpuPowerSet(std::uint8_t source) {
    return guarded<std::uint32_t>("CpuPowerSet", [&] { return emu_->CpuPowerSet(source); });
}
std::uint32_t OrvEmuSync::CpuClockGet(std::uint8_t* source) {
    return guarded<std::uint32_t>("CpuClockGet", [&] { return emu_->CpuClockGet(source); });
}
std::uint32_t OrvEmuSync::CpuClockSet(std::uint8_t source) {
    return guarded<std::uint32_t>("CpuClockSet", [&] { return emu_->CpuClockSet(source); });
}
std::uint32_t OrvEmuSync::CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) {
    return guarded<std::uint32_t>("CpuPCTraceGet",
                                  [&] { return emu_->CpuPCTraceGet(bufsize, count, values); });
}
// A long read keeps other threads out until it is finished. Splitting it into parts lets them in,
// but then another thread may write between two parts.
std::uint32_t OrvEmuSync::MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                  std::uint32_t len, std::uint8_t* buf) {
    return guarded<std::uint32_t>("MemRead",
                                  [&] { return emu_->MemRead(space, accessSize, addr, len, buf); });
}
// Reading, changing and writing back takes two separate locks. Code that can reach the emulator
// object can hold criticalSection() around both calls, as the mutex is recursive.
std::uint32_t OrvEmuSync::MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                   std::uint32_t len, const std::uint8_t* buf) {
    return guarded<std::uint32_t>("MemWrite",
                                  [&] { return emu_->MemWrite(space, accessSize, addr, len, buf); });
}
std::uint32_t OrvEmuSync::MemFill(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                  std::uint32_t len, std::uint16_t bufLen, const std::uint8_t* buf) {
    return guarded<std::uint32_t>("MemFill",
                                  [&] { return emu_->MemFill(space, accessSize, addr, len, bufLen, buf); });
}
// The 16-bit count allows up to 65535 addresses in one call, unlike the 8-bit counts of the
// register lists.
std::uint32_t OrvEmuSync::BreakSet(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) {
    return guarded<std::uint32_t>("BreakSet", [&] { return emu_->BreakSet(brkbank, count, addr); });
}
std::uint32_t OrvEmuSync::BreakSetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                       const std::uint32_t* attr) {
    return guarded<std::uint32_t>("BreakSetAttr",
                                  [&] { return emu_->BreakSetAttr(brkbank, count, addr, attr); });
}
// Takes a list of addresses within the bank, whereas BreakClear takes the bank alone. The two
// names differ by little, so keep the guard name and the forwarded method in step.
std::uint32_t OrvEmuSync::BreakClr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) {
    return guarded<std::uint32_t>("BreakClr", [&] { return emu_->BreakClr(brkbank, count, addr); });
}
std::uint32_t OrvEmuSync::BreakGetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                       std::uint32_t* attr) {
    return guarded<std::uint32_t>("BreakGetAttr",
                                  [&] { return emu_->BreakGetAttr(brkbank, count, addr, attr); });
}
std::uint32_t OrvEmuSync::BreakClear(std::uint8_t brkbank) {
    return guarded<std::uint32_t>("BreakClear", [&] { return emu_->BreakClear(brkbank); });
}
// A separate operation from CpuRegListSet, with its own guard name and with method and size passed
// on unchanged.
std::uint32_t OrvEmuSync::RegListSet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                     const std::uint32_t* addr, const std::uint32_t* value) {
    return guarded<std::uint32_t>("RegListSet",
                                  [&] { return emu_->RegListSet(count, method, size, addr, value); });
}
std::uint32_t OrvEmuSync::RegListGet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                     const std::uint32_t* addr, std::uint32_t* value) {
    return guarded<std::uint32_t>("RegListGet",
                                  [&] { return emu_->RegListGet(count, method, size, addr, value); });
}
std::uint32_t OrvEmuSync::TraceInit() {
    return guarded<std::uint32_t>("TraceInit", [&] { return emu_->TraceInit(); });
}
// Setting the format and later fetching samples are separate calls, so another thread may change
// the format in between.
std::uint32_t OrvEmuSync::TraceSetFormat(std::uint16_t format) {
    return guarded<std::uint32_t>("TraceSetFormat", [&] { return emu_->TraceSetFormat(format); });
}
std::uint32_t OrvEmuSync::TraceGetFormat(std::uint16_t* format) {
    return guarded<std::uint32_t>("TraceGetFormat", [&] { return emu_->TraceGetFormat(format); });
}
std::uint32_t OrvEmuSync::TraceMaxCount(std::uint32_t* count) {
    return guarded<std::uint32_t>("TraceMaxCount", [&] { return emu_->TraceMaxCount(count); });
}
std::uint32_t OrvEmuSync::TraceSize(std::uint16_t* size) {
    return guarded<std::uint32_t>("TraceSize", [&] { return emu_->TraceSize(size); });
}
std::uint32_t OrvEmuSync::TraceStartDefine(std::uint16_t len, const std::uint8_t* cond) {
    return guarded<std::uint32_t>("TraceStartDefine", [&] { return emu_->TraceStartDefine(len, cond); });
}
std::uint32_t OrvEmuSync::TraceStopDefine(std::uint16_t len, const std::uint8_t* cond) {
    return guarded<std::uint32_t>("TraceStopDefine", [&] { return emu_->TraceStopDefine(len, cond); });
}
std::uint32_t OrvEmuSync::TraceStart() {
    return guarded<std::uint32_t>("TraceStart", [&] { return emu_->TraceStart(); });
}
std::uint32_t OrvEmuSync::TraceStop() {
    return guarded<std::uint32_t>("TraceStop", [&] { return emu_->TraceStop(); });
}
// Both outputs come from one locked call, so no other proxy call can separate the status from its
// size.
std::uint32_t OrvEmuSync::TraceStatus(std::uint32_t* status, std::uint32_t* size) {
    return guarded<std::uint32_t>("TraceStatus", [&] { return emu_->TraceStatus(status, size); });
}
// The trace may have changed since an earlier TraceStatus, because the section was released in
// between; use the count and code returned by this call.
std::uint32_t OrvEmuSync::TraceGetSamples(std::uint32_t index, std::uint16_t* count, std::uint8_t* samples) {
    return guarded<std::uint32_t>("TraceGetSamples",
                                  [&] { return emu_->TraceGetSamples(index, count, samples); });
}
std::uint32_t OrvEmuSync::TraceSetQuery(std::uint16_t len, const std::uint8_t* query,
                                        std::uint8_t* queryType) {
    return guarded<std::uint32_t>("TraceSetQuery",
                                  [&] { return emu_->TraceSetQuery(len, query, queryType); });
}
// TraceSetQuery and TraceFind lock separately, so threads that share an emulator need to agree on
// who sets the query.
std::uint32_t OrvEmuSync::TraceFind(std::uint32_t start, std::uint16_t count, std::uint8_t direction,
                                    std::uint32_t* index) {
    return guarded<std::uint32_t>("TraceFind",
                                  [&] { return emu_->TraceFind(start, count, direction, index); });
}
std::uint32_t OrvEmuSync::EventsClear() {
    return guarded<std::uint32_t>("EventsClear", [&] { return emu_->EventsClear(); });
}
std::uint32_t OrvEmuSync::EventsEnable() {
    return guarded<std::uint32_t>("EventsEnable", [&] { return emu_->EventsEnable(); });
}
std::uint32_t OrvEmuSync::EventsDisable() {
    return guarded<std::uint32_t>("EventsDisable", [&] { return emu_->EventsDisable(); });
}
std::uint32_t OrvEmuSync::EventsMatchSet(std::uint16_t match, std::uint16_t operation, std::uint16_t count,
                                         const std::uint32_t* addr) {
    return guarded<std::uint32_t>("EventsMatchSet",
                                  [&] { return emu_->EventsMatchSet(match, operation, count, addr); });
}
// The map length goes to the emulator unchecked by the proxy, as do the other counts and pointers
// forwarded here.
std::uint32_t OrvEmuSync::EventsMatchBitsSet(std::uint16_t match, std::uint32_t addr, std::uint16_t maplen,
                                             const std::uint8_t* map) {
    return guarded<std::uint32_t>("EventsMatchBitsSet",
                                  [&] { return emu_->EventsMatchBitsSet(match, addr, maplen, map); });
}
std::uint32_t OrvEmuSync::EventsMatchClear(std::uint16_t match) {
    return guarded<std::uint32_t>("EventsMatchClear", [&] { return emu_->EventsMatchClear(match); });
}
// Both arguments have the same type, so the compiler would not notice a swap; keep the order from,
// to here and in EventsDisconnect.
std::uint32_t OrvEmuSync::EventsConnect(std::uint16_t from, std::uint16_t to) {
    return guarded<std::uint32_t>("EventsConnect", [&] { return emu_->EventsConnect(from, to); });
}
std::uint32_t OrvEmuSync::EventsSetValue(std::uint16_t what, std::uint32_t value) {
    return guarded<std::uint32_t>("EventsSetValue", [&] { return emu_->EventsSetValue(what, value); });
}
std::uint32_t OrvEmuSync::EventsDisconnect(std::uint16_t from, std::uint16_t to) {
    return guarded<std::uint32_t>("EventsDisconnect", [&] { return emu_->EventsDisconnect(from, to); });
}
std::uint32_t OrvEmuSync::MapperCount(std::uint16_t space, std::uint16_t* count) {
    return guarded<std::uint32_t>("MapperCount", [&] { return emu_->MapperCount(space, count); });
}
std::uint32_t OrvEmuSync::MapperSet(std::uint16_t space, std::uint16_t count, const std::uint32_t* addr,
                                    const std::uint32_t* len, const std::uint16_t* attr) {
    return guarded<std::uint32_t>("MapperSet",
                                  [&] { return emu_->MapperSet(space, count, addr, len, attr); });
}
// A count from MapperCount can be out of date by the time this runs, since another thread may call
// MapperSet between the two.
std::uint32_t OrvEmuSync::MapperGet(std::uint16_t space, std::uint16_t index, std::uint16_t count,
                                    std::uint32_t* addr, std::uint32_t* len, std::uint16_t* attr) {
    return guarded<std::uint32_t>("MapperGet",
                                  [&] { return emu_->MapperGet(space, index, count, addr, len, attr); });
}
std::uint32_t OrvEmuSync::PerfEnable() {
    return guarded<std::uint32_t>("PerfEnable", [&] { return emu_->PerfEnable(); });
}
std::uint32_t OrvEmuSync::PerfDisable() {
    return guarded<std::uint32_t>("PerfDisable", [&] { return emu_->PerfDisable(); });
}
std::uint32_t OrvEmuSync::PerfSetRanges(std::uint32_t count, const std::uint32_t* entry,
                                        const std::uint32_t* exit) {
    return guarded<std::uint32_t>("PerfSetRanges", [&] { return emu_->PerfSetRanges(count, entry, exit); });
}
// The six results are fetched in one locked call, so a proxy call such as PerfSetRanges cannot
// come between them.
std::uint32_t OrvEmuSync::PerfGetResults(std::uint32_t* totaltime, std::uint32_t* activetime,
                                         std::uint32_t* execCount, std::uint32_t* minExecTime,
                                         std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) {
    return guarded<std::uint32_t>("PerfGetResults", [&] {
        return emu_->PerfGetResults(totaltime, activetime, execCount, minExecTime, maxExecTime,
                                    totalExecTime);
    });
}
// Takes the section of this emulator only. Each emulator object has its own, so calls on other
// emulators are not held back.
std::uint32_t OrvEmuSync::MultiGo() {
    return guarded<std::uint32_t>("MultiGo", [&] { return emu_->MultiGo(); });
}
std::uint32_t OrvEmuSync::MultiBreakSet(std::uint16_t index, std::uint8_t flag) {
    return guarded<std::uint32_t>("MultiBreakSet", [&] { return emu_->MultiBreakSet(index, flag); });
}
// The guard sees the name "ExecuteCmd" and not the command in `name`, so every command passes
// while emulation is down. An override has to refuse the commands that need a running emulation.
std::uint32_t OrvEmuSync::ExecuteCmd(const char* name, const char* param, char* results,
                                     std::uint16_t extraCount, const std::uint8_t* extraParam) {
    return guarded<std::uint32_t>(
        "ExecuteCmd", [&] { return emu_->ExecuteCmd(name, param, results, extraCount, extraParam); });
}
// Passes while emulation is down in the same way, whichever variable is asked for.
std::uint32_t OrvEmuSync::GetVar(const char* name, char* value) {
    return guarded<std::uint32_t>("GetVar", [&] { return emu_->GetVar(name, value); });
}
// Unlike GetVar it is refused while emulation is down, and statusBuf is then left unwritten.
std::uint32_t OrvEmuSync::CpuExtStatus(std::uint32_t count, std::uint32_t* statusBuf) {
    return guarded<std::uint32_t>("CpuExtStatus", [&] { return emu_->CpuExtStatus(count, statusBuf); });
}
