#pragma once
// The emulator's JTAG controller: it carries out the controller command stream (TMS bytes, short and
// long scan counts, scan mode bytes, commands with and without an operand) on a TAP chain and produces
// the reply bytes. A scan's TDO bits are gathered as a shift register fills, so a last part of fewer
// than eight bits sits in the high bits of its byte, as the hardware delivers it, unless the controller is
// told to deliver it in the low bits as the newer firmware does. The stream may be cut anywhere between
// calls. Beside the scans it keeps a status byte (version, extra-pin change, RTCK latch, target power),
// extra pins with their change latch, parameters (0 the clock divider, 3 the power-up lines, 4 the full
// version), an auxiliary memory reached through an exchange, the JTAG/SWD line selection with a
// serial-wire target, and an echo mode in which it only repeats what it hears until the link check's
// byte sequence puts it into command mode. Faults: replies cut short or followed by a stray byte, a byte
// of the stream lost, TDO stuck, the RTCK clock lost, no target power, a wrong echo byte, and TDO bits
// flipped while the clock is set above a limit.

#include "SwdTarget.h"
#include "TapChain.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class JtagController {
public:
    explicit JtagController(TapChain& chain) : chain_(chain) { params_[1] = 0x7F; }

    // Versions above 12 show 13 to 15 in the status byte and the full number in parameter 4.
    void setVersion(int version) {
        version_ = version & 0xFF;
        params_[4] = version_;
    }
    // Until it is set, the target's power is not shown at all (bit 7 stays clear and never changes).
    void setTargetPower(bool on) {
        if (!powerShown_)
            latchedPower_ = on;
        powerShown_ = true;
        power_ = on;
    }
    // Delivers the last bits of a scan's TDO in the low bits of their byte.
    void setPartialTdoLow(bool low) { partialTdoLow_ = low; }
    // On: a recirculating scan feeds TDO back through a one-bit latch, so a register of n bits comes
    // round whole after n + 1 clocks, as on a pod whose loop is clocked.
    void setRecirculationLatch(bool on) { recirculationLatch_ = on; }
    // Off: the controller only echoes until it hears AA 55 FF 00 A5 5A 00.
    void setCommandMode(bool on) { commandMode_ = on; }
    bool commandMode() const { return commandMode_; }
    // The link was reset: the controller falls back to its echo mode.
    void resetLine();
    SwdTarget& swd() { return swd_; }
    bool swdMode() const { return swdMode_; }
    // Extra pins as the target drives them (bits 5-0); a change sets the change latch.
    void setExtraPinInputs(std::uint8_t value) { extraInputs_ = value & 0x3F; }
    // A target whose extra pin inputs follow what the controller drives: asked at every sample of them with
    // the driven extra pins, it gives the inputs of that sample.
    void setExtraPinFollower(std::function<std::uint8_t(std::uint8_t driven)> follower) {
        follower_ = std::move(follower);
    }

    // Runs a stretch of the stream; the reply bytes it produced, in order.
    std::vector<std::uint8_t> execute(const std::uint8_t* bytes, std::size_t count);

    // Faults, each for the next reply or the next stretch of stream.
    void cutNextReply(std::size_t lostBytes) { cutReply_ = lostBytes; }
    void loseStreamByte(std::size_t index) { loseByte_ = int(index); }
    void addStrayByteToNextReply(std::uint8_t value) { stray_ = value; }
    void corruptEchoByte(std::size_t index) { corruptEcho_ = int(index); }
    // -1 lets TDO follow the chain; 0 or 1 holds it there.
    void setTdoStuck(int level) { tdoStuck_ = level; }
    void setRtckLost(bool lost) { rtckLost_ = lost; }
    // Above this clock in kHz every seventh captured TDO bit is flipped; 0 turns it off.
    void setBitErrorsAbove(int kHz) { bitErrorsAbove_ = kHz; }
    // The clock in kHz that the divider in parameter 0 gives on this version; 0 while adaptive.
    int clockKHz() const;

    // What the controller recorded: every parameter write as (index, value), every clock-mode operand,
    // the current JTAG and extra pins, and the number of status queries.
    const std::vector<std::pair<int, int>>& parameterWrites() const { return paramWrites_; }
    const std::vector<int>& clockModes() const { return clockModes_; }
    int parameter(int index) const { return params_[index & 0xFF]; }
    std::uint8_t pins() const { return pins_; }
    std::uint8_t extraPins() const { return extraOut_; }
    int statusQueries() const { return statusQueries_; }
    // The auxiliary memory's bytes, a 16-bit word there (low byte first), and the line-mode operands.
    std::uint8_t auxByte(int address) const { return aux_[address & 0x7FF]; }
    int auxWord(int address) const { return auxByte(address) | auxByte(address + 1) << 8; }
    void setAuxWord(int address, int value);
    const std::vector<int>& lineModes() const { return lineModes_; }
    int linkChecks() const { return linkChecks_; }
    TapChain& chain() { return chain_; }

private:
    void take(std::uint8_t byte, std::vector<std::uint8_t>& reply);
    void command0(int code, std::vector<std::uint8_t>& reply);
    void command1(int code, int operand);
    void startScan(std::uint8_t mode, std::vector<std::uint8_t>& reply);
    void scanByte(std::uint8_t tdiByte, std::vector<std::uint8_t>& reply);
    bool clockTms(bool tms, bool tdi);
    bool tdoOf(bool chainTdo);
    void echo(std::uint8_t b, std::vector<std::uint8_t>& reply);
    void auxiliary(std::uint8_t b, std::vector<std::uint8_t>& reply);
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
    std::function<std::uint8_t(std::uint8_t)> follower_;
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
    int stray_ = -1;
    int corruptEcho_ = -1;
    std::size_t echoed_ = 0;
    int tdoStuck_ = -1;
    bool recirculationLatch_ = false;
    bool loopBit_ = false;
    bool rtckLost_ = false;
    int bitErrorsAbove_ = 0;
    std::uint64_t capturedBits_ = 0;
    bool power_ = false;
    bool powerShown_ = false;
    bool latchedPower_ = false;
    bool partialTdoLow_ = false;
    bool commandMode_ = true;
    std::vector<std::uint8_t> heard_;
    bool swdMode_ = false;
    SwdTarget swd_;
    std::vector<int> lineModes_;
    int linkChecks_ = 0;
    int lineSelect_ = 0; // bytes of E1 0A mode still to come
    // The auxiliary-memory exchange: its decoder state, the address and the bytes still to take.
    int auxState_ = -1;
    int auxAddress_ = -1;
    int auxCount_ = 0;
    std::uint8_t aux_[0x800] = {};
};

} // namespace sim
