/*
 * Passes calls made on a KivOrvEmu on to the emulator of the attached target, and logs the call
 * and its outcome while logging is on. common() serves the methods that return a plain value or
 * pointer, and emulator() serves those that return an error code; most methods only wrap their
 * forwarding call in a lambda for one of the two. A call takes a key from the API's target gate,
 * looks the emulator up anew and lets the key go on return, so no emulator pointer is kept between
 * calls. MemRead and MemWrite spell the same steps out, with address ranges and data bytes added
 * to the log.
 */
#include "core/KivOrvEmu.h"

#include <cstdio>

#include "core/KivOrvAPI.h"
#include "core/KivPlugInServ.h"

namespace {

// The bound emulator of the attached target, reached under the key the caller holds.
IOrvEmu* boundEmulator(KivKey<KivPlugInTarget>& key) {
    // Two separate cases end here: the key may be empty, and a target that is there may not be
    // connected. The key has to be tested first, since connected() is reached through it.
    if (!key || !key->connected())
        return nullptr;
    // The pointer is looked up through the key, so the callers keep key and emu in one scope and
    // use emu only while the key is held.
    return key->emulator();
}

} // namespace

// Runs call(emu) and returns its value, or a value-initialised one when there is no emulator: 0
// for an int, nullptr for a pointer. The caller cannot tell that 0 from a 0 the emulator itself
// returned. The return type is deduced from the body, so this definition has to stand ahead of the
// methods that use it.
template <class F> auto KivOrvEmu::common(const char* name, F&& call) {
    // Asked once and remembered, so a level raised from 0 while the call runs does not produce a
    // result line without its call line.
    const bool logging = KivPlugInServ::logOn();
    // Delta 0 and depth 1 print the line one step in from the current indent and leave the indent
    // itself unchanged.
    if (logging)
        KivPlugInServ::log(api_.logPrefix(), name, 0, 1);
    // The key lives until the function returns, so it is held across call(emu) and the result
    // line. Narrowing its scope to the lookup would leave emu in use without it.
    KivKey<KivPlugInTarget> key{api_.targetGate()};
    IOrvEmu* emu = boundEmulator(key);
    using Result = decltype(call(emu));
    // Covers the path without an emulator. It also means that the lambda may not return void,
    // because a variable of its result type is needed.
    Result result{};
    if (emu != nullptr)
        result = call(emu);
    // Code 0 logs OK whatever came back, and also when no emulator was found; the returned value
    // is not treated as an error code here.
    if (logging)
        KivPlugInServ::logResult(api_.logPrefix(), 0);
    return result;
}

// The variant for calls that return an error code: a missing emulator gives ERR_FAILURE, so it is
// not taken for success. Output arguments are touched only inside the lambda, so on that path they
// keep what the caller had put there.
template <class F> std::uint32_t KivOrvEmu::emulator(const char* name, F&& call) {
    if (KivPlugInServ::logOn())
        KivPlugInServ::log(api_.logPrefix(), name, 0, 1);
    // Taken after the call line is written, so the log names the call whatever the gate answers.
    KivKey<KivPlugInTarget> key{api_.targetGate()};
    IOrvEmu* emu = boundEmulator(key);
    // The lambda runs only for a non-null emu, which is why the lambdas below use the pointer
    // without a test of their own.
    std::uint32_t result = emu != nullptr ? call(emu) : static_cast<std::uint32_t>(ERR_FAILURE);
    // The level is asked again, so this line follows the level in force after the call. logResult
    // prints 0 as OK, codes 1 to 5 by name and any other as a number.
    if (KivPlugInServ::logOn())
        KivPlugInServ::logResult(api_.logPrefix(), static_cast<int>(result));
    return result;
}

// Null when no emulator can be reached, so callers have to test the pointer before using it as
// text. The same holds for Name, InterfaceGetName and LinkGetName.
const char* KivOrvEmu::InterfaceName() {
    return common("InterfaceName", [&](IOrvEmu* emu) { return emu->InterfaceName(); });
}

int KivOrvEmu::InterfaceVersion() {
    return common("InterfaceVersion", [&](IOrvEmu* emu) { return emu->InterfaceVersion(); });
}

