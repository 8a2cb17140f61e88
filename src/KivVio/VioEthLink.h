#pragma once
// The connection of the virtual-I/O Ethernet relay to its server, through a link object of the module
// "OrvEth" that the broker makes. Packets travel both ways as a 4-byte header (payload length in bits 0
// to 23, channel in bits 24 to 31, least significant byte first), the payload and padding to 4 bytes.

#include <cstdint>
#include <memory>
#include <string>

class IOrvAPI;
class IOrvEth;

class VioEthLink {
public:
    static constexpr int inlineSize = 4096;
    // The largest packet the 24-bit length can announce, header and padding included.
    static constexpr int maxPacketBytes = 0xFFFFFF + 4 + 3;

    // broker: where the link object comes from; null takes the process's broker when setup needs it.
    explicit VioEthLink(IOrvAPI* broker = nullptr);
    ~VioEthLink();
    VioEthLink(const VioEthLink&) = delete;
    VioEthLink& operator=(const VioEthLink&) = delete;

    // Disconnects, keeps the port and server (null: none, so the link listens) and, for a port other
    // than 0, obtains a link object. Always 0.
    int setup(int port, const char* serverName);
    void disconnect();
    // Connects when needed and receives until one whole packet is in the buffer: below -1 no
    // connection, -1 nothing complete yet, 0 or more the complete packet's payload length.
    int poll();
    // Drops the packet at the front and polls again: 1 a packet is complete, 0 none yet, -1 the
    // connection is gone.
    int nextPacket();
    int packetLength() const { return packetLength_; }
    // The complete packet's payload; its header lies in the 4 bytes before it. Null when none.
    std::uint8_t* packetData();
    // Sends the header alone (data null; returns 0) or length bytes of data raised to a multiple of 4
    // (the caller's buffer holds the padding; returns length). -1 on failure.
    int send(int channel, const std::uint8_t* data, int length);

    bool hasLinkObject() const { return eth_ != nullptr; }
    bool connected() const { return socket_ >= 0; }
    int port() const { return port_; }
    const std::string& serverName() const { return serverName_; }

private:
    int receiveMore();
    int lost();
    bool sendAll(const std::uint8_t* bytes, int count);
    void useInline();

    IOrvAPI* broker_;
    IOrvEth* eth_ = nullptr;
    std::string serverName_;
    int port_ = 0;
    int socket_ = -1;
    std::uint8_t inlineBuffer_[inlineSize] = {};
    int capacity_ = inlineSize;
    std::unique_ptr<std::uint8_t[]> heap_;
    std::uint8_t* buffer_ = inlineBuffer_;
    int received_ = 0;
    int packetLength_ = -1;
};

// Rounds a byte count up to whole 32-bit words.
constexpr std::int64_t roundToWords(std::int64_t bytes) {
    return (bytes + 3) & ~std::int64_t{3};
}
