/*
 * Stands between a caller and an emulator module: OrvEmuLog offers the module's interface, records
 * calls through line_ and forwards them to target_. The emulator operations differ in the steps
 * they hand to logged(): what to write before the call, the call itself, and what to write after
 * ORV_EMU_OK. Status queries go through quietly() instead while quiet_ is set. When the
 * data-exchange interface is acquired, the caller gets an OrvEmuDxLog in its place, which shares
 * the owner's line and mutex and forwards to realDx_.
 */
#include "orvemu/OrvEmuLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "interfaces/IOrvProtocol.h"

namespace {

constexpr auto nothing = [] {};

// A value text: decimal, or hexadecimal after "0x"; -1 when it is neither.
int optionValue(const char* text) {
    int value = 0;
    unsigned hex = 0;
    // The prefix is needed for hexadecimal: "0x1F" gives 31, while a plain "1F" is read as the
    // decimal 1.
    if ((text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) && std::sscanf(text + 2, "%x", &hex) == 1)
        return static_cast<int>(hex);
    if (std::sscanf(text, "%d", &value) == 1)
        return value;
    return -1;
}

// a may be null and then matches nothing; b has to be a string. Callers therefore put the name
// that is in doubt first.
bool sameName(const char* a, const char* b) {
    return a != nullptr && ::strcasecmp(a, b) == 0;
}

std::uintptr_t address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

} // namespace

// The same settings that the "Log" value 0x38 selects in setOption(): timer mode 2 and limit index
// 3, which is -1.
OrvEmuLog::OrvEmuLog() {
    line_.setTimerMode(2);
    line_.setArrayLimit(-1);
}

// A caller that still holds the data-exchange proxy must not use it after this point.
OrvEmuLog::~OrvEmuLog() {
    delete dx_;
}

// Returns 1 for a known option, its name compared without regard to letter case, and 0 for an
// unknown one or a null argument. "Log" sets with one number what the other options set singly,
// and logFlags_ besides.
int OrvEmuLog::setOption(const char* name, const char* value) {
    if (name == nullptr || value == nullptr)
        return 0;
    const int n = optionValue(value);
    if (sameName(name, "Status")) {
        quiet_ = n == 0;
    } else if (sameName(name, "TimerMode")) {
        line_.setTimerMode(n);
    } else if (sameName(name, "ArrayLimit")) {
        line_.setArrayLimit(n);
    } else if (sameName(name, "Log")) {
        // The number is split into bits: bit 0 logs the status queries, bits 2 and 3 are the timer
        // mode, bits 4 and 5 pick the array limit from this table, and bits 8 to 11 are kept in
        // logFlags_. So 0x135 gives logged status queries, timer mode 1, limit index 3 (-1) and
        // flags 0x100.
        constexpr int limits[4] = {0, 4, 16, -1};
        quiet_ = (n & 1) == 0;
        line_.setTimerMode((n >> 2) & 3);
        line_.setArrayLimit(limits[(n >> 4) & 3]);
        logFlags_ = static_cast<std::uint32_t>(n) & 0xF00;
    } else {
        return 0;
    }
    return 1;
}

// Records one emulator call around its execution. in() writes the arguments before the module can
// change them, since some serve as input and output. The result is written whatever it is, the
// outputs only with ORV_EMU_OK, because a failed call need not have filled them. Without a target
// nothing is logged and the caller gets ORV_EMU_REFUSED.
template <class In, class Call, class Out>
std::uint32_t OrvEmuLog::logged(const char* name, In&& in, Call&& call, Out&& out) {
    if (target_ == nullptr)
        return ORV_EMU_REFUSED;
    // Held until the entry is complete, the module's work included, so that another thread's
    // logged call cannot put its text between the lines of this one.
    std::lock_guard lock(mutex_);
    line_.beginCall(name);
    in();
    // Flushes the arguments before the module runs, so they have been passed on even for a call
    // that does not return.
    line_.flushLine("");
    const std::uint32_t result = call(*target_);
    line_.logErrorCode(result);
    if (result == ORV_EMU_OK)
        out();
    line_.flushLine("");
    line_.endCall();
    return result;
}

// For functions with no arguments or outputs to record: the entry consists of the name and the
// result.
template <class Call> std::uint32_t OrvEmuLog::logged(const char* name, Call&& call) {
    return logged(name, nothing, call, nothing);
}

// Forwards a call without an entry in this log. The link's "_log" parameter is set to "0"
// meanwhile and put back afterwards: with "1" the order is ParamSet "0", the call, ParamSet "1".
template <class Call> std::uint32_t OrvEmuLog::quietly(Call&& call) {
    if (target_ == nullptr)
        return ORV_EMU_REFUSED;
    char value[ORV_TEXT_BUFFER_SIZE] = {};
    bool muted = false;
    // If the link does not answer for this parameter, or has it at "0" already, it is left alone
    // and nothing is written back.
    if (mute_ != nullptr && mute_->ParamGetValue("_log", value) != 0 && value[0] != '0') {
        mute_->ParamSet("_log", "0");
        muted = true;
    }
    const std::uint32_t result = call(*target_);
    if (muted)
        mute_->ParamSet("_log", value);
    return result;
}