const char* KivOrvEmu::Name() {
    return common("Name", [&](IOrvEmu* emu) { return emu->Name(); });
}

int KivOrvEmu::Version() {
    return common("Version", [&](IOrvEmu* emu) { return emu->Version(); });
}

// The key is let go before the caller sees the pointer, so only the lookup runs under it, not the
// later use of the interface.
IOrvInterface* KivOrvEmu::AcquireInterface(const char* interfaceName) {
    return common("AcquireInterface", [&](IOrvEmu* emu) { return emu->AcquireInterface(interfaceName); });
}

void KivOrvEmu::ReleaseInterface(IOrvInterface* object) {
    // With no emulator the lambda is skipped: object is handed to nobody, and the caller gets no
    // sign of it.
    common("ReleaseInterface", [&](IOrvEmu* emu) {
        emu->ReleaseInterface(object);
        // A dummy that gives common() a result type it can store; its value is dropped.
        return 0;
    });
}

// A missing emulator counts as 0 parameters, so a loop over the indexes simply has no turns.
// InterfaceGetCount and LinkGetCount behave alike.
int KivOrvEmu::ParamCount() {
    return common("ParamCount", [&](IOrvEmu* emu) { return emu->ParamCount(); });
}

// The buffer goes along without a length, so it must be large enough for whatever the emulator
// writes. It stays unwritten when there is no emulator, so set it beforehand if it will be read in
// any case.
int KivOrvEmu::ParamGetName(int index, char* buffer) {
    return common("ParamGetName", [&](IOrvEmu* emu) { return emu->ParamGetName(index, buffer); });
}

// Works by name and not by index, so a walk over the parameters first needs each name from
// ParamGetName.
int KivOrvEmu::ParamGetValue(const char* name, char* buffer) {
    return common("ParamGetValue", [&](IOrvEmu* emu) { return emu->ParamGetValue(name, buffer); });
}

int KivOrvEmu::ParamSet(const char* name, const char* value) {
    return common("ParamSet", [&](IOrvEmu* emu) { return emu->ParamSet(name, value); });
}

// The object pointer is passed on as it is and no record of it is kept here; LinkRelease therefore
// works from the link name alone.
int KivOrvEmu::LinkAttach(const char* linkName, void* object) {
    return common("LinkAttach", [&](IOrvEmu* emu) { return emu->LinkAttach(linkName, object); });
}

int KivOrvEmu::LinkRelease(const char* linkName) {
    return common("LinkRelease", [&](IOrvEmu* emu) { return emu->LinkRelease(linkName); });
}

int KivOrvEmu::InterfaceGetCount() {
    return common("InterfaceGetCount", [&](IOrvEmu* emu) { return emu->InterfaceGetCount(); });
}

const char* KivOrvEmu::InterfaceGetName(int index) {
    return common("InterfaceGetName", [&](IOrvEmu* emu) { return emu->InterfaceGetName(index); });
}

int KivOrvEmu::LinkGetCount() {
    return common("LinkGetCount", [&](IOrvEmu* emu) { return emu->LinkGetCount(); });
}

// A result of 0 may also mean that there was no emulator to ask.
int KivOrvEmu::LinkGetID(int index) {
    return common("LinkGetID", [&](IOrvEmu* emu) { return emu->LinkGetID(index); });
}

const char* KivOrvEmu::LinkGetName(int index) {
    return common("LinkGetName", [&](IOrvEmu* emu) { return emu->LinkGetName(index); });
}

// The pointer comes back untyped and no cast or check is made here, so the caller has to know what
// kind of interface the link carries.
void* KivOrvEmu::LinkGetInterface(int index) {
    return common("LinkGetInterface", [&](IOrvEmu* emu) { return emu->LinkGetInterface(index); });
}

// From here on the methods return error codes, with ERR_FAILURE for a missing emulator. Since
// boundEmulator() asks connected() first, this call too reaches an emulator only if the target
// already counts as connected.
std::uint32_t KivOrvEmu::KivConnect(void* comLink, std::uint8_t restore, void* win, char* errStr) {
    return emulator("KivConnect",
                    [&](IOrvEmu* emu) { return emu->KivConnect(comLink, restore, win, errStr); });
}

