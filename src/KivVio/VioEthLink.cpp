/*
 * Keeps one connection to a packet server, or to a client when it listens, and hands over incoming
 * packets one at a time. setup obtains the link object, but the connection is opened later, by the
 * first poll or send that finds none. poll gathers bytes until the packet at the front of the
 * buffer is whole and leaves it there; nextPacket drops it and polls for the following one. The
 * buffer starts inside the object and moves to the heap when a packet needs more room.
 */
#include "KivVio/VioEthLink.h"

#include "core/LittleEndian.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvAPI.h"
#include "interfaces/IOrvEth.h"

#include <algorithm>
#include <cstring>
#include <new>

VioEthLink::VioEthLink(IOrvAPI* broker) : broker_(broker) {}

VioEthLink::~VioEthLink() {
    disconnect();
}

int VioEthLink::setup(int port, const char* serverName) {
    // Must come before the new values are stored, since disconnect sets port_ back to 0 and
    // releases the former link object.
    disconnect();
    port_ = port;
    serverName_ = serverName != nullptr ? serverName : "";
    received_ = 0;
    packetLength_ = -1;
    if (port_ != 0) {
        if (broker_ == nullptr)
            broker_ = getOrvAPI();
        if (broker_ != nullptr)
            eth_ = static_cast<IOrvEth*>(broker_->ObjectCreate(IORV_ETH_NAME, ORV_ETH_MODULE, ""));
    }
    return 0;
}

void VioEthLink::disconnect() {
    port_ = 0;
    if (eth_ != nullptr) {
        if (socket_ >= 0)
            eth_->Close(socket_);
        socket_ = -1;
        if (broker_ != nullptr)
            broker_->ObjectRelease(eth_);
        eth_ = nullptr;
    }
    useInline();
    received_ = 0;
    packetLength_ = -1;
}

// buffer_ may point into heap_, so the block, the pointer and the capacity change together.
void VioEthLink::useInline() {
    heap_.reset();
    buffer_ = inlineBuffer_;
    capacity_ = inlineSize;
}

int VioEthLink::receiveMore() {
    const int n = eth_->Receive(socket_, buffer_ + received_, capacity_ - received_, -1);
    // The count is clamped to the free room, so received_ cannot pass capacity_ whatever the link
    // object reports.
    if (n > 0)
        received_ += std::min(n, capacity_ - received_);
    return n;
}

int VioEthLink::poll() {
    if (eth_ == nullptr)
        return -2;
    if (socket_ < 0) {
        if (port_ == 0)
            return -2;
        const int s =
            serverName_.empty() ? eth_->Open(port_, 0, -1) : eth_->Connect(serverName_.c_str(), port_, 0, -1);
        if (s < 0)
            return -2;
        socket_ = s;
    }
    if (packetLength_ >= 0)
        return packetLength_;
    int n = receiveMore();
    if (n < 0)
        return lost();
    while (received_ < 4) {
        if (n == 0)
            return -1;
        if ((n = receiveMore()) < 0)
            return lost();
    }
    for (;;) {
        // The mask removes the channel: bytes 05 00 00 02 read as 0x02000005, so the length is 5
        // and need is 9 raised to 12.
        const std::uint32_t length = static_cast<std::uint32_t>(getLe32(buffer_)) & 0xFFFFFF;
        const int need = static_cast<int>(roundToWords(std::int64_t{length} + 4));
        if (need > capacity_) {
            // Doubles from the present size: a need of 10004 takes 4096 to 8192 and then to 16384.
            int grown = capacity_;
            while (grown < need)
                grown *= 2;
            std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[grown]);
            if (bigger) {
                // The copy comes first because buffer_ may point into the old heap block, which
                // the assignment to heap_ frees.
                std::memcpy(bigger.get(), buffer_, received_);
                heap_ = std::move(bigger);
                buffer_ = heap_.get();
                capacity_ = grown;
            }
        }
        if (need <= received_) {
            packetLength_ = static_cast<int>(length);
            return n;
        }
        // A server that stops in the middle of a packet must not hold the caller here: the rest is
        // picked up by a later poll.
        if (n == 0 || received_ == capacity_)
            return -1;
        if ((n = receiveMore()) < 0)
            return lost();
    }
}

// Whatever negative value the link object gives for a connection it lost, the caller learns that
// there is no connection, so the relay is dropped instead of polled for ever.
int VioEthLink::lost() {
    eth_->Close(socket_);
    socket_ = -1;
    return -2;
}

int VioEthLink::nextPacket() {
    if (packetLength_ >= 0) {
        // Bytes of the next packet may already follow. With a length of 5 and 20 bytes received,
        // 12 are dropped and the other 8 move to the front.
        const int used = static_cast<int>(
            std::min<std::int64_t>(roundToWords(std::int64_t{packetLength_} + 4), received_));
        std::memmove(buffer_, buffer_ + used, received_ - used);
        received_ -= used;
        packetLength_ = -1;
    }
    const int r = poll();
    if (r >= 0)
        return 1;
    return socket_ >= 0 && r == -1 ? 0 : -1;
}

std::uint8_t* VioEthLink::packetData() {
    return packetLength_ >= 0 ? buffer_ + 4 : nullptr;
}

bool VioEthLink::sendAll(const std::uint8_t* bytes, int count) {
    while (count > 0) {
        const int n = eth_->Send(socket_, bytes, count, -1);
        if (n < 0)
            return false;
        bytes += n;
        count -= n;
    }
    return true;
}

int VioEthLink::send(int channel, const std::uint8_t* data, int length) {
    if (eth_ == nullptr)
        return -1;
    // poll opens the connection here; packet bytes it happens to receive stay in the buffer for
    // the next poll.
    if (socket_ < 0 && poll() < -1)
        return -1;
    if (socket_ < 0)
        return -1;
    if (data == nullptr) {
        std::uint8_t header[4];
        const std::uint32_t word = (static_cast<std::uint32_t>(length) & 0xFFFFFF) |
                                   (static_cast<std::uint32_t>(channel) & 0xFF) << 24;
        putLe32(header, static_cast<std::int32_t>(word));
        return sendAll(header, 4) ? 0 : -1;
    }
    // data goes out as it stands, with no header put in front; a length of 5 reads and sends 8
    // bytes of it.
    return sendAll(data, static_cast<int>(roundToWords(length))) ? length : -1;
}