// Remembers the link that quietly() mutes. The pointer arrives as void*, so it must have been made
// from an IOrvInterface*; the interface name then decides the further cast. Null or another kind
// of object leaves the earlier link in place.
void OrvEmuLog::takeMutingLink(void* comLink) {
    auto* object = static_cast<IOrvInterface*>(comLink);
    if (object == nullptr)
        return;
    // The link comes either directly or behind a protocol, which is asked for it. quietly() tests
    // mute_ for null, so a protocol that gives none just means no muting.
    if (sameName(object->InterfaceName(), "IOrvCom"))
        mute_ = static_cast<IOrvCom*>(object);
    else if (sameName(object->InterfaceName(), "IOrvProtocol"))
        mute_ = static_cast<IOrvProtocol*>(object)->GetCom();
}

// --- Common module operations ---------------------------------------------------------------------------

const char* OrvEmuLog::InterfaceName() {
    // Plain queries like this one pass through without a log entry. Without a target they give
    // fixed answers: an empty string here, null from Name(), 100 from Version().
    return target_ != nullptr ? target_->InterfaceName() : "";
}

int OrvEmuLog::InterfaceVersion() {
    return target_ != nullptr ? target_->InterfaceVersion() : 0;
}

const char* OrvEmuLog::Name() {
    return target_ != nullptr ? target_->Name() : nullptr;
}

int OrvEmuLog::Version() {
    return target_ != nullptr ? target_->Version() : 100;
}

// Logs the pointer the module returned. The data-exchange interface is then swapped for the proxy,
// so that its transfers are logged too; other interfaces, and a null result, go to the caller
// unchanged. One proxy serves repeated requests, with realDx_ set to the pointer returned last.
IOrvInterface* OrvEmuLog::AcquireInterface(const char* iName) {
    if (target_ == nullptr)
        return nullptr;
    line_.beginCall("AcquireInterface");
    line_.logText("iName", iName);
    line_.flushLine("");
    IOrvInterface* result = target_->AcquireInterface(iName);
    line_.logPointerResult(address(result));
    line_.flushLine("");
    line_.endCall();
    if (result != nullptr && sameName(iName, IORV_EMU_DX_NAME)) {
        if (dx_ == nullptr)
            dx_ = new OrvEmuDxLog;
        realDx_ = static_cast<IOrvEmuDx*>(result);
        dx_->setOwner(this);
        return dx_;
    }
    return result;
}

// The caller hands back what it was given, which for data exchange is the proxy. The log shows
// that address and not the module's own.
void OrvEmuLog::ReleaseInterface(IOrvInterface* iPtr) {
    if (target_ == nullptr)
        return;
    line_.beginCall("ReleaseInterface");
    line_.logPointer("iPtr", address(iPtr));
    line_.flushLine("");
    line_.endCall();
    // The module does not know the proxy, so its own pointer is put in before the release. The
    // proxy is deleted with the first release, and a later AcquireInterface() creates a new one.
    if (dx_ != nullptr && iPtr == dx_) {
        iPtr = realDx_;
        delete dx_;
        dx_ = nullptr;
        realDx_ = nullptr;
    }
    target_->ReleaseInterface(iPtr);
}

int OrvEmuLog::ParamCount() {
    return target_ != nullptr ? target_->ParamCount() : 0;
}

int OrvEmuLog::ParamGetName(int index, char* buffer) {
    return target_ != nullptr ? target_->ParamGetName(index, buffer) : 0;
}

int OrvEmuLog::ParamGetValue(const char* name, char* buffer) {
    return target_ != nullptr ? target_->ParamGetValue(name, buffer) : 0;
}

// Written out step by step instead of through logged(), because the result is a plain signed
// number: logged() would treat it as an emulator error code and compare it with ORV_EMU_OK.
// LinkAttach() and LinkRelease() follow the same pattern.
int OrvEmuLog::ParamSet(const char* name, const char* value) {
    if (target_ == nullptr)
        return 0;
    line_.beginCall("ParamSet");
    line_.logText("name", name);
    line_.logText("value", value);
    line_.flushLine("");
    const int result = target_->ParamSet(name, value);
    line_.logSignedResult(result);
    line_.flushLine("");
    line_.endCall();
    return result;
}

// Without a target the answer is 1, where ParamSet() gives 0. The attached link is not inspected
// here; quietly() learns its link from KivConnect() and KivInit().
int OrvEmuLog::LinkAttach(const char* id, void* iPtr) {
    if (target_ == nullptr)
        return 1;
    line_.beginCall("LinkAttach");
    line_.logText("id", id);
    line_.logPointer("iPtr", address(iPtr));
    line_.flushLine("");
    const int result = target_->LinkAttach(id, iPtr);
    line_.logSignedResult(result);
    line_.flushLine("");
    line_.endCall();
    return result;
}

int OrvEmuLog::LinkRelease(const char* id) {
    if (target_ == nullptr)
        return 1;
    line_.beginCall("LinkRelease");
    line_.logText("id", id);
    line_.flushLine("");
    const int result = target_->LinkRelease(id);
    line_.logSignedResult(result);
    line_.flushLine("");
    line_.endCall();
    return result;
}

int OrvEmuLog::InterfaceGetCount() {
    return target_ != nullptr ? target_->InterfaceGetCount() : 0;
}

const char* OrvEmuLog::InterfaceGetName(int index) {
    return target_ != nullptr ? target_->InterfaceGetName(index) : nullptr;
}

