/*
 * Emulates a pod that takes packet commands and runs scans on a TAP chain. tx() buffers the host's
 * bytes and gives them to command(), or to the data of a scan whose header has already been taken.
 * runScan() clocks the chain, and answers queue in replies_ until rx() collects them. Commands and
 * shifted-in bits are also recorded for inspection.
 */
#include "StrovikPacketPod.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

} // namespace

// Accepts commands split or joined across writes. The full count is returned even when the last
// command is incomplete, as its bytes stay buffered.
int StrovikPacketPod::tx(int count, const unsigned char* bytes) {
    if (count <= 0 || !bytes)
        return 0;
    pending_.insert(pending_.end(), bytes, bytes + count);
    for (;;) {
        const std::size_t before = pending_.size();
        // Checked before commands, so that scan data is not mistaken for opcodes.
        if (awaitingData_) {
            const std::size_t wanted = (length_ + 7) / 8;
            // Takes no more than the scan still lacks; what follows is the next command. A 10-bit
            // scan wants 2 bytes.
            const std::size_t take = std::min(wanted - data_.size(), pending_.size());
            data_.insert(data_.end(), pending_.begin(), pending_.begin() + std::ptrdiff_t(take));
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(take));
            if (data_.size() == wanted) {
                awaitingData_ = false;
                runScan(data_);
            }
        } else if (!pending_.empty()) {
            command(pending_.front());
        }
        // A pass that consumed nothing means an incomplete command, so the loop must stop and wait
        // for the next write.
        if (pending_.empty() || pending_.size() == before)
            break;
    }
    return count;
}

// Never waits: returns what is queued, up to size, and 0 when there is nothing.
int StrovikPacketPod::rx(int size, unsigned char* buffer) {
    int n = 0;
    while (n < size && !replies_.empty()) {
        buffer[n++] = replies_.front();
        replies_.pop_front();
    }
    return n;
}

// Queued answers are used up first, one per request; after them pinSource decides, or the fixed
// pinState if there is none.
void StrovikPacketPod::answerPinState() {
    if (!pinAnswers.empty()) {
        replies_.push_back(pinAnswers.front());
        pinAnswers.pop_front();
    } else {
        replies_.push_back(pinSource ? pinSource() : pinState);
    }
}

// Takes one command from the front of the pending bytes once it is there whole.
void StrovikPacketPod::command(std::uint8_t byte) {
    // Shifts the buffer, so operands must be read from pending_ before this is called.
    auto consume = [&](std::size_t n) {
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    };
    switch (byte) {
    case 0x20:
    case 0x21: {
        if (pending_.size() < 3)
            return;
        const std::uint8_t first = pending_[1];
        // Both top bits set mean a length in two bytes: C1 05 gives 1 << 8 | 5 = 261 bits, while
        // 0A alone gives 10. The mode byte then moves from index 2 to 3.
        const bool two = (first & 0xC0) == 0xC0;
        if (two && pending_.size() < 4)
            return;
        instruction_ = byte == 0x21;
        length_ = two ? std::uint32_t((first & 0x1F) << 8 | pending_[2]) : std::uint32_t(first & 0x3F);
        const std::uint8_t mode = pending_[two ? 3 : 2];
        consume(two ? 4 : 3);
        // A mode of 0x0B sets both flags: its low two bits are 3, and bit 3 ends the scan in
        // Pause.
        capture_ = (mode & 3) == 3;
        endInPause_ = (mode & 8) != 0;
        commands.push_back(std::string("scan ") + (instruction_ ? "IR " : "DR ") + std::to_string(length_) +
                           (capture_ ? " capture" : " send") + (endInPause_ ? " pause" : " idle"));
        // A capture has no data bytes to wait for, so it runs at once.
        if (capture_) {
            runScan({});
        } else {
            awaitingData_ = true;
            data_.clear();
            if (length_ == 0) {
                awaitingData_ = false;
                runScan({});
            }
        }
        return;
    }
    case 0x12:
        consume(1);
        commands.push_back("pin state");
        answerPinState();
        return;
    case 0x10:
        consume(1);
        commands.push_back("status");
        replies_.push_back(controllerStatus);
        return;
    case 0x1A:
        if (pending_.size() < 2)
            return;
        commands.push_back("pins " + hex(pending_[1]));
        if (onPins)
            onPins(pending_[1]);
        consume(2);
        return;
    case 0x13:
        consume(1);
        commands.push_back("extra pins");
        return;
    case 0xA5:
        // The host's wake-up of the JTAG controller, answered by its echo.
        if (pending_.size() < 3)
            return;
        commands.push_back("hello");
        replies_.insert(replies_.end(), pending_.begin(), pending_.begin() + 3);
        consume(3);
        return;
    case 0x17:
        consume(1);
        commands.push_back("second status");
        replies_.push_back(0);
        return;
    case 0x22:
        if (pending_.size() < 3)
            return;
        // Other operands are logged as unknown, yet all three bytes are consumed to keep the
        // stream aligned.
        commands.push_back(pending_[1] == 0x81 && pending_[2] == 0x0C ? "step" : "unknown " + hex(byte));
        if (onStep && pending_[1] == 0x81 && pending_[2] == 0x0C)
            onStep();
        consume(3);
        return;
    default:
        // Dropping one byte lets tx() move on and try the next byte as an opcode.
        consume(1);
        commands.push_back("unknown " + hex(byte));
        return;
    }
}