std::uint32_t KivOrvEmu::KivInit(void* comLink) {
    return emulator("KivInit", [&](IOrvEmu* emu) { return emu->KivInit(comLink); });
}

std::uint32_t KivOrvEmu::KivTerm() {
    return emulator("KivTerm", [&](IOrvEmu* emu) { return emu->KivTerm(); });
}

// Read flag only after a result of 0: when no emulator is found it still holds its old value. The
// other methods with output pointers follow the same rule.
std::uint32_t KivOrvEmu::KivIsImplemented(const char* fun, std::uint8_t* flag) {
    return emulator("KivIsImplemented", [&](IOrvEmu* emu) { return emu->KivIsImplemented(fun, flag); });
}

std::uint32_t KivOrvEmu::KivVersion(std::uint16_t* version) {
    return emulator("KivVersion", [&](IOrvEmu* emu) { return emu->KivVersion(version); });
}

std::uint32_t KivOrvEmu::KivLogo(char* logo) {
    return emulator("KivLogo", [&](IOrvEmu* emu) { return emu->KivLogo(logo); });
}

std::uint32_t KivOrvEmu::KivInfo(std::uint8_t index, char* info) {
    return emulator("KivInfo", [&](IOrvEmu* emu) { return emu->KivInfo(index, info); });
}

std::uint32_t KivOrvEmu::KivStatus(std::uint32_t* status) {
    return emulator("KivStatus", [&](IOrvEmu* emu) { return emu->KivStatus(status); });
}

std::uint32_t KivOrvEmu::KivGetError(char* errStr) {
    return emulator("KivGetError", [&](IOrvEmu* emu) { return emu->KivGetError(errStr); });
}

// confLen is a pointer and is passed through as one, so the emulator can read it as well as change
// it.
std::uint32_t KivOrvEmu::KivGetConfig(std::uint32_t* optionsAllowed, std::uint16_t* confLen,
                                      std::uint8_t* confBuf) {
    return emulator("KivGetConfig",
                    [&](IOrvEmu* emu) { return emu->KivGetConfig(optionsAllowed, confLen, confBuf); });
}

// Here confLen comes by value and the buffer is read-only, the reverse direction of KivGetConfig.
std::uint32_t KivOrvEmu::KivSetConfig(std::uint8_t confIndex, std::uint32_t optionsSet,
                                      std::uint32_t serialNumber, std::uint16_t confLen,
                                      const std::uint8_t* confBuf) {
    return emulator("KivSetConfig", [&](IOrvEmu* emu) {
        return emu->KivSetConfig(confIndex, optionsSet, serialNumber, confLen, confBuf);
    });
}

// inSize is a value and outSize a pointer, so only outSize can bring a number back. Neither is
// compared with its buffer here.
std::uint32_t KivOrvEmu::KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                   std::uint8_t* results) {
    return emulator("KivEscape", [&](IOrvEmu* emu) { return emu->KivEscape(inSize, cmd, outSize, results); });
}

// Both arguments are passed on unread. Nothing here keeps or frees pInterface, so its lifetime is
// a matter for the caller.
std::uint32_t KivOrvEmu::KivSetCallback(std::uint32_t callback, void* pInterface) {
    return emulator("KivSetCallback",
                    [&](IOrvEmu* emu) { return emu->KivSetCallback(callback, pInterface); });
}

std::uint32_t KivOrvEmu::CpuStatus(std::uint8_t* status) {
    return emulator("CpuStatus", [&](IOrvEmu* emu) { return emu->CpuStatus(status); });
}

std::uint32_t KivOrvEmu::CpuReset() {
    return emulator("CpuReset", [&](IOrvEmu* emu) { return emu->CpuReset(); });
}

// Returns when the emulator's own CpuGo returns, and the target key is held until then.
std::uint32_t KivOrvEmu::CpuGo() {
    return emulator("CpuGo", [&](IOrvEmu* emu) { return emu->CpuGo(); });
}

std::uint32_t KivOrvEmu::CpuStop() {
    return emulator("CpuStop", [&](IOrvEmu* emu) { return emu->CpuStop(); });
}

