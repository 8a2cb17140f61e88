/*
 * Plays the target end of a serial-wire link as a state machine that clock() advances by one bit.
 * After a line reset, a request leads to turnaround and acknowledge, then to data in the direction
 * its read bit names, and back to Idle. bit_ indexes the field in progress. A malformed request
 * locks the target until the next line reset.
 */
#include "SwdTarget.h"

namespace sim {

std::uint32_t SwdTarget::written(int address) const {
    const auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

void SwdTarget::startData() {
    const bool ap = request_ >> 1 & 1;
    // Request bits 3 and 4 are address bits 2 and 3, and access port registers sit 0x100 higher in
    // the map: register 0xC there has the key 0x10C.
    const int address = (request_ >> 3 & 3) << 2 | (ap ? 0x100 : 0);
    const std::uint32_t value = !ap && address == 0 ? idcode_ : written(address);
    int parity = __builtin_parity(value);
    if (badParity_)
        parity ^= 1;
    // Parity goes in bit 32, so ReadData sends it as the last of 33 bits.
    data_ = value | std::uint64_t(parity) << 32;
}

bool SwdTarget::clock(bool host) {
    bool line = host;
    switch (phase_) {
    case Phase::Locked:
        break;
    case Phase::Reset:
        if (!host)
            phase_ = Phase::Idle;
        break;
    case Phase::Idle:
        if (host) {
            phase_ = Phase::Request;
            // The one that ends the idle line is the start bit, already stored here as bit 0.
            request_ = 1;
            bit_ = 1;
        }
        break;
    case Phase::Request:
        request_ |= int(host) << bit_;
        if (++bit_ == 8) {
            // Parity covers bits 1 to 4. A read of debug port register 0 is 0xA5: bit 2 alone is
            // set among them, so bit 5 must be one, with stop bit 6 low and bit 7 high.
            const int parity = (request_ >> 1 ^ request_ >> 2 ^ request_ >> 3 ^ request_ >> 4) & 1;
            const bool valid = parity == (request_ >> 5 & 1) && !(request_ >> 6 & 1) && (request_ >> 7 & 1);
            phase_ = valid ? Phase::Turn : Phase::Locked;
            ++requests_;
            bit_ = 0;
        }
        break;
    case Phase::Turn:
        phase_ = Phase::Ack;
        bit_ = 0;
        break;
    case Phase::Ack:
        line = ack_ >> bit_ & 1;
        if (++bit_ == 3) {
            bit_ = 0;
            const bool read = request_ >> 2 & 1;
            // Any other acknowledge skips the data: one turnaround clock, then Idle.
            if (ack_ != ACK_OK)
                phase_ = read ? Phase::ReadTurn : Phase::WriteTurn;
            else if (read) {
                startData();
                phase_ = Phase::ReadData;
            } else
                phase_ = Phase::WriteTurn;
        }
        break;
    case Phase::ReadData:
        line = data_ >> bit_ & 1;
        if (++bit_ == 33)
            phase_ = Phase::ReadTurn;
        break;
    case Phase::ReadTurn:
        phase_ = Phase::Idle;
        break;
    case Phase::WriteTurn:
        if (ack_ != ACK_OK)
            phase_ = Phase::Idle;
        else {
            phase_ = Phase::WriteData;
            bit_ = 0;
            data_ = 0;
        }
        break;
    case Phase::WriteData:
        data_ |= std::uint64_t(host) << bit_;
        if (++bit_ == 33) {
            const bool ap = request_ >> 1 & 1;
            // The cast drops bit 32, the parity that follows the data.
            registers_[(request_ >> 3 & 3) << 2 | (ap ? 0x100 : 0)] = std::uint32_t(data_);
            phase_ = Phase::Idle;
        }
        break;
    }
    // Fifty ones from the host reset the line, whatever the target was doing.
    const bool hostDrives = phase_ != Phase::Ack && phase_ != Phase::ReadData;
    // phase_ is already the next one here. The count restarts while the target drives, but those
    // phases end after 3 or 33 bits, so a long enough run of ones still gets through.
    ones_ = host && hostDrives ? ones_ + 1 : 0;
    if (ones_ >= 50)
        phase_ = Phase::Reset, bit_ = 0;
    return line;
}

} // namespace sim
