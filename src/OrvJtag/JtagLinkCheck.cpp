/*
 * Asks for the status and takes a plausible answer followed by silence as command mode. Otherwise
 * it resets the link and demands two exact echoes before asking again. The last answer also
 * decides whether the link byte is sent.
 */
#include "JtagLinkCheck.h"

#include "interfaces/IOrvJtagLow.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The status command coming back unchanged is an echo, not an answer, so it does not count.
bool inCommandMode(int received, unsigned char reply) {
    return received == 1 && reply != 0 && reply != CMD0_GET_STATUS && !(reply & 0x10);
}

bool echoes(IOrvCom* link, const unsigned char* bytes, int count) {
    unsigned char reply[8] = {};
    return link->txrx(count, bytes, count, reply) == count &&
           std::memcmp(reply, bytes, std::size_t(count)) == 0;
}

// The link's trace would show the link byte as noise; it is sent with the trace off.
bool sendLinkByte(IOrvCom* link) {
    char saved[ORV_TEXT_BUFFER_SIZE] = {};
    const bool hadLog = link->ParamGetValue("log", saved) != 0;
    link->ParamSet("log", "0");
    const unsigned char command = CMD0_LINK_CHECK;
    unsigned char reply = 0;
    const bool answered = link->txrx(1, &command, 1, &reply) == 1;
    if (hadLog)
        link->ParamSet("log", saved);
    return answered;
}

} // namespace

bool JtagLinkCheck(IOrvCom* link, void (*pause)(int ms)) {
    if (!link)
        return false;
    const unsigned char status = CMD0_GET_STATUS;
    unsigned char reply = 0;
    const int received = link->txrx(1, &status, 1, &reply);
    bool ready = inCommandMode(received, reply);
    if (ready) {
        if (pause)
            pause(100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A byte that arrives unasked after the pause shows that replies are out of step with
        // commands, so the link is reset despite the good first answer.
        unsigned char stray = 0;
        ready = link->rxNoWait(1, &stray) <= 0;
    }
    if (!ready) {
        link->Reset();
        static const unsigned char first[] = {0xAA, 0x55, 0xFF, 0x00};
        static const unsigned char second[] = {0xA5, 0x5A, 0x00};
        if (!echoes(link, first, 4) || !echoes(link, second, 3))
            return false;
    }
    if (link->txrx(1, &status, 1, &reply) != 1 || reply == CMD0_GET_STATUS)
        return false;
    // A status of 0x0B gets the link byte, 0x8B and 0x09 do not. Without a reply to that byte the
    // whole check fails.
    if ((reply & 0x0F) >= 10 && !(reply & 0x80))
        return sendLinkByte(link);
    return true;
}
