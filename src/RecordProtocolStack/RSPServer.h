#pragma once
// The layer between the protocol-server base and the 80186 record protocol: resets are serialised and
// logged, and the request operations are declared for the layer that speaks to the link.

#include <mutex>

#include "RecordProtocolStack/RPServer.h"

class RSPServer : public RPServer {
public:
    explicit RSPServer(std::string_view name);

    // Record-protocol servers run no thread of their own.
    void run(KivServer*) override {}
    void printStats(std::ostream&) override {}
    int request(const std::uint8_t*, int, int) override { return -1; }
    int receive(std::uint8_t*, int, int) override { return -1; }
    int write(const std::uint8_t*, int) override { return -1; }
    int reset() override;

    // Sends the request and reads its reply; the reply length, or -1.
    virtual int transact(const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                         int replyCapacity, int* replyLength);
    // Non-zero when the option is unknown.
    virtual int setOption(const char* name, const char* value);

private:
    std::mutex resetMutex_;
};
