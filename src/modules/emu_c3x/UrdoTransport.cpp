#include "modules/emu_c3x/UrdoTransport.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace {

bool reserve(std::vector<std::uint8_t>& buffer, std::size_t needed) {
    if (needed <= buffer.size())
        return true;
    try {
        buffer.resize(needed + UrdoTransport::GROWTH);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Two bytes, low first, that make the 16-bit sum of the framed bytes zero.
void putChecksum(std::uint8_t* at, const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = std::uint16_t(sum + bytes[i]);
    const auto checksum = std::uint16_t(0u - sum);
    at[0] = std::uint8_t(checksum);
    at[1] = std::uint8_t(checksum >> 8);
}

constexpr std::size_t RAW_HEADER = 4;      // '?', length, 0xFF before the command byte
constexpr std::size_t RAW_REPLY_EXTRA = 5; // '#', length, status before the payload, then 2 more at the end

} // namespace

UrdoTransport::UrdoTransport() {
    // A buffer the machine cannot give now is asked for again, at its needed size, on first use.
    try {
        request_.resize(INITIAL_BUFFER);
        reply_.resize(INITIAL_BUFFER);
    } catch (const std::bad_alloc&) {
    }
}

void UrdoTransport::start(std::uint8_t command) {
    written_ = bridge_ ? 0 : RAW_HEADER;
    expected_ = bridge_ ? 0 : RAW_REPLY_EXTRA;
    if (!reserve(request_, written_ + 1)) {
        written_ = expected_ = 0;
        return;
    }
    request_[written_] = command;
    ++written_;
    ++expected_;
}

bool UrdoTransport::growRequest(std::size_t needed) {
    return reserve(request_, needed);
}

bool UrdoTransport::append(const void* bytes, std::size_t count) {
    // Room for the raw frame's checksum too, so that exchange never has to grow the buffer.
    if (!growRequest(written_ + count + 2))
        return false;
    if (count)
        std::memcpy(request_.data() + written_, bytes, count);
    written_ += count;
    return true;
}

bool UrdoTransport::appendU16(std::uint16_t value) {
    const std::uint8_t b[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    return append(b, 2);
}

bool UrdoTransport::appendU32(std::uint32_t value) {
    const std::uint8_t b[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                               std::uint8_t(value >> 24)};
    return append(b, 4);
}

bool UrdoTransport::expect(std::size_t count) {
    if (!reserve(reply_, expected_ + count))
        return false;
    expected_ += count;
    return true;
}

int UrdoTransport::exchange() {
    readAt_ = 0;
    received_ = 0;
    if (!link_ || written_ == 0)
        return 4;
    if (!bridge_) {
        if (!growRequest(written_ + 2))
            return 4;
        const std::size_t l = written_ - 3;
        request_[0] = 0x3F;
        request_[1] = std::uint8_t(l);
        request_[2] = std::uint8_t(l >> 8);
        request_[3] = 0xFF;
        putChecksum(request_.data() + written_, request_.data() + 3, l);
        written_ += 2;
    }
    if (!reserve(reply_, expected_))
        return 4;
    const int count = link_->txrx(int(written_), request_.data(), int(expected_), reply_.data());
    // Any failure of the link, not only -1, is a failed request: a negative count leaves nothing to read.
    if (count < 0)
        return 4;
    received_ = std::min<std::size_t>(std::size_t(count), expected_);
    std::size_t statusAt = 0;
    if (!bridge_) {
        if (std::size_t(count) != expected_)
            return 5;
        if (reply_[0] != 0x23)
            return 4;
        statusAt = 3;
    } else if (received_ < 1) {
        // The bridge's count is not checked, but a reply without even its status byte says nothing.
        return 4;
    }
    if (reply_[statusAt] == 0)
        return 4;
    readAt_ = statusAt + 1;
    return 0;
}

void UrdoTransport::take(void* destination, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::size_t available = readAt_ < received_ ? std::min(count, received_ - readAt_) : 0;
    if (available)
        std::memcpy(out, reply_.data() + readAt_, available);
    if (count > available)
        std::memset(out + available, 0, count - available);
    readAt_ += count;
}

std::uint32_t UrdoTransport::takeU32() {
    std::uint8_t b[4];
    take(b, 4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

std::uint16_t UrdoTransport::takeU16() {
    std::uint8_t b[2];
    take(b, 2);
    return std::uint16_t(b[0] | b[1] << 8);
}

int UrdoTransport::simple(std::uint8_t command) {
    start(command);
    return exchange();
}

bool probeQvtEmulator(IOrvCom& link, std::chrono::milliseconds pause) {
    std::uint8_t probe[9] = {0x3F, 0x04, 0x00, 0x70, 0x00, 0x00, 0x00, 0, 0};
    putChecksum(probe + 7, probe + 3, 4);
    std::uint8_t answer[1] = {0};
    if (link.txrx(int(sizeof probe), probe, 1, answer) != 1)
        return false;
    const std::uint8_t frame80[6] = {0x3F, 0x01, 0x00, 0x80, 0x80, 0xFF};
    link.tx(int(sizeof frame80), frame80);
    std::this_thread::sleep_for(pause);
    const std::uint8_t question[2] = {0x01, 0x1D};
    answer[0] = 0;
    return link.txrx(2, question, 1, answer) == 1 && answer[0] == 0x1E;
}

int readPodStatus(IOrvCom& link) {
    const std::uint8_t request = 0x10;
    std::uint8_t status = 0;
    return link.txrx(1, &request, 1, &status) == 1 ? status : -1;
}
