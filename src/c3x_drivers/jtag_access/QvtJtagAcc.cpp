/*
 * Turns TAP operations into sub-commands of a network request and copies back the reply. An
 * operation reserves space, adds its bytes and ends in send, which exchanges the request at once;
 * the request and its reply share the protocol's data area.
 */
#include "QvtJtagAcc.h"

#include <cstring>

int QvtJtagAcc::send(int replyBytes, unsigned char* out) {
    const int got = request_.exchange(replyBytes);
    if (got != replyBytes)
        return 1;
    if (out && replyBytes > 0)
        std::memcpy(out, request_.reply(), std::size_t(replyBytes));
    return 0;
}

int QvtJtagAcc::Initialize() {
    if (!request_.room(2))
        return 1;
    request_.add8(group_);
    request_.add8(0);
    return send(0, nullptr);
}

int QvtJtagAcc::scan(int op, int n, const unsigned char* in, unsigned char* out) {
    // Bits round up to whole bytes: n = 33 gives 5, and n <= 0 gives 0.
    const int bytes = n > 0 ? (n + 7) / 8 : 0;
    const bool carriesData = op == 1 || op == 2 || op == 5 || op == 6;
    const bool replies = !(op == 1 || op == 5);
    if (!request_.room(4 + (carriesData ? bytes : 0)))
        return 1;
    request_.add8(group_);
    request_.add8(op);
    request_.add16(n);
    if (carriesData)
        request_.add(in, bytes);
    return send(replies ? bytes : 0, out);
}

int QvtJtagAcc::streamRead(int command) {
    if (!request_.room(9))
        return 0;
    // Two sub-commands of group 0: one stream byte, the command, then a request for one reply
    // byte.
    const unsigned char bytes[] = {0x00, 0x00, 0x01, 0x00, static_cast<unsigned char>(command),
                                   0x00, 0x01, 0x01, 0x00};
    request_.add(bytes, sizeof bytes);
    unsigned char value = 0;
    return send(1, &value) ? 0 : value;
}

int QvtJtagAcc::SetClock(int kHz) {
    if (!request_.room(4))
        return 0;
    request_.add8(group_);
    request_.add8(9);
    request_.add16(kHz);
    unsigned char reply[2] = {};
    return send(2, reply) ? 0 : reply[0] | reply[1] << 8;
}
