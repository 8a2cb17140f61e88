/*
 * Collects command bytes and puts them on the emulator's link at Execute, at Read or when the
 * buffer would overflow. Read sends what is waiting and fetches the reply in one exchange.
 * Failures gather in error_ until Execute reports and clears them or Begin resets them.
 */
#include "WiglerPacketLow.h"

#include "IEmuHardware.h"
#include "QvtEmulator.h"

#include <cstring>

void WiglerPacketLow::Attach(QvtEmulator* emulator) {
    emulator_ = emulator;
    IOrvProtocol* protocol = emulator ? emulator->GetProtocol() : nullptr;
    link_ = protocol ? protocol->GetCom() : nullptr;
}

int WiglerPacketLow::Begin() {
    // The mode switch happens only once, so Attach must come before the first use.
    if (!started_) {
        started_ = true;
        if (emulator_ && !raw_) {
            if (auto* hardware = static_cast<IEmuHardware*>(emulator_->GetInterface("IEmuHardware")))
                hardware->SetMode("wig");
        }
    }
    error_ = false;
    return 0;
}

int WiglerPacketLow::send(int count, const unsigned char* bytes) {
    if (count <= 0)
        return 0;
    const int sent = link_ ? link_->tx(count, bytes) : -1;
    if (sent != count)
        error_ = true;
    return sent < 0 ? 0 : sent;
}

int WiglerPacketLow::Write(int count, const void* data) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!started_)
        Begin();
    if (count <= 0 || !bytes)
        return 0;
    completeLongCount(count, bytes);
    if (count == 1 && count_ + 1 <= BUFFER_SIZE) {
        buffer_[count_++] = bytes[0];
        return 1;
    }
    // Buffered bytes go first to keep the stream in order; if that send falls short, the new bytes
    // are not queued.
    if (count_ + count > BUFFER_SIZE) {
        const int buffered = count_;
        count_ = 0;
        const int sent = send(buffered, buffer_);
        if (sent != buffered)
            return sent;
    }
    // Blocks of 4096 bytes or more bypass the buffer, which is empty by now.
    if (count >= BUFFER_SIZE)
        return send(count, bytes);
    std::memcpy(buffer_ + count_, bytes, std::size_t(count));
    count_ += count;
    return count;
}

int WiglerPacketLow::Read(int count, void* out) {
    auto* buffer = static_cast<unsigned char*>(out);
    if (!started_)
        Begin();
    const int buffered = count_;
    // Emptied before the exchange, so a failed one does not send the same commands again.
    count_ = 0;
    if (count <= 0) {
        send(buffered, buffer_);
        return 0;
    }
    int received = -1;
    if (link_ && buffer)
        received = buffered ? link_->txrx(buffered, buffer_, count, buffer) : link_->rx(count, buffer);
    if (received != count) {
        error_ = true;
        forgetScan();
        return received < 0 ? 0 : received;
    }
    alignReply(buffer, count);
    return received;
}

int WiglerPacketLow::Execute() {
    const int buffered = count_;
    count_ = 0;
    // Also reports failures left by earlier writes and reads, even when nothing is buffered.
    const bool failed = send(buffered, buffer_) != buffered || error_;
    error_ = false;
    return failed ? 1 : 0;
}

int WiglerPacketLow::Cnt1(int n) {
    // A Strovik pod delivers its replies as they are.
    return raw_ ? WriteByte(0x80 | n) : writeScanRecorded(n);
}

int WiglerPacketLow::Scan(int mode) {
    return writeScanModeRecorded(mode);
}
