#pragma once
// An access to a JTAG chain through the controller packet: TAP moves along the shortest TMS paths,
// scans padded with the bypass bits of the other devices and cut into chunks the controller's counter
// can take, TDO read back, the clock, the pins and the initialisation of the chain. The TAP state,
// clock and line mode live in a shared state that every access of one emulator product sees.

#include "JtagGeometry.h"
#include "JtagTapPaths.h"
#include "interfaces/IOrvJtagAcc.h"
#include "interfaces/IOrvJtagLow.h"

#include <atomic>
#include <cstdint>
#include <string>

// Five 32-bit words, kept by the state itself or in a block it is pointed at (the product's shared
// memory). Each word is read and written whole as one atomic, so accesses in other processes never see
// a torn value.
class JtagSharedState {
public:
    static constexpr std::int32_t MARKER = 0x03160326;
    enum Word { TAP_STATE, CLOCK, MARKER_WORD, IN_USE, SWD_MODE, WORDS };

    JtagSharedState() { reset(); }
    JtagSharedState(const JtagSharedState&) = delete;
    JtagSharedState& operator=(const JtagSharedState&) = delete;

    // The words of another block from now on (4-byte aligned, WORDS of them); null goes back to the own.
    void useBlock(void* block) { words_ = block ? static_cast<std::int32_t*>(block) : own_; }
    bool ownBlock() const { return words_ == own_; }
    // TAP state Test-Logic-Reset, clock unknown, the marker, in use, JTAG lines.
    void reset() {
        set(TAP_STATE, JTAG_TEST_LOGIC_RESET);
        set(CLOCK, -1);
        set(MARKER_WORD, MARKER);
        set(IN_USE, 1);
        set(SWD_MODE, 0);
    }
    std::int32_t get(Word w) const { return std::atomic_ref<std::int32_t>(words_[w]).load(); }
    void set(Word w, std::int32_t value) { std::atomic_ref<std::int32_t>(words_[w]).store(value); }

private:
    alignas(std::atomic_ref<std::int32_t>::required_alignment) std::int32_t own_[WORDS] = {};
    std::int32_t* words_ = own_;
};

// What an access needs of the chain object that owns it.
class JtagAccessOwner {
public:
    // The probe kind the chain object was tagged with.
    virtual int ProbeKind() = 0;
    // Runs an initialisation script: a script that begins with "*" is one command line, any other a
    // file name. Null for success, else the error text (empty when the script could not be read as
    // commands).
    virtual const char* RunInitScript(const char* script) = 0;

protected:
    ~JtagAccessOwner() = default;
};

class JtagAccess final : public IOrvJtagAcc {
public:
    // Scan options.
    static constexpr int OPTION_VIA_IDLE = 0x10;
    static constexpr int OPTION_NO_READS = 0x8000;
    // Initialisation mode word bits.
    static constexpr int INIT_NO_TRST = 0x8000;
    static constexpr int INIT_TRST_LOW = 0x10000;
    static constexpr int INIT_NO_TMS_RESET = 0x40000;
    static constexpr int MAX_CHUNK = 8184;

    // `shared` may be null: the access then keeps the state itself. `low`, `shared` and `owner` stay
    // the caller's and must outlive the access.
    JtagAccess(IOrvJtagLow* low, JtagSharedState* shared, JtagAccessOwner* owner, const char* initScript);
    virtual ~JtagAccess() = default;

    // The chain geometry; selecting or deselecting a device sends what is queued first.
    void setGeometry(int count, const int* irLengths) { geometry_.set(count, irLengths); }
    void selectDevice(int index);
    const JtagGeometry& geometry() const { return geometry_; }
    int chunkBits() const { return chunk_; }
    int pollBudget() const { return budget_; }
    int initPending() const { return pending_; }
    void setInitScript(const char* script) { initScript_ = script ? script : ""; }
    // How the access waits for the lines to settle (null: the thread sleeps).
    void setPause(void (*pause)(int ms)) { pause_ = pause; }

