/*
 * Steps simulated test access ports one TCK at a time. TapChain::clock() hands TDI through the
 * devices in order; each TapDevice returns the TDO it showed before the edge, acts on the state it
 * is leaving, then moves on by nextTapState(). A scan moves bits through shift_, which a capture
 * loads and an update stores, and subclasses alter these steps through the virtual hooks.
 */
#include "TapChain.h"
#include "ScanRecorder.h"

namespace sim {

TapState nextTapState(TapState s, bool tms) {
    using S = TapState;
    // Five clocks with TMS high reach Reset from every state, for example from ShiftDR through
    // Exit1DR, UpdateDR, SelectDR and SelectIR.
    switch (s) {
    case S::Reset:
        return tms ? S::Reset : S::Idle;
    case S::Idle:
        return tms ? S::SelectDR : S::Idle;
    case S::SelectDR:
        return tms ? S::SelectIR : S::CaptureDR;
    case S::CaptureDR:
        return tms ? S::Exit1DR : S::ShiftDR;
    case S::ShiftDR:
        return tms ? S::Exit1DR : S::ShiftDR;
    case S::Exit1DR:
        return tms ? S::UpdateDR : S::PauseDR;
    case S::PauseDR:
        return tms ? S::Exit2DR : S::PauseDR;
    case S::Exit2DR:
        return tms ? S::UpdateDR : S::ShiftDR;
    case S::UpdateDR:
        return tms ? S::SelectDR : S::Idle;
    case S::SelectIR:
        return tms ? S::Reset : S::CaptureIR;
    case S::CaptureIR:
        return tms ? S::Exit1IR : S::ShiftIR;
    case S::ShiftIR:
        return tms ? S::Exit1IR : S::ShiftIR;
    case S::Exit1IR:
        return tms ? S::UpdateIR : S::PauseIR;
    case S::PauseIR:
        return tms ? S::Exit2IR : S::PauseIR;
    case S::Exit2IR:
        return tms ? S::UpdateIR : S::ShiftIR;
    case S::UpdateIR:
        return tms ? S::SelectDR : S::Idle;
    }
    return S::Reset;
}

Bits bitsOf(std::uint64_t value, int length) {
    Bits bits(std::size_t(length > 0 ? length : 0));
    // Shifting a 64-bit value by 64 or more is undefined, so the loop stops there and the higher
    // bits of a longer register stay zero.
    for (std::size_t i = 0; i < bits.size() && i < 64; ++i)
        bits[i] = (value >> i) & 1;
    return bits;
}

std::uint64_t valueOf(const Bits& bits) {
    std::uint64_t value = 0;
    // The first bit is the least significant: 1, 0, 1 gives 5. Bits past the 64th are left out.
    for (std::size_t i = 0; i < bits.size() && i < 64; ++i)
        value |= std::uint64_t(bits[i]) << i;
    return value;
}

TapDevice::TapDevice(int irLength, std::uint32_t idcode)
    // All ones selects BYPASS; an instruction register of 32 bits or more keeps its low 32 here.
    : irLength_(irLength), instruction_(irLength >= 32 ? ~0u : (1u << irLength) - 1),
      resetInstruction_(instruction_) {
    if (idcode) {
        // IDCODE is instruction 1 here and the one a reset selects, as on most devices.
        resetInstruction_ = instruction_ = 1;
        addRegister(1, 32, idcode);
        readOnly_.push_back(1);
    }
}

void TapDevice::addRegister(std::uint32_t instruction, int length, std::uint64_t value) {
    registers_[instruction] = bitsOf(value, length);
}

void TapDevice::addRegister(std::uint32_t instruction, Bits value) {
    registers_[instruction] = std::move(value);
}

bool TapDevice::tdo() const {
    // TDO reads low outside the shift states; inside them it is the bit that the next edge will
    // push out.
    if (state_ == TapState::ShiftDR && streams(instruction_))
        return streamTdo();
    if ((state_ == TapState::ShiftDR || state_ == TapState::ShiftIR) && !shift_.empty())
        return shift_.front();
    return false;
}

void TapDevice::captureDR(std::uint32_t instruction, Bits& shift) {
    const auto it = registers_.find(instruction);
    // An instruction without a register gets a single zero bit, the bypass register, which delays
    // TDI by one clock.
    shift = it == registers_.end() ? Bits{false} : it->second;
}

void TapDevice::updateDR(std::uint32_t instruction, const Bits& shift) {
    for (std::uint32_t fixed : readOnly_)
        if (fixed == instruction)
            return;
    const auto it = registers_.find(instruction);
    if (it != registers_.end())
        it->second = shift;
}

bool TapDevice::clock(bool tms, bool tdi) {
    // Taken before the switch, because the shift below removes this bit.
    const bool out = tdo();
    switch (state_) {
    case TapState::CaptureDR:
        // Capture happens on the clock that leaves CaptureDR, so the first captured bit is on TDO
        // during the following clock.
        captureDR(instruction_, shift_);
        break;
    case TapState::CaptureIR:
        // The mandatory capture pattern ...01, unless the device reports more.
        shift_ = captureIR();
        break;
    case TapState::ShiftDR:
        if (streams(instruction_)) {
            streamShift(tdi);
            break;
        }
        [[fallthrough]];
    case TapState::ShiftIR:
        if (!shift_.empty()) {
            // One bit leaves for each that enters, so the length set at capture holds however many
            // clocks run, and an update stores a register of the same size.
            shift_.erase(shift_.begin());
            shift_.push_back(tdi);
        }
        break;
    case TapState::UpdateDR:
        updateDR(instruction_, shift_);
        break;
    case TapState::UpdateIR:
        instruction_ = std::uint32_t(valueOf(shift_));
        // Called after instruction_ has changed and while shift_ still holds the full scan, which
        // shiftedBits() relies on.
        updateIR(instruction_);
        break;
    default:
        break;
    }
    state_ = nextTapState(state_, tms);
    // Tested after the move, so reaching Reset through TMS selects the same instruction as trst()
    // does.
    if (state_ == TapState::Reset)
        instruction_ = resetInstruction_;
    return out;
}

void TapDevice::trst() {
    // The state and the instruction go back; the data registers keep their contents.
    state_ = TapState::Reset;
    instruction_ = resetInstruction_;
}

void TapChain::trst() {
    for (auto& device : devices_)
        device->trst();
    if (recorder_)
        recorder_->trst();
}

TapDevice& TapChain::add(std::unique_ptr<TapDevice> device) {
    devices_.push_back(std::move(device));
    // The vector holds pointers, so this reference stays valid when later additions make it grow.
    return *devices_.back();
}

TapDevice& TapChain::addBypassDevice(int irLength) {
    // With no idcode the device starts without registers, so every instruction acts as BYPASS
    // until one is added.
    return add(std::make_unique<TapDevice>(irLength));
}

bool TapChain::clock(bool tms, bool tdi) {
    ++clocks_;
    const TapState before = state();
    bool in = tdi;
    // Each device returns its bit from before the edge, so a bit passes one register stage a
    // clock: two bypassed devices delay TDI by two clocks.
    for (auto& device : devices_)
        in = device->clock(tms, in);
    if (recorder_)
        recorder_->clock(before, tdi, in, state());
    return in;
}

} // namespace sim