int OrvEmuLog::LinkGetCount() {
    return target_ != nullptr ? target_->LinkGetCount() : 0;
}

int OrvEmuLog::LinkGetID(int index) {
    return target_ != nullptr ? target_->LinkGetID(index) : 0;
}

const char* OrvEmuLog::LinkGetName(int index) {
    return target_ != nullptr ? target_->LinkGetName(index) : nullptr;
}

void* OrvEmuLog::LinkGetInterface(int index) {
    return target_ != nullptr ? target_->LinkGetInterface(index) : nullptr;
}

// --- Emulator operations -----------------------------------------------------------------------------------

std::uint32_t OrvEmuLog::KivConnect(void* comLink, std::uint8_t restore, void* win, char* errStr) {
    // Taken before the call, so that quietly() knows the link even when the module reports a
    // failure.
    takeMutingLink(comLink);
    return logged(
        "KivConnect",
        [&] {
            // OrvEmuInterpreter finds arguments by their exact names, so the names written with
            // the values matter when a log is to be replayed.
            line_.logPointer("comLink", address(comLink));
            line_.logByte("restore", restore);
            line_.logPointer("win", address(win));
        },
        [&](IOrvEmu& e) { return e.KivConnect(comLink, restore, win, errStr); },
        [&] { line_.logText("errStr", errStr, ORV_EMU_ERROR_TEXT_SIZE); });
}

std::uint32_t OrvEmuLog::KivInit(void* comLink) {
    takeMutingLink(comLink);
    return logged(
        "KivInit", [&] { line_.logPointer("comLink", address(comLink)); },
        [&](IOrvEmu& e) { return e.KivInit(comLink); }, nothing);
}

std::uint32_t OrvEmuLog::KivTerm() {
    return logged("KivTerm", [](IOrvEmu& e) { return e.KivTerm(); });
}

std::uint32_t OrvEmuLog::KivIsImplemented(const char* fun, std::uint8_t* flag) {
    return logged(
        "KivIsImplemented", [&] { line_.logText("fun", fun); },
        [&](IOrvEmu& e) { return e.KivIsImplemented(fun, flag); },
        [&] { line_.logByteArray("flag", flag, 1); });
}

std::uint32_t OrvEmuLog::KivVersion(std::uint16_t* version) {
    return logged(
        "KivVersion", nothing, [&](IOrvEmu& e) { return e.KivVersion(version); },
        [&] { line_.logWordArray("version", version, 1); });
}

std::uint32_t OrvEmuLog::KivLogo(char* logo) {
    return logged(
        "KivLogo", nothing, [&](IOrvEmu& e) { return e.KivLogo(logo); },
        [&] { line_.logText("logo", logo, ORV_EMU_ERROR_TEXT_SIZE); });
}

std::uint32_t OrvEmuLog::KivInfo(std::uint8_t index, char* info) {
    return logged(
        "KivInfo", [&] { line_.logByte("index", index); }, [&](IOrvEmu& e) { return e.KivInfo(index, info); },
        [&] { line_.logText("info", info); });
}

// The call is kept in a lambda because it has two ways to go: through quietly() without an entry,
// or through logged() with the status word. The other status queries are built alike.
std::uint32_t OrvEmuLog::KivStatus(std::uint32_t* status) {
    auto call = [&](IOrvEmu& e) { return e.KivStatus(status); };
    if (quiet_)
        return quietly(call);
    return logged("KivStatus", nothing, call, [&] { line_.logDwordArray("status", status, 1); });
}

// Treated as a status query, so with quiet_ set an error text that the caller fetches does not
// appear in the log.
std::uint32_t OrvEmuLog::KivGetError(char* errStr) {
    auto call = [&](IOrvEmu& e) { return e.KivGetError(errStr); };
    if (quiet_)
        return quietly(call);
    return logged("KivGetError", nothing, call,
                  [&] { line_.logText("errStr", errStr, ORV_EMU_ERROR_TEXT_SIZE); });
}

// confLen is read before the target is looked at, so it must not be null even when no module is
// present.
std::uint32_t OrvEmuLog::KivGetConfig(std::uint32_t* optionsAllowed, std::uint16_t* confLen,
                                      std::uint8_t* confBuf) {
    // The module may overwrite *confLen, so the length passed in is kept. If 16 goes in and 64
    // comes back, 16 bytes of confBuf are logged, since the caller's buffer need not hold more.
    const std::uint16_t passed = *confLen;
    return logged(
        "KivGetConfig", [&] { line_.logWord("confLen", *confLen); },
        [&](IOrvEmu& e) { return e.KivGetConfig(optionsAllowed, confLen, confBuf); },
        [&] {
            line_.logDwordArray("optionsAllowed", optionsAllowed, 1);
            line_.logWordArray("confLen", confLen, 1);
            line_.logByteArray("confBuf", confBuf, std::min(*confLen, passed));
        });
}

std::uint32_t OrvEmuLog::KivSetConfig(std::uint8_t confIndex, std::uint32_t optionsSet,
                                      std::uint32_t serialNumber, std::uint16_t confLen,
                                      const std::uint8_t* confBuf) {
    return logged(
        "KivSetConfig",
        [&] {
            line_.logByte("confIndex", confIndex);
            line_.logDword("optionsSet", optionsSet);
            line_.logDword("serialNumber", serialNumber);
            line_.logWord("confLen", confLen);
            line_.logByteArray("confBuf", confBuf, confLen);
        },
        [&](IOrvEmu& e) { return e.KivSetConfig(confIndex, optionsSet, serialNumber, confLen, confBuf); },
        nothing);
}

