/*
 * Decodes the controller's command stream and carries it out as pin writes and reads. Write feeds
 * each byte to the decoder, where state_ decides whether it is a command, the low byte of a count,
 * an operand or scan data. Scans and TMS commands go through tckPulse to pinWrite, which reaches
 * the pin driver and the log if attached; pinByte_ holds the current levels. Answers gather in a
 * buffer that Read empties in order.
 */
#include "SoftJtagController.h"

#include "JtagPinDriver.h"
#include "PinWaveTrace.h"

#include <cstring>
#include <strings.h>

namespace {
constexpr std::uint8_t TDI = 1, TMS = 2, TCK = 4, TDO = 0x20;
constexpr int WAIT_RAN_OUT = 0x40;
} // namespace

SoftJtagController::SoftJtagController() {
    parameters_[1] = 0x7F;
    // On this system every build counts as the NT family: the delay count is parameter 0 as it is.
    delayCount_ = parameters_[0];
}

// The object's real type must match the name, as nothing checks the cast; ownership stays with the
// caller.
int SoftJtagController::LinkAttach(const char* name, void* object) {
    if (name && !strcasecmp(name, "JtagPins")) {
        pins_ = static_cast<JtagPinDriver*>(object);
        return 1;
    }
    if (name && !strcasecmp(name, "Log")) {
        log_ = static_cast<PinWaveTrace*>(object);
        return 1;
    }
    return 0;
}

int SoftJtagController::Execute() {
    if (pins_)
        pins_->Flush();
    return 0;
}

int SoftJtagController::Read(int count, void* out) {
    auto* buffer = static_cast<unsigned char*>(out);
    if (count <= 0 || !buffer)
        return 0;
    const int taken = count < replyCount_ ? count : replyCount_;
    std::memcpy(buffer, replies_, std::size_t(taken));
    std::memmove(replies_, replies_ + taken, std::size_t(replyCount_ - taken));
    replyCount_ -= taken;
    return taken;
}

void SoftJtagController::reply(std::uint8_t byte) {
    // The holder reads replies as they are produced; more than the buffer holds cannot be kept.
    if (replyCount_ < REPLY_SIZE)
        replies_[replyCount_++] = byte;
}

void SoftJtagController::pinWrite() {
    if (pins_)
        pins_->WritePins(pinByte_);
    if (log_)
        log_->RecordWrite(0x0F, pinByte_);
    if (delayCount_) {
        if (pins_)
            pins_->Delay(delayCount_);
        if (log_)
            log_->RecordDelay(delayCount_);
    }
}

int SoftJtagController::pinRead() {
    const int value = pins_ ? pins_->ReadPins() : 0;
    if (log_)
        log_->RecordRead(~0x0F, value);
    // Only the input half is refreshed; the output half keeps what was last set.
    pinByte_ = std::uint8_t((pinByte_ & 0x0F) | (value & 0xF0));
    return value;
}

// Two toggles return TCK to its resting level: high after construction, so the pulse goes low,
// then high.
void SoftJtagController::tckPulse() {
    pinByte_ ^= TCK;
    pinWrite();
    pinByte_ ^= TCK;
    pinWrite();
}

void SoftJtagController::tmsBit(bool tms) {
    pinByte_ = std::uint8_t(tms ? pinByte_ | TMS : pinByte_ & ~TMS);
    tckPulse();
}

int SoftJtagController::Write(int count, const void* data) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (count <= 0 || !bytes)
        return 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
        case 1:
            // Bytes C1 2C give 1 << 8 | 0x2C, a count of 300.
            scanCount_ = (scanCount_ << 8 | b) & 0xFFFF;
            state_ = 0;
            break;
        case 2:
            state_ = 0;
            operand(b);
            break;
        case 3:
            scanPart(b);
            break;
        default:
            command(b);
            break;
        }
        // Scans whose TDI bits are not given run as soon as their mode byte is in.
        while (state_ == 3 && (mode_ & 6) != 0)
            scanPart((mode_ & 6) == 6 ? 0xFF : 0x00);
    }
    return count;
}

// The leading bits select the kind: 80 to BF a short count, C0 to DF a long one, 40 to 7F up to
// four TMS bits, 20 to 3F five, 10 to 1F a control command, lower values a scan mode. E0 to FF are
// ignored.
void SoftJtagController::command(std::uint8_t b) {
    if (b & 0x80) {
        if (!(b & 0x40))
            scanCount_ = b & 0x3F;
        else if (!(b & 0x20)) {
            scanCount_ = b & 0x3F;
            state_ = 1;
        }
    } else if (b & 0x40) {
        // A length field of 0 means 4: 0x43 clocks TMS 1, 1, 0, 0.
        const int n = (b >> 4 & 3) ? (b >> 4 & 3) : 4;
        for (int i = 0; i < n; ++i)
            tmsBit(b >> i & 1);
    } else if (b & 0x20) {
        for (int i = 0; i < 5; ++i)
            tmsBit(b >> i & 1);
    } else if (b & 0x10) {
        if (b & 0x08) {
            command_ = b;
            state_ = 2;
        } else
            controllerCommand(b & 7);
    } else {
        mode_ = b;
        remaining_ = scanCount_;
        if (remaining_ > 0)
            state_ = 3;
    }
}

