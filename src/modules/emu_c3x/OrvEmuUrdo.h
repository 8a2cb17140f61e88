#pragma once
// The emulator object of the C3x module ("ETMS320"): C3x, VC33, C2xx, C5x and C54x targets reached
// raw over a network emulator's link or through the driver bridge's "URDO" link object.
// Its methods stand in OrvEmuUrdo*.cpp, a file for each group: life, parameters, identity, escapes and
// commands, connection, dynamic configuration, run control, registers, memory, breakpoints, events and
// trace.

#include "core/ComProtocolQVT.h"
#include "core/OrvLog.h"
#include "modules/emu_c3x/EvtSetup.h"
#include "modules/emu_c3x/OrvTraceQVT.h"
#include "modules/emu_c3x/UrdoTransport.h"
#include "modules/frame/OrvEmuBase.h"
#include "modules/frame/SoftBrk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The host's callback object: texts that explain a refused breakpoint are handed to it.
class IOrvEmuHostCallback {
public:
    virtual void Notify(const char* text, std::uint32_t, std::uint32_t) = 0;

protected:
    ~IOrvEmuHostCallback() = default;
};

class OrvEmuUrdo : public OrvEmuBase, private IEvtRegisters, private IEvtTrace {
public:
    enum Kind : int { C2XX = 0, C5X = 1, C54X = 2, C3X = 3 };
    static constexpr std::size_t FRAMING_BUFFER = 2100;

    OrvEmuUrdo();
    ~OrvEmuUrdo() override;

    int ParamCount() override;
    int ParamGetName(int index, char* buffer) override;
    int ParamGetValue(const char* name, char* buffer) override;
    int ParamSet(const char* name, const char* value) override;

    std::uint32_t KivIsImplemented(const char* fun, std::uint8_t* flag) override;
    std::uint32_t KivConnect(void* comLink, std::uint8_t restore, void* win, char* errStr) override;
    std::uint32_t KivInit(void* comLink) override;
    std::uint32_t KivVersion(std::uint16_t* version) override;
    std::uint32_t KivLogo(char* logo) override;
    std::uint32_t KivInfo(std::uint8_t index, char* info) override;
    std::uint32_t KivSetConfig(std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t,
                               const std::uint8_t*) override;
    std::uint32_t KivEscape(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                            std::uint8_t* results) override;
    std::uint32_t KivSetCallback(std::uint32_t callback, void* object) override;
    std::uint32_t ExecuteCmd(const char* name, const char* param, char* results, std::uint16_t,
                             const std::uint8_t*) override;

    std::uint32_t CpuStatus(std::uint8_t* status) override;
    std::uint32_t CpuReset() override;
    std::uint32_t CpuGo() override;
    std::uint32_t CpuStop() override;
    std::uint32_t CpuStep() override;
    std::uint32_t CpuRegListGet(std::uint8_t count, const std::uint32_t* indexList,
                                std::uint32_t* buf) override;
    std::uint32_t CpuRegListSet(std::uint8_t count, const std::uint32_t* indexList,
                                const std::uint32_t* buf) override;
    std::uint32_t CpuPCTraceGet(std::uint8_t bufsize, std::uint8_t* count, std::uint32_t* values) override;
    std::uint32_t MemRead(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr, std::uint32_t len,
                          std::uint8_t* buf) override;
    std::uint32_t MemWrite(std::uint16_t space, std::uint8_t accessSize, std::uint32_t addr,
                           std::uint32_t len, const std::uint8_t* buf) override;
    std::uint32_t BreakSet(std::uint8_t bank, std::uint16_t count, const std::uint32_t* addr) override;
    std::uint32_t BreakSetAttr(std::uint8_t bank, std::uint16_t count, const std::uint32_t* addr,
                               const std::uint32_t* attr) override;
    std::uint32_t BreakClr(std::uint8_t bank, std::uint16_t count, const std::uint32_t* addr) override;
    std::uint32_t BreakGetAttr(std::uint8_t bank, std::uint16_t count, const std::uint32_t* addr,
                               std::uint32_t* attr) override;
    std::uint32_t BreakClear(std::uint8_t bank) override;
    std::uint32_t EventsClear() override;
    std::uint32_t EventsEnable() override;
    std::uint32_t EventsDisable() override;
    std::uint32_t EventsConnect(std::uint16_t from, std::uint16_t to) override;
    std::uint32_t EventsSetValue(std::uint16_t what, std::uint32_t value) override;
    std::uint32_t EventsDisconnect(std::uint16_t from, std::uint16_t to) override;
    EvtSetup* eventSetup() const { return setup_.get(); }
    std::uint32_t TraceInit() override;
    std::uint32_t TraceGetFormat(std::uint16_t* format) override;
    std::uint32_t TraceMaxCount(std::uint32_t* count) override;
    std::uint32_t TraceSize(std::uint16_t* size) override;
    std::uint32_t TraceStart() override;
    std::uint32_t TraceStop() override;
    std::uint32_t TraceStatus(std::uint32_t* status, std::uint32_t* count) override;

