#pragma once
// The transport of the link stand-ins: a connected stream socket to the emulator's end, each write one
// data frame and a reset a frame of its own, the bytes of answers gathered until a read takes them. The
// parameter "timeout" (seconds) limits how long a read waits.

#include "ParameterLink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class FramedLink : public ParameterLink {
public:
    using ParameterLink::ParameterLink;
    ~FramedLink() override;

    int Close() override;
    int IsOpened() override { return socket_ >= 0 ? 1 : 0; }
    int Reset() override;
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;
    int rxNoWait(int size, unsigned char* buffer) override;

protected:
    // Takes a connected socket over; the link is open from now on.
    void attach(int socket);
    bool connected() const { return socket_ >= 0; }

private:
    int take(int size, unsigned char* buffer, int waitMs);

    int socket_ = -1;
    std::vector<std::uint8_t> pending_;
};

// A stream socket connected to the Unix-domain socket at `path`, or -1 (errno tells why).
int connectUnixSocket(const std::string& path);

} // namespace sim
