// A scriptable emulator for the virtual-I/O plug-in's tests: registers, sparse memory, parameters and
// the DCC channel are set up by the test, and the calls that matter are recorded. Its performance
// analysis hardware measures a trace the test recorded.

#include "VioEmuScript.h"

#include "PerfTraceResults.h"

#include "interfaces/IOrvEmuDx.h"
#include "interfaces/IOrvEmuEvt.h"
#include "interfaces/IOrvJtagAcc.h"
#include "interfaces/OrvVioCallback.h"
#include "modules/frame/OrvAPIBase.h"
#include "modules/frame/OrvEmuBase.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Declared ahead because the two adapters below hold a reference to it; their forwarding methods
// follow the class, where its members are known.
class VioEmu;

// The DCC channel as an interface of its own. It keeps no state: transfers and resets go to the
// emulator that holds it as a member, and the locking happens there.
class VioEmuDx final : public IOrvEmuDx {
public:
    explicit VioEmuDx(VioEmu& emu) : emu_(emu) {}
    const char* InterfaceName() override { return "IOrvEmuDx"; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "VioEmuDx"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    void DxResetRead() override;
    void DxResetWrite() override;
    int DxRead(std::uint8_t* buf, std::uint32_t nbytes) override;
    int DxWrite(const std::uint8_t* buf, std::uint32_t nbytes) override;

private:
    VioEmu& emu_;
};

// The emulator's own events interface, for emulators that offer one.
class VioEmuEvt final : public IOrvEmuEvt {
public:
    explicit VioEmuEvt(VioEmu& emu) : emu_(emu) {}
    const char* InterfaceName() override { return IORV_EMU_EVT_NAME; }
    int InterfaceVersion() override { return IORV_EMU_EVT_VERSION; }
    const char* Name() override { return "VioEmuEvt"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    // The same text whatever FailEventsCall set; that one is left in the emulator's error_ and
    // comes out of KivGetError.
    const char* GetError() override { return "own error"; }
    int EventsClear() override;
    int EventsEnable() override;
    int EventsDisable() override;
    int EventsSetValue(std::uint32_t id, std::uint32_t value) override;
    int EventsConnect(std::uint32_t from, std::uint32_t to) override;
    int EventsDisconnect(std::uint32_t from, std::uint32_t to) override;
    int EventsMatchClear(std::uint32_t id) override;
    int EventsMatchSet(std::uint32_t id, std::uint32_t kind, std::uint32_t count,
                       const std::uint32_t* parameters) override;
    const char* EventsGetText(std::uint32_t) override { return ""; }
    int EventsIsSupported(std::uint32_t) override { return 1; }
    int EventsIsAvailable(std::uint32_t) override { return 1; }
    const char* EventsGetInfo(std::uint32_t) override { return ""; }

private:
    VioEmu& emu_;
};

// The probe's JTAG access as far as a clock goes: every scan fails, the clock is a whole fraction of the
// base clock, never above the fastest.
class VioEmuJtagAcc final : public IOrvJtagAcc {
public:
    // Clocks are in kHz. SetClock cuts its result to this one and answers it for -4.
    int fastest = 30000;
    int base = 60000;
    int current = 10000;
    // The request that SetClock refuses, compared before any rounding; 0 refuses none.
    int failing = 0;

    // The values -1 and -4 are queries and change nothing. Other negative values and the failing
    // clock give -1 and leave the current clock as it was; otherwise the answer is the clock
    // really set, which can be lower than the one asked for.
    int SetClock(int kHz) override {
        if (kHz == -1)
            return current;
        if (kHz == -4)
            return fastest;
        if (kHz < 0 || (failing != 0 && kHz == failing))
            return -1;
        // Zero is stored as it is and has to be caught before the division below.
        if (kHz == 0)
            return current = 0;
        // The divisor is rounded up so that the clock does not exceed the request: from a base of
        // 60000, 25000 gives divisor 3 and 20000. A request of 60000 gives divisor 1 and is then
        // cut to the fastest, 30000. The lower bound of 1 matters when the base is 0.
        const int divisor = std::max(1, (base + kHz - 1) / kHz);
        current = std::min(fastest, base / divisor);
        return current;
    }
    int Initialize() override { return -1; }
    int Flush() override { return -1; }
    int WriteIR(int, const unsigned char*) override { return -1; }
    int TransferIR(int, const unsigned char*, unsigned char*) override { return -1; }
    int ReadIR(int, unsigned char*) override { return -1; }
    int RecirculateIR(int, unsigned char*) override { return -1; }
    int WriteDR(int, const unsigned char*) override { return -1; }
    int TransferDR(int, const unsigned char*, unsigned char*) override { return -1; }
    int ReadDR(int, unsigned char*) override { return -1; }
    int RecirculateDR(int, unsigned char*) override { return -1; }
    int GetXPins() override { return -1; }
    int ChangeXPins(int) override { return -1; }
    int GetXPinsDelta() override { return -1; }
    int SetScanOptions(int) override { return -1; }
    int GetScanOptions() override { return -1; }
    int ScanCycles(int, const unsigned char*, int) override { return -1; }
    int SetParam(int, int) override { return -1; }
    int GetParam(int) override { return -1; }
    int SetEndState(int) override { return -1; }
    int GetEndState() override { return -1; }
    int GotoState(int) override { return -1; }
    int SetState(int) override { return -1; }
    int GetState() override { return -1; }
    int ClockTCK(int) override { return -1; }
    IOrvJtagLow* GetLow() override { return nullptr; }
    void Reserved26() override {}
    int CheckScanPath() override { return -1; }
    int LowCommand(int, void*) override { return -1; }
    int GetPins() override { return -1; }
    int ChangePins(int) override { return -1; }
    int GetStatus(int, unsigned char*) override { return -1; }
    const char* ErrorText(int, int) override { return "not offered by this emulator"; }
    int ShiftIR(int, int) override { return -1; }
    int ShiftDR(int, int) override { return -1; }
};

// One state reached from several sides: the program calls the emulator methods, the test the
// script methods, and dx_ and evt_ lead back here. The public methods take mutex_, which cannot be
// locked twice by one thread, so a method that holds it must not call another that locks. The
// private helpers do not lock; those that touch state expect the caller to hold it.
class VioEmu final : public OrvEmuBase, public IVioEmuScript {
public:
    // The adapters only store the reference, so they may get it before the rest of the object is
    // built.
    VioEmu() : dx_(*this), evt_(*this) {
        setName("VioEmu");
        setVersion(100);
    }

