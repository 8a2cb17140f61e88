#pragma once
// The emulator-call logging proxy: an IOrvEmu that stands between a target and its emulator module,
// forwards every call with the same arguments, returns the callee's result unchanged, and describes each
// emulator call in the call log: the method, its input parameters by name, the result, the values the
// call returned and the times. OrvEmuDxLog does the same for the module's data-exchange interface.
//
// Entries of different threads never mix: an emulator call holds the proxy's lock from the start of its
// entry to its end, across the forwarded call. Status queries can be made quiet: then they are neither
// logged nor locked, and the link's own logging is muted while they run.

#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/IOrvCom.h"
#include "interfaces/IOrvEmu.h"
#include "interfaces/IOrvEmuDx.h"
#include "orvemu/OrvEmuInterpreter.h"
#include "orvemu/OrvEmuLogLine.h"

class OrvEmuLog;

class OrvEmuDxLog final : public IOrvEmuDx {
public:
    const char* InterfaceName() override { return IORV_EMU_DX_NAME; }
    int InterfaceVersion() override { return 100; }
    const char* Name() override { return "OrvEmuDxLog"; }
    int Version() override { return 100; }
    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}
    void DxResetRead() override;
    void DxResetWrite() override;
    int DxRead(std::uint8_t* buf, std::uint32_t nbytes) override;
    int DxWrite(const std::uint8_t* buf, std::uint32_t nbytes) override;

    void setOwner(OrvEmuLog* owner) { owner_ = owner; }

private:
    template <class Call> void reset(const char* name, Call&& call);
    template <class Call>
    int transfer(const char* name, const std::uint8_t* buf, std::uint32_t nbytes, Call&& call);

    OrvEmuLog* owner_ = nullptr;
};

class OrvEmuLog : public IOrvEmu, private OrvEmuInterpreterOwner {
public:
    OrvEmuLog();
    ~OrvEmuLog();
    OrvEmuLog(const OrvEmuLog&) = delete;
    OrvEmuLog& operator=(const OrvEmuLog&) = delete;

    // The emulator the calls go to; not owned.
    void setTarget(IOrvEmu* target) { target_ = target; }
    IOrvEmu* getTarget() const { return target_; }
    void setOutput(std::uintptr_t context, OrvEmuLogLine::Sink sink) { line_.setSink(context, sink); }
    // "Status", "TimerMode", "ArrayLimit" or the packed "Log" (any letter case); the value is decimal or,
    // after "0x", hexadecimal, and -1 when it is neither. 1 when the option was taken, else 0.
    int setOption(const char* name, const char* value);
    bool statusQuiet() const { return quiet_; }
    std::uint16_t traceSampleSize() const { return sampleSize_; }
    // Bits 8-11 of the last "Log" word, which the proxy keeps for its owner.
    std::uint32_t logFlags() const { return logFlags_; }
    OrvEmuLogLine& line() { return line_; }

    // Feeds the input, line by line, to the proxy's interpreter: its statements call the proxy's own
    // methods by name, so every call is logged as if a target had made it. Failures are written to the
    // sink as "ERROR, Line:<n>, Col:<n> :: <message>".
    void runScript(std::istream& input);

    // --- The common module operations -----------------------------------------------------------------
    const char* InterfaceName() override;
    int InterfaceVersion() override;
    const char* Name() override;
    int Version() override;
    IOrvInterface* AcquireInterface(const char* iName) override;
    void ReleaseInterface(IOrvInterface* iPtr) override;
    int ParamCount() override;
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;
    int LinkAttach(const char* id, void* iPtr) override;
    int LinkRelease(const char* id) override;
    int InterfaceGetCount() override;
    const char* InterfaceGetName(int index) override;
    int LinkGetCount() override;
    int LinkGetID(int index) override;
    const char* LinkGetName(int index) override;
    void* LinkGetInterface(int index) override;

