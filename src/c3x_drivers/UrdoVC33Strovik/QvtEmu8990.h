#pragma once
// The 8990 test-bus controller, emulated: the scan-controller functions program its registers, and
// it turns them into the controller command stream of the low-level JTAG interface. Unlike the chip
// it reports a failed link: a scan whose low-level interface recorded an error answers -114, and a
// start-up that found no target power makes the status word say so.

#include "ScBottom.h"
#include "TapStateTrack.h"

#include "interfaces/IOrvJtagLow.h"

#include <cstdint>
#include <ostream>

// Register numbers.
enum Reg8990 : int {
    CNTL0 = 0,
    CNTL2 = 2,
    CNTL3 = 3,
    CNTL4 = 4,
    CNTL5 = 5,
    MINOR_CMD = 10,
    MAJOR_CMD = 11,
    CNT1_LOW = 12,
    CNT1_HIGH = 13,
    CNT2_LOW = 14,
    CNT2_HIGH = 15,
    STAT0 = 16
};

// Emulation state codes (also the end states of the scan-controller flags).
enum EmuState : int {
    EMU_RESET = 0,
    EMU_IDLE = 2,
    EMU_SHIFT_DR = 4,
    EMU_SHIFT_IR = 5,
    EMU_PAUSE_DR = 6,
    EMU_PAUSE_IR = 7,
    EMU_EXIT1_DR = 8,
    EMU_EXIT1_IR = 9
};

// The two TMS command bytes (high first, 0 = none) that move the TAP from state s to state t.
std::uint16_t tmsMove(int from, int to);

// Transfer directions of QVTTransfer's mode word.
constexpr int XFER_SEND = 0x1000;
constexpr int XFER_RECV = 0x2000;
constexpr int XFER_BOTH = 0x3000;

class QvtEmu8990 : public ScBottom {
public:
    explicit QvtEmu8990(TapStateTracker& tracker) : tracker_(tracker) {}

    void setLow(IOrvJtagLow* low) { low_ = low; }
    void setTraceLevel(int level) { trace_ = level; }
    void setLog(std::ostream* log) { log_ = log; }
    void setSpeed(int speed) { speed_ = speed; }
    int speed() const { return speed_; }
    int state() const { return state_; }
    bool power() const { return power_; }

    void QvtEmu8990_WriteReg(int number, std::uint16_t value);
    std::uint16_t QvtEmu8990_ReadReg(int number);
    int QvtEmu8990_IsPower();
    void QvtEmu8990_AssertTrst(int on);
    int QVTTransfer(int mode, int& sendCounter, int& receiveCounter, const std::uint16_t* send,
                    std::uint16_t* receive);
    int QvtEmu8990_SetClock(int speed);
    int QvtEmu8990_Start();

    // Scan-controller bottom.
    int call(int function, int portId, ScRequest& request, std::uint16_t* memory,
             std::uint16_t options) override;
    int portInit() override;
    int portCheck() override { return 1; }

private:
    struct Transfer;
    // Where a buffer lies in the scan memory, 0 when outside it, for the trace lines.
    unsigned memoryOffset(const std::uint16_t* p) const;
    static unsigned transferWord(const Transfer& t, const std::uint16_t* p, int i);
    void scanInStretches(Transfer& t);
    // A short scan's answer comes after the scan has gone back to idle.
    void receiveShortScan(Transfer& t);
    void storeReceived(const Transfer& t);
    void moveTo(int state);
    void runScan();
    void writeHeader(int length);
    int programScan(const ScRequest& request);
    int scanFromMemory(const ScRequest& request, std::uint16_t* memory);
    int scanFromHost(const ScRequest& request);
    void sendBytes(int count, const std::uint8_t* bytes);
    void receiveBytes(int count, std::uint8_t* bytes);
    void execute();
    // The error the link recorded since the last scan began, forgotten once asked.
    bool takeError();
    void trace(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    TapStateTracker& tracker_;
    IOrvJtagLow* low_ = nullptr;
    std::ostream* log_ = nullptr;
    int trace_ = 0;
    int speed_ = 0;
    bool power_ = true;
    bool error_ = false;

    std::uint16_t cntl_[10] = {0, 0, 0, 0, 0, 0x0C0C, 0, 0, 0, 0};
    std::uint16_t minor_ = 0x1080;
    std::uint16_t major_ = 0x300A;
    std::uint32_t counter1_ = 0;
    std::uint16_t mode_ = 0;
    int length_ = 0;
    int state_ = EMU_RESET;
    const std::uint16_t* memory_ = nullptr; // for the addresses in trace lines
};
