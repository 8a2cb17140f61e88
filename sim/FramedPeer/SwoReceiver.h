#pragma once
// The emulator's SWO receiver as the link's raw handler sees it: sixteen registers, written with
// 0x1F code value and read with 0x1E code (one answer byte each). Codes 0x20 to 0x27 are registers 0 to 7,
// 0x30 to 0x37 registers 8 to 15. Disabling (register 0 written with 0) is followed by a flush byte 0x10,
// and the receiver still sends what it had buffered.

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

class SwoReceiver {
public:
    std::vector<unsigned char> operator()(const std::vector<unsigned char>& bytes);

    std::array<std::uint8_t, 16> registers{};
    // Sent when the receiver is disabled, as data that was still on its way.
    std::vector<unsigned char> buffered;

private:
    static int indexOf(unsigned char code);
    std::vector<unsigned char> pending_;
};

} // namespace sim