std::uint32_t OrvEmuLog::KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                                   std::uint8_t* results) {
    return logged(
        "KivEscape",
        [&] {
            line_.logWord("inSize", inSize);
            line_.logByteArray("cmd", cmd, inSize);
            line_.logWord("outSize", *outSize);
        },
        [&](IOrvEmu& e) { return e.KivEscape(inSize, cmd, outSize, results); },
        [&] {
            // outSize appears twice in the entry, before the call as the caller set it and here as
            // the module left it. The second value is also the number of bytes of results given to
            // the log.
            line_.logWordArray("outSize", outSize, 1);
            line_.logByteArray("results", results, *outSize);
        });
}

// The interface is logged as an address and passed on unwrapped, so calls the module makes through
// it do not appear in this log.
std::uint32_t OrvEmuLog::KivSetCallback(std::uint32_t callback, void* pInterface) {
    return logged(
        "KivSetCallback",
        [&] {
            line_.logDword("callback", callback);
            line_.logPointer("pInterface", address(pInterface));
        },
        [&](IOrvEmu& e) { return e.KivSetCallback(callback, pInterface); }, nothing);
}

std::uint32_t OrvEmuLog::CpuStatus(std::uint8_t* status) {
    auto call = [&](IOrvEmu& e) { return e.CpuStatus(status); };
    if (quiet_)
        return quietly(call);
    return logged("CpuStatus", nothing, call, [&] { line_.logByteArray("status", status, 1); });
}

std::uint32_t OrvEmuLog::CpuReset() {
    return logged("CpuReset", [](IOrvEmu& e) { return e.CpuReset(); });
}

std::uint32_t OrvEmuLog::CpuGo() {
    return logged("CpuGo", [](IOrvEmu& e) { return e.CpuGo(); });
}

std::uint32_t OrvEmuLog::CpuStop() {
    return logged("CpuStop", [](IOrvEmu& e) { return e.CpuStop(); });
}

std::uint32_t OrvEmuLog::CpuStep() {
    return logged("CpuStep", [](IOrvEmu& e) { return e.CpuStep(); });
}

std::uint32_t OrvEmuLog::CpuRegListGet(std::uint8_t count, const std::uint32_t* indexlist,
                                       std::uint32_t* buf) {
    return logged(
        "CpuRegListGet",
        [&] {
            line_.logByte("count", count);
            line_.logDwordArray("indexlist", indexlist, count);
        },
        [&](IOrvEmu& e) { return e.CpuRegListGet(count, indexlist, buf); },
        [&] { line_.logDwordArray("buf", buf, count); });
}

// Indexes and values are both inputs and are logged before the call, whereas CpuRegListGet() logs
// buf after it. With count in a byte, one call covers at most 255 registers.
std::uint32_t OrvEmuLog::CpuRegListSet(std::uint8_t count, const std::uint32_t* indexlist,
                                       const std::uint32_t* buf) {
    return logged(
        "CpuRegListSet",
        [&] {
            line_.logByte("count", count);
            line_.logDwordArray("indexlist", indexlist, count);
            line_.logDwordArray("buf", buf, count);
        },
        [&](IOrvEmu& e) { return e.CpuRegListSet(count, indexlist, buf); }, nothing);
}

std::uint32_t OrvEmuLog::CpuGoTill(std::uint8_t count, const std::uint32_t* addrbuf) {
    return logged(
        "CpuGoTill",
        [&] {
            line_.logByte("count", count);
            line_.logDwordArray("addrbuf", addrbuf, count);
        },
        [&](IOrvEmu& e) { return e.CpuGoTill(count, addrbuf); }, nothing);
}

std::uint32_t OrvEmuLog::CpuPowerGet(std::uint8_t* source) {
    return logged(
        "CpuPowerGet", nothing, [&](IOrvEmu& e) { return e.CpuPowerGet(source); },
        [&] { line_.logByteArray("source", source, 1); });
}

std::uint32_t OrvEmuLog::CpuPowerSet(std::uint8_t source) {
    return logged(
        "CpuPowerSet", [&] { line_.logByte("source", source); },
        [&](IOrvEmu& e) { return e.CpuPowerSet(source); }, nothing);
}

std::uint32_t OrvEmuLog::CpuClockGet(std::uint8_t* source) {
    return logged(
        "CpuClockGet", nothing, [&](IOrvEmu& e) { return e.CpuClockGet(source); },
        [&] { line_.logByteArray("source", source, 1); });
}

std::uint32_t OrvEmuLog::CpuClockSet(std::uint8_t source) {
    return logged(
        "CpuClockSet", [&] { line_.logByte("source", source); },
        [&](IOrvEmu& e) { return e.CpuClockSet(source); }, nothing);
}

// bufsize goes in and *count comes back, and the log follows the second: with bufsize 16 and a
// returned count of 3, three values are written.
std::uint32_t OrvEmuLog::CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) {
    return logged(
        "CpuPCTraceGet", [&] { line_.logByte("bufsize", bufsize); },
        [&](IOrvEmu& e) { return e.CpuPCTraceGet(bufsize, count, values); },
        [&] {
            line_.logByteArray("count", count, 1);
            line_.logDwordArray("values", values, *count);
        });
}

