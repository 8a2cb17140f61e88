#pragma once
// What the network link stand-ins and their peer say to each other on a loopback socket: a kind byte
// ('D' bytes of the link, 'R' a reset of the link), a 16-bit length, low byte first, and the bytes.
// A reset must reach the peer as such, and a write must stay one request, which a byte stream keeps apart
// only when framed.

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

constexpr std::uint8_t LINK_FRAME_DATA = 'D';
constexpr std::uint8_t LINK_FRAME_RESET = 'R';
constexpr std::size_t LINK_FRAME_MAX = 0xFFFF;

struct LinkFrame {
    std::uint8_t kind = LINK_FRAME_DATA;
    std::vector<std::uint8_t> bytes;
};

// Sends the whole frame; false when the peer is gone or the bytes do not fit a frame.
bool sendLinkFrame(int socket, const LinkFrame& frame);
// The next frame within `timeoutMs` (negative: no limit), or nothing on time-out, a closed peer or an
// unknown kind.
std::optional<LinkFrame> receiveLinkFrame(int socket, int timeoutMs);

} // namespace sim
