#pragma once
// The bottom layer of the 80186 emulator's record-protocol stack: records go to the emulator as lines
// of hexadecimal text through the target's link, and its replies are read back, checked and decoded.
// Every request and reply can be traced in a readable form to the log stream.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RecordProtocolStack/RSPServer.h"

class IOrvCom;
class OrvComDLL;

class RSPServer186 : public RSPServer {
public:
    static constexpr int recordBufferSize = 2048;

    // With a device name, the named communication library is loaded and becomes the owned link.
    explicit RSPServer186(std::string_view name, const char* device = nullptr);
    ~RSPServer186();

    void setComm(IOrvCom* link);
    IOrvCom* getComm();

    // The request length, or -1; the reply is awaited and dropped, and a negative one fails the write.
    int write(const std::uint8_t* record, int length) override;
    // Always 1.
    int reset() override;
    int setPort(const char* port, const char* speedOrAddress) override;
    std::string getPort() override;
    std::string getBaudOrAddress() override;
    // The reply length, or -1; on failure the caller's buffer and length are left alone.
    int transact(const std::uint8_t* request, int requestLength, std::uint8_t* reply, int replyCapacity,
                 int* replyLength) override;
    // "Status" (any case): the status-log option as a decimal number; 1 when read. Other names: -1.
    int setOption(const char* name, const char* value) override;

    int statusLogOption() const { return statusLogOption_.load(); }
    int outstandingReplies() const { return outstanding_; }

    // The name the log gives a command code.
    static const char* commandName(std::uint8_t code);
    // The frame that goes on the wire for a record; empty when the record cannot be framed.
    static std::vector<std::uint8_t> encodeRecord(const std::uint8_t* record, int length);

private:
    enum : int { NegativeReply = -1, ReplyFailed = -2 };

    int resetLocked();
    int readReply(bool log);
    bool readExactly(int count, std::uint8_t* buffer);
    bool drainOutstanding();
    bool sendRecord(const std::uint8_t* record, int length);
    void logRequest(const std::uint8_t* record, int length);
    void logStatusSummary(std::uint8_t status);
    void openProtocolLog();
    void closeProtocolLog();

    std::mutex lock_;
    std::unique_ptr<OrvComDLL> ownedLink_;
    IOrvCom* link_ = nullptr;
    int outstanding_ = 0;
    std::array<std::uint8_t, recordBufferSize> record_{};
    int recordLength_ = 0;
    std::atomic<int> statusLogOption_{1};
};