    // --- The emulator operations --------------------------------------------------------------------------
    std::uint32_t KivConnect(void* comLink, std::uint8_t restore, void* win, char* errStr) override;
    std::uint32_t KivInit(void* comLink) override;
    std::uint32_t KivTerm() override;
    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override;
    std::uint32_t KivVersion(std::uint16_t* version) override;
    std::uint32_t KivLogo(char* logo) override;
    std::uint32_t KivInfo(std::uint8_t index, char* info) override;
    std::uint32_t KivStatus(std::uint32_t* status) override;
    std::uint32_t KivGetError(char* errStr) override;
    std::uint32_t KivGetConfig(std::uint32_t* optionsAllowed, std::uint16_t* confLen,
                               std::uint8_t* confBuf) override;
    std::uint32_t KivSetConfig(std::uint8_t confIndex, std::uint32_t optionsSet, std::uint32_t serialNumber,
                               std::uint16_t confLen, const std::uint8_t* confBuf) override;
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override;
    std::uint32_t KivSetCallback(std::uint32_t callback, void* pInterface) override;
    std::uint32_t CpuStatus(std::uint8_t* status) override;
    std::uint32_t CpuReset() override;
    std::uint32_t CpuGo() override;
    std::uint32_t CpuStop() override;
    std::uint32_t CpuStep() override;
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* indexlist,
                                std::uint32_t* buf) override;
    std::uint32_t CpuRegListSet(std::uint8_t count, const std::uint32_t* indexlist,
                                const std::uint32_t* buf) override;
    std::uint32_t CpuGoTill(std::uint8_t count, const std::uint32_t* addrbuf) override;
    std::uint32_t CpuPowerGet(std::uint8_t* source) override;
    std::uint32_t CpuPowerSet(std::uint8_t source) override;
    std::uint32_t CpuClockGet(std::uint8_t* source) override;
    std::uint32_t CpuClockSet(std::uint8_t source) override;
    std::uint32_t CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) override;
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override;
    std::uint32_t MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                           std::uint32_t len, const std::uint8_t* buf) override;
    std::uint32_t MemFill(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr, std::uint32_t len,
                          std::uint16_t bufLen, const std::uint8_t* buf) override;
    std::uint32_t BreakSet(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) override;
    std::uint32_t BreakSetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                               const std::uint32_t* attr) override;
    std::uint32_t BreakClr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr) override;
    std::uint32_t BreakGetAttr(std::uint8_t brkbank, std::uint16_t count, const std::uint32_t* addr,
                               std::uint32_t* attr) override;
    std::uint32_t BreakClear(std::uint8_t brkbank) override;
    std::uint32_t RegListSet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                             const std::uint32_t* addr, const std::uint32_t* value) override;
    std::uint32_t RegListGet(std::uint8_t count, std::uint8_t method, std::uint8_t size,
                             const std::uint32_t* addr, std::uint32_t* value) override;
    std::uint32_t TraceInit() override;
    std::uint32_t TraceSetFormat(std::uint16_t format) override;
    std::uint32_t TraceGetFormat(std::uint16_t* format) override;
    std::uint32_t TraceMaxCount(std::uint32_t* count) override;
    std::uint32_t TraceSize(std::uint16_t* size) override;
    std::uint32_t TraceStartDefine(std::uint16_t len, const std::uint8_t* cond) override;
    std::uint32_t TraceStopDefine(std::uint16_t len, const std::uint8_t* cond) override;
    std::uint32_t TraceStart() override;
    std::uint32_t TraceStop() override;
    std::uint32_t TraceStatus(std::uint32_t* status, std::uint32_t* size) override;
    std::uint32_t TraceGetSamples(std::uint32_t index, std::uint16_t* count, std::uint8_t* samples) override;
    std::uint32_t TraceSetQuery(std::uint16_t len, const std::uint8_t* query,
                                std::uint8_t* queryType) override;
    std::uint32_t TraceFind(std::uint32_t start, std::uint16_t count, std::uint8_t direction,
                            std::uint32_t* index) override;
    std::uint32_t EventsClear() override;
    std::uint32_t EventsEnable() override;
    std::uint32_t EventsDisable() override;
    std::uint32_t EventsMatchSet(std::uint16_t match, std::uint16_t operation, std::uint16_t count,
                                 const std::uint32_t* addr) override;
    std::uint32_t EventsMatchBitsSet(std::uint16_t match, std::uint32_t addr, std::uint16_t maplen,
                                     const std::uint8_t* map) override;
    std::uint32_t EventsMatchClear(std::uint16_t match) override;
    std::uint32_t EventsConnect(std::uint16_t from, std::uint16_t to) override;
    std::uint32_t EventsSetValue(std::uint16_t what, std::uint32_t value) override;
    std::uint32_t EventsDisconnect(std::uint16_t from, std::uint16_t to) override;
    std::uint32_t MapperCount(std::uint16_t space, std::uint16_t* count) override;
    std::uint32_t MapperSet(std::uint16_t space, std::uint16_t count, const std::uint32_t* addr,
                            const std::uint32_t* len, const std::uint16_t* attr) override;
    std::uint32_t MapperGet(std::uint16_t space, std::uint16_t index, std::uint16_t count,
                            std::uint32_t* addr, std::uint32_t* len, std::uint16_t* attr) override;
    std::uint32_t PerfEnable() override;
    std::uint32_t PerfDisable() override;
    std::uint32_t PerfSetRanges(std::uint32_t count, const std::uint32_t* entry,
                                const std::uint32_t* exit) override;
    std::uint32_t PerfGetResults(std::uint32_t* totaltime, std::uint32_t* activetime,
                                 std::uint32_t* execCount, std::uint32_t* minExecTime,
                                 std::uint32_t* maxExecTime, std::uint32_t* totalExecTime) override;
    std::uint32_t MultiGo() override;
    std::uint32_t MultiBreakSet(std::uint16_t index, std::uint8_t flag) override;
    std::uint32_t ExecuteCmd(const char* name, const char* param, char* results, std::uint16_t extraCount,
                             const std::uint8_t* extraParam) override;
    std::uint32_t GetVar(const char* name, char* value) override;
    std::uint32_t CpuExtStatus(std::uint32_t count, std::uint32_t* statusBuf) override;

private:
    friend class OrvEmuDxLog;

    std::uint32_t callByName(const std::string& name, OrvEmuInterpreter& interpreter) override;
    std::vector<std::string> functionNames() const override;

    // One logged emulator call: the input items, the call, and the output items after a success.
    template <class In, class Call, class Out>
    std::uint32_t logged(const char* name, In&& in, Call&& call, Out&& out);
    template <class Call> std::uint32_t logged(const char* name, Call&& call);
    // A status query while they are quiet: no entry, no lock, the link's own logging muted.
    template <class Call> std::uint32_t quietly(Call&& call);
    // The link whose "_log" a quiet status query mutes.
    void takeMutingLink(void* comLink);

    IOrvEmu* target_ = nullptr;
    std::mutex mutex_;
    OrvEmuLogLine line_;
    bool quiet_ = false;
    std::uint16_t sampleSize_ = 1;
    std::uint32_t logFlags_ = 0;
    IOrvCom* mute_ = nullptr;
    OrvEmuDxLog* dx_ = nullptr;
    IOrvEmuDx* realDx_ = nullptr;
    std::unique_ptr<OrvEmuInterpreter> interpreter_;
};