std::uint32_t KivOrvEmu::CpuStep() {
    return emulator("CpuStep", [&](IOrvEmu* emu) { return emu->CpuStep(); });
}

// count is eight bits wide, so one call covers at most 255 entries and the caller has to split a
// longer list.
std::uint32_t KivOrvEmu::CpuRegListGet(std::uint8_t count, const std::uint32_t* indexlist,
                                       std::uint32_t* buf) {
    return emulator("CpuRegListGet", [&](IOrvEmu* emu) { return emu->CpuRegListGet(count, indexlist, buf); });
}

std::uint32_t KivOrvEmu::CpuRegListSet(std::uint8_t count, const std::uint32_t* indexlist,
                                       const std::uint32_t* buf) {
    return emulator("CpuRegListSet", [&](IOrvEmu* emu) { return emu->CpuRegListSet(count, indexlist, buf); });
}

std::uint32_t KivOrvEmu::CpuGoTill(std::uint8_t count, const std::uint32_t* addrbuf) {
    return emulator("CpuGoTill", [&](IOrvEmu* emu) { return emu->CpuGoTill(count, addrbuf); });
}

std::uint32_t KivOrvEmu::CpuPowerGet(std::uint8_t* source) {
    return emulator("CpuPowerGet", [&](IOrvEmu* emu) { return emu->CpuPowerGet(source); });
}

std::uint32_t KivOrvEmu::CpuPowerSet(std::uint8_t source) {
    return emulator("CpuPowerSet", [&](IOrvEmu* emu) { return emu->CpuPowerSet(source); });
}

std::uint32_t KivOrvEmu::CpuClockGet(std::uint8_t* source) {
    return emulator("CpuClockGet", [&](IOrvEmu* emu) { return emu->CpuClockGet(source); });
}

std::uint32_t KivOrvEmu::CpuClockSet(std::uint8_t source) {
    return emulator("CpuClockSet", [&](IOrvEmu* emu) { return emu->CpuClockSet(source); });
}

// bufsize goes in by value and count comes back by pointer, so after success count is the one that
// can tell how much of values was filled.
std::uint32_t KivOrvEmu::CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) {
    return emulator("CpuPCTraceGet",
                    [&](IOrvEmu* emu) { return emu->CpuPCTraceGet(bufsize, count, values); });
}

// Does by hand what emulator() does, with two additions: the call line shows the address range,
// and a successful read can log its first bytes. A change to the key or error handling in
// emulator() has to be repeated here and in MemWrite.
std::uint32_t KivOrvEmu::MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                 std::uint32_t len, std::uint8_t* buf) {
    if (KivPlugInServ::logOn()) {
        char line[64];
        // The end address is inclusive: addr 0x1000 with len 0x10 prints 0x00001000 .. 0x0000100f.
        // The sum is 32-bit unsigned and wraps, so len 0 prints an end one below the start. Only
        // the log uses it; the emulator gets addr and len as they came.
        std::snprintf(line, sizeof line, "MemRead(0x%08x .. 0x%08x)", addr, addr + len - 1);
        KivPlugInServ::log(api_.logPrefix(), line, 0, 1);
    }
    KivKey<KivPlugInTarget> key{api_.targetGate()};
    IOrvEmu* emu = boundEmulator(key);
    std::uint32_t result = emu != nullptr ? emu->MemRead(space, accessSize, addr, len, buf)
                                          : static_cast<std::uint32_t>(ERR_FAILURE);
    // Waits for a result of 0, as buf may not have been filled otherwise. The value 4 in the level
    // asks for data, but log() writes to the file only for 1 and to sysLog only for 2: level 5
    // puts the bytes in the file, level 4 alone shows nothing.
    if (result == 0 && buf != nullptr && (KivPlugInServ::logLevel() & 4) != 0 && KivPlugInServ::logOn())
        KivPlugInServ::logBuffer(api_.logPrefix(), buf, len);
    if (KivPlugInServ::logOn())
        KivPlugInServ::logResult(api_.logPrefix(), static_cast<int>(result));
    return result;
}

