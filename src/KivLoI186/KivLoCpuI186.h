#pragma once
// The CPU layer of the 80186 in-circuit emulator: run, stop, step and reset, the register block, I/O
// ports, the peripheral control block, clock and power settings and trace recording, each a record of
// the record protocol. Its status thread polls the status record, notices starts and stops, and sets the
// emulator up (bus width, peripheral block, clock, firmware information, hardware events) whenever the
// emulator answers again after silence.
//
// The run state is the running flag; the common status word only mirrors it in its RUNNING bit, so that
// callers that ask the common layer whether the CPU runs get the same answer.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "KivLoI186/KivLoCpu186.h"
#include "core/KivGate.h"

class KivDataSrc;
class KivLoDrm;
class KivTargetProperties;
class RSPServer186;

class KivLoCpuI186 : public KivLoCpu186 {
public:
    // Register ids of getRegister and setRegister, the 8086 encoding.
    enum RegisterId : std::uint32_t {
        ID_AX = 0,
        ID_CX = 1,
        ID_DX = 2,
        ID_BX = 3,
        ID_SP = 4,
        ID_BP = 5,
        ID_SI = 6,
        ID_DI = 7,
        ID_AL = 8,
        ID_AH = 12,
        ID_ES = 16,
        ID_CS = 17,
        ID_SS = 18,
        ID_DS = 19,
        ID_IP = 48,
        ID_FLAGS = 49,
        ID_FLAG_FIRST = 64, // OF, DF, IF, SF, ZF, AF, PF, CF
        ID_FLAG_LAST = 71,
    };
    // The register block as the emulator sends and takes it.
    enum Block : std::size_t { AX, BX, CX, DX, SP, BP, SI, DI, DS, ES, SS, CS, IP, FLAGS, blockWords };
    static constexpr std::uint16_t flagIF = 0x200;
    // Setup states.
    enum SetupState : std::uint32_t { NoAnswer = 0, PollingStarted = 1, SetUp = 2 };
    // Thread words.
    enum ThreadWord : std::uint32_t { NoThread = 0, Run = 1, End = 2, Sleep = 3 };
    // The default clock when the target names none, in kHz.
    static constexpr std::uint32_t defaultClock = 20000;

    explicit KivLoCpuI186(std::string_view name);
    ~KivLoCpuI186() override;

    std::int32_t control(std::int32_t code, std::uint32_t value, std::uint32_t p, std::uint32_t q,
                         std::uint32_t r) override;
    std::int32_t isSupported(std::int32_t feature) override;

    std::int32_t reset() override;
    std::int32_t go(std::uint32_t mode) override;
    std::int32_t stop() override;
    std::int32_t step() override;
    std::int32_t emulatorStep() override;
    std::int32_t lineStep() override;
    bool getRegister(std::uint32_t id, std::uint32_t& value) override;
    bool setRegister(std::uint32_t id, std::uint32_t value) override;
    bool getPc(CpuAddress& address) override;
    bool getPcLinear(std::uint32_t& address) override;
    bool setPc(const CpuAddress& address) override;
    bool getSp(std::uint32_t& address) override;
    bool setSp(std::uint32_t address) override;
    std::uint32_t getStateAge() override;
    // Also the registers' own category, which this layer stamps on every register it writes.
    std::uint32_t getRegisterAge() override;
    bool stopStatusPolling(std::uint32_t wait) override;
    bool startStatusPolling() override;
    bool isStatusPolling() override;
    std::int32_t pollStatus() override;

    bool readPort(std::uint32_t offset, std::uint32_t& value) override;
    bool writePort(std::uint32_t offset, std::uint16_t value) override;

    // One status poll: the change mask is widened by what the poll saw. 1, or 0 when the request failed
    // or its reply was too short.
    std::int32_t pollOnce(std::uint32_t& mask);
    // Marks the mask in the run state and refreshes the windows when asked; 1.
    std::int32_t updateState(bool refresh, std::uint32_t mask);

    KivGate<RSPServer186>& rspGate() { return rsp_; }
    KivGate<KivLoDrm>& drmGate() { return drm_; }
    KivGate<KivDataSrc>& memGate() { return mem_; }
    KivGate<KivTargetProperties>& targetGate() { return target_; }

    std::uint32_t setupState() const { return setupState_; }
    std::uint32_t linkFailed() const { return linkFailed_; }
    bool running();
    std::uint32_t threadWord();

protected:
    void run(KivServer* server) override;

private:
    struct ControlRequests;

    bool getLinear(std::uint32_t segmentId, std::uint32_t offsetId, std::uint32_t& address);
    // A request through the record-protocol server: the reply length (0 or more), or -1.
    int request(std::span<const std::uint8_t> record, std::span<std::uint8_t> reply);
    // A record sent without a reply: above 0 on success, -1 without a server or when it failed.
    int send(std::span<const std::uint8_t> record);
    bool hasServer();
    template <class... Values> int sendRecord(std::uint8_t code, std::string_view format, const Values&... v);
    bool readBlock();
    bool writeBlock();
    // Reads the block when the run state says the registers changed since it was read; only while the
    // CPU is stopped.
    bool refreshBlock();
    std::int32_t writeIoPort(std::uint32_t size, std::uint32_t port, std::uint32_t data);
    std::int32_t readIoPort(std::uint32_t size, std::uint32_t port);
    void setRunning(bool on);
    // The common status word from the running flag and the emulator's last status: whether the CPU runs
    // and has power. Called with the data lock held.
    void mirrorStatus();
    // The run flag and trace recording of a run or step that starts now.
    void startRun();
    // Marks the run state and wakes the status thread to poll at once.
    void announce(std::uint32_t mask);
    void setUp(std::uint32_t& mask);
    void applyBusWidth(bool eightBit, std::uint32_t& mask);
    void markState(std::uint32_t mask);
    std::uint32_t stateAge(std::uint32_t mask);
    void signalWake();
    bool waitWake(std::uint32_t milliseconds);
    void writeLog(const std::string& line);

    KivGate<RSPServer186> rsp_;
    KivGate<KivLoDrm> drm_;
    KivGate<KivDataSrc> mem_;
    KivGate<KivTargetProperties> target_;

    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool wakeSignalled_ = false;

    // Guards the block, the status bytes and the trace flag between the callers and the status thread.
    std::recursive_mutex dataLock_;
    std::uint32_t linkFailed_ = 0;
    std::uint32_t setupState_ = NoAnswer;
    std::uint32_t registersValid_ = 0;
    std::uint32_t registerAge_ = 0;
    std::array<std::uint16_t, blockWords> block_{};
    std::array<std::uint8_t, 18> extendedStatus_{};
    std::uint32_t traceFlag_ = 1;
    std::uint8_t status_ = 0;
    std::uint8_t previousStatus_ = 0;
    std::uint8_t eventFlags_ = 0;
    std::uint8_t previousEventFlags_ = 0;
    std::uint8_t configuration_ = 0;
    std::uint8_t sticky_ = 0;
    std::uint32_t flagsReset_ = 1;
    std::uint16_t traceStatus_ = 0;
    std::uint32_t statusDword_ = 0;
    std::uint32_t clockFrequency_ = 0;
    std::uint32_t threadWord_ = NoThread;
};