    // What tests and the configuration step look at.
    Kind kind() const { return kind_; }
    bool bridgeMode() const { return transport_.bridge(); }
    bool linkOpen() const { return linkOpen_; }
    bool traceInstalled() const { return traceInstalled_; }
    OrvTrace* activeTrace() const { return activeTrace_; }
    std::uint16_t firmwareVersion() const { return firmware_; }
    void* loaderOwner() const { return loaderOwner_; }
    void* logSink() const { return logSink_; }
    // How many emulator objects are alive in this process.
    static int liveCount();
    // The program-counter samples of the emulator's reply (a 16-bit count, then 32-bit values), at most
    // `room` of them; false, with count 0, for a reply that does not hold what it claims.
    static bool takePcSamples(const unsigned char* reply, int received, std::uint8_t room,
                              std::uint32_t* values, std::uint8_t& count);

private:
    // Attribute bits of a breakpoint.
    static constexpr std::uint32_t FLAG_SOFT = 4, FLAG_HARD = 8;

    // The link this object works on: the one it is given when it is the only emulator object of the
    // process (`only`), which then becomes the process's shared link, else the shared link.
    static IOrvCom* shareLink(IOrvCom* link, bool& only);

    // One parameter and how it is read and set, in the order the index list gives the names.
    struct Param;
    static const Param PARAMS[];
    static const Param* findParam(const char* name);
    // "JtagSpeed" and "MemFast" are settings of a Strovik's created link object, under these names.
    int createdLinkGet(const char* name, char* buffer) const;
    int createdLinkSet(const char* name, const char* value);