// The counterpart of MemRead; the data is the caller's own, so it can be logged ahead of the call
// instead of after it.
std::uint32_t KivOrvEmu::MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                  std::uint32_t len, const std::uint8_t* buf) {
    if (KivPlugInServ::logOn()) {
        char line[64];
        std::snprintf(line, sizeof line, "MemWrite(0x%08x .. 0x%08x)", addr, addr + len - 1);
        KivPlugInServ::log(api_.logPrefix(), line, 0, 1);
        // Comes before the key is taken, so the bytes are in the log even when no emulator is
        // found and the write ends with ERR_FAILURE. Up to nine bytes of buf are read for this.
        if (buf != nullptr && (KivPlugInServ::logLevel() & 4) != 0)
            KivPlugInServ::logBuffer(api_.logPrefix(), buf, len);
    }
    KivKey<KivPlugInTarget> key{api_.targetGate()};
    IOrvEmu* emu = boundEmulator(key);
    std::uint32_t result = emu != nullptr ? emu->MemWrite(space, accessSize, addr, len, buf)
                                          : static_cast<std::uint32_t>(ERR_FAILURE);
    if (KivPlugInServ::logOn())
        KivPlugInServ::logResult(api_.logPrefix(), static_cast<int>(result));
    return result;
}

// Goes through emulator(), so unlike MemWrite it logs only its name, without addresses or data.
// len and bufLen are independent and are not compared here.
std::uint32_t KivOrvEmu::MemFill(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                 std::uint32_t len, std::uint16_t bufLen, const std::uint8_t* buf) {
    return emulator("MemFill",
                    [&](IOrvEmu* emu) { return emu->MemFill(space, accessSize, addr, len, bufLen, buf); });
}

// count is 16 bits wide here, so one call takes up to 65535 addresses, against 255 for CpuGoTill.
std::uint32_t KivOrvEmu::BreakSet(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) {
    return emulator("BreakSet", [&](IOrvEmu* emu) { return emu->BreakSet(brkbank, count, addr); });
}

std::uint32_t KivOrvEmu::BreakSetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                      const std::uint32_t* attr) {
    return emulator("BreakSetAttr",
                    [&](IOrvEmu* emu) { return emu->BreakSetAttr(brkbank, count, addr, attr); });
}

std::uint32_t KivOrvEmu::BreakClr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) {
    return emulator("BreakClr", [&](IOrvEmu* emu) { return emu->BreakClr(brkbank, count, addr); });
}

std::uint32_t KivOrvEmu::BreakGetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                      std::uint32_t* attr) {
    return emulator("BreakGetAttr",
                    [&](IOrvEmu* emu) { return emu->BreakGetAttr(brkbank, count, addr, attr); });
}

// Takes a bank alone, while BreakClr takes a list of addresses as well; the two names are easily
// mistaken for each other.
std::uint32_t KivOrvEmu::BreakClear(std::uint8_t brkbank) {
    return emulator("BreakClear", [&](IOrvEmu* emu) { return emu->BreakClear(brkbank); });
}

std::uint32_t KivOrvEmu::RegListSet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                    const std::uint32_t* addr, const std::uint32_t* value) {
    return emulator("RegListSet",
                    [&](IOrvEmu* emu) { return emu->RegListSet(count, method, size, addr, value); });
}

// Has the argument order of RegListSet, but value is written here and read there; only the const
// tells the two signatures apart.
std::uint32_t KivOrvEmu::RegListGet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                    const std::uint32_t* addr, std::uint32_t* value) {
    return emulator("RegListGet",
                    [&](IOrvEmu* emu) { return emu->RegListGet(count, method, size, addr, value); });
}

std::uint32_t KivOrvEmu::TraceInit() {
    return emulator("TraceInit", [&](IOrvEmu* emu) { return emu->TraceInit(); });
}

std::uint32_t KivOrvEmu::TraceSetFormat(std::uint16_t format) {
    return emulator("TraceSetFormat", [&](IOrvEmu* emu) { return emu->TraceSetFormat(format); });
}

std::uint32_t KivOrvEmu::TraceGetFormat(std::uint16_t* format) {
    return emulator("TraceGetFormat", [&](IOrvEmu* emu) { return emu->TraceGetFormat(format); });
}

