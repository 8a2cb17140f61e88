#pragma once
// Replies played from fuzz bytes: each answer takes a length byte and then that many bytes of the
// input; when the input runs out, nothing more comes. As a link for the JTAG controller and as a
// framed protocol for the network box.

#include "core/OrvCom.h"
#include "core/OrvProtocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class ReplyScript {
public:
    ReplyScript(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The next answer, cut to `room`; -1 when the input has ended.
    int next(unsigned char* buffer, int room) {
        if (at_ >= size_)
            return -1;
        const std::size_t wanted = data_[at_++];
        std::size_t n = std::min<std::size_t>(wanted, size_ - at_);
        n = std::min<std::size_t>(n, std::size_t(std::max(room, 0)));
        if (n)
            std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return int(n);
    }
    bool ended() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class ScriptedLink : public OrvCom {
public:
    explicit ScriptedLink(ReplyScript& script) : script_(script) {}
    int IsOpened() override { return 1; }
    int Reset() override { return 0; }
    int tx(int count, const unsigned char*) override { return count; }
    int rx(int size, unsigned char* buffer) override { return script_.next(buffer, size); }
    int txrx(int, const unsigned char*, int rxSize, unsigned char* rxBuffer) override {
        return rx(rxSize, rxBuffer);
    }

private:
    ReplyScript& script_;
};

class ScriptedProtocol : public OrvProtocol {
public:
    static constexpr int SIZE = 2048;
    ScriptedProtocol(ReplyScript& script, IOrvCom* link)
        : OrvProtocol("ScriptedProtocol", 1), script_(script) {
        link_ = link;
    }
    int Attach(IOrvCom* link) override {
        link_ = link;
        return 1;
    }
    unsigned char* GetData() override { return data_; }
    int GetDataSize() override { return SIZE; }
    int Tx(int length) override { return length; }
    int Rx(int expected) override {
        return script_.next(data_, expected < 0 ? SIZE : std::min(expected, SIZE));
    }
    int TxRx(int, int expected) override { return Rx(expected); }
    OrvLockHandle LockCreate() override { return nullptr; }
    void LockDestroy(OrvLockHandle) override {}
    int LockWait(OrvLockHandle, int) override { return 1; }
    void LockRelease(OrvLockHandle) override {}

private:
    ReplyScript& script_;
    unsigned char data_[SIZE] = {};
};

} // namespace fuzz
