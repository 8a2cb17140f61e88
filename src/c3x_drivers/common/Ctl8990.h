#pragma once
// What every bottom does the same way with the 8990's registers: options, the board-type check,
// register access, events, counter 2, the status word and the board revision.

#include "Bus8990.h"

#include <cstdint>

namespace c3x {

class Ctl8990 {
public:
    Ctl8990(Bus8990& bus, const Layout8990& layout) : bus_(bus), layout_(layout) {}

    void out(std::uint16_t base, std::uint16_t offset, std::uint16_t value) {
        bus_.write(std::uint16_t(base + offset), value);
    }
    std::uint16_t in(std::uint16_t base, std::uint16_t offset) {
        return bus_.read(std::uint16_t(base + offset));
    }
    void setBits(std::uint16_t base, std::uint16_t offset, std::uint16_t bits, bool on);

    void setPortOptions(std::uint16_t base, std::uint16_t bits, bool on);
    // STAT3's low four bits while CNTL1 holds 5.
    int portCheck(std::uint16_t base);
    std::uint16_t regRead(std::uint16_t base, std::uint16_t offset);
    void regWrite(std::uint16_t base, std::uint16_t offset, std::uint16_t value);
    // Event k (0-3) on CNTL0 and its byte of CNTL6 or CNTL7.
    void eventEnable(std::uint16_t base, int k, std::uint16_t flags);
    void eventDisable(std::uint16_t base, int k);
    // `words` holds counter 2's new value and receives the capture, low word first.
    void cnt2rw(std::uint16_t base, std::uint16_t flags, int k, std::uint16_t* words);
    // Without a board register (the host-callback form) bit 2 is never set and bit 4 always.
    std::uint16_t status(std::uint16_t base, bool board);
    // 1-8 from the board's inverted revision bits.
    std::uint16_t boardRevision(std::uint16_t base);
    // SC_modify: the first of the flag bits `bits` that is set picks 0x5001, 0x5002 or 0x5004, and only
    // while the controller runs an operation.
    void modify(std::uint16_t base, std::uint32_t flags, const std::uint32_t (&bits)[3]);

    Bus8990& bus() { return bus_; }
    const Layout8990& layout() const { return layout_; }

private:
    Bus8990& bus_;
    const Layout8990& layout_;
};

} // namespace c3x
