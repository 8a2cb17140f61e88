/*
 * Simulates the register set of a scan controller on top of a simulated chain of JTAG TAPs. The
 * host writes the control, major and count registers first, because a write to the minor register
 * starts the command at once, using what those registers hold. A scan walks the chain to a shift
 * state, clocks words of up to 16 bits, then walks on to the chosen end state. In the FIFO
 * directions the bits move only as pushWord supplies words, so the remaining bit count carries the
 * scan from call to call. hostScan runs the same steps in one call, without the major and count
 * registers.
 */
#include "Reg8990.h"

#include <algorithm>
#include <array>
#include <queue>

namespace sim {

namespace {

// Values up to 15 equal half the byte offset, so they must not be renumbered; registerOf assigns
// the higher ones. Numbers 0 to 9 have no name here and index cntl_ directly.
enum Register : int {
    MINOR = 10,
    MAJOR = 11,
    CNT1_LOW = 12,
    CNT1_HIGH = 13,
    CNT2_LOW = 14,
    CNT2_HIGH = 15,
    STAT0 = 16,
    CAPT_LOW = 20,
    CAPT_HIGH = 21,
    BOARD = 22
};

} // namespace

// Codes 2 and 3 both end in Idle.
TapState endStateOf(int code) {
    switch (code & 7) {
    case 0:
    case 1:
        return TapState::Reset;
    case 4:
        return TapState::ShiftDR;
    case 5:
        return TapState::ShiftIR;
    case 6:
        return TapState::PauseDR;
    case 7:
        return TapState::PauseIR;
    default:
        return TapState::Idle;
    }
}

// States without a code of their own, such as the exit and update states, report 2 just as Idle
// does.
int codeOf(TapState state) {
    switch (state) {
    case TapState::Reset:
        return 0;
    case TapState::ShiftDR:
        return 4;
    case TapState::ShiftIR:
        return 5;
    case TapState::PauseDR:
        return 6;
    case TapState::PauseIR:
        return 7;
    default:
        return 2;
    }
}

Reg8990::Reg8990(Board board, TapChain* chain) : board_(board), chain_(chain) {}

// Offsets count bytes and registers are 16 bits wide, so an odd offset gives -1. Only the status,
// capture and board registers move with the board: offset 34 on Vc33Port and 1026 elsewhere both
// give STAT0 + 1.
int Reg8990::registerOf(std::uint16_t offset) const {
    if (offset & 1)
        return -1;
    if (offset < 32)
        return offset / 2;
    if (board_ == Board::Vc33Port) {
        if (offset < 40)
            return STAT0 + (offset - 32) / 2;
        if (offset < 44)
            return CAPT_LOW + (offset - 40) / 2;
        return offset == 2052 ? BOARD : -1;
    }
    if (offset >= 1024 && offset < 1032)
        return STAT0 + (offset - 1024) / 2;
    if (offset >= 1032 && offset < 1036)
        return CAPT_LOW + (offset - 1032) / 2;
    return offset == 2048 ? BOARD : -1;
}

std::uint16_t Reg8990::boardRegister() const {
    // The low three revision bits appear inverted in bits 5 to 7: revision 2 gives 5, which reads
    // as 0xA0.
    return std::uint16_t((boardBusy_ ? 0x1 : 0) | (portReady_ ? 0x10 : 0) | (~revision_ & 7) << 5 |
                         boardBits_);
}

int Reg8990::readsOf(std::uint16_t offset) const {
    return int(std::count(reads_.begin(), reads_.end(), offset));
}

void Reg8990::write(std::uint16_t offset, std::uint16_t value) {
    writes_.push_back({offset, value});
    const int r = registerOf(offset);
    if (r < 0)
        return;
    if (r < 10) {
        cntl_[r] = value;
        return;
    }
    switch (r) {
    case MINOR:
        minor_ = value;
        // The command runs before the callback, so onCommand sees the state the command left
        // behind.
        command(value);
        if (onCommand)
            onCommand(value);
        break;
    case MAJOR:
        major_ = value;
        break;
    case CNT1_LOW:
        cnt1_ = (cnt1_ & 0xFFFF0000u) | value;
        break;
    case CNT1_HIGH:
        cnt1_ = (cnt1_ & 0xFFFFu) | std::uint32_t(value) << 16;
        break;
    case CNT2_LOW:
        cnt2_ = (cnt2_ & 0xFFFF0000u) | value;
        break;
    case CNT2_HIGH:
        cnt2_ = (cnt2_ & 0xFFFFu) | std::uint32_t(value) << 16;
        break;
    case BOARD:
        // Only these two bits are kept from the host's write; boardRegister composes the others on
        // each read.
        boardBits_ = value & 0x4100;
        break;
    default:
        break;
    }
}

std::uint16_t Reg8990::read(std::uint16_t offset) {
    reads_.push_back(offset);
    const int r = registerOf(offset);
    if (r < 0)
        return 0xFFFF;
    if (r < 10)
        return cntl_[r];
    switch (r) {
    case MINOR:
        return minor_;
    case MAJOR:
        return major_;
    case CNT1_LOW:
        return std::uint16_t(cnt1_);
    case CNT1_HIGH:
        return std::uint16_t(cnt1_ >> 16);
    case CNT2_LOW:
        return std::uint16_t(cnt2_);
    case CNT2_HIGH:
        return std::uint16_t(cnt2_ >> 16);
    case STAT0:
        return stat_[0];
    case STAT0 + 1:
        // Bit 15 also stays set while a FIFO scan still waits for words from the host.
        return std::uint16_t((stat_[1] & 0x7FFF) | (busy_ || remaining_ ? 0x8000 : 0));
    case STAT0 + 2: {
        const int tap = chain_ ? codeOf(chain_->state()) : 2;
        return std::uint16_t((stat_[2] & ~0x1207) | tap | (fifoFull_ ? 0x200 : 0) |
                             (wordReady() ? 0x1000 : 0));
    }
    case STAT0 + 3:
        return cntl_[1] == 5 ? std::uint16_t(boardType_) : stat_[3];
    case CAPT_LOW:
        return std::uint16_t(capture_);
    case CAPT_HIGH:
        return std::uint16_t(capture_ >> 16);
    case BOARD:
        return boardRegister();
    default:
        return 0xFFFF;
    }
}

void Reg8990::command(std::uint16_t value) {
    switch (value) {
    case 0x7001:
        // Drops an unfinished scan and its unread words. Five clocks with TMS high bring a TAP to
        // Reset from any state.
        remaining_ = 0;
        readFifo_.clear();
        if (chain_)
            for (int i = 0; i < 5; ++i)
                chain_->clock(true, false);
        break;
    case 0x5088:
        ++runs_;
        break;
    case 0x4080:
        // Both bits must be tested first, since a scan also has 0x1000 set; that bit alone moves
        // the TAP without shifting.
        if ((major_ & 0x3000) == 0x3000)
            startScan();
        else if (major_ & 0x1000)
            moveTo(endStateOf(major_ & 7));
        break;
    default:
        break;
    }
}

// Searches breadth first from the current state, then follows from and via back from the target
// and clocks the TMS values in forward order. If the chain is already in the target state, nothing
// is clocked.
void Reg8990::moveTo(TapState target) {
    if (!chain_)
        return;
    // The shortest TMS path; a path never passes through a shift state it does not end in.
    std::array<int, 16> from;
    from.fill(-1);
    std::array<bool, 16> via{};
    const auto start = chain_->state();
    std::queue<TapState> open;
    open.push(start);
    from[std::size_t(start)] = int(start);
    while (!open.empty()) {
        const TapState s = open.front();
        open.pop();
        if (s == target)
            break;
        // The start is exempt, or the chain could not leave a shift state it is already in.
        if (s != start && (s == TapState::ShiftDR || s == TapState::ShiftIR))
            continue;
        for (const bool tms : {false, true}) {
            const TapState next = nextTapState(s, tms);
            // A new scan captures: it never resumes a paused shift.
            if ((s == TapState::Exit2DR || s == TapState::Exit2IR) && !tms)
                continue;
            if (from[std::size_t(next)] < 0) {
                from[std::size_t(next)] = int(s);
                via[std::size_t(next)] = tms;
                open.push(next);
            }
        }
    }
    std::vector<bool> path;
    for (TapState s = target; s != start; s = TapState(from[std::size_t(s)]))
        path.push_back(via[std::size_t(s)]);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        chain_->clock(*it, false);
}

void Reg8990::startScan() {
    direction_ = cntl_[4] & 0x700;
    ir_ = major_ & 0x8;
    endState_ = major_ & 7;
    // The count register holds the length less one: 31 scans 32 bits. A sum that wraps to 0 scans
    // nothing.
    remaining_ = cnt1_ + 1;
    if (remaining_ == 0)
        return;
    moveTo(ir_ ? TapState::ShiftIR : TapState::ShiftDR);
    if (direction_ == 0x300 || direction_ == 0x700)
        return; // the data comes through the FIFO
    const bool ones = direction_ == 0x100 || direction_ == 0x500;
    const bool store = direction_ >= 0x500;
    while (remaining_)
        shiftWord(ones ? 0xFFFF : 0, store);
}

// Directions 0x200 and 0x600 feed each bit that leaves the chain back in, so a full-length scan
// reads the contents and keeps them.
bool Reg8990::tdiFor(bool in, bool out) const {
    return direction_ == 0x200 || direction_ == 0x600 ? out : in;
}

// Shifts the lowest bit first. A 20-bit scan takes two calls, the second using only the low 4 bits
// of its word and leaving the upper bits of the result 0.
void Reg8990::shiftWord(std::uint16_t in, bool store) {
    std::uint16_t out = 0;
    const std::uint32_t bits = std::min<std::uint32_t>(16, remaining_);
    for (std::uint32_t i = 0; i < bits; ++i) {
        const bool last = remaining_ == 1;
        bool tdo = false;
        if (chain_) {
            // TDO must be sampled before the clock, which moves the next bit into place.
            tdo = chain_->tdo();
            // TMS goes high with the last bit, so that bit is shifted on the way out of the shift
            // state.
            chain_->clock(last, tdiFor(in >> i & 1, tdo));
        }
        out = std::uint16_t(out | (tdo ? 1u : 0u) << i);
        --remaining_;
    }
    if (store)
        readFifo_.push_back(out);
    if (!remaining_)
        finishScan();
}

void Reg8990::finishScan() {
    moveTo(endStateOf(endState_));
}

// Here length is the bit count itself, not less one. Both buffers hold whole 16-bit words, low
// byte first, so 20 bits need 4 bytes; either may be null.
void Reg8990::hostScan(std::uint16_t flags, std::uint16_t direction, std::uint32_t length,
                       const std::uint8_t* in, std::uint8_t* out) {
    direction_ = direction;
    ir_ = flags & 0x8;
    endState_ = flags & 7;
    remaining_ = length;
    readFifo_.clear();
    if (!remaining_)
        return;
    moveTo(ir_ ? TapState::ShiftIR : TapState::ShiftDR);
    const bool ones = direction == 0x100 || direction == 0x500;
    const bool sends = direction == 0x300 || direction == 0x700;
    const bool store = direction >= 0x500;
    for (std::size_t i = 0; remaining_; ++i) {
        std::uint16_t word = ones ? 0xFFFF : 0;
        if (sends && in)
            word = std::uint16_t(in[2 * i] | in[2 * i + 1] << 8);
        shiftWord(word, store);
        if (store) {
            // Taking each word out at once keeps the FIFO empty between words, so this is the word
            // just shifted.
            const std::uint16_t got = popWord();
            if (out) {
                out[2 * i] = std::uint8_t(got);
                out[2 * i + 1] = std::uint8_t(got >> 8);
            }
        }
    }
}

void Reg8990::pushWord(std::uint16_t word) {
    // A word that arrives with no FIFO scan pending is dropped.
    if (remaining_ && (direction_ == 0x300 || direction_ == 0x700))
        shiftWord(word, direction_ == 0x700);
}

std::uint16_t Reg8990::popWord() {
    // An empty FIFO gives 0, which the caller cannot tell from a scanned word of zeros.
    if (readFifo_.empty())
        return 0;
    const std::uint16_t word = readFifo_.front();
    readFifo_.pop_front();
    return word;
}

} // namespace sim