    // The pointers lead to this object or its members and nothing is counted, so ReleaseInterface
    // has nothing to undo. An interface that is switched off gives null here and is not looked up
    // in the base. The events name must match in case, the other names need not.
    IOrvInterface* AcquireInterface(const char* name) override {
        std::lock_guard guard(mutex_);
        // A configuration that gives the parameter OffersDx=0 has an emulator without the DCC channel.
        if (name != nullptr && ::strcasecmp(name, "IOrvEmuDx") == 0) {
            // Keys in params_ are lower case. The script's switch and the parameter must both
            // allow the channel; a missing parameter allows it. The value is compared as text, so
            // "00" still offers it.
            const auto dx = params_.find("offersdx");
            const bool offered = dxOffered_ && (dx == params_.end() || dx->second != "0");
            return offered ? static_cast<IOrvInterface*>(&dx_) : nullptr;
        }
        if (name != nullptr && ::strcmp(name, IORV_EMU_EVT_NAME) == 0)
            return evtOffered_ ? static_cast<IOrvInterface*>(&evt_) : nullptr;
        // The pointer goes out as the script interface's own IOrvInterface part, so the caller
        // gets the script methods by casting back to IVioEmuScript.
        if (name != nullptr && ::strcasecmp(name, VIO_EMU_SCRIPT_NAME) == 0)
            return static_cast<IVioEmuScript*>(this);
        // This cast does not adjust the address, so the caller has to turn the result back into an
        // IOrvJtagAcc pointer before using it.
        if (name != nullptr && ::strcasecmp(name, "IOrvJtagAcc") == 0)
            return reinterpret_cast<IOrvInterface*>(static_cast<IOrvJtagAcc*>(&jtagAcc_));
        return OrvEmuBase::AcquireInterface(name);
    }
    void ReleaseInterface(IOrvInterface*) override {}
    const char* InterfaceName() override { return OrvEmuBase::InterfaceName(); }
    int InterfaceVersion() override { return OrvEmuBase::InterfaceVersion(); }
    const char* Name() override { return OrvEmuBase::Name(); }
    int Version() override { return OrvEmuBase::Version(); }

