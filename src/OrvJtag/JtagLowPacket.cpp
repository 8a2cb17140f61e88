/*
 * Gathers controller commands in a packet buffer that goes out when it overflows, when a read
 * needs an answer, or on Execute. TMS bits wait separately, so Write, Read and Execute turn them
 * into bytes first to keep the order. A failed transfer sets an error flag that stays until Begin
 * or Execute clears it.
 */
#include "JtagLowPacket.h"

#include <cstring>

// Bytes already queued are kept and go out with the next packet; just the error flag is cleared.
int JtagLowPacket::Begin() {
    emitTms();
    error_ = false;
    return 0;
}

int JtagLowPacket::Execute() {
    emitTms();
    const int count = position_;
    position_ = 0;
    // After an earlier error the packet is dropped unsent. An empty packet succeeds, as send
    // returns 0 for it.
    const bool failed = error_ || send(count, packet_) != count;
    error_ = false;
    return failed ? 1 : 0;
}

int JtagLowPacket::send(int n, const unsigned char* bytes) {
    if (n <= 0)
        return 0;
    const int sent = link_ ? link_->tx(n, bytes) : -1;
    if (sent != n)
        error_ = true;
    return sent < 0 ? 0 : sent;
}

// Three bits 101 give 0x75. A count of 4 becomes 0 in the two-bit field, so four bits 0101 give
// 0x45.
void JtagLowPacket::appendTms(int count, int bits) {
    const unsigned char b = count >= 5 ? static_cast<unsigned char>(0x20 | (bits & 0x1F))
                                       : static_cast<unsigned char>(0x40 | (count & 3) << 4 | (bits & 0x0F));
    append(1, &b);
}

void JtagLowPacket::emitTms() {
    // More than five bits only gather when a caller breaks the five-bit rule; none of them is dropped.
    while (tmsCount_ >= 5) {
        appendTms(5, tmsBits_);
        tmsBits_ >>= 5;
        tmsCount_ -= 5;
    }
    if (tmsCount_ > 0)
        appendTms(tmsCount_, tmsBits_);
    tmsCount_ = 0;
    tmsBits_ = 0;
}

int JtagLowPacket::Tms(int n, int bits) {
    n &= 0xFF;
    if (n <= 0)
        return 0;
    if (n > 8)
        n = 8;
    // New bits go above those waiting: with 3 waiting, 4 more make 7, of which 5 leave as one byte
    // and 2 wait on.
    tmsBits_ |= (bits & ((1 << n) - 1)) << tmsCount_;
    tmsCount_ += n;
    while (tmsCount_ >= 5) {
        appendTms(5, tmsBits_);
        tmsBits_ >>= 5;
        tmsCount_ -= 5;
    }
    return 0;
}

int JtagLowPacket::Tms5(int bits) {
    return Tms(5, bits);
}

int JtagLowPacket::append(int n, const unsigned char* bytes) {
    if (n <= 0 || !bytes)
        return 0;
    if (position_ + n <= PACKET_SIZE) {
        std::memcpy(packet_ + position_, bytes, std::size_t(n));
        position_ += n;
        return n;
    }
    // With 10 bytes free and 30 to add, 10 complete the packet, which is sent, and 20 go on as the
    // rest. A rest of a full packet or more skips the buffer.
    int done = 0;
    if (position_ > 0) {
        done = PACKET_SIZE - position_;
        std::memcpy(packet_ + position_, bytes, std::size_t(done));
        position_ = 0;
        const int sent = send(PACKET_SIZE, packet_);
        if (sent != PACKET_SIZE)
            return sent;
    }
    const int rest = n - done;
    if (rest >= PACKET_SIZE) {
        const int sent = send(rest, bytes + done);
        if (sent != rest)
            return sent;
    } else {
        std::memcpy(packet_, bytes + done, std::size_t(rest));
        position_ = rest;
    }
    return n;
}

int JtagLowPacket::Write(int n, const void* bytes) {
    emitTms();
    return append(n, static_cast<const unsigned char*>(bytes));
}

int JtagLowPacket::Read(int n, void* out) {
    emitTms();
    const int count = position_;
    position_ = 0;
    if (n == 0) {
        send(count, packet_);
        return 0;
    }
    int received = -1;
    if (link_ && out) {
        auto* buffer = static_cast<unsigned char*>(out);
        received = count > 0 ? link_->txrx(count, packet_, n, buffer) : link_->rx(n, buffer);
    }
    // A negative n accepts any positive number of bytes, otherwise the count must match. A null
    // link or buffer arrives here as -1.
    if (n > 0 ? received != n : received <= 0)
        error_ = true;
    return received;
}

int JtagLowPacket::WriteByte(int b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    return Write(1, &byte);
}

// A failed read gives 0 just like a zero byte; the result of Execute tells them apart.
int JtagLowPacket::ReadByte() {
    unsigned char b = 0;
    return Read(1, &b) == 1 ? b : 0;
}

// n has to stay below 0x40: 0x80 | 0x40 is 0xC0, the prefix Cnt2 uses.
int JtagLowPacket::Cnt1(int n) {
    return WriteByte(0x80 | n);
}

int JtagLowPacket::Cmd0(int f) {
    return WriteByte(0x10 | (f & 0x0F));
}

int JtagLowPacket::Cmd1(int f, int value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(0x18 | (f & 7)),
                                    static_cast<unsigned char>(value)};
    return Write(2, bytes);
}

int JtagLowPacket::Scan(int mode) {
    return WriteByte(mode);
}

// A high of 1 and a low of 4 give the bytes 0xC1 and 0x04.
int JtagLowPacket::Cnt2(int high, int low) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(0xC0 | high), static_cast<unsigned char>(low)};
    return Write(2, bytes);
}
