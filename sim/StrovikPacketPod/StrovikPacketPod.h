#pragma once
// A Strovik pod on a raw link, answering the byte packets of the C3x driver's packet link: scans of
// the data or instruction register with their length, end state and data or capture, the pin-state
// and controller-status queries, pin changes, the extra-pin query and the single step. Every command
// is recorded in order; the pin state answers from a script, then from its standing value.

#include "TapChain.h"

#include "core/OrvCom.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class StrovikPacketPod : public OrvCom {
public:
    explicit StrovikPacketPod(TapChain& chain) : chain_(chain) {}

    // What the pin-state query answers: the script first, then the standing value.
    std::deque<std::uint8_t> pinAnswers;
    std::uint8_t pinState = 133;
    // The first byte of the controller-status answer.
    std::uint8_t controllerStatus = 0;
    // Every command, as "scan DR 32 capture idle", "pins 0x85", "extra pins", "step", "status", "pin state".
    std::vector<std::string> commands;
    // The bits each scan shifted in, in order.
    std::vector<Bits> shiftedIn;
    // A pod that feeds a capture's output back in, two clocks late, so that a capture of exactly a
    // register's length leaves the register as it was; otherwise a capture shifts ones in.
    bool recirculate = false;
    // A target behind the pins: what the pin-state query answers when no script is left, what a pin
    // change and a step do.
    std::function<std::uint8_t()> pinSource;
    std::function<void(std::uint8_t value)> onPins;
    std::function<void()> onStep;

    int IsOpened() override { return 1; }
    int tx(int count, const unsigned char* bytes) override;
    int rx(int size, unsigned char* buffer) override;

private:
    void command(std::uint8_t byte);
    void startScan();
    void runScan(const std::vector<std::uint8_t>& data);
    void moveToShift(bool instruction);
    void answerPinState();

    TapChain& chain_;
    std::vector<std::uint8_t> pending_;
    std::deque<std::uint8_t> replies_;
    // A sending scan waiting for its data bytes.
    bool awaitingData_ = false;
    bool instruction_ = false;
    bool capture_ = false;
    bool endInPause_ = false;
    std::uint32_t length_ = 0;
    std::vector<std::uint8_t> data_;
};

} // namespace sim