    // Answers 1 for a value found and 0 for an unknown name or a null buffer, unlike the calls
    // that return a status.
    int ParamGetValue(const char* name, char* buffer) override {
        std::lock_guard guard(mutex_);
        const auto it = params_.find(key(name));
        if (it == params_.end() || buffer == nullptr)
            return 0;
        // The caller's buffer must hold 100 bytes; a longer value is cut to 99 characters.
        std::snprintf(buffer, 100, "%s", it->second.c_str());
        return 1;
    }
    // Answers 1 or 0. The call is logged first and with the value as given, so the log also shows
    // refused settings and the text before alignment. A refused setting keeps the old value and
    // leaves its error text for KivGetError.
    int ParamSet(const char* name, const char* value) override {
        std::lock_guard guard(mutex_);
        log("ParamSet " + std::string(name ? name : "") + "=" + (value ? value : ""));
        if (const auto refused = refused_.find(key(name)); refused != refused_.end()) {
            error_ = refused->second;
            return 0;
        }
        std::string stored = value ? value : "";
        // Rounds the number down to a multiple and stores it as hexadecimal text: with an
        // alignment of 0x100, "0x12345" becomes "0x12300". Text without a leading number becomes
        // "0x0".
        if (const auto aligned = aligned_.find(key(name)); aligned != aligned_.end()) {
            const unsigned long number = std::strtoul(stored.c_str(), nullptr, 0);
            char text[32];
            std::snprintf(text, sizeof text, "0x%lX", number - number % aligned->second);
            stored = text;
        }
        params_[key(name)] = stored;
        return 1;
    }
    // Enough run control for a target to connect, run and stop; a Go is logged, so that a test sees what
    // came before it.
    std::uint32_t KivConnect(void*, std::uint8_t, void*, char*) override { return ORV_EMU_OK; }
    std::uint32_t KivInit(void*) override { return ORV_EMU_OK; }
    std::uint32_t CpuStatus(std::uint8_t* status) override {
        std::lock_guard guard(mutex_);
        // Bit 0 is set in every answer and bit 1 while running: 0x03 after a Go, 0x01 after a stop
        // or reset.
        if (status != nullptr)
            *status = static_cast<std::uint8_t>(0x01 | (running_ ? 0x02 : 0));
        return ORV_EMU_OK;
    }
    std::uint32_t CpuGo() override {
        std::lock_guard guard(mutex_);
        log("CpuGo");
        running_ = true;
        // The trace is already recorded, so a Go with the measurement enabled completes a pass at
        // once. Without PerfEnable before it the pass flags stay as they are.
        if (perfEnabled_)
            perfPassRan_ = perfPassComplete_ = true;
        return ORV_EMU_OK;
    }
    std::uint32_t CpuStop() override {
        std::lock_guard guard(mutex_);
        // The pass flags are left alone, so a pass can still be read after the stop.
        running_ = false;
        return ORV_EMU_OK;
    }
    std::uint32_t CpuReset() override {
        std::lock_guard guard(mutex_);
        // Only the run state is reset; registers, memory and parameters keep what they hold.
        running_ = false;
        return ORV_EMU_OK;
    }
    std::uint32_t KivGetError(char* errStr) override {
        std::lock_guard guard(mutex_);
        // The caller's buffer must hold 500 bytes. The text is dropped after the call, even when
        // the pointer is null, so a second call gives an empty one.
        if (errStr != nullptr)
            std::snprintf(errStr, 500, "%s", error_.c_str());
        error_.clear();
        return ORV_EMU_OK;
    }
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* list,
                                std::uint32_t* values) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            // Stops at the first bad number; the values before it have already been handed out.
            if (list[i] >= registerCount || list[i] == failedRegister_)
                return ORV_EMU_BAD_ARGUMENT;
            values[i] = registers_[list[i]];
        }
        return ORV_EMU_OK;
    }
    std::uint32_t CpuRegListSet(std::uint8_t count, const std::uint32_t* list,
                                const std::uint32_t* values) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            // Only the range is checked here: a register set with FailRegister still takes writes.
            // Registers ahead of a bad number keep their new values.
            if (list[i] >= registerCount)
                return ORV_EMU_BAD_ARGUMENT;
            registers_[list[i]] = values[i];
        }
        return ORV_EMU_OK;
    }
    // The first two arguments are ignored, so there is one address space whatever they say. One
    // failing byte fails the whole read before the buffer is touched; addresses not yet written
    // read as zero.
    std::uint32_t MemRead(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override {
        std::lock_guard guard(mutex_);
        if (touchesFailed(addr, len))
            return ORV_EMU_LINK_FAILED;
        for (std::uint32_t i = 0; i < len; ++i) {
            const auto it = memory_.find(addr + i);
            buf[i] = it != memory_.end() ? it->second : 0;
        }
        return ORV_EMU_OK;
    }
    std::uint32_t MemWrite(std::uint16_t, std::uint8_t, std::uint32_t addr, std::uint32_t len,
                           const std::uint8_t* buf) override {
        std::lock_guard guard(mutex_);
        // Checked for the whole length before the first byte is stored, so a failed write changes
        // nothing.
        if (touchesFailed(addr, len))
            return ORV_EMU_LINK_FAILED;
        for (std::uint32_t i = 0; i < len; ++i)
            memory_[addr + i] = buf[i];
        return ORV_EMU_OK;
    }
    std::uint32_t BreakSetAttr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr,
                               const std::uint32_t* attr) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            char line[64];
            // One line per address. ExecuteCmd finds these lines by their first word, so the two
            // have to change together. The breakpoint itself has no effect on the run state.
            std::snprintf(line, sizeof line, "BreakSetAttr 0x%X 0x%X", addr[i], attr[i]);
            log(line);
        }
        return ORV_EMU_OK;
    }
    // "lastbreak": the last BreakSetAttr call as the call log has it, for a test that reads it through the
    // program's EMU EXEC; empty before the first.
    std::uint32_t ExecuteCmd(const char* name, const char* param, char* results, std::uint16_t extraCount,
                             const std::uint8_t* extra) override {
        // Other commands go to the base before the lock is taken.
        if (name == nullptr || ::strcasecmp(name, "lastbreak") != 0)
            return OrvEmuBase::ExecuteCmd(name, param, results, extraCount, extra);
        std::lock_guard guard(mutex_);
        std::string last;
        // Only a match at the start of a line counts, because a logged parameter value may contain
        // the same word. For a call with several addresses this ends at the line of the last one.
        for (std::size_t at = callLog_.find("BreakSetAttr "); at != std::string::npos;
             at = callLog_.find("BreakSetAttr ", at + 1))
            if (at == 0 || callLog_[at - 1] == '\n')
                last = callLog_.substr(at, callLog_.find('\n', at) - at);
        // The caller's buffer must hold ORV_TEXT_BUFFER_SIZE bytes.
        if (results != nullptr)
            std::snprintf(results, ORV_TEXT_BUFFER_SIZE, "%s", last.c_str());
        return ORV_EMU_OK;
    }
    std::uint32_t BreakClr(std::uint8_t, std::uint16_t count, const std::uint32_t* addr) override {
        std::lock_guard guard(mutex_);
        for (int i = 0; i < count; ++i) {
            char line[64];
            // Only logged: the BreakSetAttr line stays in the log, so "lastbreak" still answers it
            // afterwards.
            std::snprintf(line, sizeof line, "BreakClr 0x%X", addr[i]);
            log(line);
        }
        return ORV_EMU_OK;
    }

    // Script.
    void SetRegister(std::uint32_t number, std::uint32_t value) override {
        std::lock_guard guard(mutex_);
        // Numbers outside the register file are ignored here and read as 0 in Register; neither
        // looks at FailRegister.
        if (number < registerCount)
            registers_[number] = value;
    }
    std::uint32_t Register(std::uint32_t number) override {
        std::lock_guard guard(mutex_);
        return number < registerCount ? registers_[number] : 0;
    }
    void FailRegister(std::uint32_t number) override {
        std::lock_guard guard(mutex_);
        // One register at a time: a new number replaces the old one, and one outside the register
        // file, such as 99, ends the fault.
        failedRegister_ = number;
    }
    // The script's memory access skips the failing range, so a test can fill and inspect bytes
    // that MemRead and MemWrite refuse.
    void WriteMemory(std::uint32_t address, const void* bytes, std::uint32_t count) override {
        std::lock_guard guard(mutex_);
        for (std::uint32_t i = 0; i < count; ++i)
            memory_[address + i] = static_cast<const std::uint8_t*>(bytes)[i];
    }
    void ReadMemory(std::uint32_t address, void* bytes, std::uint32_t count) override {
        std::lock_guard guard(mutex_);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto it = memory_.find(address + i);
            static_cast<std::uint8_t*>(bytes)[i] = it != memory_.end() ? it->second : 0;
        }
    }
    void FailMemory(std::uint32_t from, std::uint32_t to) override {
        std::lock_guard guard(mutex_);
        // The end does not belong to the range, and equal ends switch the fault off.
        failFrom_ = from;
        failTo_ = to;
    }
    void SetParam(const char* name, const char* value) override {
        std::lock_guard guard(mutex_);
        // Stored directly: no log line, no refusal and no alignment, unlike ParamSet.
        params_[key(name)] = value ? value : "";
    }
    void RefuseParam(const char* name, const char* errorText) override {
        std::lock_guard guard(mutex_);
        refused_[key(name)] = errorText ? errorText : "";
    }
    void OfferDx(bool offered) override {
        std::lock_guard guard(mutex_);
        // Acts on later AcquireInterface calls; a pointer already given out keeps working.
        dxOffered_ = offered;
    }
    void QueueTargetBytes(const void* bytes, std::uint32_t count) override {
        std::lock_guard guard(mutex_);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        // Each call makes one chunk, and a read does not join two. A count of 0 queues an empty
        // chunk, which costs one read that returns 0.
        targetChunks_.emplace_back(p, p + count);
    }
    void LimitWrites(int times, std::uint32_t limit) override {
        std::lock_guard guard(mutex_);
        // One entry is used up per write, behind those already waiting; a limit of 0 makes a write
        // take nothing.
        for (int i = 0; i < times; ++i)
            writeLimits_.push_back(limit);
    }
    std::uint32_t TakeHostBytes(void* buffer, std::uint32_t room) override {
        std::lock_guard guard(mutex_);
        // Takes the oldest bytes first and removes them, so repeated calls walk through what the
        // host wrote.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(room, hostBytes_.size()));
        std::copy_n(hostBytes_.begin(), n, static_cast<std::uint8_t*>(buffer));
        hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + n);
        return n;
    }
    std::uint32_t HostByteCount() override {
        std::lock_guard guard(mutex_);
        return static_cast<std::uint32_t>(hostBytes_.size());
    }
    int NegatedWrites() override {
        std::lock_guard guard(mutex_);
        return negatedWrites_;
    }
    int TargetChunksLeft() override {
        std::lock_guard guard(mutex_);
        // A chunk that was read only in part still counts.
        return static_cast<int>(targetChunks_.size());
    }
    int CallLog(char* buffer, int size) override {
        std::lock_guard guard(mutex_);
        return copyOut(callLog_, buffer, size);
    }
    void ClearCallLog() override {
        std::lock_guard guard(mutex_);
        // This also empties what "lastbreak" searches.
        callLog_.clear();
    }
    void SetEventText(std::uint32_t id, const char* text) override {
        std::lock_guard guard(mutex_);
        // The request for these texts carries 16 bits of the number, so a text under a number
        // above 0xFFFF cannot be fetched.
        eventTexts_[id] = text != nullptr ? text : "";
    }
    void ImplementEventsDisconnect(bool implemented) override {
        std::lock_guard guard(mutex_);
        // Changes only the answer of KivIsImplemented; EventsDisconnect itself behaves the same
        // either way.
        disconnectImplemented_ = implemented;
    }
    void FailEventsCall(const char* method, const char* errorText) override {
        std::lock_guard guard(mutex_);
        // The name is the bare method name in its exact case, without the log's prefix, and one
        // entry fails the call through both events interfaces. A null text lifts the fault.
        if (errorText == nullptr)
            failedEvents_.erase(method);
        else
            failedEvents_[method] = errorText;
    }
    void OfferEvt(bool offered) override {
        std::lock_guard guard(mutex_);
        evtOffered_ = offered;
    }
    void AlignParam(const char* name, std::uint32_t alignment) override {
        std::lock_guard guard(mutex_);
        // At least 1, because ParamSet divides by it. Even 1 has an effect: "16" is then stored as
        // "0x10".
        aligned_[key(name)] = std::max<std::uint32_t>(alignment, 1);
    }
    void SetJtagClock(int fastest, int base, int current, int failing) override {
        std::lock_guard guard(mutex_);
        // The values are taken as they are, without SetClock's rounding, so the current clock may
        // be one that SetClock would not give.
        jtagAcc_.fastest = fastest;
        jtagAcc_.base = base;
        jtagAcc_.current = current;
        jtagAcc_.failing = failing;
    }
    int JtagClock() override {
        std::lock_guard guard(mutex_);
        return jtagAcc_.current;
    }
    void SetPerfTrace(const std::uint32_t* addresses, std::uint32_t count) override {
        std::lock_guard guard(mutex_);
        // Replaces the earlier trace, and the next results are worked out from the new one.
        perfTrace_.assign(addresses, addresses + count);
    }
    int PerfRanges(char* buffer, int size) override {
        std::lock_guard guard(mutex_);
        std::string lines;
        // One line per range in the order given, such as "0x100-0x1FF". Both lists have the same
        // length because only PerfSetRanges fills them, with one count.
        for (std::size_t i = 0; i < perfStarts_.size(); ++i)
            lines += hex(perfStarts_[i]) + "-" + hex(perfEnds_[i]) + "\n";
        return copyOut(lines, buffer, size);
    }

    // Performance analysis.
    std::uint32_t PerfSetRanges(std::uint32_t count, const std::uint32_t* entry,
                                const std::uint32_t* exit) override {
        std::lock_guard guard(mutex_);
        // More than eight ranges are refused and the old ones kept. A count of 0 clears them and
        // needs no pointers. The limits for gap and size are only reported through perfQuery, not
        // checked here.
        if (count > perfLimits_[3] || (count != 0 && (entry == nullptr || exit == nullptr)))
            return ORV_EMU_BAD_ARGUMENT;
        perfStarts_.assign(entry, entry + count);
        perfEnds_.assign(exit, exit + count);
        return ORV_EMU_OK;
    }
    std::uint32_t PerfEnable() override {
        std::lock_guard guard(mutex_);
        perfEnabled_ = true;
        // With the CPU already running, the pass counts as run and complete at once; with it
        // stopped, both wait for the next Go.
        perfPassRan_ = perfPassComplete_ = running_;
        return ORV_EMU_OK;
    }
    std::uint32_t PerfDisable() override {
        std::lock_guard guard(mutex_);
        perfEnabled_ = false;
        // Only the completion is withdrawn. That a pass ran is kept, so the results can still be
        // fetched after the measurement is disabled.
        perfPassComplete_ = false;
        return ORV_EMU_OK;
    }
    std::uint32_t PerfGetResults(std::uint32_t* totaltime, std::uint32_t* activetime,
                                 std::uint32_t* execCount, std::uint32_t* minExecTime,
                                 std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) override {
        std::lock_guard guard(mutex_);
        if (totaltime == nullptr || activetime == nullptr || execCount == nullptr || minExecTime == nullptr ||
            maxExecTime == nullptr || totalExecTime == nullptr)
            return ORV_EMU_BAD_ARGUMENT;
        // Nothing ran since the measurement was enabled: nothing was counted.
        static const std::vector<std::uint32_t> nothing;
        // All eight slots are written whatever the number of ranges, so the caller's arrays must
        // have room for them. For the trace 0x10, 0x10, 0x20, 0x10 and the range 0x10 to 0x10 the
        // slot gets 2 entries, 3 ticks inside, shortest 1 and longest 2, out of 4 ticks in all.
        writePerfTraceResults(perfPassRan_ ? perfTrace_ : nothing, perfStarts_, perfEnds_, perfLimits_[3],
                              totaltime, activetime, execCount, minExecTime, maxExecTime, totalExecTime);
        // Fetching uses up the pass, but while the CPU runs with the measurement enabled the next
        // one is complete at once. The results themselves stay, so a second fetch gives the same
        // numbers.
        perfPassComplete_ = perfEnabled_ && running_;
        return ORV_EMU_OK;
    }

    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override {
        // A constant answer that needs no lock.
        if (fun != nullptr && ::strcmp(fun, "PerfEnable") == 0) {
            if (flag != nullptr)
                *flag = 1;
            return ORV_EMU_OK;
        }
        if (fun != nullptr && ::strcmp(fun, "EventsDisconnect") == 0) {
            std::lock_guard guard(mutex_);
            if (flag != nullptr)
                *flag = disconnectImplemented_ ? 1 : 0;
            return ORV_EMU_OK;
        }
        // Called without the lock, which the branch above holds only for its own answer.
        return OrvEmuBase::KivIsImplemented(fun, flag);
    }
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override {
        std::lock_guard guard(mutex_);
        // These queries are answered ahead of the logging, so polling the pass status leaves no
        // lines in the call log.
        if (inSize == 2 && cmd != nullptr && cmd[0] == 7)
            return perfQuery(cmd[1], outSize, results);
        // The line holds the input size, the bytes and the room for output: the command 09 03 05
        // 01 with room for 256 gives "KivEscape 0x4 09 03 05 01 0x100".
        std::string line = "KivEscape " + hex(inSize);
        for (std::uint16_t i = 0; cmd != nullptr && i < inSize; ++i) {
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02X", cmd[i]);
            line += byte;
        }
        line += " " + hex(outSize != nullptr ? *outSize : 0);
        log(line);
        // A configuration that gives the parameter OffersVio=1 has the target's virtual I/O registered,
        // as an emulator with virtual I/O does.
        OrvVioHandler handler = nullptr;
        void* context = nullptr;
        // Only whether the bytes decode as a registration counts; the handler and its context are
        // neither kept nor called.
        if (orvVioDecode(cmd, inSize, handler, context)) {
            const auto offered = params_.find("offersvio");
            return offered != params_.end() && offered->second == "1" ? ORV_EMU_OK : ORV_EMU_BAD_ARGUMENT;
        }
        // What is left is the request for an event's text: 9, 3 and the event number, low byte
        // first, so 05 01 asks for 0x105. An unknown number fails like a malformed command.
        if (inSize != 4 || cmd == nullptr || cmd[0] != 9 || cmd[1] != 3 || outSize == nullptr ||
            results == nullptr)
            return ORV_EMU_BAD_ARGUMENT;
        const auto text = eventTexts_.find(static_cast<std::uint32_t>(cmd[2] | (cmd[3] << 8)));
        if (text == eventTexts_.end())
            return ORV_EMU_BAD_ARGUMENT;
        // Keeps a byte for the closing zero, which the returned size leaves out: with room for 4,
        // "Timer" comes back as "Tim" and size 3.
        const std::size_t n = std::min<std::size_t>(text->second.size(), *outSize - 1u);
        std::memcpy(results, text->second.data(), n);
        results[n] = 0;
        *outSize = static_cast<std::uint16_t>(n);
        return ORV_EMU_OK;
    }
    // The events methods keep no event state. Each goes through eventsCall, which logs it and
    // answers success or the refusal the test set up, and takes the lock itself.
    std::uint32_t EventsClear() override { return eventsCall("EventsClear", {}); }
    std::uint32_t EventsEnable() override { return eventsCall("EventsEnable", {}); }
    std::uint32_t EventsDisable() override { return eventsCall("EventsDisable", {}); }
    std::uint32_t EventsMatchSet(std::uint16_t match, std::uint16_t operation, std::uint16_t count,
                                 const std::uint32_t* addr) override {
        std::vector<std::uint32_t> arguments{match, operation, count};
        // Without an address list the count is still logged, just with no values behind it.
        for (std::uint16_t i = 0; addr != nullptr && i < count; ++i)
            arguments.push_back(addr[i]);
        return eventsCall("EventsMatchSet", arguments);
    }
    std::uint32_t EventsMatchClear(std::uint16_t match) override {
        return eventsCall("EventsMatchClear", {match});
    }
    std::uint32_t EventsConnect(std::uint16_t from, std::uint16_t to) override {
        return eventsCall("EventsConnect", {from, to});
    }
    std::uint32_t EventsSetValue(std::uint16_t what, std::uint32_t value) override {
        return eventsCall("EventsSetValue", {what, value});
    }
    std::uint32_t EventsDisconnect(std::uint16_t from, std::uint16_t to) override {
        return eventsCall("EventsDisconnect", {from, to});
    }
    // A call through the emulator's own events interface: logged with the prefix.
    std::uint32_t eventsCall(const std::string& method, const std::vector<std::uint32_t>& arguments,
                             const char* prefix = "") {
        std::lock_guard guard(mutex_);
        std::string line = prefix + method;
        for (std::uint32_t argument : arguments)
            line += " " + hex(argument);
        // Logged ahead of the check, so a refused call shows in the log too. The check uses the
        // name without the prefix, which is why one fault covers both interfaces.
        log(line);
        if (const auto failed = failedEvents_.find(method); failed != failedEvents_.end()) {
            error_ = failed->second;
            return ORV_EMU_REFUSED;
        }
        return ORV_EMU_OK;
    }

    // The channel.
    void resetRead() {
        std::lock_guard guard(mutex_);
        // Only logged: chunks queued before the reset are still there to be read.
        log("DxResetRead");
    }
    void resetWrite() {
        std::lock_guard guard(mutex_);
        // Bytes already written and limits still waiting both stay.
        log("DxResetWrite");
    }
    int read(std::uint8_t* buf, std::uint32_t nbytes) {
        std::lock_guard guard(mutex_);
        if (targetChunks_.empty())
            return 0;
        std::vector<std::uint8_t>& chunk = targetChunks_.front();
        // Gives at most the rest of one chunk: with chunks of 3 and 5 bytes, reads of 4 return 3,
        // 4 and 1.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(nbytes, chunk.size()));
        std::copy_n(chunk.begin(), n, buf);
        chunk.erase(chunk.begin(), chunk.begin() + n);
        // An emptied chunk has to go at once, or the next read would return 0 with data still
        // waiting behind it.
        if (chunk.empty())
            targetChunks_.pop_front();
        return static_cast<int>(n);
    }
    int write(const std::uint8_t* buf, std::uint32_t nbytes) {
        std::lock_guard guard(mutex_);
        auto length = static_cast<std::int32_t>(nbytes);
        // A length may also come negated: 0xFFFFFFF8 is -8 as a signed number, so 8 bytes are
        // written and the call is counted.
        if (length < 0) {
            ++negatedWrites_;
            length = -length;
        }
        auto n = static_cast<std::uint32_t>(length);
        // The limit is used up even when the write is shorter. A limit of 4 cuts a write of 10 to
        // 4, and the return value tells the caller that 6 are left to send.
        if (!writeLimits_.empty()) {
            n = std::min(n, writeLimits_.front());
            writeLimits_.pop_front();
        }
        hostBytes_.insert(hostBytes_.end(), buf, buf + n);
        return static_cast<int>(n);
    }