    bool ReadReg(std::uint16_t number, std::uint32_t& value) override {
        return readRegister(number, 16, value) == 0;
    }
    void WriteReg(std::uint16_t number, std::uint32_t value) override { writeRegister(number, 16, value); }
    // A setup's trace conditions: the filter becomes the emulator's own setting, the rest goes to the model.
    std::uint8_t FilterParameter() override { return traceFilter_; }
    void SetFilter(std::uint8_t filter) override {
        traceFilter_ = filter;
        sendTraceFilter();
    }
    void StartDefine(int kind, int mode) override {
        if (activeTrace_)
            activeTrace_->StartDefine(std::uint16_t(kind), std::uint32_t(mode));
    }
    void StopDefine(int kind, int events) override {
        if (activeTrace_)
            activeTrace_->StopDefine(std::uint16_t(kind), std::uint32_t(events));
    }
    std::uint32_t eventQuery(std::uint16_t inSize, const std::uint8_t* cmd, std::uint16_t* outSize,
                             std::uint8_t* results);
    std::uint32_t readRegister(std::uint16_t number, std::uint8_t width, std::uint32_t& value);
    std::uint32_t writeRegister(std::uint16_t number, std::uint8_t width, std::uint32_t value);
    std::uint32_t regAccess(bool write, std::uint8_t count, const std::uint32_t* indexList,
                            std::uint32_t* buf);
    std::uint32_t memTransfer(bool write, std::uint16_t space, std::uint32_t addr, std::uint32_t len,
                              std::uint8_t* buf);
    std::uint32_t extendedRegisters(bool write, std::uint32_t addr, std::uint32_t len, std::uint8_t* buf);
    std::uint32_t subAddressed(bool write, std::uint32_t addr, std::uint32_t len, std::uint8_t* buf);
    std::uint32_t rangeTransfer(bool write, std::uint8_t space, std::uint32_t addr, std::uint32_t len,
                                std::uint8_t* buf);
    void stopActions();
    void syncPipeline();
    std::uint16_t pcCode() const;
    bool checkOpenAccessible(std::uint32_t& result) const;
    void releaseCreatedLink();
    void notifyHost(const char* text);
    int framedExchange(int length, int expected);
    bool readFirmwareVersion();
    // The processor kind, breakpoint table and event objects of a family name; false (and the error text)
    // for a family the module does not serve.
    bool selectProcessorKind(const char* family);
    int loadPldList(const std::string& list, int slot, void* owner);
    void setTraceText(std::string& field, const char* value);
    void TraceTerm();
    std::uint32_t TraceRun();
    std::uint32_t TraceHalt();
    void traceRunChange(bool running);
    void sendTraceFilter();
    void sendTraceClock();
    void sendTraceSkip(unsigned long first, unsigned long last);
    void sendRawTimeStamps();
    void traceLog(const char* method, const char* word, const char* values = nullptr) const;
    void attachLog(OrvLog* sink);
    template <typename T, typename Ask>
    std::uint32_t traceAnswer(const char* method, const char* format, T* out, Ask ask);

    // Parameters.
    std::string urdoDll_, urdoApi_, processor_, model_, baseAddr_, led_ = "YES", boardCfg_, boardDid_,
                                                                   urdoFlags_ = "2";
    std::string pldMain_, pldTrace_, pldPod_, pldSpartan_;
    std::int32_t syncMode_ = 1, syncState_ = 2;
    std::uint8_t traceFilter_ = 1, traceFilterAccepted_ = 1;
    std::uint32_t traceClock_ = 67000;
    unsigned long skipA_ = 0, skipB_ = 0;
    std::int32_t rawTs_ = 0, traceSStep_ = 1;
    std::uint16_t verbose_ = 0;
    bool strovik_ = false;

    // Connection.
    IOrvCom* lowerLink_ = nullptr;
    IOrvCom* createdLink_ = nullptr;
    Kind kind_ = C5X;
    bool linkOpen_ = false;
    std::uint16_t firmware_ = 0;
    ComProtocolQVT framing_;
    std::unique_ptr<unsigned char[]> framingBuffer_;
    bool framingReady_ = false;
    UrdoTransport transport_;

    // Target.
    bool accessible_ = false, running_ = false, powerSeen_ = false, resyncNeeded_ = true;
    bool traceInstalled_ = false;
    std::unique_ptr<EvtSetup> setup_;
    std::unique_ptr<IEvtResource> resource_;
    std::unique_ptr<SoftBrk> breaks_;
    IOrvEmuHostCallback* callback_ = nullptr;
    // Pointer-sized: the host hands these in through escapes as pointers.
    void* loaderOwner_ = nullptr;
    void* logSink_ = nullptr;
    OrvLogClient logClient_;

    // Trace. traceInstalled_ is the permission the configuration step gives once the pod's logic is in.
    OrvTrace* activeTrace_ = nullptr;
    std::unique_ptr<OrvTraceQVT> traceModel_;
    std::uint16_t traceFormat_ = 0;
    bool traceInitialised_ = false, traceStarted_ = false, tracePolling_ = false;
    std::uint32_t lastStatus_ = 0, lastCount_ = 0;
};
