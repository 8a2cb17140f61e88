#pragma once
// The 8990 test-bus controller as its registers: control, command, counter, status and capture
// registers, a data FIFO each way and the board register, reached at port offsets from a board base.
// A scan programmed through them is run on a chain of simulated TAPs. Every write is recorded in
// order, and faults make the controller stay busy, the FIFO stay full or empty, or the board stay
// busy or not ready.

#include "TapChain.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

class Reg8990 {
public:
    // Where the status, capture and board registers sit: the VC33 port board, or the C3x boards.
    enum class Board { Vc33Port, C3x };
    struct Write {
        std::uint16_t offset;
        std::uint16_t value;
        bool operator==(const Write&) const = default;
    };

    explicit Reg8990(Board board, TapChain* chain = nullptr);

    void write(std::uint16_t offset, std::uint16_t value);
    std::uint16_t read(std::uint16_t offset);

    // Recording.
    const std::vector<Write>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }
    int readsOf(std::uint16_t offset) const;
    void clearReads() { reads_.clear(); }

    // Board and faults.
    void setBoardType(int type) { boardType_ = type & 0xF; }
    void setRevision(int revision) { revision_ = revision & 7; }
    void setBusy(bool busy) { busy_ = busy; }             // STAT1 bit 15: an operation runs
    void setBoardBusy(bool busy) { boardBusy_ = busy; }   // board bit 0
    void setPortReady(bool ready) { portReady_ = ready; } // board bit 4
    void setFifoFull(bool full) { fifoFull_ = full; }
    void setStat(int n, std::uint16_t value) { stat_[n & 3] = value; }
    void setCapture(std::uint32_t capture) { capture_ = capture; }

    // Each minor command as it is written, after the controller took it: a test's target answers
    // the run (0x5088, with CNTL8 and counter 1 as programmed) and the modify commands (0x5001-0x5004).
    std::function<void(std::uint16_t command)> onCommand;

    // State.
    std::uint16_t cntl(int n) const { return cntl_[n]; }
    std::uint16_t minor() const { return minor_; }
    std::uint16_t major() const { return major_; }
    std::uint32_t counter1() const { return cnt1_; }
    std::uint32_t counter2() const { return cnt2_; }
    std::uint16_t boardRegister() const;
    int runs() const { return runs_; }
    bool scanning() const { return remaining_ > 0; }
    TapChain* chain() { return chain_; }

    // A scan a host runs for the controller on its chain: `flags` as the scan controller's (end state
    // bits 0-2, instruction register bit 3), `direction` its data direction; `in` and `out` hold
    // ((length + 15) >> 4) words, either may be null. The bits out are stored for the receiving
    // directions only.
    void hostScan(std::uint16_t flags, std::uint16_t direction, std::uint32_t length, const std::uint8_t* in,
                  std::uint8_t* out);

    // The data FIFO as the card's ports and command processor see it.
    void pushWord(std::uint16_t word);
    bool wordReady() const { return !readFifo_.empty(); }
    std::uint16_t popWord();

private:
    int registerOf(std::uint16_t offset) const;
    void command(std::uint16_t value);
    void startScan();
    void shiftWord(std::uint16_t in, bool store);
    void finishScan();
    void moveTo(TapState target);
    bool tdiFor(bool in, bool out) const;

    Board board_;
    TapChain* chain_;
    std::vector<Write> writes_;
    std::vector<std::uint16_t> reads_;

    std::uint16_t cntl_[10] = {};
    std::uint16_t minor_ = 0;
    std::uint16_t major_ = 0;
    std::uint32_t cnt1_ = 0;
    std::uint32_t cnt2_ = 0;
    std::uint16_t stat_[4] = {};
    std::uint32_t capture_ = 0;
    std::uint16_t boardBits_ = 0; // bits 8 and 14 as written
    int boardType_ = 1;
    int revision_ = 0;
    bool busy_ = false;
    bool boardBusy_ = false;
    bool portReady_ = true;
    bool fifoFull_ = false;
    int runs_ = 0;

    // The scan in progress.
    std::uint32_t remaining_ = 0;
    std::uint16_t direction_ = 0;
    bool ir_ = false;
    int endState_ = 0;
    std::deque<std::uint16_t> readFifo_;
};

// The TAP state a scan's end-state code names, and the code of a state.
TapState endStateOf(int code);
int codeOf(TapState state);

} // namespace sim