private:
    // The limits {7, 1..3} as four bytes, low first, and the pass status {7, 4} as one byte.
    std::uint32_t perfQuery(std::uint8_t query, std::uint16_t* outSize, std::uint8_t* results) {
        // The size is checked per query below, and a refused query leaves the output untouched.
        if (outSize == nullptr || results == nullptr || query == 0 || query > 4)
            return ORV_EMU_BAD_ARGUMENT;
        if (query == 4) {
            if (*outSize < 1)
                return ORV_EMU_BAD_ARGUMENT;
            // Asking does not use up the pass; only PerfGetResults does.
            results[0] = perfPassComplete_ ? 1 : 0;
            *outSize = 1;
            return ORV_EMU_OK;
        }
        if (*outSize < 4)
            return ORV_EMU_BAD_ARGUMENT;
        // Query 3, the most ranges, gives 08 00 00 00.
        for (int i = 0; i < 4; ++i)
            results[i] = static_cast<std::uint8_t>(perfLimits_[query] >> (8 * i));
        *outSize = 4;
        return ORV_EMU_OK;
    }
    static int copyOut(const std::string& text, char* buffer, int size) {
        if (buffer == nullptr || size < 1)
            return 0;
        // Cut to fit with its closing zero. The result is the number of characters copied, not the
        // length of the whole text.
        const int n = std::min(size - 1, static_cast<int>(text.size()));
        std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
        buffer[n] = '\0';
        return n;
    }
    // Parameter names differing only in case share one entry. params_, refused_ and aligned_ all
    // depend on this, so any new lookup in them has to go through it or use lower case.
    static std::string key(const char* name) {
        std::string k = name ? name : "";
        for (char& c : k)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    }
    bool touchesFailed(std::uint32_t addr, std::uint32_t len) const {
        // Worked out in 64 bits so that an access up to the top of the address space does not wrap
        // to a small end: 0xFFFFFFF0 and 0x20 give 0x100000010.
        const std::uint64_t end = std::uint64_t{addr} + len;
        // For a range of 0x100 to 0x200, 0x10 bytes at 0xF0 stop just short and pass, while 0x11
        // bytes fail.
        return failFrom_ < failTo_ && addr < failTo_ && end > failFrom_;
    }
    // The newline closes each entry; CallLog's readers and the search in ExecuteCmd tell entries
    // apart by it.
    void log(const std::string& line) { callLog_ += line + "\n"; }
    static std::string hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", value);
        return text;
    }

    std::mutex mutex_;
    bool running_ = false;
    VioEmuDx dx_;
    bool dxOffered_ = true;
    // The ARM core registers 0 to 15 and the status register 16.
    static constexpr std::uint32_t registerCount = 17;
    std::uint32_t registers_[registerCount] = {};
    // The initial value lies outside the register file, so no register fails until the test names
    // one.
    std::uint32_t failedRegister_ = 99;
    // One entry per byte written, so the whole 32-bit address range costs only what is used.
    std::map<std::uint32_t, std::uint8_t> memory_;
    std::uint32_t failFrom_ = 0;
    std::uint32_t failTo_ = 0;
    std::map<std::string, std::string> params_;
    std::map<std::string, std::string> refused_;
    std::map<std::string, std::uint32_t> aligned_;
    VioEmuJtagAcc jtagAcc_;
    // Holds one text: a later refusal overwrites an unread one.
    std::string error_;
    // A chunk read in part stays at the front, shortened by what was taken.
    std::deque<std::vector<std::uint8_t>> targetChunks_;
    std::deque<std::uint32_t> writeLimits_;
    std::vector<std::uint8_t> hostBytes_;
    int negatedWrites_ = 0;
    std::string callLog_;
    VioEmuEvt evt_;
    // Off at the start, unlike the DCC channel, so a test has to call OfferEvt before the events
    // interface can be acquired.
    bool evtOffered_ = false;
    bool disconnectImplemented_ = false;
    std::map<std::uint32_t, std::string> eventTexts_;
    std::map<std::string, std::string> failedEvents_;
    // Indexed by the limit queries: minimum gap, minimum range size, most ranges.
    const std::uint32_t perfLimits_[4] = {0, 1, 2, 8};
    std::vector<std::uint32_t> perfTrace_;
    // Start and end of a range share an index, which is also its result slot.
    std::vector<std::uint32_t> perfStarts_;
    std::vector<std::uint32_t> perfEnds_;
    bool perfEnabled_ = false;
    // The CPU ran since the measurement was enabled; a pass is complete and not yet read.
    bool perfPassRan_ = false;
    bool perfPassComplete_ = false;
};

