/*
 * Decodes a memory access bit by bit while a scan is being shifted. captureDR clears the state of
 * the scan, streamShift gathers the mode field and then the data, streamTdo picks the outgoing bit
 * from that same state, and updateDR carries out the finished access. Address and memory last from
 * scan to scan.
 */
#include "IoClient.h"

namespace sim {

IoClient::IoClient() : TapDevice(8) {
    addRegister(0xC0, bitsOf(1, 1));
}

std::uint8_t IoClient::byte(std::uint32_t address) const {
    const auto it = memory_.find(address);
    return it == memory_.end() ? 0 : it->second;
}

void IoClient::captureDR(std::uint32_t instruction, Bits& shift) {
    TapDevice::captureDR(instruction, shift);
    fieldBits_ = field_ = 0;
    lastTdi_ = false;
    mode_ = -1;
    data_ = false;
    dataBits_ = 0;
    in_ = out_ = 0;
}

bool IoClient::streamTdo() const {
    if (fieldBits_ < 5)
        return lastTdi_;
    if (!data_)
        return !readyNow();
    return dataBits_ < 64 && (out_ >> dataBits_ & 1);
}

std::uint64_t IoClient::readValue() const {
    const std::uint32_t bytes = std::uint32_t(width_ / 8);
    // Aligns down to the data width: with 32 bits, address 0x1006 reads 0x1004 to 0x1007, lowest
    // byte first.
    const std::uint32_t base = address_ & ~(bytes - 1);
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        value |= std::uint64_t(byte(base + i)) << (8 * i);
    return value;
}

void IoClient::streamShift(bool tdi) {
    if (fieldBits_ < 5) {
        field_ |= int(tdi) << fieldBits_;
        lastTdi_ = tdi;
        if (++fieldBits_ == 5 && (field_ & 0x10)) {
            mode_ = field_ & 15;
            modes_.push_back(mode_);
        }
        return;
    }
    if (!data_) {
        // The clock that finds the client ready only opens the data phase; its TDI bit is not
        // taken as data.
        if (readyNow() && mode_ >= 0) {
            data_ = true;
            out_ = readValue();
        }
        return;
    }
    if (dataBits_ < 64)
        in_ |= std::uint64_t(tdi) << dataBits_;
    ++dataBits_;
}

void IoClient::write(std::uint64_t value, int bits) {
    const std::uint32_t bytes = std::uint32_t(bits / 8);
    const std::uint32_t base = address_ & ~(bytes - 1);
    for (std::uint32_t i = 0; i < bytes; ++i)
        memory_[base + i] = std::uint8_t(value >> (8 * i));
}

void IoClient::updateDR(std::uint32_t instruction, const Bits& shift) {
    TapDevice::updateDR(instruction, shift);
    // A scan that never reached its data phase changes neither address nor memory.
    if (instruction != 0xC1 || !data_)
        return;
    const int lanes = width_ / 8;
    switch (mode_) {
    case 1:
        address_ = std::uint32_t(in_);
        break;
    case 4:
        write(in_, width_);
        break;
    case 6:
        // At address 0x1002 the halfword comes from data bits 16-31.
        write(in_ >> (8 * (address_ & 2)), 16);
        break;
    case 8:
        memory_[address_] = std::uint8_t(in_ >> (8 * (address_ & std::uint32_t(lanes - 1))));
        break;
    case 2:
        write(in_, width_);
        address_ += std::uint32_t(lanes);
        break;
    case 3:
        address_ += std::uint32_t(lanes);
        break;
    case 0:
        controls_.push_back(std::uint32_t(in_));
        break;
    default:
        break;
    }
}

} // namespace sim