// len is given to the log as a number of bytes whatever accessSize says: len 8 asks for 8 bytes
// also with accessSize 4. buf is logged after the call, once the module has filled it, and not at
// all after an error.
std::uint32_t OrvEmuLog::MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                 std::uint32_t len, std::uint8_t* buf) {
    return logged(
        "MemRead",
        [&] {
            line_.logWord("space", space);
            line_.logByte("accessSize", accessSize);
            line_.logDword("addr", addr);
            line_.logDword("len", len);
        },
        [&](IOrvEmu& e) { return e.MemRead(space, accessSize, addr, len, buf); },
        [&] { line_.logByteArray("buf", buf, len); });
}

// The data is logged ahead of the call, so the entry shows what was to be written even when the
// module returns an error.
std::uint32_t OrvEmuLog::MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                  std::uint32_t len, const std::uint8_t* buf) {
    return logged(
        "MemWrite",
        [&] {
            line_.logWord("space", space);
            line_.logByte("accessSize", accessSize);
            line_.logDword("addr", addr);
            line_.logDword("len", len);
            line_.logByteArray("buf", buf, len);
        },
        [&](IOrvEmu& e) { return e.MemWrite(space, accessSize, addr, len, buf); }, nothing);
}

// The log is given bufLen bytes of buf and not len: a call with len 4096 and bufLen 2 logs two
// bytes.
std::uint32_t OrvEmuLog::MemFill(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                                 std::uint32_t len, std::uint16_t bufLen, const std::uint8_t* buf) {
    return logged(
        "MemFill",
        [&] {
            line_.logWord("space", space);
            line_.logByte("accessSize", accessSize);
            line_.logDword("addr", addr);
            line_.logDword("len", len);
            line_.logWord("bufLen", bufLen);
            line_.logByteArray("buf", buf, bufLen);
        },
        [&](IOrvEmu& e) { return e.MemFill(space, accessSize, addr, len, bufLen, buf); }, nothing);
}

std::uint32_t OrvEmuLog::BreakSet(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) {
    return logged(
        "BreakSet",
        [&] {
            line_.logByte("brkbank", brkbank);
            line_.logWord("count", count);
            line_.logDwordArray("addr", addr, count);
        },
        [&](IOrvEmu& e) { return e.BreakSet(brkbank, count, addr); }, nothing);
}

// addr and attr are parallel and are both logged with count entries, so attr needs one element for
// each address.
std::uint32_t OrvEmuLog::BreakSetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                      const std::uint32_t* attr) {
    return logged(
        "BreakSetAttr",
        [&] {
            line_.logByte("brkbank", brkbank);
            line_.logWord("count", count);
            line_.logDwordArray("addr", addr, count);
            line_.logDwordArray("attr", attr, count);
        },
        [&](IOrvEmu& e) { return e.BreakSetAttr(brkbank, count, addr, attr); }, nothing);
}

std::uint32_t OrvEmuLog::BreakClr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) {
    return logged(
        "BreakClr",
        [&] {
            line_.logByte("brkbank", brkbank);
            line_.logWord("count", count);
            line_.logDwordArray("addr", addr, count);
        },
        [&](IOrvEmu& e) { return e.BreakClr(brkbank, count, addr); }, nothing);
}

// addr is input and attr output of the same length. After a failed call the entry therefore still
// has the addresses but no attributes.
std::uint32_t OrvEmuLog::BreakGetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                                      std::uint32_t* attr) {
    return logged(
        "BreakGetAttr",
        [&] {
            line_.logByte("brkbank", brkbank);
            line_.logWord("count", count);
            line_.logDwordArray("addr", addr, count);
        },
        [&](IOrvEmu& e) { return e.BreakGetAttr(brkbank, count, addr, attr); },
        [&] { line_.logDwordArray("attr", attr, count); });
}

// The entry names just the bank, whereas the one of BreakClr() lists the addresses as well.
std::uint32_t OrvEmuLog::BreakClear(std::uint8_t brkbank) {
    return logged(
        "BreakClear", [&] { line_.logByte("brkbank", brkbank); },
        [&](IOrvEmu& e) { return e.BreakClear(brkbank); }, nothing);
}

// count is the length of both arrays. size and method do not change the entry's layout: each value
// is written as a double word even when size is smaller. RegListGet() does the same with its
// output.
std::uint32_t OrvEmuLog::RegListSet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                    const std::uint32_t* addr, const std::uint32_t* value) {
    return logged(
        "RegListSet",
        [&] {
            line_.logByte("count", count);
            line_.logByte("method", method);
            line_.logByte("size", size);
            line_.logDwordArray("addr", addr, count);
            line_.logDwordArray("value", value, count);
        },
        [&](IOrvEmu& e) { return e.RegListSet(count, method, size, addr, value); }, nothing);
}

std::uint32_t OrvEmuLog::RegListGet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                                    const std::uint32_t* addr, std::uint32_t* value) {
    return logged(
        "RegListGet",
        [&] {
            line_.logByte("count", count);
            line_.logByte("method", method);
            line_.logByte("size", size);
            line_.logDwordArray("addr", addr, count);
        },
        [&](IOrvEmu& e) { return e.RegListGet(count, method, size, addr, value); },
        [&] { line_.logDwordArray("value", value, count); });
}

