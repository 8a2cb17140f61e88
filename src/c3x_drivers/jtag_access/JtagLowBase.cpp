/*
 * Packs controller commands into one or two bytes and sends them through the derived object's
 * Write, so this code does no transport of its own. Alongside, it keeps the length of the scan in
 * progress: recordScan notes it, completeLongCount fills in a long one, and alignReply uses it up
 * as reply bytes arrive.
 */
#include "JtagLowBase.h"

int JtagLowBase::WriteByte(int byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    return Write(1, &b);
}

// The byte stays 0 if Read delivers nothing. The result is sign-extended, 0xFF giving -1, so
// callers wanting 0-255 must mask it.
int JtagLowBase::ReadByte() {
    unsigned char b = 0;
    Read(1, &b);
    return static_cast<signed char>(b);
}

int JtagLowBase::Cnt1(int n) {
    return WriteByte(0x80 | n);
}

// Only two bits hold the count, so four is sent as 0: Tms(4, 5) becomes 0x45 and Tms(3, 5) becomes
// 0x75.
int JtagLowBase::Tms(int count, int bits) {
    return WriteByte(0x40 | (count & 3) << 4 | (bits & 15));
}

int JtagLowBase::Tms5(int bits) {
    return WriteByte(0x20 | (bits & 31));
}

int JtagLowBase::Cmd0(int code) {
    return WriteByte(0x10 | (code & 15));
}

int JtagLowBase::Cmd1(int code, int value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(0x18 | (code & 7)),
                                    static_cast<unsigned char>(value)};
    return Write(2, bytes);
}

int JtagLowBase::Scan(int mode) {
    return WriteByte(mode);
}

int JtagLowBase::Cnt2(int high, int low) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(0xC0 | high), static_cast<unsigned char>(low)};
    return Write(2, bytes);
}

// Bit 15 marks a long count still waiting for its low byte. With n = 0x41 this stores 0x8100, and
// a following byte 0x2C completes it to 0x012C, 300 bits.
void JtagLowBase::recordScan(int n) {
    pending_ =
        n & 0x40 ? static_cast<std::uint16_t>(0x8000 | (n & 0x1F) << 8) : static_cast<std::uint16_t>(n);
}

void JtagLowBase::completeLongCount(int count, const unsigned char* bytes) {
    if ((pending_ & 0x8000) && count >= 1)
        pending_ = static_cast<std::uint16_t>((pending_ & 0x7FFF) | bytes[0]);
}

void JtagLowBase::forgetScanUnlessReply(int mode) {
    if (!(mode & JLOW_SCAN_GET_TDO))
        pending_ = 0;
}

void JtagLowBase::alignReply(unsigned char* reply, int count) {
    const int p = pending_ & 0x7FFF;
    if (p == 0 || count <= 0)
        return;
    // A reply may arrive in pieces. For 20 bits, a first piece of 1 byte leaves 12 pending; the
    // next piece of 2 bytes then holds the end, and its second byte is shifted down by 8 - 12 % 8
    // = 4.
    if (p < 8 * count) {
        if (p % 8)
            reply[p / 8] = static_cast<unsigned char>(reply[p / 8] >> (8 - p % 8));
        pending_ = 0;
    } else
        pending_ = static_cast<std::uint16_t>(p - 8 * count);
}

int JtagLowBase::writeScanRecorded(int n) {
    const int result = WriteByte(0x80 | n);
    // Recorded after sending, so that a Write which completes long counts does not take this very
    // byte for the low half.
    recordScan(n);
    return result;
}

int JtagLowBase::writeScanModeRecorded(int mode) {
    const int result = WriteByte(mode);
    forgetScanUnlessReply(mode);
    return result;
}
