/*
 * Splits a byte stream into commands and answers them according to the mode set by enter(). take()
 * gathers bytes in pending_ until missing() reports a whole command, then run() executes it. Scan
 * length commands set scanBits_, which later decides both how much data a scan needs and how long
 * its answer is.
 */
#include "StrovikJtagStream.h"

namespace sim {

namespace {
constexpr int kEchoMode = 127;
constexpr int kJtagMode = 0;
constexpr int kStatusPairMode = 4;

bool takesOneByte(std::uint8_t c) {
    return (c >= 0xC0 && c <= 0xDF) || c == 0x18 || c == 0x19 || c == 0x1A || c == 0x1B || c == 0x1C ||
           c == 0x1D;
}
} // namespace

// Drops the scan length and any half-received command of the previous mode; the public counters
// carry on.
void StrovikJtagStream::enter(int mode, std::uint8_t status, std::uint8_t versionRegister) {
    mode_ = mode;
    status_ = status;
    versionRegister_ = versionRegister;
    scanBits_ = 0;
    pending_.clear();
}

// pending_ must not be empty. Only scan commands with bits 1 and 2 clear carry data: with
// scanBits_ at 10 that is (10 + 7) / 8 = 2 bytes, so the command is 3 bytes long.
std::size_t StrovikJtagStream::missing() const {
    const std::uint8_t c = pending_[0];
    std::size_t size = 1;
    if (mode_ == kStatusPairMode)
        size = c == 0x15 ? 2 : 1;
    else if (takesOneByte(c))
        size = 2;
    else if (c <= 0x0F && ((c >> 1) & 3) == 0 && scanBits_ > 0)
        size = 1 + (static_cast<std::size_t>(scanBits_) + 7) / 8;
    return pending_.size() >= size ? 0 : size - pending_.size();
}

std::vector<std::uint8_t> StrovikJtagStream::take(const std::vector<std::uint8_t>& bytes) {
    if (mode_ == kEchoMode)
        return bytes;
    std::vector<std::uint8_t> answer;
    for (std::uint8_t byte : bytes) {
        pending_.push_back(byte);
        if (missing() == 0) {
            run(answer);
            pending_.clear();
        }
    }
    return answer;
}

void StrovikJtagStream::run(std::vector<std::uint8_t>& answer) {
    const std::uint8_t c = pending_[0];
    if (mode_ == kStatusPairMode) {
        // missing() holds 0x15 back until its second byte is there, so pending_[1] can be read.
        if (c == 0x15 && pending_[1] == 0xF0)
            answer.push_back(status_);
        else if (c == 0x10)
            answer.push_back(0x00);
        return;
    }
    if (mode_ != kJtagMode)
        return;
    if (c >= 0xE0)
        return;
    if (c >= 0xC0) {
        // C1 05 sets 1 * 256 + 5 = 261 bits.
        scanBits_ = (c & 0x3F) * 256 + pending_[1];
    } else if (c >= 0x80) {
        // 0x85 sets 5 bits, while 0x80 stands for 4 and not for zero.
        scanBits_ = (c & 0x3F) ? (c & 0x3F) : 4;
    } else if (c >= 0x20) {
        ++tmsCommands;
    } else if (c >= 0x10 && c <= 0x13) {
        answer.push_back(c == 0x10 ? status_ : 0x00);
    } else if (c == 0x16) {
        answer.push_back(versionRegister_);
    } else if (c == 0x17) {
        answer.push_back(0x00);
    } else if (c == 0x1D) {
        ++fastReads;
        answer.insert(answer.end(), kFastReadBytes, 0x5A);
    } else if (c <= 0x0F && scanBits_ > 0) {
        ++scans;
        const std::size_t bytes = (static_cast<std::size_t>(scanBits_) + 7) / 8;
        // Bit 0 asks for an answer; without it the scan is still counted.
        if (!(c & 1))
            return;
        switch ((c >> 1) & 3) {
        case 0: // the data shifted in comes back out
            answer.insert(answer.end(), pending_.begin() + 1, pending_.end());
            break;
        case 3:
            answer.insert(answer.end(), bytes, 0xFF);
            break;
        default:
            answer.insert(answer.end(), bytes, 0x00);
            break;
        }
    }
}

} // namespace sim