std::uint32_t OrvEmuLog::TraceInit() {
    return logged("TraceInit", [](IOrvEmu& e) { return e.TraceInit(); });
}

std::uint32_t OrvEmuLog::TraceSetFormat(std::uint16_t format) {
    return logged(
        "TraceSetFormat", [&] { line_.logWord("format", format); },
        [&](IOrvEmu& e) { return e.TraceSetFormat(format); }, nothing);
}

std::uint32_t OrvEmuLog::TraceGetFormat(std::uint16_t* format) {
    return logged(
        "TraceGetFormat", nothing, [&](IOrvEmu& e) { return e.TraceGetFormat(format); },
        [&] { line_.logWordArray("format", format, 1); });
}

std::uint32_t OrvEmuLog::TraceMaxCount(std::uint32_t* count) {
    return logged(
        "TraceMaxCount", nothing, [&](IOrvEmu& e) { return e.TraceMaxCount(count); },
        [&] { line_.logDwordArray("count", count, 1); });
}

// Also keeps the sample size from which TraceGetSamples() works out how many bytes to log. It has
// to succeed before samples are fetched, and has to be called again whenever the size may have
// changed.
std::uint32_t OrvEmuLog::TraceSize(std::uint16_t* size) {
    return logged(
        "TraceSize", nothing, [&](IOrvEmu& e) { return e.TraceSize(size); },
        [&] {
            sampleSize_ = *size;
            line_.logWordArray("size", size, 1);
        });
}

// The condition is not interpreted here; it is logged as len raw bytes. The same goes for
// TraceStopDefine().
std::uint32_t OrvEmuLog::TraceStartDefine(std::uint16_t len, const std::uint8_t* cond) {
    return logged(
        "TraceStartDefine",
        [&] {
            line_.logWord("len", len);
            line_.logByteArray("cond", cond, len);
        },
        [&](IOrvEmu& e) { return e.TraceStartDefine(len, cond); }, nothing);
}

std::uint32_t OrvEmuLog::TraceStopDefine(std::uint16_t len, const std::uint8_t* cond) {
    return logged(
        "TraceStopDefine",
        [&] {
            line_.logWord("len", len);
            line_.logByteArray("cond", cond, len);
        },
        [&](IOrvEmu& e) { return e.TraceStopDefine(len, cond); }, nothing);
}

std::uint32_t OrvEmuLog::TraceStart() {
    return logged("TraceStart", [](IOrvEmu& e) { return e.TraceStart(); });
}

std::uint32_t OrvEmuLog::TraceStop() {
    return logged("TraceStop", [](IOrvEmu& e) { return e.TraceStop(); });
}

std::uint32_t OrvEmuLog::TraceStatus(std::uint32_t* status, std::uint32_t* size) {
    auto call = [&](IOrvEmu& e) { return e.TraceStatus(status, size); };
    if (quiet_)
        return quietly(call);
    return logged("TraceStatus", nothing, call, [&] {
        line_.logDwordArray("status", status, 1);
        line_.logDwordArray("size", size, 1);
    });
}

std::uint32_t OrvEmuLog::TraceGetSamples(std::uint32_t index, std::uint16_t* count, std::uint8_t* samples) {
    return logged(
        "TraceGetSamples",
        [&] {
            line_.logDword("index", index);
            line_.logWord("count", *count);
        },
        [&](IOrvEmu& e) { return e.TraceGetSamples(index, count, samples); },
        [&] {
            line_.logWordArray("count", count, 1);
            // The length is the sample size times the count the module left: 32 times 10 gives 320
            // bytes. The cast makes this an unsigned 32-bit product; two 16-bit values would
            // otherwise be multiplied as int, which 65535 times 65535 overflows.
            line_.logByteArray("samples", samples, std::uint32_t(sampleSize_) * *count);
        });
}

std::uint32_t OrvEmuLog::TraceSetQuery(std::uint16_t len, const std::uint8_t* query,
                                       std::uint8_t* queryType) {
    return logged(
        "TraceSetQuery",
        [&] {
            line_.logWord("len", len);
            line_.logByteArray("query", query, len);
        },
        [&](IOrvEmu& e) { return e.TraceSetQuery(len, query, queryType); },
        [&] { line_.logByteArray("queryType", queryType, 1); });
}

std::uint32_t OrvEmuLog::TraceFind(std::uint32_t start, std::uint16_t count, std::uint8_t direction,
                                   std::uint32_t* index) {
    return logged(
        "TraceFind",
        [&] {
            line_.logDword("start", start);
            line_.logWord("count", count);
            line_.logByte("direction", direction);
        },
        [&](IOrvEmu& e) { return e.TraceFind(start, count, direction, index); },
        [&] { line_.logDwordArray("index", index, 1); });
}

std::uint32_t OrvEmuLog::EventsClear() {
    return logged("EventsClear", [](IOrvEmu& e) { return e.EventsClear(); });
}

std::uint32_t OrvEmuLog::EventsEnable() {
    return logged("EventsEnable", [](IOrvEmu& e) { return e.EventsEnable(); });
}

std::uint32_t OrvEmuLog::EventsDisable() {
    return logged("EventsDisable", [](IOrvEmu& e) { return e.EventsDisable(); });
}

