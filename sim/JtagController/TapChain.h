#pragma once
// A chain of IEEE 1149.1 test access ports, clocked one TCK at a time. Each device has an instruction
// register and data registers selected by instruction; an instruction without a register selects
// BYPASS. TDI enters the first device, TDO leaves the last.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sim {

class ScanRecorder;

enum class TapState {
    Reset,
    Idle,
    SelectDR,
    CaptureDR,
    ShiftDR,
    Exit1DR,
    PauseDR,
    Exit2DR,
    UpdateDR,
    SelectIR,
    CaptureIR,
    ShiftIR,
    Exit1IR,
    PauseIR,
    Exit2IR,
    UpdateIR
};

TapState nextTapState(TapState state, bool tms);

using Bits = std::vector<bool>;

// Bits of `value`, least significant first.
Bits bitsOf(std::uint64_t value, int length);
std::uint64_t valueOf(const Bits& bits);

class TapDevice {
public:
    TapDevice(int irLength, std::uint32_t idcode = 0);
    virtual ~TapDevice() = default;

    // A data register of `length` bits selected by `instruction`, holding `value` at first.
    void addRegister(std::uint32_t instruction, int length, std::uint64_t value = 0);
    void addRegister(std::uint32_t instruction, Bits value);
    const Bits& registerValue(std::uint32_t instruction) const { return registers_.at(instruction); }
    std::uint32_t instruction() const { return instruction_; }
    int irLength() const { return irLength_; }
    TapState state() const { return state_; }

    // TDO of this clock (read before the rising edge), then the rising edge with `tms` and `tdi`.
    bool clock(bool tms, bool tdi);
    bool tdo() const;
    // TRST asserted: the TAP goes to Test-Logic-Reset at once.
    void trst();

protected:
    // Hooks for devices that act on what is captured and updated.
    virtual void captureDR(std::uint32_t instruction, Bits& shift);
    virtual void updateDR(std::uint32_t instruction, const Bits& shift);
    // Devices whose instruction capture reports their state, and that act on a new instruction.
    virtual Bits captureIR() const { return bitsOf(1, irLength_); }
    virtual void updateIR(std::uint32_t) {}
    // Devices whose data register is a bit stream rather than a fixed-length register: the bit they
    // present on TDO in Shift-DR and what they do with one shifted bit.
    virtual bool streams(std::uint32_t) const { return false; }
    virtual bool streamTdo() const { return false; }
    virtual void streamShift(bool) {}

    std::map<std::uint32_t, Bits> registers_;
    // The instruction register's bits as updateIR() finds them, for instructions wider than 32 bits.
    const Bits& shiftedBits() const { return shift_; }
    // A register that capture loads but update never changes, as an IDCODE.
    void setReadOnly(std::uint32_t instruction) { readOnly_.push_back(instruction); }
    // The instruction a reset loads, for devices whose IDCODE is not instruction 1.
    void setResetInstruction(std::uint32_t instruction) { resetInstruction_ = instruction_ = instruction; }

private:
    int irLength_;
    std::uint32_t instruction_;
    std::uint32_t resetInstruction_;
    TapState state_ = TapState::Reset;
    Bits shift_;
    std::vector<std::uint32_t> readOnly_;
};

class TapChain {
public:
    // Devices in chain order from TDI; the chain owns them.
    TapDevice& add(std::unique_ptr<TapDevice> device);
    TapDevice& addBypassDevice(int irLength);
    TapDevice& device(std::size_t index) { return *devices_.at(index); }

    bool clock(bool tms, bool tdi);
    void trst();
    std::size_t size() const { return devices_.size(); }
    bool tdo() const { return devices_.empty() ? false : devices_.back()->tdo(); }
    TapState state() const { return devices_.empty() ? TapState::Reset : devices_.front()->state(); }
    std::uint64_t clocks() const { return clocks_; }
    // Every clock and TRST from now on goes to `recorder` too; null stops that.
    void setRecorder(ScanRecorder* recorder) { recorder_ = recorder; }

private:
    std::vector<std::unique_ptr<TapDevice>> devices_;
    ScanRecorder* recorder_ = nullptr;
    std::uint64_t clocks_ = 0;
};

} // namespace sim
