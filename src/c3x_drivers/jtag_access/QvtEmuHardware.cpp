/*
 * Switches the box between its link modes and reads or writes its registers. Mode requests go out
 * framed through the protocol, while register commands go straight to the link, so a caller
 * selects "raw" before using the register methods and another mode afterwards. The current mode is
 * remembered here, which lets a repeated request return at once.
 */
#include "QvtEmuHardware.h"

#include <strings.h>

namespace {
constexpr int MODE_SWITCH_PAUSE_MS = 200;
}

void QvtEmuHardware::setProtocol(IOrvProtocol* protocol) {
    protocol_ = protocol;
    // The mode is only forgotten, with nothing sent, because the old protocol may already be gone.
    mode_ = 0;
}

int QvtEmuHardware::SetMode(const char* name) {
    // Null, "cmd" and any other unknown name select mode 0, which only leaves the current mode.
    const int wanted = !name ? 0 : !strcasecmp(name, "raw") ? 1 : !strcasecmp(name, "wig") ? 2 : 0;
    if (wanted == mode_)
        return 1;
    if (!protocol_ || !link())
        return 0;
    if (mode_ == 1) {
        const unsigned char end = 0x0F;
        if (link()->tx(1, &end) != 1)
            return 0;
    } else if (mode_ == 2) {
        // The box leaves its stream mode only when the link itself is reset.
        link()->Reset();
        pause_(MODE_SWITCH_PAUSE_MS);
        // The protocol is attached to the link anew after the reset, before any framed request is
        // sent.
        protocol_->Attach(link());
    }
    if (wanted != 0) {
        unsigned char* data = protocol_->GetData();
        if (!data)
            return 0;
        int length = 1;
        data[0] = 0x80;
        if (wanted == 2) {
            data[0] = 0x73;
            data[1] = 0xE0;
            length = 2;
        }
        if (protocol_->Tx(length) != length)
            return 0;
        pause_(MODE_SWITCH_PAUSE_MS);
    }
    mode_ = wanted;
    return 1;
}

int QvtEmuHardware::read(const unsigned char* request, int requestLength, int replyLength) {
    IOrvCom* com = link();
    if (!com)
        return 0;
    unsigned char reply[2] = {};
    // A short reply gives 0, which callers cannot tell from a register holding 0. Otherwise the
    // low byte comes first: 34 12 gives 0x1234.
    if (com->txrx(requestLength, request, replyLength, reply) != replyLength)
        return 0;
    return reply[0] | (replyLength > 1 ? reply[1] << 8 : 0);
}

void QvtEmuHardware::WriteWord(int address, int value) {
    // Address and value are sent low byte first and cut to 16 bits; no reply is read.
    const unsigned char request[5] = {
        0x13, static_cast<unsigned char>(address), static_cast<unsigned char>(address >> 8),
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    if (IOrvCom* com = link())
        com->tx(5, request);
}

int QvtEmuHardware::ReadWord(int address) {
    const unsigned char request[3] = {0x12, static_cast<unsigned char>(address),
                                      static_cast<unsigned char>(address >> 8)};
    return read(request, 3, 2);
}

void QvtEmuHardware::WriteByte(int address, int value) {
    const unsigned char request[4] = {0x11, static_cast<unsigned char>(address),
                                      static_cast<unsigned char>(address >> 8),
                                      static_cast<unsigned char>(value)};
    if (IOrvCom* com = link())
        com->tx(4, request);
}

int QvtEmuHardware::ReadByte(int address) {
    const unsigned char request[3] = {0x10, static_cast<unsigned char>(address),
                                      static_cast<unsigned char>(address >> 8)};
    return read(request, 3, 1);
}
