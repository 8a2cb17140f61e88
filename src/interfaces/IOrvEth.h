#pragma once
// The network link object of the outside module "OrvEth": connections by number, bytes each way. The
// last value of every call is the time-out in milliseconds; -1 asks for the module's own default.

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_ETH_NAME = "IOrvEth";
constexpr const char* ORV_ETH_MODULE = "OrvEth";

class IOrvEth : public IOrvInterface {
public:
    // 7: connects to host:port; a connection number, or a negative value.
    virtual int Connect(const char* host, int port, int flags, int timeout) = 0;
    // 8: waits for one peer on the port; a connection number, or a negative value.
    virtual int Open(int port, int flags, int timeout) = 0;
    virtual int Close(int connection) = 0; // 9
    // 10: bytes received, 0 when none are there, negative when the connection is gone.
    virtual int Receive(int connection, void* buffer, int room, int timeout) = 0;
    // 11: bytes sent, or a negative value.
    virtual int Send(int connection, const void* bytes, int count, int timeout) = 0;

protected:
    ~IOrvEth() = default;
};
