#pragma once
// A JTAG service request of the network box built in its protocol's data area: 0x73, then
// sub-commands, each beginning with its group byte; numbers little-endian.

#include "interfaces/IOrvProtocol.h"

#include <cstdint>

class QvtRequest {
public:
    explicit QvtRequest(IOrvProtocol*& protocol) : protocol_(protocol) {}

    bool pending() const { return length_ > 0; }
    int length() const { return length_; }
    // Starts the request when empty; false when there is no protocol or no room for `bytes` more.
    bool room(int bytes);
    void add8(int value);
    void add16(int value);
    void add32(std::uint32_t value);
    void add(const unsigned char* bytes, int count);
    // Sends the request and forgets it; the reply's length, negative on failure. `expected` negative
    // accepts any length.
    int exchange(int expected);
    // Where the reply landed.
    const unsigned char* reply() const;
    unsigned char* at(int offset);
    void clear() { length_ = 0; }

private:
    IOrvProtocol*& protocol_;
    int length_ = 0;
};
