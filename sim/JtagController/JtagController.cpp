#include "JtagController.h"

namespace sim {

namespace {
constexpr std::uint8_t TDI = 1, TMS = 2, TCK = 4;
constexpr int GET_TDO = 1, STAY = 8;
} // namespace

std::vector<std::uint8_t> JtagController::execute(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> reply;
    for (std::size_t i = 0; i < count; ++i) {
        if (loseByte_ >= 0 && std::size_t(loseByte_) == i) {
            loseByte_ = -1;
            continue;
        }
        take(bytes[i], reply);
    }
    loseByte_ = -1;
    if (cutReply_) {
        reply.resize(reply.size() > cutReply_ ? reply.size() - cutReply_ : 0);
        cutReply_ = 0;
    }
    return reply;
}

bool JtagController::clockTms(bool tms, bool tdi) {
    pins_ = std::uint8_t((pins_ & ~(TMS | TDI)) | (tms ? TMS : 0) | (tdi ? TDI : 0));
    lastTdo_ = chain_.clock(tms, tdi);
    tdoPin_ = chain_.tdo();
    return lastTdo_;
}

void JtagController::take(std::uint8_t b, std::vector<std::uint8_t>& reply) {
    switch (state_) {
    case 1:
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
    if (b & 0x80) {
        if (!(b & 0x40))
            count_ = b & 0x3F;
        else if (!(b & 0x20)) {
            count_ = b & 0x1F;
            state_ = 1;
        }
    } else if (b & 0x40) {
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
    remaining_ = count_;
    tdoByte_ = 0;
    tdoBits_ = 0;
    if (remaining_ <= 0)
        return;
    if ((mode_ & 6) == 0) {
        state_ = 3; // the TDI bits follow as data bytes
        return;
    }
    while (remaining_ > 0)
        scanByte((mode_ & 6) == 6 ? 0xFF : 0x00, reply);
}

void JtagController::scanByte(std::uint8_t tdiByte, std::vector<std::uint8_t>& reply) {
    const int n = remaining_ < 8 ? remaining_ : 8;
    for (int i = 0; i < n; ++i) {
        const bool last = remaining_ == 1;
        const bool tms = last && !(mode_ & STAY);
        bool tdi = tdiByte >> i & 1;
        if ((mode_ & 6) == 2)
            tdi = chain_.tdo(); // the chain recirculates: what leaves it goes back in
        const bool tdo = clockTms(tms, tdi);
        --remaining_;
        tdoByte_ = std::uint8_t(tdoByte_ >> 1 | (tdo ? 0x80 : 0));
        ++tdoBits_;
        if (tdoBits_ == 8 || remaining_ == 0) {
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
        reply.push_back(std::uint8_t(version_ | (waitRanOut_ ? 0x40 : 0)));
        waitRanOut_ = false;
        break;
    case 1:
        reply.push_back(std::uint8_t(extraLatch_ ^ extraInputs_));
        extraLatch_ = extraInputs_;
        break;
    case 2:
        reply.push_back(std::uint8_t((pins_ & 0x0F) | (tdoPin_ ? 0x20 : 0)));
        break;
    case 3:
        reply.push_back(std::uint8_t(extraInputs_ | (power_ ? 0x80 : 0)));
        break;
    case 4: {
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
    default:
        break;
    }
}

int JtagController::applyPinOperation(int current, int operand, int mask) {
    const int v = operand & mask;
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
        const std::uint8_t before = pins_;
        pins_ = std::uint8_t(applyPinOperation(pins_, operand, 0x0F));
        // The TAP takes TMS and TDI on the rising edge of TCK.
        if (!(before & TCK) && (pins_ & TCK))
            lastTdo_ = chain_.clock(pins_ & TMS, pins_ & TDI);
        else if ((before & TCK) && !(pins_ & TCK))
            tdoPin_ = chain_.tdo();
        break;
    }
    case 3:
        extraOut_ = std::uint8_t(applyPinOperation(extraOut_, operand, 0x3F));
        break;
    case 4:
        clockModes_.push_back(operand);
        break;
    default:
        break;
    }
}

} // namespace sim