std::uint32_t OrvEmuLog::EventsMatchSet(std::uint16_t match, std::uint16_t operation, std::uint16_t count,
                                        const std::uint32_t* addr) {
    return logged(
        "EventsMatchSet",
        [&] {
            line_.logWord("match", match);
            line_.logWord("operation", operation);
            line_.logWord("count", count);
            line_.logDwordArray("addr", addr, count);
        },
        [&](IOrvEmu& e) { return e.EventsMatchSet(match, operation, count, addr); }, nothing);
}

// One address and a map take the place of the address list of EventsMatchSet(). For the log maplen
// counts bytes, not bits.
std::uint32_t OrvEmuLog::EventsMatchBitsSet(std::uint16_t match, std::uint32_t addr, std::uint16_t maplen,
                                            const std::uint8_t* map) {
    return logged(
        "EventsMatchBitsSet",
        [&] {
            line_.logWord("match", match);
            line_.logDword("addr", addr);
            line_.logWord("maplen", maplen);
            line_.logByteArray("map", map, maplen);
        },
        [&](IOrvEmu& e) { return e.EventsMatchBitsSet(match, addr, maplen, map); }, nothing);
}

std::uint32_t OrvEmuLog::EventsMatchClear(std::uint16_t match) {
    return logged(
        "EventsMatchClear", [&] { line_.logWord("match", match); },
        [&](IOrvEmu& e) { return e.EventsMatchClear(match); }, nothing);
}

std::uint32_t OrvEmuLog::EventsConnect(std::uint16_t from, std::uint16_t to) {
    return logged(
        "EventsConnect",
        [&] {
            line_.logWord("from", from);
            line_.logWord("to", to);
        },
        [&](IOrvEmu& e) { return e.EventsConnect(from, to); }, nothing);
}

std::uint32_t OrvEmuLog::EventsSetValue(std::uint16_t what, std::uint32_t value) {
    return logged(
        "EventsSetValue",
        [&] {
            line_.logWord("what", what);
            line_.logDword("value", value);
        },
        [&](IOrvEmu& e) { return e.EventsSetValue(what, value); }, nothing);
}

std::uint32_t OrvEmuLog::EventsDisconnect(std::uint16_t from, std::uint16_t to) {
    return logged(
        "EventsDisconnect",
        [&] {
            line_.logWord("from", from);
            line_.logWord("to", to);
        },
        [&](IOrvEmu& e) { return e.EventsDisconnect(from, to); }, nothing);
}

std::uint32_t OrvEmuLog::MapperCount(std::uint16_t space, std::uint16_t* count) {
    return logged(
        "MapperCount", [&] { line_.logWord("space", space); },
        [&](IOrvEmu& e) { return e.MapperCount(space, count); },
        [&] { line_.logWordArray("count", count, 1); });
}

// Three parallel arrays, so addr, len and attr each need count entries. The elements of attr have
// 16 bits and therefore go through the word routine.
std::uint32_t OrvEmuLog::MapperSet(std::uint16_t space, std::uint16_t count, const std::uint32_t* addr,
                                   const std::uint32_t* len, const std::uint16_t* attr) {
    return logged(
        "MapperSet",
        [&] {
            line_.logWord("space", space);
            line_.logWord("count", count);
            line_.logDwordArray("addr", addr, count);
            line_.logDwordArray("len", len, count);
            line_.logWordArray("attr", attr, count);
        },
        [&](IOrvEmu& e) { return e.MapperSet(space, count, addr, len, attr); }, nothing);
}

// count is passed by value, so the module cannot report a smaller number through it. The arrays
// are logged with the count asked for, and each must hold that many entries.
std::uint32_t OrvEmuLog::MapperGet(std::uint16_t space, std::uint16_t index, std::uint16_t count,
                                   std::uint32_t* addr, std::uint32_t* len, std::uint16_t* attr) {
    return logged(
        "MapperGet",
        [&] {
            line_.logWord("space", space);
            line_.logWord("index", index);
            line_.logWord("count", count);
        },
        [&](IOrvEmu& e) { return e.MapperGet(space, index, count, addr, len, attr); },
        [&] {
            line_.logDwordArray("addr", addr, count);
            line_.logDwordArray("len", len, count);
            line_.logWordArray("attr", attr, count);
        });
}

std::uint32_t OrvEmuLog::PerfEnable() {
    return logged("PerfEnable", [](IOrvEmu& e) { return e.PerfEnable(); });
}

std::uint32_t OrvEmuLog::PerfDisable() {
    return logged("PerfDisable", [](IOrvEmu& e) { return e.PerfDisable(); });
}

// entry and exit are parallel, with one element of each per range. count has 32 bits here, unlike
// the counts of the breakpoint and register lists.
std::uint32_t OrvEmuLog::PerfSetRanges(std::uint32_t count, const std::uint32_t* entry,
                                       const std::uint32_t* exit) {
    return logged(
        "PerfSetRanges",
        [&] {
            line_.logDword("count", count);
            line_.logDwordArray("entry", entry, count);
            line_.logDwordArray("exit", exit, count);
        },
        [&](IOrvEmu& e) { return e.PerfSetRanges(count, entry, exit); }, nothing);
}

