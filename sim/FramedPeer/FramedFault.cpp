/*
 * Turns a fault kind into the calls that arm it on a peer. armFramedFault goes before the exchange
 * and endFramedFault after it; one-shot kinds are spent inside the peer when a frame meets them,
 * so only the two lasting kinds have anything to switch off. Details are drawn from the caller's
 * generator, and the number of draws differs by kind, so changing what one kind draws shifts
 * everything drawn after it in a repeated run.
 */
#include "FramedFault.h"

namespace sim {

namespace {

// Gives 1 to 24 bytes of any value, so the noise is never empty and may contain a frame marker by
// chance.
std::vector<unsigned char> noise(std::mt19937& random) {
    std::vector<unsigned char> bytes(std::uniform_int_distribution<int>(1, 24)(random));
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    return bytes;
}

FramedPeer::Late latePlacement(std::mt19937& random) {
    static const FramedPeer::Late placements[] = {
        FramedPeer::Late::AfterNextFrame, FramedPeer::Late::AfterReset, FramedPeer::Late::BeforeNextAnswer,
        FramedPeer::Late::BeforeSecondAnswer};
    // The upper bound 3 is inclusive and must follow the number of placements above.
    return placements[std::uniform_int_distribution<int>(0, 3)(random)];
}

} // namespace

const char* framedFaultName(FramedFault fault) {
    // Indexed by the enum's value, so the names must keep the enumerators' order;
    // LateNegotiationShapedReply, value 14, takes the last one.
    static const char* const names[FRAMED_FAULT_KINDS] = {
        "dropped reply",   "short reply",        "spoiled reply checksum",
        "wrong frame id",  "short request",      "spoiled request checksum",
        "protocol error",  "noise before reply", "noise after reply",
        "silent exchange", "noisy exchange",     "late reply",
        "lost request",    "spoiled byte",       "late reply shaped as negotiation"};
    int index = static_cast<int>(fault);
    return index >= 0 && index < FRAMED_FAULT_KINDS ? names[index] : "?";
}

void armFramedFault(FramedPeer& peer, FramedFault fault, std::mt19937& random) {
    switch (fault) {
    case FramedFault::DroppedReply:
        peer.dropNextResponse();
        break;
    case FramedFault::ShortReply:
        peer.loseNextResponseByte();
        break;
    case FramedFault::SpoiledReplyChecksum:
        peer.corruptNextResponseChecksum();
        break;
    case FramedFault::WrongFrameId:
        peer.answerNextWithWrongId();
        break;
    case FramedFault::ShortRequest:
        peer.loseNextRequestByte();
        break;
    case FramedFault::SpoiledRequestChecksum:
        peer.corruptNextRequestChecksum();
        break;
    case FramedFault::ProtocolError:
        // Code 0 counts as an error too, because the peer marks "none armed" with -1.
        peer.answerNextWithProtocolError(std::uniform_int_distribution<int>(0, 8)(random));
        break;
    case FramedFault::NoiseBeforeReply:
        peer.surroundNextResponse(noise(random), {});
        break;
    case FramedFault::NoiseAfterReply:
        peer.surroundNextResponse({}, noise(random));
        break;
    case FramedFault::SilentExchange:
        peer.setSilent(true);
        break;
    case FramedFault::NoisyExchange:
        peer.setNoisy(true);
        break;
    case FramedFault::LateReply:
        peer.holdNextResponse(latePlacement(random));
        break;
    case FramedFault::LateNegotiationShapedReply:
        // The exchange's answer itself has the negotiation's shape (the soak asks for it).
        peer.holdNextResponse(latePlacement(random));
        break;
    case FramedFault::LostRequest:
        peer.loseNextRequest();
        break;
    case FramedFault::SpoiledByte: {
        // Positions up to 511 can reach every byte of a frame of up to 512 bytes. A mask of 0
        // would leave the byte as it was, so it is not drawn.
        std::size_t position = std::uniform_int_distribution<std::size_t>(0, 511)(random);
        auto mask = static_cast<unsigned char>(std::uniform_int_distribution<int>(1, 255)(random));
        if (random() & 1)
            peer.spoilNextRequestByte(position, mask);
        else
            peer.spoilNextResponseByte(position, mask);
        break;
    }
    }
}

void endFramedFault(FramedPeer& peer, FramedFault fault) {
    if (fault == FramedFault::SilentExchange)
        peer.setSilent(false);
    else if (fault == FramedFault::NoisyExchange)
        peer.setNoisy(false);
}

} // namespace sim
