/*
 * Interprets the controller's byte stream one byte at a time and turns it into clocks on the TAP
 * chain or the serial-wire target. execute feeds each byte to take, which either echoes it, passes
 * it to a running exchange or decodes it as a command. Scans go through startScan and scanByte,
 * and clockTms does their clocking, as it does for TMS bytes. All decoder state lives in members,
 * so a command may begin in one call and end in the next. Reply faults are applied last, to the
 * finished reply.
 */
#include "JtagController.h"

#include <algorithm>

namespace sim {

namespace {
constexpr std::uint8_t TDI = 1, TMS = 2, TCK = 4, TRST = 8;
constexpr int GET_TDO = 1, STAY = 8;
} // namespace

std::vector<std::uint8_t> JtagController::execute(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> reply;
    for (std::size_t i = 0; i < count; ++i) {
        // The index counts from the start of this call, and a fault that found no byte to drop is
        // forgotten after the loop.
        if (loseByte_ >= 0 && std::size_t(loseByte_) == i) {
            loseByte_ = -1;
            continue;
        }
        take(bytes[i], reply);
    }
    loseByte_ = -1;
    // A cut at least as long as the reply leaves it empty; a pending stray byte then waits for a
    // later reply.
    if (cutReply_ && !reply.empty()) {
        reply.resize(reply.size() > cutReply_ ? reply.size() - cutReply_ : 0);
        cutReply_ = 0;
    }
    if (stray_ >= 0 && !reply.empty()) {
        reply.push_back(std::uint8_t(stray_));
        stray_ = -1;
    }
    return reply;
}

void JtagController::resetLine() {
    commandMode_ = false;
    heard_.clear();
    state_ = 0;
    auxState_ = -1;
    lineSelect_ = 0;
}

void JtagController::setAuxWord(int address, int value) {
    aux_[address & 0x7FF] = std::uint8_t(value);
    aux_[(address + 1) & 0x7FF] = std::uint8_t(value >> 8);
}

int JtagController::clockKHz() const {
    // Any last clock mode other than 0x20 counts as adaptive, which has no fixed rate.
    if (!clockModes_.empty() && clockModes_.back() != 0x20)
        return 0;
    const int code = params_[0] & 0xFF;
    // Adding the divisor less one rounds the division up: code 0 gives 40002 / 3 = 13334.
    if (version_ <= 1)
        return (1 + 2 * code + 40001) / (1 + 2 * code + 2);
    if (version_ == 15)
        return (2 * code + 601) / (2 * code + 2);
    if (version_ == 2)
        return 20000 / (code + 1);
    if (code == 0x80 && version_ >= 5)
        return 20000;
    // Bit 7 scales the divider by 128: code 2 gives 30000 / 3 = 10000, code 0x81 gives 30000 / 129
    // = 232.
    return code & 0x80 ? 30000 / (128 * (code & 0x7F) + 1) : 30000 / (code + 1);
}

bool JtagController::tdoOf(bool chainTdo) {
    if (tdoStuck_ >= 0)
        return tdoStuck_ != 0;
    return chainTdo;
}

bool JtagController::clockTms(bool tms, bool tdi) {
    pins_ = std::uint8_t((pins_ & ~(TMS | TDI)) | (tms ? TMS : 0) | (tdi ? TDI : 0));
    // In SWD mode only the TDI level reaches the target; TMS changes the pin record and nothing
    // else, and the chain stands still.
    if (swdMode_) {
        lastTdo_ = tdoOf(swd_.clock(tdi));
        tdoPin_ = lastTdo_;
        return lastTdo_;
    }
    lastTdo_ = tdoOf(chain_.clock(tms, tdi));
    tdoPin_ = tdoOf(chain_.tdo());
    return lastTdo_;
}

void JtagController::echo(std::uint8_t b, std::vector<std::uint8_t>& reply) {
    std::uint8_t answer = b;
    if (corruptEcho_ >= 0 && std::size_t(corruptEcho_) == echoed_)
        answer ^= 0x01;
    ++echoed_;
    reply.push_back(answer);
    static const std::uint8_t wakeUp[] = {0xAA, 0x55, 0xFF, 0x00, 0xA5, 0x5A, 0x00};
    // The byte as received is remembered, not the answer, so a corrupted echo does not keep the
    // wake-up sequence from matching. The last seven bytes form a sliding window, and the byte
    // that completes the match is still echoed.
    heard_.push_back(b);
    if (heard_.size() > sizeof wakeUp)
        heard_.erase(heard_.begin());
    if (heard_.size() == sizeof wakeUp && std::equal(heard_.begin(), heard_.end(), wakeUp)) {
        commandMode_ = true;
        heard_.clear();
    }
}

void JtagController::auxiliary(std::uint8_t b, std::vector<std::uint8_t>& reply) {
    // State 0 takes a request, states 1, 2 and 7 set the address, 3 and 4 write a counted run of
    // bytes, 5 and 6 read one. Each finished step returns to 0 until a byte other than 0x02 or
    // 0x03 ends the exchange.
    switch (auxState_) {
    case 0:
        if (b == 0x02)
            auxState_ = 1;
        else if (b == 0x03)
            auxState_ = 5;
        else
            auxState_ = -1; // 0x01 ends the exchange; anything else too
        return;
    case 1:
        if (b == 0x30)
            auxState_ = 3;
        else {
            // Byte 0x24 gives (9 - 8) << 8 = 0x100; a following 0x01 and 0x34 complete the address
            // as 0x134.
            auxAddress_ = ((b >> 2) - 8) << 8;
            auxState_ = 2;
        }
        return;
    case 2:
        auxState_ = b == 0x01 ? 7 : 0;
        return;
    case 7:
        auxAddress_ = (auxAddress_ | b) & 0x7FF;
        auxState_ = 0;
        return;
    case 3:
        auxCount_ = b;
        auxState_ = b ? 4 : 0;
        return;
    case 4:
        // Before an address is set, every byte lands in cell 0 and the address stays negative;
        // afterwards it advances and wraps at 0x800.
        aux_[(auxAddress_ < 0 ? 0 : auxAddress_++) & 0x7FF] = b;
        auxState_ = --auxCount_ > 0 ? 4 : 0;
        return;
    case 5:
        auxState_ = 6;
        return;
    case 6:
        for (int i = 0; i < b; ++i)
            reply.push_back(auxAddress_ < 0 ? 0 : aux_[auxAddress_++ & 0x7FF]);
        auxState_ = 0;
        return;
    default:
        auxState_ = -1;
        return;
    }
}

void JtagController::take(std::uint8_t b, std::vector<std::uint8_t>& reply) {
    // The order of these tests matters: bytes of an exchange or line selection could also be read
    // as commands, so the running sequence must claim them first.
    if (!commandMode_) {
        echo(b, reply);
        return;
    }
    if (auxState_ >= 0) {
        auxiliary(b, reply);
        return;
    }
    // The countdown goes from 2 to 1 on 0x0A and to 0 on the selecting byte. A wrong byte is
    // swallowed, not decoded as a command.
    if (lineSelect_) {
        // E1 0A, then 2A for JTAG or 2B for SWD.
        if (lineSelect_ == 2 && b != 0x0A)
            lineSelect_ = 0;
        else if (lineSelect_-- == 1) {
            if (b == 0x2A || b == 0x2B)
                swdMode_ = b == 0x2B;
        }
        return;
    }
    switch (state_) {
    case 1:
        // The high five bits came with the command byte: C1 2C makes 1 << 8 | 0x2C = 300.
        count_ = count_ << 8 | b;
        state_ = 0;
        return;
    case 2:
        state_ = 0;
        command1(command_, b);
        return;
    case 3:
        scanByte(b, reply);
        return;
    default:
        break;
    }
    // The leading bits choose the kind: 80-BF short count, C0-DF long count, 40-7F one to four TMS
    // bits, 20-3F five TMS bits, 18-1F command with operand, 10-17 command without, 00-0F scan.
    if (b & 0x80) {
        if (!(b & 0x40))
            count_ = b & 0x3F;
        else if (!(b & 0x20)) {
            count_ = b & 0x1F;
            state_ = 1;
        } else if (b == 0xE1)
            lineSelect_ = 2;
    } else if (b & 0x40) {
        // A length field of 0 means four bits; 0x65 has length 2 and sends TMS 1, then 0.
        const int n = (b >> 4 & 3) ? (b >> 4 & 3) : 4;
        for (int i = 0; i < n; ++i)
            clockTms(b >> i & 1, pins_ & TDI);
    } else if (b & 0x20) {
        for (int i = 0; i < 5; ++i)
            clockTms(b >> i & 1, pins_ & TDI);
    } else if (b & 0x10) {
        if (b & 0x08) {
            command_ = b;
            state_ = 2;
        } else
            command0(b, reply);
    } else
        startScan(b, reply);
}

void JtagController::startScan(std::uint8_t mode, std::vector<std::uint8_t>& reply) {
    mode_ = mode;
    // The count is copied, not used up, so another scan byte without a new count repeats the same
    // length.
    remaining_ = count_;
    tdoByte_ = 0;
    tdoBits_ = 0;
    if (remaining_ <= 0)
        return;
    if ((mode_ & 6) == 0) {
        state_ = 3; // the TDI bits follow as data bytes
        return;
    }
    // Here TDI needs no data from the stream, so the whole scan runs within its mode byte.
    while (remaining_ > 0)
        scanByte((mode_ & 6) == 6 ? 0xFF : 0x00, reply);
}

void JtagController::scanByte(std::uint8_t tdiByte, std::vector<std::uint8_t>& reply) {
    const int n = remaining_ < 8 ? remaining_ : 8;
    for (int i = 0; i < n; ++i) {
        const bool last = remaining_ == 1;
        // TMS goes high with the last bit to leave the shift state, unless the mode asks to stay.
        const bool tms = last && !(mode_ & STAY);
        bool tdi = tdiByte >> i & 1;
        if ((mode_ & 6) == 2)
            tdi = recirculationLatch_ ? loopBit_
                                      : chain_.tdo(); // the chain recirculates: what leaves it goes back in
        bool tdo = clockTms(tms, tdi);
        if ((mode_ & 6) == 2 && recirculationLatch_)
            loopBit_ = lastTdo_;
        // Only the reported bit is flipped; what travels through the chain is untouched.
        if ((mode_ & GET_TDO) && bitErrorsAbove_ > 0 && clockKHz() > bitErrorsAbove_ &&
            ++capturedBits_ % 7 == 0)
            tdo = !tdo;
        --remaining_;
        // Bits enter at the top: 1, 0, 1 ends as 0xA0, or as 0x05 when partial bytes are delivered
        // low.
        tdoByte_ = std::uint8_t(tdoByte_ >> 1 | (tdo ? 0x80 : 0));
        ++tdoBits_;
        if (tdoBits_ == 8 || remaining_ == 0) {
            if (partialTdoLow_ && tdoBits_ < 8)
                tdoByte_ = std::uint8_t(tdoByte_ >> (8 - tdoBits_));
            if (mode_ & GET_TDO)
                reply.push_back(tdoByte_);
            tdoByte_ = 0;
            tdoBits_ = 0;
        }
    }
    if (remaining_ == 0)
        state_ = 0;
}

void JtagController::command0(int code, std::vector<std::uint8_t>& reply) {
    switch (code & 7) {
    case 0:
        ++statusQueries_;
        // Version 5 with power on and no flags reads 0x85. The expired wait is shown once, a lost
        // RTCK for as long as it is set, and the extra-pin change until command 1 latches the
        // inputs.
        reply.push_back(std::uint8_t((version_ > 15 ? 15 : version_) | (waitRanOut_ || rtckLost_ ? 0x40 : 0) |
                                     (power_ ? 0x80 : 0) | (extraLatch_ != extraInputs_ ? 0x20 : 0)));
        waitRanOut_ = false;
        break;
    case 1:
        reply.push_back(std::uint8_t((extraLatch_ ^ extraInputs_) | (power_ != latchedPower_ ? 0x80 : 0)));
        extraLatch_ = extraInputs_;
        latchedPower_ = power_;
        break;
    case 2:
        // Bit 7 shows the target's power, as the programming tools read it from this byte.
        reply.push_back(std::uint8_t((pins_ & 0x0F) | (tdoPin_ ? 0x20 : 0) | (power_ ? 0x80 : 0)));
        break;
    case 3:
        if (follower_)
            extraInputs_ = follower_(extraOut_) & 0x3F;
        reply.push_back(std::uint8_t(extraInputs_ | (power_ ? 0x80 : 0)));
        break;
    case 4: {
        // Up to 0x7F the parameter is the clock limit itself; with bit 7 set it counts in units of
        // 128, so 0x83 allows 384.
        const int p = params_[1];
        int limit = p & 0x80 ? (p & 0x7F) << 7 : p;
        bool low = false;
        // Each clock shifts out one bit; the wait ends with the first low one.
        while (limit-- > 0 && !low)
            low = !clockTms(false, false);
        if (!low)
            waitRanOut_ = true;
        break;
    }
    case 5:
        reply.push_back(0);
        auxState_ = 0;
        auxAddress_ = -1;
        break;
    case 6:
        reply.push_back(std::uint8_t(params_[paramIndex_ & 0xFF]));
        break;
    case 7:
        ++linkChecks_;
        reply.push_back(0);
        break;
    default:
        break;
    }
}

int JtagController::applyPinOperation(int current, int operand, int mask) {
    const int v = operand & mask;
    // Bits 7-6 choose assign, toggle, set or AND, and pins outside the mask keep their level. With
    // pins 0x05 and mask 0x0F, operand 0xC4 leaves 0x04.
    switch (operand >> 6 & 3) {
    case 0:
        return (current & ~mask) | v;
    case 1:
        return current ^ v;
    case 2:
        return current | v;
    default:
        return (current & ~mask) | (current & v);
    }
}

void JtagController::command1(int code, int operand) {
    switch (code & 7) {
    case 0:
        paramIndex_ = operand;
        break;
    case 1:
        params_[paramIndex_] = operand;
        paramWrites_.emplace_back(paramIndex_, operand);
        break;
    case 2: {
        // Edges are found by comparing old and new pins, so an operand that leaves TCK unchanged
        // clocks nothing.
        const std::uint8_t before = pins_;
        pins_ = std::uint8_t(applyPinOperation(pins_, operand, 0x0F));
        // The TAP takes TMS and TDI on the rising edge of TCK.
        if ((before & TRST) && !(pins_ & TRST))
            chain_.trst();
        if (!(before & TCK) && (pins_ & TCK))
            lastTdo_ = tdoOf(chain_.clock(pins_ & TMS, pins_ & TDI));
        else if ((before & TCK) && !(pins_ & TCK))
            tdoPin_ = tdoOf(chain_.tdo());
        break;
    }
    case 3:
        extraOut_ = std::uint8_t(applyPinOperation(extraOut_, operand, 0x3F));
        break;
    case 4:
        clockModes_.push_back(operand);
        break;
    case 5:
        lineModes_.push_back(operand);
        break;
    default:
        break;
    }
}

} // namespace sim
