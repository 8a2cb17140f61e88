/*
 * Carries out memory, I/O and TAP operations as separate requests, one exchange each. start drops
 * leftovers, checks the space and writes the group and operation; the caller adds its arguments in
 * order; finish sends them and demands a reply of the exact length. simple and value16 wrap these
 * steps for byte arguments and for a 16-bit answer. SetParam also keeps the data width that block
 * transfers use to turn counts into bytes.
 */
#include "QvtJtagTri.h"

#include <cstring>
#include <vector>

// `room` counts argument bytes only; the two bytes for group and operation are added here. Callers
// must not add more than they asked for, since the add methods do not check.
bool QvtJtagTri::start(int op, int room) {
    request_.clear();
    if (!request_.room(2 + room))
        return false;
    request_.add8(0x02);
    request_.add8(op);
    return true;
}

int QvtJtagTri::finish(int replyBytes, unsigned char* out) {
    if (request_.exchange(replyBytes) != replyBytes)
        return FAILED;
    if (out && replyBytes > 0)
        std::memcpy(out, request_.reply(), std::size_t(replyBytes));
    return 0;
}

int QvtJtagTri::simple(int op, std::initializer_list<int> bytes) {
    if (!start(op, int(bytes.size())))
        return FAILED;
    for (const int b : bytes)
        request_.add8(b);
    return finish(0, nullptr);
}

int QvtJtagTri::value16(int op, std::initializer_list<int> bytes, int failed) {
    if (!start(op, 2 * int(bytes.size())))
        return failed;
    for (const int b : bytes)
        request_.add16(b);
    unsigned char reply[2];
    return finish(2, reply) ? failed : reply[0] | reply[1] << 8;
}

int QvtJtagTri::SetParam(int index, int value) {
    // The width comes in bits: 32 gives 4 bytes per item, 16 gives 2.
    if (index == 6)
        widthBytes_ = value / 8;
    return value16(0x0E, {index, value}, 0);
}

int QvtJtagTri::CheckBypass(int n, std::uint32_t in, std::uint32_t* out) {
    const int bytes = (n + 7) / 8;
    // One to 32 bits pass, as 1 to 4 bytes with the lowest first: n = 10 sends 2 bytes.
    if (n <= 0 || bytes > 4 || !start(2, 2 + bytes))
        return FAILED;
    request_.add16(n);
    for (int i = 0; i < bytes; ++i)
        request_.add8(int(in >> (8 * i)));
    unsigned char reply[4] = {};
    if (finish(bytes, reply))
        return FAILED;
    if (out) {
        *out = 0;
        for (int i = 0; i < bytes; ++i)
            *out |= std::uint32_t(reply[i]) << (8 * i);
    }
    return 0;
}

int QvtJtagTri::WriteIR(int n, std::uint32_t data) {
    const int bytes = (n + 7) / 8;
    if (n <= 0 || bytes > 4 || !start(3, 2 + bytes))
        return FAILED;
    request_.add16(n);
    for (int i = 0; i < bytes; ++i)
        request_.add8(int(data >> (8 * i)));
    return finish(0, nullptr);
}

int QvtJtagTri::ReadIO(int mode, unsigned char* buffer, int n) {
    if (n < 0 || !start(7, 4))
        return FAILED;
    request_.add16(mode);
    request_.add16(n);
    return finish((n + 7) / 8, buffer);
}

int QvtJtagTri::WriteIO(int mode, const unsigned char* data, int n) {
    const int bytes = n > 0 ? (n + 7) / 8 : 0;
    if (n < 0 || !start(8, 4 + bytes))
        return FAILED;
    request_.add16(mode);
    request_.add16(n);
    request_.add(data, bytes);
    return finish(0, nullptr);
}

int QvtJtagTri::SetAddress(std::uint32_t address) {
    if (!start(9, 4))
        return FAILED;
    request_.add32(address);
    return finish(0, nullptr);
}

int QvtJtagTri::ReadMem(std::uint32_t address, std::uint32_t* value, int size) {
    if (!start(10, 5))
        return FAILED;
    request_.add32(address);
    request_.add8(size);
    unsigned char reply[4] = {};
    if (finish(4, reply))
        return FAILED;
    // Four bytes are expected whatever the size. The top byte is shifted as unsigned, since a set
    // high bit would not fit a signed int.
    if (value)
        *value = reply[0] | reply[1] << 8 | reply[2] << 16 | std::uint32_t(reply[3]) << 24;
    return 0;
}

int QvtJtagTri::WriteMem(std::uint32_t address, std::uint32_t value, int size) {
    if (!start(11, 9))
        return FAILED;
    request_.add32(address);
    request_.add32(value);
    request_.add8(size);
    return finish(0, nullptr);
}

int QvtJtagTri::ReadBlock(std::uint32_t address, std::uint32_t count, unsigned char* buffer) {
    // The box takes the low 16 bits of the count.
    const int bytes = int(count & 0xFFFF) * widthBytes_;
    if (!start(12, 8))
        return FAILED;
    request_.add32(address);
    // A count of 0x10002 with width 4 expects 8 bytes, though all 32 bits of the count are sent.
    request_.add32(count);
    return finish(bytes, buffer);
}

int QvtJtagTri::WriteBlock(std::uint32_t address, std::uint32_t count, const unsigned char* buffer) {
    const long bytes = long(count) * widthBytes_;
    if (bytes > 0x7FFFFFFF || !start(13, 8 + int(bytes)))
        return FAILED;
    request_.add32(address);
    request_.add32(count);
    // A null buffer sends zeros. The block is not split, so it must fit one request.
    request_.add(buffer, int(bytes));
    return finish(0, nullptr);
}
