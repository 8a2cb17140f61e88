/*
 * Gathers TAP operations in one pending request so that several can share a single exchange.
 * Operations without a reply add their sub-command and call flushIfFull; scans with a reply append
 * theirs and send everything at once. addBatchEntry packs 33-bit data writes under a shared count,
 * whose offset batchCountAt_ holds until another sub-command is added here or the request is
 * flushed.
 */
#include "QvtJtagAccArm.h"

namespace {
constexpr int BATCH = 0x16, FLUSH_MODE = 0x14, SCAN_CYCLES = 0x15;
// Five bytes for 33 bits, then one zero byte.
constexpr int BATCH_ENTRY = 6;
} // namespace

int QvtJtagAccArm::flushIfFull() {
    // The limit is 12 bytes short of the data area, so the next batch start, 10 bytes, still fits.
    if (request_.length() > flushLimit())
        return Flush();
    return 0;
}

int QvtJtagAccArm::Flush() {
    batchCountAt_ = -1;
    if (!request_.pending())
        return 0;
    return send(0, nullptr);
}

int QvtJtagAccArm::Initialize() {
    batchCountAt_ = -1;
    if (!request_.room(2))
        return 1;
    request_.add8(group_);
    request_.add8(0);
    return flushIfFull();
}

bool QvtJtagAccArm::addBatchEntry(const unsigned char* data) {
    if (batchCountAt_ < 0) {
        if (!request_.room(4 + BATCH_ENTRY))
            return false;
        request_.add8(group_);
        request_.add8(BATCH);
        batchCountAt_ = request_.length();
        request_.add16(0);
    } else if (!request_.room(BATCH_ENTRY))
        return false;
    // The count already in the request is raised in place: 255 entries, FF 00, become 00 01.
    unsigned char* count = request_.at(batchCountAt_);
    const int entries = (count[0] | count[1] << 8) + 1;
    count[0] = static_cast<unsigned char>(entries);
    count[1] = static_cast<unsigned char>(entries >> 8);
    request_.add(data, 5);
    request_.add8(0);
    return true;
}

int QvtJtagAccArm::scan(int op, int n, const unsigned char* in, unsigned char* out) {
    const int bytes = n > 0 ? (n + 7) / 8 : 0;
    if (op == 5 && n == 33 && (flushMode_ & 0x10)) {
        if (!addBatchEntry(in))
            return 1;
        return flushIfFull();
    }
    const bool carriesData = op == 1 || op == 2 || op == 5 || op == 6;
    // A full request is sent first and the scan starts a new one; if it does not fit even then,
    // the scan fails.
    if (request_.pending() && !request_.room(4 + (carriesData ? bytes : 0)) && Flush())
        return 1;
    if (!request_.room(4 + (carriesData ? bytes : 0)))
        return 1;
    // Later 33-bit writes must open a new batch, because this sub-command now follows the old one.
    batchCountAt_ = -1;
    request_.add8(group_);
    request_.add8(op);
    request_.add16(n);
    if (carriesData)
        request_.add(in, bytes);
    if (op == 1 || op == 5)
        return flushIfFull();
    return send(bytes, out);
}

int QvtJtagAccArm::ChangeXPins(int value) {
    if (!request_.room(7))
        return 1;
    batchCountAt_ = -1;
    const unsigned char bytes[] = {0x00, 0x00, 0x02, 0x00, 0x1B, static_cast<unsigned char>(value)};
    request_.add(bytes, sizeof bytes);
    return flushIfFull();
}

int QvtJtagAccArm::SetScanOptions(int mode) {
    mode &= 0xFFFF;
    if (mode == flushMode_)
        return 0;
    flushMode_ = mode;
    if (!request_.room(4))
        return 1;
    batchCountAt_ = -1;
    request_.add8(group_);
    request_.add8(FLUSH_MODE);
    request_.add16(mode);
    return flushIfFull();
}

int QvtJtagAccArm::ScanCycles(int n, const unsigned char* data, int cycles) {
    const int bytes = n > 0 ? (n + 7) / 8 : 0;
    if (!request_.room(6 + bytes))
        return 1;
    batchCountAt_ = -1;
    request_.add8(group_);
    request_.add8(SCAN_CYCLES);
    request_.add16(n);
    request_.add16(cycles);
    request_.add(data, bytes);
    return flushIfFull();
}