// The first argument of clock() is TMS, the second TDI. From Idle, TMS 1 0 0 reaches Shift-DR and
// 1 1 0 0 Shift-IR. States not handled in the switch are taken to be Idle.
void StrovikPacketPod::moveToShift(bool instruction) {
    // Every scan starts from Run-Test/Idle and passes through Capture.
    switch (chain_.state()) {
    case TapState::Reset:
        chain_.clock(false, true);
        break;
    case TapState::PauseDR:
    case TapState::PauseIR:
        chain_.clock(true, true);  // Exit2
        chain_.clock(true, true);  // Update
        chain_.clock(false, true); // Idle
        break;
    default:
        break;
    }
    chain_.clock(true, true); // Select-DR
    if (instruction)
        chain_.clock(true, true); // Select-IR
    chain_.clock(false, true);    // Capture
    chain_.clock(false, true);    // Shift
}

void StrovikPacketPod::runScan(const std::vector<std::uint8_t>& data) {
    moveToShift(instruction_);
    Bits in, out;
    for (std::uint32_t i = 0; i < length_; ++i) {
        // Sent bits go lowest first: bit 10 is bit 2 of data[1]. A capture never reads data, so
        // callers may pass it empty. It shifts in ones or, when recirculating, the output of two
        // clocks earlier after two leading ones.
        const bool tdi = !capture_               ? (data[i / 8] >> (i % 8)) & 1
                         : recirculate && i >= 2 ? bool(out[i - 2])
                                                 : true;
        in.push_back(tdi);
        // TMS goes high with the last bit, so that bit is still shifted while the chain moves to
        // Exit1.
        out.push_back(chain_.clock(i + 1 == length_, tdi));
    }
    shiftedIn.push_back(in);
    // Ending in Pause puts off the Update until the next scan's moveToShift().
    if (endInPause_) {
        chain_.clock(false, true); // Pause
    } else {
        chain_.clock(true, true);  // Update
        chain_.clock(false, true); // Idle
    }
    if (capture_)
        for (std::uint32_t i = 0; i < length_; i += 8) {
            std::uint8_t byte = 0;
            // Packs lowest bit first. A 10-bit capture gives two bytes, with the top six bits of
            // the second zero.
            for (std::uint32_t k = 0; k < 8 && i + k < length_; ++k)
                byte = std::uint8_t(byte | (out[i + k] ? 1u << k : 0u));
            replies_.push_back(byte);
        }
}

} // namespace sim
