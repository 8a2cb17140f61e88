#pragma once
// The emulator's JTAG controller: it carries out the controller command stream (TMS bytes, short and
// long scan counts, scan mode bytes, commands with and without an operand) on a TAP chain and produces
// the reply bytes. A scan's TDO bits are gathered as a shift register fills, so a last part of fewer
// than eight bits sits in the high bits of its byte, as the hardware delivers it. The stream may be cut
// anywhere between calls. Faults: replies cut short, a byte of the stream lost.

#include "TapChain.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class JtagController {
public:
    explicit JtagController(TapChain& chain) : chain_(chain) { params_[1] = 0x7F; }

    void setVersion(int version) { version_ = version & 15; }
    // Extra pins as the target drives them (bits 5-0); a change sets the change latch.
    void setExtraPinInputs(std::uint8_t value) { extraInputs_ = value & 0x3F; }
    // Target power as bit 7 of the extra-pin reading; off unless a test turns it on.
    void setTargetPower(bool on) { power_ = on; }

    // Runs a stretch of the stream; the reply bytes it produced, in order.
    std::vector<std::uint8_t> execute(const std::uint8_t* bytes, std::size_t count);

    // Faults, each for the next reply or the next stretch of stream.
    void cutNextReply(std::size_t lostBytes) { cutReply_ = lostBytes; }
    void loseStreamByte(std::size_t index) { loseByte_ = int(index); }

    // What the controller recorded: every parameter write as (index, value), every clock-mode operand,
    // the current JTAG and extra pins, and the number of status queries.
    const std::vector<std::pair<int, int>>& parameterWrites() const { return paramWrites_; }
    const std::vector<int>& clockModes() const { return clockModes_; }
    int parameter(int index) const { return params_[index & 0xFF]; }
    std::uint8_t pins() const { return pins_; }
    std::uint8_t extraPins() const { return extraOut_; }
    int statusQueries() const { return statusQueries_; }
    TapChain& chain() { return chain_; }

private:
    void take(std::uint8_t byte, std::vector<std::uint8_t>& reply);
    void command0(int code, std::vector<std::uint8_t>& reply);
    void command1(int code, int operand);
    void startScan(std::uint8_t mode, std::vector<std::uint8_t>& reply);
    void scanByte(std::uint8_t tdiByte, std::vector<std::uint8_t>& reply);
    bool clockTms(bool tms, bool tdi);
    static int applyPinOperation(int current, int operand, int mask);

    TapChain& chain_;
    int version_ = 5;
    int params_[256] = {};
    int paramIndex_ = 0;
    std::vector<std::pair<int, int>> paramWrites_;
    std::vector<int> clockModes_;
    std::uint8_t pins_ = 0; // bit 0 TDI, 1 TMS, 2 TCK, 3 the fourth output
    std::uint8_t extraOut_ = 0;
    std::uint8_t extraInputs_ = 0;
    bool power_ = false;
    std::uint8_t extraLatch_ = 0;
    bool waitRanOut_ = false;
    int statusQueries_ = 0;

    // Decoder: 0 command, 1 low byte of a long count, 2 operand of the command in `command_`,
    // 3 data bytes of a scan that takes them.
    int state_ = 0;
    std::uint8_t command_ = 0;
    int count_ = 0;
    int remaining_ = 0;
    std::uint8_t mode_ = 0;
    std::uint8_t tdoByte_ = 0;
    int tdoBits_ = 0;
    bool lastTdo_ = false;
    // TDO as the pin shows it: it changes on the falling edge of TCK.
    bool tdoPin_ = false;

    std::size_t cutReply_ = 0;
    int loseByte_ = -1;
};

} // namespace sim