// This interface answers 1 for success and 0 for failure, so each method turns the emulator's
// status into that.
int VioEmuEvt::EventsClear() {
    return emu_.eventsCall("EventsClear", {}, "Evt.") == ORV_EMU_OK;
}
int VioEmuEvt::EventsEnable() {
    return emu_.eventsCall("EventsEnable", {}, "Evt.") == ORV_EMU_OK;
}
int VioEmuEvt::EventsDisable() {
    return emu_.eventsCall("EventsDisable", {}, "Evt.") == ORV_EMU_OK;
}
int VioEmuEvt::EventsSetValue(std::uint32_t id, std::uint32_t value) {
    return emu_.eventsCall("EventsSetValue", {id, value}, "Evt.") == ORV_EMU_OK;
}
int VioEmuEvt::EventsConnect(std::uint32_t from, std::uint32_t to) {
    return emu_.eventsCall("EventsConnect", {from, to}, "Evt.") == ORV_EMU_OK;
}
int VioEmuEvt::EventsDisconnect(std::uint32_t from, std::uint32_t to) {
    return emu_.eventsCall("EventsDisconnect", {from, to}, "Evt.") == ORV_EMU_OK;
}
int VioEmuEvt::EventsMatchClear(std::uint32_t id) {
    return emu_.eventsCall("EventsMatchClear", {id}, "Evt.") == ORV_EMU_OK;
}
int VioEmuEvt::EventsMatchSet(std::uint32_t id, std::uint32_t kind, std::uint32_t count,
                              const std::uint32_t* parameters) {
    std::vector<std::uint32_t> arguments{id, kind, count};
    // At most 16 parameters are logged, while the count appears as given: a count of 20 shows as
    // 0x14 with 16 values behind it.
    for (std::uint32_t i = 0; parameters != nullptr && i < count && i < 16; ++i)
        arguments.push_back(parameters[i]);
    return emu_.eventsCall("EventsMatchSet", arguments, "Evt.") == ORV_EMU_OK;
}

void VioEmuDx::DxResetRead() {
    emu_.resetRead();
}
void VioEmuDx::DxResetWrite() {
    emu_.resetWrite();
}
// The count of bytes moved goes back unchanged; 0 means that nothing was waiting or an empty chunk
// was taken.
int VioEmuDx::DxRead(std::uint8_t* buf, std::uint32_t nbytes) {
    return emu_.read(buf, nbytes);
}
int VioEmuDx::DxWrite(const std::uint8_t* buf, std::uint32_t nbytes) {
    return emu_.write(buf, nbytes);
}

// The classes above are local to this source, so this registration is the way in. A test then
// reaches the script by asking the emulator for VIO_EMU_SCRIPT_NAME.
void registerModuleClasses(OrvAPIBase& record) {
    registerClass<VioEmu, IOrvEmu>(record, IORV_EMU_NAME, "VioEmu");
}

} // namespace

ORV_MODULE_RECORD(registerModuleClasses)