// The top two bits pick the operation: 0x42 on 0x07 toggles bit 1 and gives 0x05, 0x82 on 0x05
// sets it and gives 0x07.
int SoftJtagController::pinOperation(int current, int operand, int mask) {
    const int v = operand & mask;
    switch (operand >> 6 & 3) {
    case 1:
        return (current ^ v) & mask;
    case 2:
        return (current | v) & mask;
    case 3:
        return current & v;
    default:
        return v;
    }
}

void SoftJtagController::operand(std::uint8_t v) {
    switch (command_ & 7) {
    case 0:
        parameterIndex_ = v;
        break;
    case 1:
        parameters_[parameterIndex_] = v;
        // The value written to parameter 0, a clock divider in SetJtagClock, serves here as the
        // delay after a pin write.
        if (parameterIndex_ == 0)
            delayCount_ = v;
        break;
    case 2: {
        int outputs = v & 0x0F;
        if (v & 0xC0)
            outputs = pinOperation(pinRead() & 0x0F, v, 0x0F);
        pinByte_ = std::uint8_t((pinByte_ & 0xF0) | outputs);
        pinWrite();
        break;
    }
    case 3:
        if (pins_) {
            if (v & 0xC0)
                pins_->WriteXPins(pinOperation(pins_->ReadXPins() & 0x3F, v, 0x3F));
            else
                pins_->WriteXPins(v & 0x3F);
        }
        break;
    default:
        break;
    }
}

void SoftJtagController::controllerCommand(int code) {
    switch (code) {
    case 0: {
        if (pins_)
            pins_->Flush();
        const int x = pins_ ? pins_->ReadXPins() : 0;
        // The low four bits stay 0, so queryControllerVersion reads version 0 here. A changed pin
        // state sets 0x20: x = 0x81 gives 0x80 when unchanged, 0xA0 after a change.
        const int status = x == latchedXPins_ ? x & 0x80 : (x & 0xA0) | 0x20;
        // The change is reported once: the next status compares with what this one saw.
        latchedXPins_ = x;
        reply(std::uint8_t(status | pendingFlags_));
        pendingFlags_ = 0;
        break;
    }
    case 1: {
        const int x = pins_ ? pins_->ReadXPins() : 0;
        reply(std::uint8_t(latchedXPins_ ^ x));
        latchedXPins_ = x;
        break;
    }
    case 2:
        reply(std::uint8_t(pinRead()));
        break;
    case 3:
        reply(std::uint8_t(pins_ ? pins_->ReadXPins() : 0));
        break;
    case 4: {
        const int p = parameters_[1];
        // With the top bit set the rest counts in steps of 128: 0x82 allows 256 clocks, the
        // initial 0x7F allows 127.
        int limit = p & 0x80 ? (p & 0x7F) << 7 : p;
        if (limit == 0) {
            pendingFlags_ |= WAIT_RAN_OUT;
            break;
        }
        pinByte_ &= std::uint8_t(~TDI);
        for (; limit > 0; --limit) {
            tckPulse();
            // A low TDO ends the wait without a reply; running out shows up as 0x40 in the next
            // status.
            if (!(pinRead() & TDO))
                return;
        }
        pendingFlags_ |= WAIT_RAN_OUT;
        break;
    }
    default:
        break;
    }
}

void SoftJtagController::scanPart(std::uint8_t tdiByte) {
    const bool last = remaining_ <= 8;
    const int n = last ? remaining_ : 8;
    const bool getTdo = mode_ & JLOW_SCAN_GET_TDO;
    const bool cycle = (mode_ & 6) == JLOW_SCAN_CYCLE;
    std::uint8_t tdoBits = 0;
    for (int i = 0; i < n; ++i) {
        // The last bit is clocked with TMS toggled, which leaves the Shift state; a partial scan
        // stays there so that more bits can follow.
        if (last && i == n - 1 && !(mode_ & JLOW_SCAN_PARTIAL)) {
            pinRead();
            pinByte_ ^= TMS;
            pinWrite();
        }
        // A cycle scan feeds back the TDO bit read after the previous clock, which may belong to
        // an earlier scan.
        const bool tdi = cycle ? lastTdo_ : (tdiByte & 1);
        tdiByte >>= 1;
        pinByte_ = std::uint8_t(tdi ? pinByte_ | TDI : pinByte_ & ~TDI);
        tckPulse();
        if (getTdo || cycle) {
            lastTdo_ = pinRead() & TDO;
            tdoBits = std::uint8_t(tdoBits | (lastTdo_ ? 1 : 0) << i);
        }
    }
    if (getTdo)
        reply(tdoBits);
    remaining_ -= n;
    if (last)
        state_ = 0;
}