std::uint32_t KivOrvEmu::TraceMaxCount(std::uint32_t* count) {
    return emulator("TraceMaxCount", [&](IOrvEmu* emu) { return emu->TraceMaxCount(count); });
}

std::uint32_t KivOrvEmu::TraceSize(std::uint16_t* size) {
    return emulator("TraceSize", [&](IOrvEmu* emu) { return emu->TraceSize(size); });
}

// cond is passed on unread, so a condition is judged by the emulator alone and a bad one can show
// only in its result.
std::uint32_t KivOrvEmu::TraceStartDefine(std::uint16_t len, const std::uint8_t* cond) {
    return emulator("TraceStartDefine", [&](IOrvEmu* emu) { return emu->TraceStartDefine(len, cond); });
}

std::uint32_t KivOrvEmu::TraceStopDefine(std::uint16_t len, const std::uint8_t* cond) {
    return emulator("TraceStopDefine", [&](IOrvEmu* emu) { return emu->TraceStopDefine(len, cond); });
}

std::uint32_t KivOrvEmu::TraceStart() {
    return emulator("TraceStart", [&](IOrvEmu* emu) { return emu->TraceStart(); });
}

std::uint32_t KivOrvEmu::TraceStop() {
    return emulator("TraceStop", [&](IOrvEmu* emu) { return emu->TraceStop(); });
}

std::uint32_t KivOrvEmu::TraceStatus(std::uint32_t* status, std::uint32_t* size) {
    return emulator("TraceStatus", [&](IOrvEmu* emu) { return emu->TraceStatus(status, size); });
}

// count goes by pointer, so the emulator may change it. When no emulator is found it keeps the
// caller's number, which must then not be read as samples delivered.
std::uint32_t KivOrvEmu::TraceGetSamples(std::uint32_t index, std::uint16_t* count, std::uint8_t* samples) {
    return emulator("TraceGetSamples",
                    [&](IOrvEmu* emu) { return emu->TraceGetSamples(index, count, samples); });
}

std::uint32_t KivOrvEmu::TraceSetQuery(std::uint16_t len, const std::uint8_t* query,
                                       std::uint8_t* queryType) {
    return emulator("TraceSetQuery", [&](IOrvEmu* emu) { return emu->TraceSetQuery(len, query, queryType); });
}

std::uint32_t KivOrvEmu::TraceFind(std::uint32_t start, std::uint16_t count, std::uint8_t direction,
                                   std::uint32_t* index) {
    return emulator("TraceFind",
                    [&](IOrvEmu* emu) { return emu->TraceFind(start, count, direction, index); });
}

std::uint32_t KivOrvEmu::EventsClear() {
    return emulator("EventsClear", [&](IOrvEmu* emu) { return emu->EventsClear(); });
}

std::uint32_t KivOrvEmu::EventsEnable() {
    return emulator("EventsEnable", [&](IOrvEmu* emu) { return emu->EventsEnable(); });
}

std::uint32_t KivOrvEmu::EventsDisable() {
    return emulator("EventsDisable", [&](IOrvEmu* emu) { return emu->EventsDisable(); });
}

std::uint32_t KivOrvEmu::EventsMatchSet(std::uint16_t match, std::uint16_t operation, std::uint16_t count,
                                        const std::uint32_t* addr) {
    return emulator("EventsMatchSet",
                    [&](IOrvEmu* emu) { return emu->EventsMatchSet(match, operation, count, addr); });
}

std::uint32_t KivOrvEmu::EventsMatchBitsSet(std::uint16_t match, std::uint32_t addr, std::uint16_t maplen,
                                            const std::uint8_t* map) {
    return emulator("EventsMatchBitsSet",
                    [&](IOrvEmu* emu) { return emu->EventsMatchBitsSet(match, addr, maplen, map); });
}

std::uint32_t KivOrvEmu::EventsMatchClear(std::uint16_t match) {
    return emulator("EventsMatchClear", [&](IOrvEmu* emu) { return emu->EventsMatchClear(match); });
}

std::uint32_t KivOrvEmu::EventsConnect(std::uint16_t from, std::uint16_t to) {
    return emulator("EventsConnect", [&](IOrvEmu* emu) { return emu->EventsConnect(from, to); });
}

