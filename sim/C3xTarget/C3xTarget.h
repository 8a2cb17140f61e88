#pragma once
// One TMS320 target behind a C3x-family emulator, as every simulated road to it sees it: memory per
// address space (read-only ranges refuse writes), registers by number and width, the emulator's
// breakpoints, run, step, stop and reset, and the processor status word. It answers the emulator's
// requests (command byte and payload) with a status byte and payload; the front ends only carry them.

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace sim {

class C3xTarget {
public:
    enum Kind { C2XX = 0, C5X = 1, C54X = 2, C3X = 3 };
    // Status word bits the module reads.
    static constexpr std::uint32_t RUNNING = 1u << 1, NOT_UNDER_CONTROL = 1u << 10, BIT16 = 1u << 16,
                                   ERROR_BITS = (1u << 4) | (1u << 9);

    struct Request {
        std::uint8_t command;
        std::vector<std::uint8_t> payload;
    };

    explicit C3xTarget(Kind kind = C3X);

    Kind kind() const { return kind_; }
    unsigned wordSize() const { return kind_ == C3X ? 4 : 2; }
    std::uint16_t pcRegister() const;

    // Answers one request: status byte (0 refused) and reply payload.
    std::vector<std::uint8_t> handle(const std::vector<std::uint8_t>& request);

    // Target contents.
    void addRom(std::uint8_t space, std::uint32_t firstWord, std::uint32_t lastWord);
    std::uint8_t byteAt(std::uint8_t space, std::uint64_t byteAddress) const;
    void setByte(std::uint8_t space, std::uint64_t byteAddress, std::uint8_t value);
    std::uint32_t reg(std::uint16_t number) const;
    void setReg(std::uint16_t number, std::uint32_t value) { registers_[number] = value; }
    std::uint32_t pc() const { return reg(pcRegister()); }
    void setPc(std::uint32_t value) { setReg(pcRegister(), value); }

    // A run stops at the next armed breakpoint after this many status reads; no breakpoint ahead keeps
    // it running.
    void setStatusReadsPerRun(int reads) { readsPerRun_ = reads; }
    // Bits ORed into every status word (e.g. NOT_UNDER_CONTROL, BIT16, ERROR_BITS).
    void setExtraStatus(std::uint32_t bits) { extraStatus_ = bits; }
    // The next request with this command is refused with status 0 (a count of refusals).
    void refuse(std::uint8_t command, int times = 1) { refusals_[command] += times; }
    // Every status word is 0.
    void setStatusZero(bool zero) { statusZero_ = zero; }

    bool running() const { return running_; }
    const std::set<std::pair<std::uint8_t, std::uint32_t>>& breakpoints() const { return breakpoints_; }
    const std::vector<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // The commands of the recorded requests, in order.
    std::vector<int> commands() const;

private:
    std::uint32_t statusWord();
    bool writable(std::uint8_t space, std::uint32_t word) const;

    Kind kind_;
    std::map<std::pair<std::uint8_t, std::uint64_t>, std::uint8_t> memory_;
    std::vector<std::pair<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>>> rom_;
    std::map<std::uint16_t, std::uint32_t> registers_;
    std::set<std::pair<std::uint8_t, std::uint32_t>> breakpoints_;
    std::map<std::uint8_t, int> refusals_;
    bool running_ = false;
    int readsPerRun_ = 1;
    int readsLeft_ = 0;
    std::uint32_t extraStatus_ = 0;
    bool statusZero_ = false;
    std::vector<Request> requests_;
};

} // namespace sim