// There are no inputs, so nothing but the name is written before the call. After ORV_EMU_OK each
// of the six outputs is logged as a single double word.
std::uint32_t OrvEmuLog::PerfGetResults(std::uint32_t* totaltime, std::uint32_t* activetime,
                                        std::uint32_t* execCount, std::uint32_t* minExecTime,
                                        std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) {
    return logged(
        "PerfGetResults", nothing,
        [&](IOrvEmu& e) {
            return e.PerfGetResults(totaltime, activetime, execCount, minExecTime, maxExecTime,
                                    totalExecTime);
        },
        [&] {
            line_.logDwordArray("totaltime", totaltime, 1);
            line_.logDwordArray("activetime", activetime, 1);
            line_.logDwordArray("execCount", execCount, 1);
            line_.logDwordArray("minExecTime", minExecTime, 1);
            line_.logDwordArray("maxExecTime", maxExecTime, 1);
            line_.logDwordArray("totalExecTime", totalExecTime, 1);
        });
}

std::uint32_t OrvEmuLog::MultiGo() {
    return logged("MultiGo", [](IOrvEmu& e) { return e.MultiGo(); });
}

std::uint32_t OrvEmuLog::MultiBreakSet(std::uint16_t index, std::uint8_t flag) {
    return logged(
        "MultiBreakSet",
        [&] {
            line_.logWord("index", index);
            line_.logByte("flag", flag);
        },
        [&](IOrvEmu& e) { return e.MultiBreakSet(index, flag); }, nothing);
}

// results stands among the inputs in the parameter list but is an output, so it is logged after
// the call. extraParam is raw data with its own length and is logged as bytes beside the two
// texts.
std::uint32_t OrvEmuLog::ExecuteCmd(const char* name, const char* param, char* results,
                                    std::uint16_t extraCount, const std::uint8_t* extraParam) {
    return logged(
        "ExecuteCmd",
        [&] {
            line_.logText("name", name);
            line_.logText("param", param);
            line_.logWord("extraCount", extraCount);
            line_.logByteArray("extraParam", extraParam, extraCount);
        },
        [&](IOrvEmu& e) { return e.ExecuteCmd(name, param, results, extraCount, extraParam); },
        [&] { line_.logText("results", results); });
}

std::uint32_t OrvEmuLog::GetVar(const char* name, char* value) {
    return logged(
        "GetVar", [&] { line_.logText("name", name); }, [&](IOrvEmu& e) { return e.GetVar(name, value); },
        [&] { line_.logText("value", value); });
}

// Unlike the other status queries this one has an input to log. count is also the length of the
// output, so statusBuf must hold that many double words.
std::uint32_t OrvEmuLog::CpuExtStatus(std::uint32_t count, std::uint32_t* statusBuf) {
    auto call = [&](IOrvEmu& e) { return e.CpuExtStatus(count, statusBuf); };
    if (quiet_)
        return quietly(call);
    return logged(
        "CpuExtStatus", [&] { line_.logDword("count", count); }, call,
        [&] { line_.logDwordArray("statusBuf", statusBuf, count); });
}

// --- Data-exchange proxy ---------------------------------------------------------------------------------

template <class Call> void OrvEmuDxLog::reset(const char* name, Call&& call) {
    // Without an owner or a real interface the reset is dropped and not logged. AcquireInterface()
    // sets both before the caller gets the proxy.
    if (owner_ == nullptr || owner_->realDx_ == nullptr)
        return;
    // These entries use the owner's line object, so they need the owner's mutex to stay apart from
    // the emulator calls.
    std::lock_guard lock(owner_->mutex_);
    owner_->line_.beginCall(name);
    owner_->line_.flushLine("");
    call(*owner_->realDx_);
    owner_->line_.endCall();
}

// Logs the requested size before the call and the result after it, followed by the bytes that were
// transferred: with nbytes 64 and a result of 10, ten bytes of buf are given to the log, and none
// for a zero or negative result. Without an owner the answer is -1, without a real interface 0,
// and neither case is logged.
template <class Call>
int OrvEmuDxLog::transfer(const char* name, const std::uint8_t* buf, std::uint32_t nbytes, Call&& call) {
    if (owner_ == nullptr)
        return -1;
    if (owner_->realDx_ == nullptr)
        return 0;
    std::lock_guard lock(owner_->mutex_);
    OrvEmuLogLine& line = owner_->line_;
    line.beginCall(name);
    line.logDword("nbytes", nbytes);
    line.flushLine("");
    const int result = call(*owner_->realDx_);
    line.logSignedResult(result);
    if (result > 0)
        line.logByteArray("buf", buf, static_cast<std::uint32_t>(result));
    line.flushLine("");
    line.endCall();
    return result;
}

void OrvEmuDxLog::DxResetRead() {
    reset("DxResetRead", [](IOrvEmuDx& dx) { dx.DxResetRead(); });
}

void OrvEmuDxLog::DxResetWrite() {
    reset("DxResetWrite", [](IOrvEmuDx& dx) { dx.DxResetWrite(); });
}

int OrvEmuDxLog::DxRead(std::uint8_t* buf, std::uint32_t nbytes) {
    return transfer("DxRead", buf, nbytes, [&](IOrvEmuDx& dx) { return dx.DxRead(buf, nbytes); });
}

// The data is logged after the call here too, so the entry shows the bytes the module reported as
// taken and not the whole request.
int OrvEmuDxLog::DxWrite(const std::uint8_t* buf, std::uint32_t nbytes) {
    return transfer("DxWrite", buf, nbytes, [&](IOrvEmuDx& dx) { return dx.DxWrite(buf, nbytes); });
}