std::uint32_t KivOrvEmu::EventsSetValue(std::uint16_t what, std::uint32_t value) {
    return emulator("EventsSetValue", [&](IOrvEmu* emu) { return emu->EventsSetValue(what, value); });
}

std::uint32_t KivOrvEmu::EventsDisconnect(std::uint16_t from, std::uint16_t to) {
    return emulator("EventsDisconnect", [&](IOrvEmu* emu) { return emu->EventsDisconnect(from, to); });
}

std::uint32_t KivOrvEmu::MapperCount(std::uint16_t space, std::uint16_t* count) {
    return emulator("MapperCount", [&](IOrvEmu* emu) { return emu->MapperCount(space, count); });
}

std::uint32_t KivOrvEmu::MapperSet(std::uint16_t space, std::uint16_t count, const std::uint32_t* addr,
                                   const std::uint32_t* len, const std::uint16_t* attr) {
    return emulator("MapperSet", [&](IOrvEmu* emu) { return emu->MapperSet(space, count, addr, len, attr); });
}

std::uint32_t KivOrvEmu::MapperGet(std::uint16_t space, std::uint16_t index, std::uint16_t count,
                                   std::uint32_t* addr, std::uint32_t* len, std::uint16_t* attr) {
    return emulator("MapperGet",
                    [&](IOrvEmu* emu) { return emu->MapperGet(space, index, count, addr, len, attr); });
}

std::uint32_t KivOrvEmu::PerfEnable() {
    return emulator("PerfEnable", [&](IOrvEmu* emu) { return emu->PerfEnable(); });
}

std::uint32_t KivOrvEmu::PerfDisable() {
    return emulator("PerfDisable", [&](IOrvEmu* emu) { return emu->PerfDisable(); });
}

// The parameter exit hides any function of that name inside this method.
std::uint32_t KivOrvEmu::PerfSetRanges(std::uint32_t count, const std::uint32_t* entry,
                                       const std::uint32_t* exit) {
    return emulator("PerfSetRanges", [&](IOrvEmu* emu) { return emu->PerfSetRanges(count, entry, exit); });
}

// The six outputs share one type, so a swapped pair would still compile; keep the order the same
// in the signature and in the call.
std::uint32_t KivOrvEmu::PerfGetResults(std::uint32_t* totaltime, std::uint32_t* activetime,
                                        std::uint32_t* execCount, std::uint32_t* minExecTime,
                                        std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) {
    return emulator("PerfGetResults", [&](IOrvEmu* emu) {
        return emu->PerfGetResults(totaltime, activetime, execCount, minExecTime, maxExecTime, totalExecTime);
    });
}

std::uint32_t KivOrvEmu::MultiGo() {
    return emulator("MultiGo", [&](IOrvEmu* emu) { return emu->MultiGo(); });
}

std::uint32_t KivOrvEmu::MultiBreakSet(std::uint16_t index, std::uint8_t flag) {
    return emulator("MultiBreakSet", [&](IOrvEmu* emu) { return emu->MultiBreakSet(index, flag); });
}

// No capacity is passed for results, so the caller has to provide room for whatever the command
// writes.
std::uint32_t KivOrvEmu::ExecuteCmd(const char* name, const char* param, char* results,
                                    std::uint16_t extraCount, const std::uint8_t* extraParam) {
    return emulator("ExecuteCmd", [&](IOrvEmu* emu) {
        return emu->ExecuteCmd(name, param, results, extraCount, extraParam);
    });
}

// Takes a name and a buffer as ParamGetValue does, but a missing emulator shows as ERR_FAILURE
// here and not as 0.
std::uint32_t KivOrvEmu::GetVar(const char* name, char* value) {
    return emulator("GetVar", [&](IOrvEmu* emu) { return emu->GetVar(name, value); });
}

// count is 32 bits wide, unlike the 8-bit counts of the register lists, and is passed on without a
// limit.
std::uint32_t KivOrvEmu::CpuExtStatus(std::uint32_t count, std::uint32_t* statusBuf) {
    return emulator("CpuExtStatus", [&](IOrvEmu* emu) { return emu->CpuExtStatus(count, statusBuf); });
}
