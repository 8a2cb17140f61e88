#pragma once
// The requests of the C3x emulator module and their replies. A raw link to a network emulator gets each
// request in a "?" frame with a length and a checksum and answers with a "#" frame; the driver bridge
// takes the command byte and payload as they are and answers with the status byte and payload.

#include "interfaces/IOrvCom.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class UrdoTransport {
public:
    // Command bytes of the emulator's requests.
    enum Command : std::uint8_t {
        RESYNC = 0,
        REFRESH = 3,
        MEM_READ = 4,
        MEM_WRITE = 5,
        REG_READ = 6,
        REG_WRITE = 7,
        BREAK_SET = 8,
        BREAK_CLEAR_ALL = 9,
        GO = 10,
        STOP = 11,
        RESET = 12,
        STATUS = 13
    };
    static constexpr std::size_t INITIAL_BUFFER = 16384;
    static constexpr std::size_t GROWTH = 1024;

    UrdoTransport();

    void setLink(IOrvCom* link) { link_ = link; }
    IOrvCom* link() const { return link_; }
    void setBridge(bool bridge) { bridge_ = bridge; }
    bool bridge() const { return bridge_; }

    void start(std::uint8_t command);
    bool append(const void* bytes, std::size_t count);
    bool appendU8(std::uint8_t value) { return append(&value, 1); }
    bool appendU16(std::uint16_t value);
    bool appendU32(std::uint32_t value);
    bool expect(std::size_t count);
    // 0 when the emulator accepted the request, 4 for a link failure, a refusal or a damaged reply, 5 for
    // a raw reply of the wrong length.
    int exchange();
    // Copies reply payload bytes; bytes past what arrived read as zero.
    void take(void* destination, std::size_t count);
    std::uint32_t takeU32();
    std::uint16_t takeU16();

    // Sends a request without payload and expects no reply payload.
    int simple(std::uint8_t command);

    // The request as it would go out next, for logs and tests; valid after exchange.
    const std::uint8_t* request() const { return request_.data(); }
    std::size_t requestLength() const { return written_; }
    std::size_t replyCapacity() const { return reply_.size(); }
    std::size_t requestCapacity() const { return request_.size(); }

private:
    bool growRequest(std::size_t needed);

    IOrvCom* link_ = nullptr;
    bool bridge_ = false;
    std::vector<std::uint8_t> request_;
    std::vector<std::uint8_t> reply_;
    std::size_t written_ = 0;
    std::size_t expected_ = 0;
    std::size_t received_ = 0;
    std::size_t readAt_ = 0;
};

// Asks a raw network emulator whether it is there: a "p" frame, a 0x80 frame, a pause and the 0x01 0x1D
// question, which it answers with 0x1E.
bool probeQvtEmulator(IOrvCom& link, std::chrono::milliseconds pause = std::chrono::milliseconds(500));

// Pod status bits of a Strovik, read with the single byte 0x10 on the lower link.
constexpr std::uint8_t POD_NO_POWER = 0x40, POD_RESYNC = 0x20, POD_READY = 0x80;
// The pod's status byte, or -1 when the link did not answer with one byte.
int readPodStatus(IOrvCom& link);
