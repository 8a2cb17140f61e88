/*
 * Declares the memory and I/O access object whose operations share one request buffer. Operations
 * with a few small arguments are handled inline through simple or value16; the others build their
 * arguments themselves. request_ refers to protocol_ itself, so a pointer set later takes effect
 * for the next operation.
 */
#pragma once
// Memory and I/O-client access that the network box carries out: every operation is a group 0x02
// sub-command. A failed exchange gives 2, and 0 for the values.

#include "IOrvJtagTri.h"
#include "QvtRequest.h"

#include <initializer_list>

class QvtJtagTri : public IOrvJtagTri {
public:
    static constexpr int FAILED = 2;

    explicit QvtJtagTri(IOrvProtocol* protocol) : protocol_(protocol), request_(protocol_) {}
    virtual ~QvtJtagTri() = default;

    // The request is cleared because its bytes lie in the old protocol's data area.
    void setProtocol(IOrvProtocol* protocol) {
        protocol_ = protocol;
        request_.clear();
    }

    int Initialize() override { return simple(0, {}); }
    // A failed exchange gives 2 here, not the 0 of Version and SetParam.
    int GetError() override { return value16(0xEE, {}, FAILED); }
    int Version() override { return value16(0x12, {}, 0); }
    int SetParam(int index, int value) override;
    int Reset(int a, int b) override { return simple(1, {a, b}); }
    int CheckBypass(int n, std::uint32_t in, std::uint32_t* out) override;
    int WriteIR(int n, std::uint32_t data) override;
    int Connect(int x) override { return simple(4, {x}); }
    int Start(int a, int b) override { return simple(5, {a, b}); }
    int ReadIO(int mode, unsigned char* buffer, int n) override;
    int WriteIO(int mode, const unsigned char* data, int n) override;
    int SetAddress(std::uint32_t address) override;
    int ReadMem(std::uint32_t address, std::uint32_t* value, int size) override;
    int WriteMem(std::uint32_t address, std::uint32_t value, int size) override;
    int ReadBlock(std::uint32_t address, std::uint32_t count, unsigned char* buffer) override;
    int WriteBlock(std::uint32_t address, std::uint32_t count, const unsigned char* buffer) override;
    int SetCommFlag(int on) override { return simple(0x11, {on ? 1 : 0}); }

    int dataWidthBytes() const { return widthBytes_; }

private:
    bool start(int op, int room);
    // An operation with one-byte arguments and no reply.
    int simple(int op, std::initializer_list<int> bytes);
    // Sends each argument as 16 bits and returns the 16-bit answer, or `failed` when the exchange
    // fails.
    int value16(int op, std::initializer_list<int> bytes, int failed);
    int finish(int replyBytes, unsigned char* out);

    IOrvProtocol* protocol_;
    QvtRequest request_;
    // Bytes per item of a block transfer; SetParam with index 6 changes it.
    int widthBytes_ = 4;
};
