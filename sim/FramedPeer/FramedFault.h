#pragma once
// The kinds of fault a framed link meets, each armed on the simulated emulator for one exchange, its
// details (code, position, direction, when a late frame arrives) drawn from the caller's seeded random
// source so that a run can be repeated.

#include "FramedPeer.h"

#include <random>

namespace sim {

enum class FramedFault {
    DroppedReply,
    ShortReply,
    SpoiledReplyChecksum,
    WrongFrameId,
    ShortRequest,
    SpoiledRequestChecksum,
    ProtocolError,
    NoiseBeforeReply,
    NoiseAfterReply,
    SilentExchange,
    NoisyExchange,
    LateReply,
    LostRequest,
    SpoiledByte,
    // A late reply shaped like the answer to a negotiation: positive, 8 data bytes, its checksums holding;
    // its first four bytes the format and flags in force, or its first word 0 or 1 and other flags.
    LateNegotiationShapedReply,
};
constexpr int FRAMED_FAULT_KINDS = 15;

const char* framedFaultName(FramedFault fault);

// Arms the fault for the next exchange; a lasting one (a silent or noisy emulator) lasts until
// `endFramedFault`.
void armFramedFault(FramedPeer& peer, FramedFault fault, std::mt19937& random);
void endFramedFault(FramedPeer& peer, FramedFault fault);

} // namespace sim