    int Initialize() override;
    int Flush() override;
    int WriteIR(int n, const unsigned char* data) override;
    int TransferIR(int n, const unsigned char* in, unsigned char* out) override;
    int ReadIR(int n, unsigned char* out) override;
    int RecirculateIR(int n, unsigned char* out) override;
    int WriteDR(int n, const unsigned char* data) override;
    int TransferDR(int n, const unsigned char* in, unsigned char* out) override;
    int ReadDR(int n, unsigned char* out) override;
    int RecirculateDR(int n, unsigned char* out) override;
    int GetXPins() override { return statusByte(0x10); }
    int ChangeXPins(int value) override;
    int GetXPinsDelta() override { return statusByte(0x20); }
    int SetClock(int kHz) override;
    int SetScanOptions(int value) override;
    int GetScanOptions() override { return options_; }
    int ScanCycles(int n, const unsigned char* data, int cycles) override;
    int SetParam(int number, int value) override;
    int GetParam(int number) override;
    int SetEndState(int state) override;
    int GetEndState() override { return endState_; }
    int GotoState(int state) override;
    int SetState(int state) override;
    int GetState() override { return shared_->get(JtagSharedState::TAP_STATE); }
    int ClockTCK(int n) override;
    IOrvJtagLow* GetLow() override { return low_; }
    void Reserved26() override {}
    int CheckScanPath() override;
    int LowCommand(int n, void* buffer) override;
    int GetPins() override { return statusByte(0x100); }
    int ChangePins(int value) override;
    int GetStatus(int flags, unsigned char* out) override;
    const char* ErrorText(int code, int longText) override;
    int ShiftIR(int n, int ones) override { return shiftConstant(true, n, ones != 0); }
    int ShiftDR(int n, int ones) override { return shiftConstant(false, n, ones != 0); }

private:
    // One register's side of the chain: its shift and exit states and its padding.
    struct Register {
        int shift, exit1, pre, post;
    };
    Register irRegister() const;
    Register drRegister() const;

    bool readsOn() const { return !(options_ & OPTION_NO_READS); }
    int version();
    void useClock(int kHz);
    int storedClock();
    void storeClock(int kHz);
    void beginAuxExchange();

    void prepare(const Register& r, bool ir);
    // Scans n bits in chunks; the last chunk ends with `partial`. Captured TDO of every chunk but the
    // last is read at once; the last chunk's size is returned through `lastChunk` for the caller to read.
    void scan(int n, int mode, const unsigned char* tdi, unsigned char* tdo, bool partial, int& lastChunk);
    void scanOnes(int n, bool partial);
    void count(int n);
    void poll();
    void finish(const Register& r);
    int readLast(int n, int lastChunk, unsigned char* out);
    int registerOperation(bool ir, int mode, int n, const unsigned char* in, unsigned char* out);
    int recirculate(bool ir, int n, unsigned char* out);
    int shiftConstant(bool ir, int n, bool ones);
    int statusByte(int flag);

    void trstClocking(bool check);
    void pause10ms();
    int swdCheck();
    int finishInitialize(int result);

    IOrvJtagLow* low_;
    JtagSharedState ownState_;
    JtagSharedState* shared_;
    JtagAccessOwner* owner_;
    std::string initScript_;
    JtagGeometry geometry_;
    JtagTapPaths paths_;

    int version_ = -1;
    int clock_ = -1;
    int options_ = 0;
    int params_[4] = {16, 0, 0, -1};
    int dpIdcode_ = 0;
    int overrides_[4] = {-1, -1, -1, -1}; // IR pre, IR post, DR pre, DR post
    int endState_ = JTAG_RUN_TEST_IDLE;
    int chunk_ = MAX_CHUNK;
    int budget_ = 0;
    long long counted_ = 0;
    int pending_ = 1;
    void (*pause_)(int ms) = nullptr;
};
